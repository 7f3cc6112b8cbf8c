/*
 * Exercises MainController against a fake frame and a fake file browser that record the calls they
 * receive. The controller gets the frame and two panes when it is built, and the browser later
 * through setFileBrowser. Its effects are read back from the window title, the panes' visibility
 * and focus, the recorded calls and the message boxes. Diagnostic mode, the log level and the
 * commands' controller are shared by the whole process, so the fixture and the tests take care to
 * leave them reset.
 */
#include "UI/MainController.h"

#include "Commands/Command.h"
#include "Diagnostics/Diagnostics.h"
#include "Options/OtherOptions.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

namespace {

using UI::MainController;

// A main window with placeholder panes, shown or hidden by pane command.
class FakeFrame : public MainController::Frame {
public:
    FakeFrame()
    {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        // The panes start hidden, so a request to show one has to arrive as a toggle that can be
        // counted. The map only refers to them; the window owns them through its central widget.
        for (uint32_t command : {MainController::ID_VIEW_ALBUMS, MainController::ID_VIEW_SHOEBOX, FILES}) {
            auto* pane = new QWidget;
            pane->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(pane);
            panes[command] = pane;
            pane->hide();
        }
        window.setCentralWidget(central);
    }
    QWidget* getFrameWindow() override { return windowExists ? &window : nullptr; }
    // isHidden() tells the pane's own state even while the window is not shown, where isVisible()
    // would be false for every pane.
    bool isPaneVisible(uint32_t command) override { return !panes.at(command)->isHidden(); }
    void OnTogglePane(uint32_t command) override
    {
        toggles.push_back(command);
        // Flips the pane, so a toggle sent for a pane already shown would hide it. An unknown
        // command makes at() throw.
        panes.at(command)->setVisible(panes.at(command)->isHidden());
    }
    void showFilesPane() override
    {
        panes.at(FILES)->show();
        ++filesPaneShown;
    }

    static constexpr uint32_t FILES = 32792;
    QMainWindow window;
    bool windowExists = true;
    std::map<uint32_t, QWidget*> panes;
    std::vector<uint32_t> toggles;
    int filesPaneShown = 0;
};

class FakeBrowser : public MainController::FileBrowser {
public:
    bool setCurrentFolder(const std::filesystem::path& folder) override
    {
        calls.push_back("folder " + folder.string());
        return folderExists;
    }
    bool selectFile(const tstring& name) override
    {
        calls.push_back("select " + Utils::toUtf8(name));
        return filesListed.count(name) > 0;
    }
    bool selectFiles(const std::set<tstring>& names) override
    {
        calls.push_back("select " + std::to_string(names.size()));
        return true;
    }
    void refresh() override
    {
        calls.push_back("refresh");
        // Files on disk become selectable only here, like a new file that a folder view has not
        // read yet.
        filesListed.insert(filesOnDisk.begin(), filesOnDisk.end());
    }
    bool folderExists = true;
    std::set<tstring> filesListed, filesOnDisk;
    std::vector<std::string> calls;
};

class MainControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Diagnostics::setCtrlKeyProbe([] { return false; });
        // The window has to be on screen, because isVisible() and hasFocus() on the panes are
        // false in a hidden window.
        frame.window.show();
        (void)QTest::qWaitForWindowExposed(&frame.window);
    }
    void TearDown() override
    {
        Diagnostics::releaseInstance();
        Diagnostics::setCtrlKeyProbe({});
        // Switching diagnostic mode also changes debug logging, so the level is put back for the
        // next test.
        Logging::setLevel(1);
    }
    QWidget* albumPage() { return frame.panes.at(MainController::ID_VIEW_ALBUMS); }
    QWidget* shoebox() { return frame.panes.at(MainController::ID_VIEW_SHOEBOX); }

    FakeFrame frame;
    Testing::FakeMessageBoxes boxes;
};

TEST_F(MainControllerTest, TheTitleNamesTheTextTheProductAndDiagnosticMode)
{
    MainController controller(&frame, albumPage(), shoebox());
    struct Case {
        tstring text;
        int mode;
        QString title;
    } cases[] = {
        {L"", 2, "Orvanel Photo Album"},
        {L"IMG_0001.JPG", 2, "IMG_0001.JPG - Orvanel Photo Album"},
        {L"", 1, "Orvanel Photo Album [Diagnostic Mode]"},
        {L"IMG_0001.JPG", 0, "IMG_0001.JPG - Orvanel Photo Album [Diagnostic Mode]"},
    };
    // The controller and the singleton are kept across the cases, so each one also tests the
    // change from the case before. From an empty text in mode 1 to a file name in mode 0, for
    // example, the name must appear and the mode's suffix must stay.
    for (const Case& c : cases) {
        controller.setWindowTitle(c.text);
        // A switch of the mode applies the title again, with the text kept.
        Diagnostics::getInstance().setDiagnosticMode(c.mode);
        EXPECT_EQ(frame.window.windowTitle(), c.title);
        EXPECT_EQ(Logging::isDebugEnabled(), c.mode != 2);
    }
    // Without a window the text is kept for later.
    frame.windowExists = false;
    controller.setWindowTitle(L"Later");
    frame.windowExists = true;
    // setWindowTitle is not called again: the mode switch alone must bring up the text given while
    // there was no window.
    Diagnostics::getInstance().setDiagnosticMode(2);
    EXPECT_EQ(frame.window.windowTitle(), "Later - Orvanel Photo Album");
}

TEST_F(MainControllerTest, IsTheCommandsControllerOnlyWhileItLives)
{
    EXPECT_EQ(Commands::Command::getMainController(), nullptr);
    {
        // The inner block ends the controller's life before the next check, which expects its
        // registration to be gone.
        MainController controller(&frame, albumPage(), shoebox());
        EXPECT_EQ(Commands::Command::getMainController(), &controller);
    }
    EXPECT_EQ(Commands::Command::getMainController(), nullptr);
    // ... and no longer an observer of diagnostic mode.
    Diagnostics::getInstance().setDiagnosticMode(1);
}

TEST_F(MainControllerTest, ShowingASectionShowsItsPanesAndFocusesThePageOrTheShoebox)
{
    MainController controller(&frame, albumPage(), shoebox());
    controller.showSection(7, Data::CATEG_NOT_USED);
    // Both panes were hidden, so each is toggled once, the album page first. The category then
    // decides the focus: CATEG_NOT_USED goes to the shoebox, CATEG_USED to the album page.
    EXPECT_EQ(frame.toggles, (std::vector<uint32_t> {MainController::ID_VIEW_ALBUMS, MainController::ID_VIEW_SHOEBOX}));
    EXPECT_TRUE(albumPage()->isVisible());
    EXPECT_TRUE(shoebox()->isVisible());
    EXPECT_TRUE(shoebox()->hasFocus());
    EXPECT_EQ(controller.getCurSection(), 7);

    // Shown panes are not toggled again.
    controller.showSection(8, Data::CATEG_USED);
    EXPECT_EQ(frame.toggles.size(), 2u);
    EXPECT_TRUE(albumPage()->hasFocus());
    EXPECT_EQ(controller.getCurSection(), 8);
}

TEST_F(MainControllerTest, ShowFileTriesOnceMoreAfterARefreshAndReportsWhatIsMissing)
{
    MainController controller(&frame, albumPage(), shoebox());
    FakeBrowser browser;
    controller.setFileBrowser(&browser);

    browser.filesOnDisk = {L"new.jpg"};
    EXPECT_TRUE(controller.showFile("/photos/new.jpg", true));
    // The first select fails because nothing is listed yet. The refresh then lists new.jpg, and
    // the second select finds it.
    EXPECT_EQ(browser.calls, (std::vector<std::string> {"folder /photos", "select new.jpg", "refresh", "select new.jpg"}));
    EXPECT_EQ(frame.filesPaneShown, 1);
    EXPECT_TRUE(boxes.dialogs.empty());

    // gone.jpg is neither listed nor on disk, so the refresh cannot help and showFile fails in all
    // four cases. With the folder missing too, only the folder is reported.
    struct Case {
        bool folderExists;
        bool showErrors;
        tstring message;
    } cases[] = {
        {false, true, L"Folder not found: /photos"},
        {true, true, L"File not found: /photos/gone.jpg"},
        {false, false, L""},
        {true, false, L""},
    };
    for (const Case& c : cases) {
        boxes.dialogs.clear();
        browser.folderExists = c.folderExists;
        EXPECT_FALSE(controller.showFile("/photos/gone.jpg", c.showErrors));
        // The dialogs are cleared for each case, so the count belongs to this call alone. The
        // ASSERT also guards the access to the first dialog below.
        ASSERT_EQ(boxes.dialogs.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(boxes.dialogs[0].text, c.message);
            EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
        }
    }
}

TEST_F(MainControllerTest, AMissingViewOrFrameFailsTheCheck)
{
    EXPECT_THROW(MainController(nullptr, albumPage(), shoebox()), Utils::Exceptions::AssertException);
    EXPECT_THROW(MainController(&frame, albumPage(), nullptr), Utils::Exceptions::AssertException);
    // A constructor that throws gets no destructor call, so a controller registered before the
    // failed check would have stayed behind as a dangling pointer.
    EXPECT_EQ(Commands::Command::getMainController(), nullptr);
}

} // namespace
