// The maintenance tools as the user reaches them from the Tools menu of the
// running program: Find Missing Files relinks a photo moved outside the
// program, Find Unused Files gathers new photos into "Unused Files" (and
// Edit > Undo takes that album away), the Media Library deletes a medium
// and the catalogue forgets its files, and the Database Summary counts.
#include "UI/Utils/CProgressDlg.h"

#include "ProgramRun.h"
#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"
#include "HLFeatures/Wizards/CFindFilesWizard.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "Support/Screenshot.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Data::theDataManager;

// Runs the maintenance tools through the main window's commands and checks the catalogue
// afterwards. A tool's windows are modal or hold the command up, so a ModalDriver has to exist
// before the command is sent: its timer ticks while the command waits, and passes each window to
// the test's callback. The callback queues its click and returns, and the tool goes on from there.
// Each driver lives in its own block, so its timer is gone before the next tool starts.
constexpr uint32_t ID_EDIT_UNDO = 57643;

// Answers each modal window once, as the test says.
class ModalDriver {
public:
    // The callback returns true when it has dealt with a window, and false to leave it alone and
    // be offered it again at the next tick, 20 ms later.
    explicit ModalDriver(std::function<bool(QWidget*)> answer) : answer(std::move(answer))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start(20);
    }
    // Class names in the order the windows were answered. A window the callback refused is not
    // listed.
    std::vector<std::string> seen;

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A run's closing summary stays in its progress window, which is not
        // modal (the main window is disabled meanwhile): the user closes it.
        if (!modal) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<Utils::UI::CProgressDlg*>(window);
                if (progress && progress->isVisible() && progress->isFinished())
                    modal = progress;
            }
        }
        // A window answered before may be the active one again while its
        // answer is still being carried out (a question it asked has just
        // closed): it is not answered twice.
        if (!modal || std::find(answered.begin(), answered.end(), modal) != answered.end())
            return;
        // The window is recorded only after the callback returns, and its class name is read then,
        // so the callback must not destroy it or wait for it to close. This is why the callbacks
        // queue their clicks.
        if (answer(modal)) {
            answered.emplace_back(modal);
            seen.push_back(modal->metaObject()->className());
        }
    }

    std::function<bool(QWidget*)> answer;
    // A QPointer turns null when its window is destroyed, so a later window created at the same
    // address is not taken for one already answered.
    std::vector<QPointer<QWidget>> answered;
    // Declared last and so destroyed first: no tick can reach `answer` or `answered` after they
    // are gone.
    QTimer timer;
};

// The wizard on its folder page with the folder ticked, then Finish; the
// run's summary at its end is read into `summary` and closed.
bool finishOnFolder(QWidget* modal, const fs::path& folder, QStringList* summary = nullptr)
{
    // The same callback serves both windows of a run: the wizard comes first, and the progress
    // window with its summary is offered at a later tick.
    if (auto* progress = qobject_cast<Utils::UI::CProgressDlg*>(modal)) {
        if (summary)
            *summary = {progress->lineText(0), progress->lineText(1)};
        QMetaObject::invokeMethod(progress->cancelButton(), &QPushButton::click, Qt::QueuedConnection);
        return true;
    }
    auto* wizard = qobject_cast<CFindFilesWizard*>(modal);
    if (!wizard)
        return false;
    // Only a wizard that stands on its welcome page is moved on, so one that opens directly on the
    // folder page is not pushed past it.
    if (wizard->currentId() == CFindFilesWizard::WELCOME_PAGE)
        wizard->next();
    wizard->foldersPage()->folderTree()->toggleFolder(folder);
    Testing::saveScreenshot(*wizard, QString::fromLatin1(wizard->metaObject()->className()) + QStringLiteral("InTheProgram"));
    QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), &QPushButton::click, Qt::QueuedConnection);
    return true;
}

// Goes from path to file, from file to revision and from revision to image. INVALID_ID means that
// the catalogue has no file at that path.
int32_t imageAt(const fs::path& path)
{
    const int32_t fileID = theDataManager.getFileByPath(path);
    if (fileID == Data::INVALID_ID)
        return Data::INVALID_ID;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    return Data::theRevisionsManager.getImageOfRevision(file.revisionID);
}

// Looks only at the root's direct children and takes the first match. An album nested deeper
// counts as not found.
int32_t sectionNamed(const tstring& name)
{
    for (const Data::Section* child : theDataManager.getRootSection()->getSubsections())
        if (child->getName() == name)
            return child->getID();
    return Data::INVALID_ID;
}

// The first half proves a relink by identity: the photo's new path must lead to the image id it
// had before the move. The second half adds two photos the catalogue has not seen and looks for
// the album that gathers them.
TEST(MaintenanceInTheProgram, FindMissingRelinksFindUnusedGathersAndUndoTakesTheAlbumAway)
{
    ProgramRun::prepareLaterStart();
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path old = ProgramRun::writePhoto(pictures / "old" / "beach.jpg", Qt::blue);
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            const std::vector<int32_t> ids = ProgramRun::putOnRootPage(frame, {old});
            // Moved and renamed outside the program.
            fs::create_directories(pictures / "moved");
            // Both the folder and the name change, so neither the old path nor the old file name
            // leads to the photo.
            fs::rename(old, pictures / "moved" / "renamed beach.jpg");
            {
                // It ends with a summary of what it linked, which the user closes.
                QStringList summary;
                // `summary` is filled from inside the command, when the progress window is
                // answered, and has two entries by the time the command returns.
                ModalDriver driver([&](QWidget* modal) { return finishOnFolder(modal, pictures / "moved", &summary); });
                ASSERT_TRUE(frame.onCommand(8200));
                EXPECT_EQ(driver.seen, (std::vector<std::string>{"CFindMissingFilesWizard", "Utils::UI::CProgressDlg"}));
                ASSERT_EQ(summary.size(), 2);
                EXPECT_TRUE(summary[0].contains(QStringLiteral("1 file was found and linked to its image."))) << summary[0].toStdString();
            }
            EXPECT_TRUE(frame.isEnabled()) << "the main window comes back once the summary is closed";
            EXPECT_EQ(imageAt(pictures / "moved" / "renamed beach.jpg"), ids[0]);
            EXPECT_EQ(sectionNamed(L"Unused Files"), Data::INVALID_ID) << "find missing makes no album";

            ProgramRun::writePhoto(pictures / "new" / "one.jpg", Qt::red);
            ProgramRun::writePhoto(pictures / "new" / "two.jpg", Qt::green);
            {
                ModalDriver driver([&](QWidget* modal) { return finishOnFolder(modal, pictures / "new"); });
                ASSERT_TRUE(frame.onCommand(8230));
                // The comparison is exact: a progress window that stayed open with a summary would
                // be answered too, and would add a second name.
                EXPECT_EQ(driver.seen, std::vector<std::string>{"CFindUnusedFilesWizard"});
            }
            const int32_t unused = sectionNamed(L"Unused Files");
            ASSERT_NE(unused, Data::INVALID_ID);
            EXPECT_NE(imageAt(pictures / "new" / "one.jpg"), Data::INVALID_ID);
            Testing::saveScreenshot(frame, QStringLiteral("FindUnusedFilesInTheProgram"));
            // One undo has to be enough, although the run gathered two photos.
            ASSERT_TRUE(frame.onCommand(ID_EDIT_UNDO));
            EXPECT_EQ(sectionNamed(L"Unused Files"), Data::INVALID_ID) << "undo takes the album away";
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

// The catalogue holds a single photo, so the expected counts are exact. The medium is then deleted
// in the library window, after which the image must still exist but have no active file.
TEST(MaintenanceInTheProgram, TheSummaryCountsAndTheMediaLibraryForgetsADeletedMedium)
{
    ProgramRun::prepareLaterStart();
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path photo = ProgramRun::writePhoto(pictures / "summary" / "one.jpg", Qt::blue);
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            const int32_t imageID = ProgramRun::putOnRootPage(frame, {photo})[0];
            {
                // Both stay empty if the summary window never opens, and the comparisons with "1"
                // then fail.
                QString images, notBackedUp;
                ModalDriver driver([&](QWidget* modal) {
                    auto* summary = qobject_cast<CDatabaseSummaryDlg*>(modal);
                    if (!summary)
                        return false;
                    // The values are read before the close is queued, while the dialog still
                    // exists.
                    images = summary->valueText(7603);
                    notBackedUp = summary->valueText(7608);
                    Testing::saveScreenshot(*summary, QStringLiteral("CDatabaseSummaryDlgInTheProgram"));
                    QMetaObject::invokeMethod(summary, &QDialog::accept, Qt::QueuedConnection);
                    return true;
                });
                ASSERT_TRUE(frame.onCommand(7600));
                EXPECT_EQ(images, QStringLiteral("1"));
                EXPECT_EQ(notBackedUp, QStringLiteral("1"));
            }

            Data::Image image;
            ASSERT_TRUE(theDataManager.getImage(imageID, image));
            Data::RevisionFile file;
            Data::theFilesManager.getFile(image.activeFileID, file);
            // Taken before the deletion: afterwards the image's activeFileID is INVALID_ID and no
            // longer leads to the medium.
            const int32_t mediaID = file.mediaID;
            {
                ModalDriver driver([&](QWidget* modal) {
                    if (auto* library = qobject_cast<CMediaLibraryDlg*>(modal)) {
                        // The deletion waits for a later turn of the event loop because the click
                        // brings up a question. The driver must first return from this tick and
                        // record the library, so that a following tick can answer the question.
                        // `library` and `mediaID` are captured by value, as the callback's locals
                        // are gone by then.
                        QTimer::singleShot(0, library, [library, mediaID] {
                            library->list()->findItem(uint32_t(mediaID))->setSelected(true);
                            // The buttons follow the selection on the next turn.
                            QCoreApplication::processEvents();
                            Testing::saveScreenshot(*library, QStringLiteral("CMediaLibraryDlgInTheProgram"));
                            library->deleteButton()->click();
                            library->accept();
                        });
                        return true;
                    }
                    // The library's click is still under way when this question is offered, so it
                    // comes second in `seen`. The library becomes the active window again
                    // afterwards, but is already recorded and not answered twice.
                    if (auto* question = qobject_cast<Utils::UI::CErrorDialog*>(modal)) {
                        QMetaObject::invokeMethod(question->button(0), &QPushButton::click, Qt::QueuedConnection);
                        return true;
                    }
                    return false;
                });
                ASSERT_TRUE(frame.onCommand(6400));
                EXPECT_EQ(driver.seen, (std::vector<std::string>{"CMediaLibraryDlg", "Utils::UI::CErrorDialog"}));
            }
            EXPECT_FALSE(Data::theMediasManager.mediaExists(mediaID));
            EXPECT_EQ(theDataManager.getFileByPath(photo), Data::INVALID_ID) << "the catalogue forgot the file";
            // Read again, because `image` still holds the state from before the deletion.
            ASSERT_TRUE(theDataManager.getImage(imageID, image));
            EXPECT_EQ(image.activeFileID, Data::INVALID_ID);
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
