// The main window's import commands with the real engine and a real
// catalogue: the import wizard from the File menu's command, and the
// first-time wizard.
#include "../HLFeatures/ImportEngineTestSupport.h"

#include "Commands/CommandsManager.h"
#include "Commands/ImportFilesCmd.h"
#include "Commands/ResultsView.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportIntroPage.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "Support/Screenshot.h"
#include "UI/CMainFrame.h"
#include "UI/CMainStatusBar.h"
#include "UI/CQuilloraApp.h"
#include "UI/FolderImagesPanes.h"
#include "UI/ImportCommands.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/MainWindow.h"
#include "UI/MainController.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/WIA/Item.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using namespace Testing;

// Runs `drive` on the wizard once it is shown modally.
template <typename Wizard>
void whenShown(std::function<void(Wizard&)> drive)
{
    // The timer fires in the event loop that the modal wizard runs inside onCommand. The tests
    // therefore call whenShown first and onCommand second; the other way round, the command would
    // wait for a wizard that nobody operates. The lambda holds its own copy of `drive`, because
    // whenShown has returned by then.
    QTimer::singleShot(0, [drive] {
        auto* wizard = qobject_cast<Wizard*>(QApplication::activeModalWidget());
        // The active modal widget may still be null or of another type, and the cast then gives
        // null. Trying again on the next turn waits for the wizard without a fixed delay.
        if (!wizard) {
            whenShown<Wizard>(drive);
            return;
        }
        // `drive` has to end by finishing or rejecting the wizard, since onCommand returns only
        // after that.
        drive(*wizard);
    });
}

// Gives each test a main window and three source folders: a and b with one photo each, c with a
// text file only. The expected counts follow from this: choosing all three gives 2 images,
// choosing a alone gives 1.
class ImportCommandsTest : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        Commands::theCommandsManager.startObserving();
        ::ImportCommands::installImportServices();
        photo(src() / "a/one.jpg", 1);
        photo(src() / "b/two.jpg", 2);
        textFile(src() / "c/readme.txt");
        frame = std::make_unique<CMainFrame>();
        Utils::UI::MainWindow::set(frame.get());
    }
    void TearDown() override
    {
        // MainWindow was given a plain pointer to the frame, so it is cleared before the frame is
        // destroyed.
        Utils::UI::MainWindow::set(nullptr);
        frame.reset();
        // A test may have put in its own engine factory. Resetting it here rather than in the test
        // also covers a test that an ASSERT ended early.
        Commands::ImportFilesCmd::setEngineFactory(nullptr);
        WIA::DeviceManager::setFactory(nullptr);
        Commands::theCommandsManager.stopObserving();
        ImportEngineTest::TearDown();
    }
    static size_t filesBelow(const fs::path& folder)
    {
        size_t count = 0;
        // Folders are passed over in the count, so an import that only created folders would not
        // change it. The iterator throws if the folder does not exist.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ImportCommandsTest, TheFirstTimeWizardCataloguesInPlaceAndIsOfferedOnce)
{
    ASSERT_TRUE(CMainFrame::isFirstTimeWizardDue());
    // Taken before the import, so that even one copied file makes the later count differ.
    const size_t before = filesBelow(disk());
    whenShown<CFirstTimeWizard>([this](CFirstTimeWizard& wizard) {
        wizard.next();
        for (const char* folder : {"a", "b", "c"})
            wizard.foldersPage()->folderTree()->toggleFolder(src() / folder);
        wizard.button(QWizard::FinishButton)->click();
    });
    frame->onCommand(::ImportCommands::ID_FIRST_TIME_WIZARD);
    EXPECT_FALSE(CMainFrame::isFirstTimeWizardDue());
    const int32_t root = Data::theDataManager.getRootSectionID();
    EXPECT_NE(subsection(root, "a"), Data::INVALID_ID);
    EXPECT_NE(subsection(root, "b"), Data::INVALID_ID);
    // Folder c was chosen too, but it holds no picture and so gets no section.
    EXPECT_EQ(subsection(root, "c"), Data::INVALID_ID);
    EXPECT_EQ(imageCount(), 2);
    EXPECT_EQ(filesBelow(disk()), before) << "the first-time import copied files";
}

// The first-time import ends as every import does: the files that are no
// pictures are named, each with why, and none of them is catalogued.
TEST_F(ImportCommandsTest, TheFirstTimeImportNamesTheFilesItCouldNotRead)
{
    // Both files have a picture's extension but not its content, so they have to be turned down by
    // what is in them. Folder a now holds three .jpg files, of which only one.jpg can be
    // catalogued.
    const fs::path empty = textFile(src() / "a/empty.jpg", "");
    const fs::path words = textFile(src() / "a/words.jpg", "notes, not a photo");
    whenShown<CFirstTimeWizard>([this](CFirstTimeWizard& wizard) {
        wizard.next();
        wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
        wizard.button(QWizard::FinishButton)->click();
    });
    frame->onCommand(::ImportCommands::ID_FIRST_TIME_WIZARD);
    EXPECT_EQ(imageCount(), 1);
    for (const fs::path& path : {empty, words})
        EXPECT_EQ(Data::theDataManager.getFileByPath(path), Data::INVALID_ID) << path;
    // An ASSERT, because the next check reads the first dialog.
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Files that could not be read: 2\n" + Utils::pathToText(empty) +
                                         L": empty file\n" + Utils::pathToText(words) + L": not a picture");
}

// Cataloguing a folder that is in the albums already leaves the album page's
// selection as the user made it.
TEST_F(ImportCommandsTest, ImportingAFolderAgainKeepsTheSelection)
{
    photo(src() / "a/three.jpg", 3);
    frame->setPaneView(CMainFrame::ALBUM_CONTENTS, new AlbumContentsView);
    frame->setPaneView(CMainFrame::SHOEBOX, new ShoeboxView);
    // Used for both imports, so the second differs from the first only in what is already
    // catalogued.
    auto importA = [this] {
        whenShown<Import::CImportWizard>([this](Import::CImportWizard& wizard) {
            wizard.introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
            wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
            wizard.button(QWizard::FinishButton)->click();
        });
        frame->onCommand(::ImportCommands::ID_FILE_IMPORT);
    };
    importA();
    const int32_t a = subsection(Data::theDataManager.getRootSectionID(), "a");
    ASSERT_NE(a, Data::INVALID_ID);
    frame->mainController()->showSection(a, Data::CATEG_USED);
    AlbumContentsPanel* page = frame->mainController()->getAlbumContentsPanel();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getItemCount(), 3); // the title and two photos
    page->selectDrawers({page->getItem(1)});
    std::vector<int> before;
    page->getSelectedIndices(before);
    ASSERT_EQ(before, std::vector<int>{1});

    importA();
    std::vector<int> after;
    page->getSelectedIndices(after);
    // The selection is compared by position. The item count, checked next, must still be 3, which
    // shows that the second import added no duplicates to the page.
    EXPECT_EQ(after, before);
    EXPECT_EQ(page->getItemCount(), 3);
}

// Turns the main loop (not a nested one: its idle turns run) until `done`
// or the deadline.
bool turnTheMainLoopUntil(const std::function<bool()>& done, int milliseconds)
{
    // The condition is tried every 20 ms, and a second timer ends the loop at the deadline. That
    // timer is tied to `loop`, so it cannot fire into a loop that is already gone.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that came true between the last poll and the deadline still
    // counts.
    return done();
}

// A folder's files are read after the click that chose it had its refresh:
// the status bar counts them once they are there, with no other click.
TEST_F(ImportCommandsTest, TheStatusBarCountsTheFilesOfAChosenFolderOnceTheyAreRead)
{
    // With one.jpg this makes two files in folder a, hence the "2 items" expected below.
    photo(src() / "a/three.jpg", 3);
    UI::installFolderImagesPanes(*frame);
    frame->resize(1000, 700);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    // This is the only refresh left after the click's own one, so the count can reach the status
    // bar only through the application's idle turns.
    CQuilloraApp::getInstance()->setIdleRefresh([this] { frame->refreshAfterActivity(); });
    frame->showFilesPane();
    frame->pane(CMainFrame::FOLDERS)->setFocus();
    ASSERT_TRUE(frame->mainController()->showFolder(src() / "a", {}));
    frame->refreshAfterActivity(); // the click's own refresh
    auto items = [this] {
        return frame->statusBarEx()->paneText(UI::CMainStatusBar::ID_INDICATOR_ITEMS).toStdString();
    };
    EXPECT_TRUE(turnTheMainLoopUntil([&] { return items() == "2 items"; }, 10000)) << "\"" << items() << "\"";
    // The callback uses the frame through this fixture, and TearDown destroys the frame, so it is
    // removed first.
    CQuilloraApp::getInstance()->setIdleRefresh(nullptr);
}

TEST_F(ImportCommandsTest, CancellingTheFirstTimeWizardStillStopsIt)
{
    // Rejecting counts as having been offered the wizard: it is no longer due, although nothing
    // was imported.
    whenShown<CFirstTimeWizard>([](CFirstTimeWizard& wizard) { wizard.reject(); });
    frame->onCommand(::ImportCommands::ID_FIRST_TIME_WIZARD);
    EXPECT_FALSE(CMainFrame::isFirstTimeWizardDue());
    EXPECT_EQ(imageCount(), 0);
}

TEST_F(ImportCommandsTest, TheFileMenusImportRunsTheWizardAndImportsOnFinish)
{
    Utils::UI::CommandState state;
    ASSERT_TRUE(frame->onUpdateCommand(::ImportCommands::ID_FILE_IMPORT, state));
    EXPECT_TRUE(state.enabled);
    whenShown<Import::CImportWizard>([this](Import::CImportWizard& wizard) {
        Testing::saveScreenshot(wizard, "CImportWizard");
        wizard.introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
        wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
        wizard.button(QWizard::FinishButton)->click();
    });
    // Returns after the wizard has closed and the import is done, so the checks can follow
    // directly without waiting.
    frame->onCommand(::ImportCommands::ID_FILE_IMPORT);
    EXPECT_EQ(imageCount(), 1);
    EXPECT_NE(subsection(Data::theDataManager.getRootSectionID(), "a"), Data::INVALID_ID);
    // The undo step is the import's.
    EXPECT_TRUE(Commands::theCommandsManager.getLastUndoCmd() != nullptr);
}

// Records what an executed command asks the window to show.
class ShownResults : public Commands::ResultsView {
public:
    // Only this call is recorded; the other requests are accepted and dropped, so they cannot
    // affect the test.
    void showSection(int32_t sectionID, Data::SectionCategory) override { sections.push_back(sectionID); }
    void updateItems(Data::SectionCategory, const Data::IDSet&, const Data::IDSet&, const Data::IDSet&,
                     bool) override
    {
    }
    void selectItems(Data::SectionCategory, const std::vector<int32_t>&) override {}
    void refreshTag(int32_t) override {}
    std::vector<int32_t> sections;
};

// An engine that finds nothing to import.
class EmptyEngine : public Import::ImportEngine {
public:
    int32_t importFiles(int32_t, Data::SectionCategory, int32_t, const Import::ImportOptions&,
                        Import::ImportedItems&) override
    {
        // No section is returned and the imported items are left untouched, which together stand
        // for an import without effect.
        return Data::INVALID_ID;
    }
};

// The import's result is shown once when it changed something, and not at
// all when it did not.
TEST_F(ImportCommandsTest, AnImportThatChangedSomethingShowsItsResultOnce)
{
    ShownResults results;
    // Kept so that it can be put back at the end: `results` is a local object and must not stay
    // registered after the test.
    Commands::ResultsView* controller = Commands::Command::getMainController();
    Commands::Command::setMainController(&results);
    auto finishWithFolderA = [this] {
        whenShown<Import::CImportWizard>([this](Import::CImportWizard& wizard) {
            wizard.introPage()->typeButton(Import::ImportOptions::CATALOG_FOLDERS)->click();
            wizard.foldersPage()->folderTree()->toggleFolder(src() / "a");
            wizard.button(QWizard::FinishButton)->click();
        });
        frame->onCommand(::ImportCommands::ID_FILE_IMPORT);
    };
    finishWithFolderA();
    const int32_t imported = subsection(Data::theDataManager.getRootSectionID(), "a");
    // Comparing the whole list fails on no call, on a second call and on a call for another
    // section.
    EXPECT_EQ(results.sections, std::vector<int32_t> {imported});

    results.sections.clear();
    Commands::ImportFilesCmd::setEngineFactory([](bool) { return std::make_unique<EmptyEngine>(); });
    // Taken after the first import, so it is that import's undo step which must still be the
    // newest after the empty one.
    const auto newest = Commands::theCommandsManager.getLastUndoCmd();
    finishWithFolderA();
    EXPECT_TRUE(results.sections.empty()) << "an import that changed nothing showed a result";
    EXPECT_EQ(Commands::theCommandsManager.getLastUndoCmd(), newest) << "an empty import became an undo step";
    Commands::Command::setMainController(controller);
}

} // namespace
