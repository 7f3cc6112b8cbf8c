/*
 * Shows the dialogs as real windows, sends them keys and mouse clicks, and compares their texts,
 * their pictures and what they store in CrashInfo. Most tests get a CrashInfo from crashInfoFor(),
 * which goes through a real hand-over file, and build an ErrorDlg on it. Widgets are found by
 * object name, so a renamed widget breaks the tests. The link button is tested alone, by counting
 * coloured pixels in grabbed pictures.
 */
#include "Trouvant/CrashInfo.h"
#include "Trouvant/ErrorDlg.h"
#include "Trouvant/LinkButton.h"
#include "Trouvant/ReportContentsDlg.h"
#include "TrouvantTestSupport.h"
#include "Utils/Exceptions.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <gtest/gtest.h>
#include "Support/TestPaths.h"

namespace fs = std::filesystem;
using namespace TrouvantTesting;

namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value, which a function with a
// result does not allow. After a failed read the test goes on with whatever info holds.
CrashInfo crashInfoFor(const char* mode, const std::vector<fs::path>& reportFiles = {})
{
    CrashInfo info;
    EXPECT_TRUE(info.readDataFile(writeHandOver(handOverText(mode, reportFiles))));
    return info;
}

// The dialog must have a QLabel of that object name.
QString textOf(const QWidget* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// Saves what the window shows as screenshots/<name>.png under the build
// folder; false when the picture is of one colour only.
bool saveScreenshot(QWidget* window, const char* name)
{
    const QImage image = window->grab().toImage();
    fs::create_directories(Testing::screenshotsDir().toStdString());
    image.save(QString::fromStdString((fs::path(Testing::screenshotsDir().toStdString()) / (std::string(name) + ".png")).string()));
    // One pixel that differs from the corner is enough to show that something was drawn, so the
    // search stops at the first.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// The pixels of the colour, more or less, in the picture.
int countPixelsNear(const QImage& image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each channel may differ by up to 59. Next to pure blue a pixel of 50, 50, 255
            // counts, while a half-blended edge of 128, 128, 255 does not, so smoothed letter
            // edges on white do not blur the result.
            if (std::abs(pixel.red() - colour.red()) < 60 && std::abs(pixel.green() - colour.green()) < 60 &&
                std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(ErrorDlg, SaysWhatHappenedInEachMode)
{
    const struct {
        const char* mode;
        const char* title;
        const char* problem;
    } cases[] = {
        {"Normal",
         "Orvanel Photo Album has encountered a problem and needs to close.\nWe are sorry for the inconvenience.",
         "Please tell Orvanel about this problem."},
        {"Diagnostic", "Welcome to Trouvant.", "Trouvant can send diagnostic information to Orvanel Ltd."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CrashInfo info = crashInfoFor(c.mode);
        ErrorDlg dialog(nullptr, info);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trouvant - Orvanel Photo Album"));
        EXPECT_EQ(textOf(&dialog, "title"), QString::fromUtf8(c.title));
        EXPECT_EQ(textOf(&dialog, "problem"), QString::fromUtf8(c.problem));
        EXPECT_EQ(textOf(&dialog, "explanation"),
                  QStringLiteral("We have created an error report that you can send to help us improve Orvanel Photo "
                                 "Album.\nWe will treat this report as confidential and anonymous."));
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("title"))->font().bold());
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("problem"))->font().bold());
        // Without a close button the user has to choose one of the dialog's own answers.
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPlainTextEdit*>(QStringLiteral("description")));
        // Each mode has its own picture name, so the second does not overwrite the first.
        EXPECT_TRUE(saveScreenshot(&dialog, std::string(c.mode) == "Normal" ? "ErrorDlg" : "ErrorDlg-Diagnostic"));
    }
}

TEST(ErrorDlg, EnterInTheDescriptionIsANewLineAndInTheAddressSends)
{
    CrashInfo info = crashInfoFor("Normal");
    ErrorDlg dialog(nullptr, info);
    dialog.show();
    auto* description = dialog.findChild<QPlainTextEdit*>(QStringLiteral("description"));
    auto* email = dialog.findChild<QLineEdit*>(QStringLiteral("email"));
    QTest::keyClicks(description, QStringLiteral("first"));
    // Return and Enter are two keys in Qt, the second being the one on the keypad, and both must
    // give a new line.
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("second"));
    QTest::keyClick(description, Qt::Key_Enter);
    QTest::keyClicks(description, QStringLiteral("third"));
    EXPECT_TRUE(dialog.isVisible());
    // A QDialog closes on Escape by default, so this shows that ErrorDlg prevents it, whether the
    // key goes to the dialog or to a field in it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(description, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // What was typed reaches CrashInfo only when the dialog is accepted.
    EXPECT_TRUE(info.getUserDescription().empty());

    QTest::keyClicks(email, QStringLiteral("me@example.org"));
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(info.getUserDescription(), L"first\nsecond\nthird");
    EXPECT_EQ(info.getEmailAddress(), L"me@example.org");
}

TEST(ErrorDlg, OnlyOneAtATime)
{
    CrashInfo info = crashInfoFor("Normal");
    ErrorDlg first(nullptr, info);
    // The second dialog is refused while the first still exists, even though the first was not
    // shown.
    EXPECT_THROW(ErrorDlg(nullptr, info), Utils::Exceptions::AssertException);
    // The failed construction must not clear or replace the current dialog.
    EXPECT_EQ(ErrorDlg::current(), &first);
}

TEST(ReportContentsDlg, ListsTheReportFilesOneALineAndClosesOnEscape)
{
    const fs::path dump = appDataFolder() / "OrvanelPhotoAlbum_dump.dmp";
    const fs::path crashText = appDataFolder() / "OrvanelPhotoAlbum_crash.txt";
    std::ofstream(dump) << "dump";
    std::ofstream(crashText) << "crash";
    CrashInfo info = crashInfoFor("Normal", {dump, crashText});
    // No file is written at this path here, and the window must list it all the same, after the
    // two from the hand-over file.
    info.addReportFile(handOverFolder() / "AppInfo.txt");
    ErrorDlg dialog(nullptr, info);
    dialog.show();

    QString listed;
    bool closedByEscape = false;
    // Set up before the click, because the click opens a modal window and returns only once that
    // window is closed. The function therefore runs while mouseClick() is still waiting, and
    // leaves its findings in the two variables above.
    answerModal<ReportContentsDlg>([&](ReportContentsDlg* contents) {
        listed = contents->findChild<QPlainTextEdit*>(QStringLiteral("files"))->toPlainText();
        EXPECT_TRUE(saveScreenshot(contents, "ReportContentsDlg"));
        QTest::keyClick(contents, Qt::Key_Escape);
        closedByEscape = !contents->isVisible();
    });
    auto* link = dialog.findChild<LinkButton*>(QStringLiteral("reportContentsLink"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(closedByEscape);
    // The paths are joined by single line feeds, with none after the last.
    EXPECT_EQ(listed.toStdString(), dump.string() + "\n" + crashText.string() + "\n" +
                                        (handOverFolder() / "AppInfo.txt").string());
    EXPECT_TRUE(dialog.isVisible());
}

TEST(TrouvantLinkButton, TextOfItsSizeTurnsRedUnderThePointerAndBlueAgainAfter)
{
    QWidget window;
    LinkButton link(QStringLiteral("What data does this error report contain?"), &window);
    link.setBkColor(Qt::white);
    link.resize(link.sizeHint());
    window.show();
    // The link draws its text underlined, so the expected size is measured with that font. The
    // button adds 4 pixels in each direction.
    QFont underlined = link.font();
    underlined.setUnderline(true);
    const QSize text = QFontMetrics(underlined).size(Qt::TextSingleLine, link.text());
    EXPECT_EQ(link.sizeHint(), text + QSize(4, 4));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);

    // Grabs a new picture at each call, so every count shows the state at that moment.
    const auto picture = [&] { return link.grab().toImage(); };
    const int blueAtRest = countPixelsNear(picture(), Qt::blue);
    EXPECT_GT(blueAtRest, 0);
    EXPECT_EQ(countPixelsNear(picture(), Qt::red), 0);

    const QPointF inside(link.width() / 2.0, link.height() / 2.0);
    // Sent to the widget directly, so the result does not depend on where the real pointer is.
    // sendEvent() returns after the event was handled, and the next grab already shows the new
    // colour.
    QEnterEvent enter(inside, link.mapToGlobal(inside), link.mapToGlobal(inside));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.isHovering());
    EXPECT_EQ(countPixelsNear(picture(), Qt::blue), 0);
    EXPECT_GT(countPixelsNear(picture(), Qt::red), 0);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.isHovering());
    // Comparing with the count at rest, and not just with zero, shows that the whole text is blue
    // again.
    EXPECT_EQ(countPixelsNear(picture(), Qt::blue), blueAtRest);
}
