#include "UI/TreePanes.h"

#include "Commands/CommandsManager.h"
#include "Data/DataManager.h"
#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Support/TestPaths.h"
#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/TagsView.h"
#include "Utils/DBConnection.h"
#include "Utils/Preferences.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A catalogue with albums 2 "Alpha" and 3 "Beta", the main window with
// its main controller, and the panes installed as at start-up (they find
// the frame's controller themselves).
class TreePanesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Data::theDataManager.setDatabaseFolder(dir.path());
        Data::theDataManager.init(1);
        Data::theDataManager.shutdown();
        Utils::DB::Connection file;
        file.open(dir / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
        file.executeScript("INSERT INTO Sections (section_id,name) VALUES (2,'Alpha'),(3,'Beta');"
                           "INSERT INTO Sections2Sections VALUES (1,2,3),(1,3,NULL);");
        file.close();
        Data::theDataManager.init(1);
        Commands::theCommandsManager.startObserving();
    }
    void start()
    {
        frame = std::make_unique<CMainFrame>();
        Utils::UI::MainWindow::set(frame.get());
        controller = frame->mainController();
        ASSERT_NE(controller, nullptr);
        TreePanes::install(*frame, nullptr);
        frame->restoreLayout(1);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        Utils::UI::MainWindow::set(nullptr);
        frame.reset();
        Commands::theCommandsManager.clearCommands(true);
        Commands::theCommandsManager.stopObserving();
        Data::theDataManager.shutdown();
    }
    AlbumsTreeView* albums() const { return dynamic_cast<AlbumsTreeView*>(frame->pane(CMainFrame::ALBUMS_TREE)); }
    SearchControlPanel* searchPanel() const
    {
        return dynamic_cast<SearchControlView*>(frame->pane(CMainFrame::SEARCH_CONTROL))->getPanel();
    }

    Testing::TempDir dir;
    Testing::FakeVolumes volumes{dir.path()};
    std::unique_ptr<CMainFrame> frame;
    UI::MainController* controller = nullptr;
};

TEST_F(TreePanesTest, ThePanesTakeTheirSlotsAndTheLastSectionShowsAgain)
{
    Preferences(L"/UI").putInt(L"Last Section", 3);
    start();
    ASSERT_NE(albums(), nullptr);
    EXPECT_NE(dynamic_cast<TagsView*>(frame->pane(CMainFrame::TAGS)), nullptr);
    EXPECT_NE(dynamic_cast<TagsView*>(frame->pane(CMainFrame::IMAGE_TAGS)), nullptr);
    ASSERT_NE(dynamic_cast<SearchControlView*>(frame->pane(CMainFrame::SEARCH_CONTROL)), nullptr);
    EXPECT_EQ(albums()->getSelectedSection(), 3);
    EXPECT_EQ(controller->getCurSection(), 3);
    EXPECT_EQ(searchPanel()->currentAlbumButton()->text(), QStringLiteral("Current album: Beta"));

    // Two quick selections show only the second, once the loop turns.
    albums()->selectSection(2);
    albums()->selectSection(1);
    EXPECT_EQ(controller->getCurSection(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->getCurSection(), 1);
    EXPECT_EQ(controller->getPendingSection(), Data::INVALID_ID);

    albums()->selectSection(2);
    QCoreApplication::processEvents();
    frame->close();
    EXPECT_EQ(Preferences(L"/UI").getInt(L"Last Section", 0), 2);
}

TEST_F(TreePanesTest, ALastSectionThatIsGoneGivesTheTopSection)
{
    Preferences(L"/UI").putInt(L"Last Section", 77);
    start();
    EXPECT_EQ(albums()->getSelectedSection(), Data::theDataManager.getRootSectionID());
    // The albums menu and the commands show places through the controller.
    controller->showSection(3, Data::CATEG_USED);
    EXPECT_EQ(albums()->getSelectedSection(), 3);
    EXPECT_EQ(controller->getCurSection(), 3);
}

} // namespace

namespace {

// The real program: the panes come up at start-up and the shown section is
// kept when the window closes.
TEST(TreePanesProgram, TheProgramKeepsTheShownSectionAtClose)
{
    Preferences(L"/UI").putInt(L"Last Section", 0);
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The end is asked for once the catalogue and its thumbnail cache are
    // made: the program listens for it from before it opens the catalogue,
    // and closes the window as soon as it is shown. A loaded machine can
    // take seconds to get there.
    const auto folder = std::filesystem::path(std::getenv("HOME")) / "Documents" / "Orvanel Photo Album";
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(folder / "Albums-Thumbnails.vlbt") &&
           program.state() == QProcess::Running && waited.elapsed() < 30000)
        program.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(folder / "Albums.vlb")) << program.readAll().toStdString();
    ASSERT_TRUE(std::filesystem::exists(folder / "Albums-Thumbnails.vlbt")) << program.readAll().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    // The top section was shown: the new catalogue's root.
    EXPECT_GT(Preferences(L"/UI").getInt(L"Last Section", 0), 0);
}

} // namespace
