// Tools > Export... and Tools > Restore... as the user reaches them in the
// program: the export wizard through its pages with "Burn CD or DVD" chosen
// to the burn page, Finish, the disc burned onto a simulated DVD-R, the
// succeeded dialog and the progress window's Close; then the restore wizard
// with "All images", each photo getting a file in the restore folder; and
// Tools > Refresh Images... after photos changed outside the program.
#include "ProgramRun.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/RevisionFile.h"
#include "Data/SimulatedDrive.h"
#include "Data/ImageGopher.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "HLFeatures/Wizards/CRestoreOptionsPage.h"
#include "HLFeatures/Wizards/CRestoreWizard.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/CProgressDlg.h"
#include "Utils/FileUtils.h"

#include <chrono>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

// These go to frame.onCommand as plain numbers and must match the ids the frame handles. The tests
// assert its result, so a command that is not taken ends the test there.
constexpr uint32_t ID_EXPORT = 7100;
constexpr uint32_t ID_RESTORE = 7200;
constexpr uint32_t ID_REFRESH_IMAGES = 7800;

// Answers the windows of both tools as they come, each press queued so that
// the modal loop it starts runs outside the watch's own timer event.
struct RestoreToolsDriver {
    // Ticks inside whatever event loop is running, so it also reaches windows opened while
    // frame.onCommand has not yet returned.
    QTimer watch;
    fs::path restoreFolder;
    bool burnPageSeen = false;
    int succeeded = 0;
    std::vector<QString> finishedLines;
    // Message texts of the error dialogs that were answered. The tests report each as a failure,
    // but answering them lets the tool run on to its end instead of waiting for a user.
    std::vector<QString> questions;
    // Finish has been pressed. It is never reset, so each tool run needs a driver of its own.
    bool pressed = false;

    RestoreToolsDriver()
    {
        // The lambda holds this driver's address. The timer is a member, so the connection ends
        // with the driver and cannot call into a destroyed one.
        QObject::connect(&watch, &QTimer::timeout, [this] { look(); });
        watch.start(20);
    }
    // Qt does not fire a timer again while its timeout is still being handled. A direct click that
    // opened a dialog would therefore silence the watch for as long as that dialog is up.
    static void press(QAbstractButton* button)
    {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    // Takes at most one step for the active modal window per tick and leaves the rest to later
    // ticks. Progress windows are looked at only when no modal window is active.
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* wizard = qobject_cast<CExportWizard*>(modal)) {
            if (wizard->currentId() == CExportWizard::OPTIONS_PAGE && !wizard->optionsPage()->discButton()->isChecked())
                wizard->optionsPage()->discButton()->setChecked(true);
            // Each tick on an earlier page queues one step forward. On the options page the disc
            // choice is already set above, before the queued step runs, so the wizard moves on
            // with it.
            if (wizard->currentId() != CExportWizard::BURN_PAGE) {
                QMetaObject::invokeMethod(wizard, &QWizard::next, Qt::QueuedConnection);
                return;
            }
            BurnCD::CBurnCDWizardPage* page = wizard->burnPage();
            // The burn page may need several ticks to become idle and complete. Once Finish is
            // queued, pressed stops later ticks from pressing it again while the wizard is still
            // the active window.
            if (pressed || !page->isIdle() || !page->isComplete())
                return;
            burnPageSeen = true;
            pressed = true;
            press(wizard->button(QWizard::FinishButton));
        } else if (auto* wizard = qobject_cast<CRestoreWizard*>(modal)) {
            if (wizard->currentId() != CRestoreWizard::OPTIONS_PAGE) {
                QMetaObject::invokeMethod(wizard, &QWizard::next, Qt::QueuedConnection);
                return;
            }
            if (pressed)
                return;
            pressed = true;
            // The folder and the choice of images are both in place before Finish, because the
            // press is queued and runs only after this function returns.
            wizard->optionsPage()->folderEdit()->setText(QString::fromStdString(restoreFolder.string()));
            wizard->optionsPage()->typeButton(RestoreOptions::RESTORE_ALL_IMAGES)->setChecked(true);
            press(wizard->button(QWizard::FinishButton));
        } else if (auto* wizard = qobject_cast<CRefreshImagesWizard*>(modal)) {
            // Nothing is chosen on the albums page, so the refresh runs with what the wizard has
            // set there itself.
            if (wizard->currentId() != CRefreshImagesWizard::ALBUMS_PAGE) {
                QMetaObject::invokeMethod(wizard, &QWizard::next, Qt::QueuedConnection);
                return;
            }
            if (pressed)
                return;
            pressed = true;
            press(wizard->button(QWizard::FinishButton));
        } else if (auto* dialog = qobject_cast<BurnCD::CBurnCDSucceededDlg*>(modal)) {
            // The dialog can still be the active window on the next tick. The mark sits on the
            // dialog rather than in the driver, so a second dialog of the same kind would be
            // answered and counted too.
            if (dialog->property("answered").toBool())
                return;
            dialog->setProperty("answered", true);
            ++succeeded;
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else if (auto* question = qobject_cast<Utils::UI::CErrorDialog*>(modal)) {
            if (question->property("answered").toBool())
                return;
            question->setProperty("answered", true);
            // The text is taken before the press, as the dialog may not outlive it.
            questions.push_back(question->messageLabel()->text());
            press(question->button(0));
        } else if (!modal) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<Utils::UI::CProgressDlg*>(window);
                // A window still at work is left alone until a later tick finds it finished; one
                // already answered is not recorded twice.
                if (!progress || !progress->isFinished() || progress->property("answered").toBool())
                    continue;
                progress->setProperty("answered", true);
                finishedLines.push_back(progress->lineText(0));
                press(progress->cancelButton());
            }
        }
    }
};

// Gives bare file names without their folders, so the same name in two folders counts once. A
// folder that cannot be opened gives an empty set instead of an exception, and the comparison in
// the test then fails.
std::set<std::string> discNamesUnder(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    return names;
}

// Export and restore run one after the other on the same two photos, each with a fresh driver. The
// export is checked by the files in the drive folder, the restore by the files in the restore
// folder and by the paths the catalogue then holds.
TEST(ExportRestoreInTheProgram, ExportOntoASimulatedDvdThenRestoreEveryPhoto)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    const fs::path drive = home / "DVD-R";
    fs::create_directories(drive);
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, 16 << 20, 1350 * 4,
                                                          L"(none)", 0));
    // The drive folder and its info file are ready before the program starts, so the drive is
    // there when the wizard comes to its burn page.
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});
    const fs::path photos = home / "Pictures" / "trip";
    const std::vector<fs::path> files = {ProgramRun::writePhoto(photos / "first.jpg", Qt::red),
                                         ProgramRun::writePhoto(photos / "second.jpg", Qt::green)};

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, files);
            {
                RestoreToolsDriver driver;
                // The wizard, the work and the closing of the progress window all happen while
                // this call runs, with the driver answering. The results are checked right after
                // it, without waiting.
                ASSERT_TRUE(frame.onCommand(ID_EXPORT));
                driver.watch.stop();
                EXPECT_TRUE(driver.burnPageSeen) << "the wizard did not end on its burn page";
                EXPECT_EQ(driver.succeeded, 1);
                EXPECT_EQ(driver.finishedLines, (std::vector<QString> {QStringLiteral("Export completed successfully.")}));
                for (const QString& question : driver.questions)
                    ADD_FAILURE() << "asked: " << question.toStdString();
            }
            const std::set<std::string> onDisc = discNamesUnder(drive);
            // The disc may hold other files beside the photos, so only these two names are looked
            // for. The restore folder below must hold exactly the two.
            EXPECT_EQ(onDisc.count("first.jpg"), 1u);
            EXPECT_EQ(onDisc.count("second.jpg"), 1u);

            const fs::path restored = home / "Restored";
            {
                RestoreToolsDriver driver;
                driver.restoreFolder = restored;
                ASSERT_TRUE(frame.onCommand(ID_RESTORE));
                driver.watch.stop();
                EXPECT_EQ(driver.finishedLines,
                          (std::vector<QString> {QStringLiteral("Restore completed successfully.")}));
                for (const QString& question : driver.questions)
                    ADD_FAILURE() << "asked: " << question.toStdString();
            }
            EXPECT_EQ(discNamesUnder(restored), (std::set<std::string> {"first.jpg", "second.jpg"}));
            for (int32_t id : ids) {
                Data::Image image;
                ASSERT_TRUE(Data::theDataManager.getImage(id, image));
                const fs::path active = image.getActiveFile().getFullPath();
                // A prefix test: rfind from position 0 can match only at the start. A path inside
                // the restore folder gives 0, one still under Pictures/trip gives npos.
                EXPECT_EQ(active.string().rfind(restored.string(), 0), 0u) << active;
            }
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

// Three photos stand for three cases: one left alone, one removed and one rewritten. All are in
// the catalogue before the files change, so the refresh has a difference to find.
TEST(ExportRestoreInTheProgram, RefreshAfterPhotosChangedOutsideTheProgram)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    const fs::path photos = home / "Pictures" / "home";
    const std::vector<fs::path> files = {ProgramRun::writePhoto(photos / "kept.jpg", Qt::red),
                                         ProgramRun::writePhoto(photos / "deleted.jpg", Qt::green),
                                         ProgramRun::writePhoto(photos / "rewritten.jpg", Qt::blue)};

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            // The checks rely on the ids coming in the order of the files: 0 is the kept photo, 1
            // the deleted one, 2 the rewritten one.
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, files);
            std::vector<Data::Revision> before;
            // Counted before the file changes, since the check below is relative: one revision
            // here has to become two.
            Data::theRevisionsManager.getImageRevisions(ids[2], before);
            fs::remove(files[1]);
            // Rewritten later, as an editor would: the catalogue keeps
            // times to the second, and this test runs within one.
            const auto written = fs::last_write_time(files[2]);
            ProgramRun::writePhoto(files[2], Qt::yellow);
            // Has to follow the writing, which sets the file's time anew. Counting from the old
            // time puts the new one exactly a minute later, however fast the test runs.
            fs::last_write_time(files[2], written + std::chrono::minutes(1));
            {
                RestoreToolsDriver driver;
                ASSERT_TRUE(frame.onCommand(ID_REFRESH_IMAGES));
                driver.watch.stop();
                EXPECT_EQ(driver.finishedLines, (std::vector<QString> {QStringLiteral("Refresh Images completed.")}));
                for (const QString& question : driver.questions)
                    ADD_FAILURE() << "asked: " << question.toStdString();
            }
            EXPECT_EQ(Data::ImageGopher::getImageFileStatus(ids[0]), Data::ImageGopher::ACTIVE_FILE_CONNECTED);
            EXPECT_TRUE(Data::ImageGopher::isMissing(Data::ImageGopher::getImageFileStatus(ids[1])));
            std::vector<Data::Revision> after;
            Data::theRevisionsManager.getImageRevisions(ids[2], after);
            EXPECT_EQ(after.size(), before.size() + 1) << "the rewritten photo has a new version";
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
