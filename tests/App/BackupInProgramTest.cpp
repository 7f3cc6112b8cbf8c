// Tools > Backup... and Tools > Delete Unneeded Files... as the user reaches
// them in the program: the backup wizard through its pages to the burn page,
// Finish, the disc burned onto a simulated DVD-R (a folder that plays a
// disc), the succeeded dialog and the progress window's Close; then the
// deletion of every photo the new disc holds, and the catalogue finding each
// one on the disc alone.
#include "ProgramRun.h"
#include "BurnCD/NumediaBurner.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesOptionsPage.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"
#include "Support/Screenshot.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/CProgressDlg.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// The ids are passed straight to the main frame's onCommand, as the menu items would be.
constexpr uint32_t ID_BACKUP = 7500;
constexpr uint32_t ID_DELETE_UNNEEDED_FILES = 7700;

// Answers the windows of both tools as they come, each press queued so that
// the modal loop it starts runs outside the watch's own timer event.
struct ToolsDriver {
    QTimer watch;
    // Set when the burn page is ready and Finish is about to be pressed, so it also shows that the
    // wizard got that far.
    bool burnPageSeen = false;
    QString burnerShown;
    QString discsShown;
    QString labelShown;
    std::vector<QString> succeeded;   // the label of each succeeded dialog
    std::vector<QString> finishedLines; // line 0 of each finished progress window
    std::vector<QString> questions;
    // Finish is pressed once per driver. The timer keeps ticking until the queued click is
    // handled, and without this flag a further tick would press again. Both wizards share it, so
    // each tool run needs a driver of its own.
    bool pressed = false;
    // The program is asked to end (SIGTERM) instead of the succeeded
    // dialog's OK.
    bool terminateAtSucceeded = false;
    // Runs before a question is answered (a prompt to insert a disc).
    std::function<void(const QString&)> beforeAnswer;

    // The watch runs from construction, so the driver must exist before the command is sent: the
    // command does not return until its windows are done, and the ticks arrive inside its modal
    // loops.
    ToolsDriver()
    {
        QObject::connect(&watch, &QTimer::timeout, [this] { look(); });
        watch.start(20);
    }

    // Each tick looks at the window now in front and does at most one step for it; whatever is not
    // ready yet is simply met again 20 ms later. With no modal window open it looks for finished
    // progress windows.
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* wizard = qobject_cast<CBackupWizard*>(modal)) {
            // The pages before the burn page are accepted as they stand, one Next per tick.
            if (wizard->currentId() != CBackupWizard::BURN_PAGE) {
                QMetaObject::invokeMethod(wizard, &QWizard::next, Qt::QueuedConnection);
                return;
            }
            BurnCD::CBurnCDWizardPage* page = wizard->burnPage();
            // The page may still be working out its estimate, or be incomplete; pressing Finish
            // then would be too early, so the next tick asks again.
            if (pressed || !page->isIdle() || !page->isComplete())
                return;
            burnPageSeen = true;
            // The texts are copied now because the wizard is closed by the time the command
            // returns and the checks are made.
            burnerShown = page->burnersCombo()->currentText();
            discsShown = page->estimateText()->text();
            labelShown = page->labelEdit()->text();
            Testing::saveScreenshot(*wizard, QStringLiteral("CBackupWizardInTheProgram"));
            pressed = true;
            QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), &QPushButton::click,
                                      Qt::QueuedConnection);
        } else if (auto* wizard = qobject_cast<CDeleteUnneededFilesWizard*>(modal)) {
            if (wizard->currentId() != CDeleteUnneededFilesWizard::OPTIONS_PAGE) {
                QMetaObject::invokeMethod(wizard, &QWizard::next, Qt::QueuedConnection);
                return;
            }
            if (pressed)
                return;
            pressed = true;
            // The choice is set directly and the click is queued, so the option is in place before
            // Finish is handled.
            wizard->optionsPage()->choiceButton(DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES)->setChecked(true);
            QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), &QPushButton::click,
                                      Qt::QueuedConnection);
        } else if (auto* dialog = qobject_cast<BurnCD::CBurnCDSucceededDlg*>(modal)) {
            // The mark sits on the dialog and not in the driver, because a backup onto two discs
            // shows two of these dialogs and each needs its own answer.
            if (dialog->property("answered").toBool())
                return;
            dialog->setProperty("answered", true);
            succeeded.push_back(dialog->labelText()->text());
            // In this mode the dialog is not accepted here: it is left to the program, on its way
            // out, to close it.
            if (terminateAtSucceeded)
                ::raise(SIGTERM);
            else
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else if (auto* question = qobject_cast<Utils::UI::CErrorDialog*>(modal)) {
            if (question->property("answered").toBool())
                return;
            question->setProperty("answered", true);
            questions.push_back(question->messageLabel()->text());
            // Called directly, while the click is queued, so a disc swapped here is in place
            // before the program goes on.
            if (beforeAnswer)
                beforeAnswer(questions.back());
            // "&Yes", "&OK": going on.
            QMetaObject::invokeMethod(question->button(0), &QPushButton::click, Qt::QueuedConnection);
        } else if (!modal) {
            // The finished progress window is not modal and so never turns up as the active modal
            // widget; it has to be found among the top-level windows.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<Utils::UI::CProgressDlg*>(window);
                // Windows still at work are passed over, because the button pressed below would
                // cancel them instead of closing them.
                if (!progress || !progress->isFinished() || progress->property("answered").toBool())
                    continue;
                progress->setProperty("answered", true);
                finishedLines.push_back(progress->lineText(0));
                Testing::saveScreenshot(*progress, QStringLiteral("CProgressDlgBackupDone"));
                QMetaObject::invokeMethod(progress->cancelButton(), &QPushButton::click, Qt::QueuedConnection);
            }
        }
    }
};

// Where each of the image's current version's files lies: medium -> path.
std::multimap<int32_t, tstring> currentFiles(int32_t imageID)
{
    // The last revision of the list is taken as the current one, so this relies on the list
    // running from oldest to newest. An image without revisions gives an empty map.
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(imageID, revisions);
    std::multimap<int32_t, tstring> where;
    if (revisions.empty())
        return where;
    std::vector<Data::RevisionFile> files;
    Data::theFilesManager.getRevisionFiles(revisions.back().revisionID, files);
    // A multimap, because one medium can hold more than one file of the same version.
    for (const Data::RevisionFile& file : files)
        where.emplace(file.mediaID, file.path);
    return where;
}

// Folders are dropped from the names, so files of the same name in two folders count once. A
// missing folder makes the iterator throw.
std::set<std::string> namesUnder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    return names;
}

// The second half depends on the first: the deletion can only remove photos the backup has put on
// the disc. What the catalogue and the disc hold before the deletion is noted down, so that the
// state after it can be compared.
TEST(BackupInTheProgram, BackupOntoASimulatedDvdThenDeleteWhatTheDiscHolds)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    // A blank simulated DVD-R of 16 MB, the drive the user set up.
    const fs::path drive = home / "DVD-R";
    // The information file is what describes the folder as a disc; it is written before the
    // program starts, with a capacity of 16 << 20, that is 16,777,216 bytes.
    fs::create_directories(drive);
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, 16 << 20, 1350 * 4,
                                                          L"(none)", 0));
    // The folder has to be listed before the program runs, so that the wizard can offer it as a
    // burner.
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});
    const fs::path photos = home / "Pictures" / "trip";
    const std::vector<fs::path> files = {ProgramRun::writePhoto(photos / "first.jpg", Qt::red),
                                         ProgramRun::writePhoto(photos / "second.jpg", Qt::green),
                                         ProgramRun::writePhoto(photos / "third.jpg", Qt::blue)};

    // A failed ASSERT leaves only the lambda, not the test, and the lambda might not run at all;
    // the check of this flag at the end covers both.
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        // The body is put off to the event loop so that onShown returns first; the commands below
        // run modal loops of their own.
        QTimer::singleShot(0, &frame, [&] {
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, files);
            std::map<int32_t, int32_t> hardDiskMedium;
            for (int32_t id : ids) {
                const auto where = currentFiles(id);
                // A photo just added has a single file, so the first entry of the map is its copy
                // on the hard disk.
                ASSERT_EQ(where.size(), 1u);
                hardDiskMedium[id] = where.begin()->first;
            }

            {
                // The block ends this driver before the second tool starts, which then gets one
                // with clear flags and empty lists.
                ToolsDriver driver;
                ASSERT_TRUE(frame.onCommand(ID_BACKUP));
                // Stopped so that the driver presses nothing while the results are checked.
                driver.watch.stop();
                EXPECT_TRUE(driver.burnPageSeen) << "the wizard did not end on its burn page";
                EXPECT_EQ(driver.burnerShown,
                          QString::fromStdWString(Utils::pathToText(drive)) + QStringLiteral("/   Simulated Burner"));
                EXPECT_EQ(driver.discsShown, QStringLiteral("1"));
                EXPECT_TRUE(driver.labelShown.startsWith(QStringLiteral("Photos "))) << driver.labelShown.toStdString();
                // An ASSERT, because the next check reads the first element.
                ASSERT_EQ(driver.succeeded.size(), 1u) << "no succeeded dialog";
                EXPECT_EQ(driver.succeeded[0], driver.labelShown);
                EXPECT_EQ(driver.finishedLines, (std::vector<QString> {QStringLiteral("Backup completed successfully.")}));
                // The driver answers questions to keep the program going, but an ordinary backup
                // should ask none, so each one counts as a failure.
                for (const QString& question : driver.questions)
                    ADD_FAILURE() << "asked: " << question.toStdString();
            }
            // Kept for the end of the test, where the same listing must come out again after the
            // deletion.
            const std::set<std::string> onDisc = namesUnder(drive);
            for (const char* name : {"Albums.vlb", "Orvanel Media Information.txt", "first.jpg", "second.jpg",
                                     "third.jpg"})
                EXPECT_EQ(onDisc.count(name), 1u) << name << " is not on the disc";
            std::vector<Data::Media> medias;
            Data::theMediasManager.getAllMedias(medias);
            // Stays at INVALID_ID when no medium matches, which the ASSERT after the loop reports
            // before the id is used.
            int32_t disc = Data::INVALID_ID;
            for (const Data::Media& media : medias)
                if (media.driveType == 5)
                    disc = media.mediaID;
            ASSERT_NE(disc, Data::INVALID_ID) << "the disc is not in the media library";
            for (int32_t id : ids)
                EXPECT_EQ(currentFiles(id).count(disc), 1u) << "image " << id << " has no copy on the disc";

            {
                ToolsDriver driver;
                ASSERT_TRUE(frame.onCommand(ID_DELETE_UNNEEDED_FILES));
                driver.watch.stop();
                EXPECT_EQ(driver.finishedLines,
                          (std::vector<QString> {QStringLiteral("Delete Unneeded Files completed.")}));
            }
            // Three things are checked for each photo: the file is gone from the folder, the
            // catalogue no longer lists it on the hard disk's medium, and the disc's copy is still
            // listed.
            for (size_t i = 0; i < ids.size(); ++i) {
                EXPECT_FALSE(fs::exists(files[i])) << files[i] << " was kept";
                const auto where = currentFiles(ids[i]);
                EXPECT_EQ(where.count(hardDiskMedium[ids[i]]), 0u) << "image " << ids[i] << " still has its photo";
                EXPECT_EQ(where.count(disc), 1u) << "image " << ids[i] << " lost its disc copy";
            }
            EXPECT_EQ(namesUnder(drive), onDisc) << "the deletion touched the disc";
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

// A signal that asks the program to end while a backup runs: the dialog in
// front is closed, the backup's progress window is closed as with its close
// box, and the main window goes only once the backup has ended; the disc
// burned so far is recorded.
TEST(BackupInTheProgram, ASignalDuringTheBackupEndsTheProgramOnceTheBackupHasEnded)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    const fs::path drive = home / "DVD-R";
    fs::create_directories(drive);
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, 16 << 20, 1350 * 4,
                                                          L"(none)", 0));
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});
    const std::vector<fs::path> files = {ProgramRun::writePhoto(home / "Pictures" / "one.jpg", Qt::red)};

    // These live outside the hook because they are read after the program has ended.
    // commandReturned shows that the backup command came back normally and was not cut off by the
    // end of the program.
    bool commandReturned = false;
    bool closedByTheTest = false;
    // Owned by the test and not by the hook, as the succeeded dialogs it recorded are counted
    // after the run.
    std::unique_ptr<ToolsDriver> driver;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            ProgramRun::putOnRootPage(frame, files);
            driver = std::make_unique<ToolsDriver>();
            // Must be set before the command is sent, since the command returns only after the
            // dialog has been dealt with.
            driver->terminateAtSucceeded = true;
            // Should the program not end by itself, the test ends it.
            QTimer::singleShot(20000, &frame, [&] {
                // After 20 seconds this turns a program that ignores the signal into a failed
                // check instead of an endless run. The timer belongs to the frame and lapses if
                // the frame is destroyed first.
                closedByTheTest = true;
                frame.close();
            });
            frame.onCommand(ID_BACKUP);
            commandReturned = true;
            // Checked as soon as the command returns: a window closed by the signal in the middle
            // of the backup would be hidden by now.
            EXPECT_TRUE(frame.isVisible()) << "the window went while the backup ran";
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(commandReturned);
    EXPECT_FALSE(closedByTheTest) << "the signal did not end the program";
    ASSERT_NE(driver, nullptr);
    // Exactly one dialog means that the signal was raised once, at the point where the disc had
    // been written.
    EXPECT_EQ(driver->succeeded.size(), 1u);
    EXPECT_TRUE(fs::exists(drive / "Albums.vlb")) << "the disc was not burned";
}

// A JPEG of noise, about two megabytes: it does not compress.
fs::path noisyPhoto(const fs::path& path, unsigned seed)
{
    QImage picture(1450, 1450, QImage::Format_RGB32);
    // The generator gives the same numbers for the same seed, so a photo is the same on each run,
    // while different seeds keep the three photos from being identical.
    std::mt19937 random(seed);
    // The mask keeps the lower 24 bits, eight for each of red, green and blue. The picture has
    // 1450 x 1450 = 2,102,500 pixels.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random() & 0xFFFFFF);
    fs::create_directories(path.parent_path());
    picture.save(QString::fromStdString(path.string()), "JPEG", 95);
    return path;
}

// Lists everything in the image file. If xorriso fails or takes longer than 30 seconds, the text
// is empty or cut short, and the callers' searches for names then fail.
QString xorrisoListing(const fs::path& image)
{
    QProcess xorriso;
    xorriso.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), QString::fromStdString(image.string()),
                                             QStringLiteral("-find"), QStringLiteral("/"), QStringLiteral("-exec"),
                                             QStringLiteral("lsdl")});
    xorriso.waitForFinished(30000);
    return QString::fromUtf8(xorriso.readAllStandardOutput());
}

// The real disc writer over an image file of 5 MB ("Image File Drives"):
// three photos of about 2 MB need two discs; the prompt for the second is
// answered by taking the written image away (a blank disc goes in). Both
// images read back with xorriso, both discs are in the media library and
// every photo has its copy on one of them.
TEST(BackupInTheProgram, TwoDiscsOntoAnImageFileDrive)
{
    // A program that cannot be started gives a negative result, so this skips the test both when
    // xorriso is missing and when it fails. It comes first, before anything is prepared.
    if (QProcess::execute(QStringLiteral("xorriso"), {QStringLiteral("-version")}) != 0)
        GTEST_SKIP() << "xorriso is not installed";
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    const fs::path image = home / "disc.iso";
    BurnCD::NumediaBurnerProvider::setImageFileDrives({{5, Utils::pathToText(image)}});
    const std::vector<fs::path> files = {noisyPhoto(home / "Pictures" / "one.jpg", 1),
                                         noisyPhoto(home / "Pictures" / "two.jpg", 2),
                                         noisyPhoto(home / "Pictures" / "three.jpg", 3)};

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, files);
            ToolsDriver driver;
            // Counts the swaps and numbers the files: the first image taken away becomes "disc
            // 1.iso".
            int discsTakenOut = 0;
            driver.beforeAnswer = [&](const QString& text) {
                // Renaming frees the path, which stands for putting in a blank disc, and keeps the
                // written image for reading later. The check for the file matters if the prompt
                // comes again with the drive already empty, as the rename would throw.
                if (text.startsWith(QStringLiteral("Another disc is required.")) && fs::exists(image))
                    fs::rename(image, home / ("disc " + std::to_string(++discsTakenOut) + ".iso"));
            };
            ASSERT_TRUE(frame.onCommand(ID_BACKUP));
            driver.watch.stop();
            EXPECT_EQ(driver.burnerShown, QStringLiteral("stdio:") + QString::fromStdString(image.string()) +
                                              QStringLiteral("   Disc Image File"));
            // Three photos of about 2 MB make 6 MB, over the 5 MB of one disc, while two discs
            // hold 10 MB.
            EXPECT_EQ(driver.discsShown, QStringLiteral("2"));
            EXPECT_EQ(driver.succeeded.size(), 2u);
            EXPECT_EQ(driver.finishedLines, (std::vector<QString> {QStringLiteral("Backup completed successfully.")}));
            // One swap for two discs: the second image stays at the drive's own path, which is why
            // the listings below are read from two different places.
            EXPECT_EQ(discsTakenOut, 1);

            const QString first = xorrisoListing(home / "disc 1.iso");
            const QString second = xorrisoListing(image);
            EXPECT_TRUE(first.contains(QStringLiteral("/Albums.vlb"))) << first.toStdString();
            int photosFound = 0;
            for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
                // The sum is 0 for a photo that was lost, 1 for one written once and 2 for one on
                // both discs; only 1 passes.
                const int on = int(first.contains(QString::fromLatin1(name))) + int(second.contains(QString::fromLatin1(name)));
                EXPECT_EQ(on, 1) << name << " is on " << on << " discs";
                photosFound += on;
            }
            EXPECT_EQ(photosFound, 3);

            // A set of ids, used both to count the discs and, further down, to tell disc copies
            // from others.
            std::set<int32_t> discs;
            std::vector<Data::Media> medias;
            Data::theMediasManager.getAllMedias(medias);
            for (const Data::Media& media : medias)
                if (media.driveType == 5)
                    discs.insert(media.mediaID);
            EXPECT_EQ(discs.size(), 2u) << "both discs are in the media library";
            for (int32_t id : ids) {
                int copies = 0;
                // Files on other media add 0, so an image with its hard disk file and one disc
                // copy gives 0 + 1 = 1.
                for (const auto& [mediaID, path] : currentFiles(id))
                    copies += int(discs.count(mediaID));
                EXPECT_EQ(copies, 1) << "image " << id;
            }
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
