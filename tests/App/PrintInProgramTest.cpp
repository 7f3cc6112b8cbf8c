// File > Print... as the user reaches it in the program: Ctrl+P's command
// sent through the routing from the album page, the print window with its
// preview, the contact sheet chosen, Print... and the print dialog's own
// Print, and the album on paper (a PDF file read back with poppler). Then
// image mode, where the command prints the current photo.
#include "ProgramRun.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/Print/CPrintDlg.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The test runs the program with a hook that queues its body on the event loop, then sends the
// Print command twice from the album panel: once cancelled, once carried through to a file. Each
// time the command stays inside modal windows, so a PrintWindowDriver made beforehand answers them
// from a timer and records what it saw for the checks afterwards. The resulting PDF is found by
// searching the test's home and read with command-line tools through runCommand. The cancelled
// pass has to come first, since it expects no PDF anywhere in that home.
bool printCommandEnabled(uint32_t id, QWidget* from)
{
    Utils::UI::CommandState state;
    return Utils::UI::queryCommandState(id, state, from) && state.enabled;
}

// Reads the command's standard output until it ends; the pipe's deleter, pclose, then waits for
// the process. A pipe that cannot be opened gives an empty string, and the exit status is not
// reported, so callers judge by the text alone. The line goes through the shell, hence the quotes
// callers put around paths.
std::string runCommand(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), got);
    return out;
}

// Searches all levels below the folder. A folder that does not exist gives an empty list rather
// than an exception, so callers can ask before anything has been printed.
std::vector<fs::path> pdfFilesUnder(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    if (!fs::exists(folder, error))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".pdf")
            found.push_back(entry.path());
    return found;
}

// Finds the first descendant whose label matches once its mnemonic marks are removed, so
// "&Print..." is found as "Print...". Returns null when there is none.
template <typename Widget> Widget* childWithText(QWidget* parent, const QString& text)
{
    for (Widget* widget : parent->findChildren<Widget*>())
        if (QString(widget->text()).remove(QLatin1Char('&')) == text)
            return widget;
    return nullptr;
}

// Answers the print window and the print dialog as they show: the window
// switches to the contact sheet and presses Print..., the dialog prints to
// the file it proposes. Each press is queued, so that the modal loops it
// starts run outside this watch's own timer event.
struct PrintWindowDriver {
    QTimer watch;
    QString firstPageLine;
    QString contactSheetPageLine;
    int printWindows = 0;
    int printDialogs = 0;
    // Set once this driver has pressed a button in the print window. That window can be the active
    // modal one again on later ticks, for example after the print dialog closes, and must not be
    // answered twice.
    bool pressedPrint = false;
    // To be set before the command is sent, as the choice is made on the first tick that finds the
    // window ready.
    bool cancelInstead = false;
    bool foundControls = false;

    PrintWindowDriver()
    {
        QObject::connect(&watch, &QTimer::timeout, [this] { look(); });
        watch.start(20);
    }

    // Runs every 20 ms and acts on whichever modal window is active, so the print window and the
    // dialog it opens are handled by separate ticks.
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* window = qobject_cast<Print::CPrintDlg*>(modal)) {
            // A page count of 0 means there is nothing to read yet; the next tick looks again.
            if (pressedPrint || window->getPageCount() == 0)
                return;
            ++printWindows;
            firstPageLine = window->getPageLine();
            if (cancelInstead) {
                pressedPrint = true;
                QMetaObject::invokeMethod(window, &QDialog::reject, Qt::QueuedConnection);
                return;
            }
            Testing::saveScreenshot(*window, QStringLiteral("CPrintDlgInTheProgram"));
            auto* sheet = childWithText<QRadioButton>(window, QStringLiteral("Contact Sheet"));
            foundControls = sheet != nullptr;
            if (sheet)
                sheet->click();
            // Read in the same tick as the click, so the page line has to be up to date when
            // click() returns.
            contactSheetPageLine = window->getPageLine();
            if (auto* print = childWithText<QPushButton>(window, QStringLiteral("Print..."))) {
                pressedPrint = true;
                QMetaObject::invokeMethod(print, &QPushButton::click, Qt::QueuedConnection);
            }
        } else if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
            // No latch here: each tick that finds the dialog adds one, so the expected count of 1
            // also means that it was gone by the next tick.
            ++printDialogs;
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        }
    }
};

TEST(PrintInTheProgram, ThePrintCommandShowsThePrintWindowAndPrintsTheAlbumToAPdf)
{
    // pdftotext, used further down, comes in the same package, so this one check stands for both
    // tools.
    if (::access("/usr/bin/pdfinfo", X_OK) != 0)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path home = std::getenv("HOME");
    // No print server: the program offers the PDF file alone.
    ::setenv("CUPS_SERVER", (home / "no-print-server.sock").c_str(), 1);
    const fs::path photos = home / "Pictures" / "print";
    const std::vector<fs::path> files = {ProgramRun::writePhoto(photos / "first.jpg", Qt::red),
                                         ProgramRun::writePhoto(photos / "second.jpg", Qt::green),
                                         ProgramRun::writePhoto(photos / "third.jpg", Qt::blue)};

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, files);
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            panel->setFocus();
            // Nothing selected: the command prints the page's album.
            ASSERT_TRUE(printCommandEnabled(57607, panel));

            {
                // The inner scope ends this driver and its timer before the second pass. A driver
                // answers one print window only, so the next pass needs a new one.
                PrintWindowDriver driver;
                driver.cancelInstead = true;
                ASSERT_TRUE(Utils::UI::routeCommand(57607, panel));
                EXPECT_EQ(driver.printWindows, 1);
                EXPECT_EQ(driver.printDialogs, 0);
                // The whole home is searched, not just Documents, as a cancelled print must leave
                // no file anywhere.
                EXPECT_TRUE(pdfFilesUnder(home).empty()) << "Cancel printed";
            }

            PrintWindowDriver driver;
            ASSERT_TRUE(Utils::UI::routeCommand(57607, panel));
            driver.watch.stop();
            EXPECT_EQ(driver.printWindows, 1);
            EXPECT_EQ(driver.printDialogs, 1);
            EXPECT_TRUE(driver.foundControls) << "no Contact Sheet button in the print window";
            // How many pages the first layout takes is left open; the contact sheet must fit all
            // three photos on one.
            EXPECT_TRUE(driver.firstPageLine.startsWith(QStringLiteral("Page 1 of "))) << driver.firstPageLine.toStdString();
            EXPECT_EQ(driver.contactSheetPageLine, QStringLiteral("Page 1 of 1"));

            const std::vector<fs::path> pdfs = pdfFilesUnder(home / "Documents");
            ASSERT_EQ(pdfs.size(), 1u) << "the album was not printed to a file";
            const std::string info = runCommand("pdfinfo '" + pdfs[0].string() + "'");
            // The line break closes the number, so 10 pages would not pass as 1.
            EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
            EXPECT_NE(info.find("Title:           Album: "), std::string::npos) << info;
            // The final dash sends the text to standard output, where runCommand reads it.
            const std::string text = runCommand("pdftotext -layout '" + pdfs[0].string() + "' -");
            for (const char* name : {"first.jpg", "second.jpg", "third.jpg"})
                EXPECT_NE(text.find(name), std::string::npos) << name << " is not under its photo:\n" << text;

            // Image mode prints the photo it shows.
            ASSERT_TRUE(frame.onCommand(32811));
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            // The focus may be on no widget at all; the frame then serves as the starting point.
            // The command must be on from the frame itself too.
            QWidget* start = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
            EXPECT_TRUE(printCommandEnabled(57607, start)) << "Print is off in image mode";
            EXPECT_TRUE(printCommandEnabled(57607, &frame)) << "Print is off in image mode";
            // putOnRootPage put the focus on the first photo, and image mode must have opened on
            // that one.
            EXPECT_EQ(theImageModeController->getCurImage().imageID, ids[0]);
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    ::unsetenv("CUPS_SERVER");
    EXPECT_TRUE(checked);
}

} // namespace
