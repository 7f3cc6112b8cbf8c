/*
 * Builds the main window under stored preferences, sends it the requests a user would make from
 * menus, captions and the command line, and compares the visible areas, texts, messages and stored
 * values that result. The frame tests share one path: preferences are written first, start() makes
 * and lays out the frame, commands act on it, shown() reads the areas back and TearDown() destroys
 * it. A second group runs the built program as a child process and judges it by its exit code, its
 * output and the files it leaves. Preferences, option records and the command, icon and help
 * managers outlive a single frame, so order matters: a test stores its values before start() and
 * resets the shared objects it changed before it ends.
 */
#include "UI/CMainFrame.h"
#include "UI/CQuilloraApp.h"

#include "Commands/Command.h"
#include "Commands/CommandsManager.h"
#include "Commands/UpdateSectionCmd.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Diagnostics/Diagnostics.h"
#include "Images/ImageResources.h"
#include "Options/OtherOptions.h"
#include "Options/SlideshowOptions.h"
#include "Options/ThumbOptions.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/CAboutDlg.h"
#include "UI/CDiagnosticsDlg.h"
#include "UI/MainController.h"
#include "UI/Utils/CSplitterWndEx.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/CXHTMLTipOfTheDayDlg.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/MainWindow.h"
#include "Slideshow/SlideshowContentWnd.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"

#include <QCheckBox>
#include <QDialog>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QPointer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include "Support/TestPaths.h"

using Utils::UI::CSplitterWndEx;

namespace {

Preferences ui() { return Preferences(L"/UI"); }

// The records would choose a default backup folder on a system volume:
// the test's own home holds it instead.
// A real catalogue in the test's documents folder, open while it lives.
struct OpenCatalogue {
    // The folder has to exist and be set before init() opens the database in it. HOME must be set,
    // since a path cannot be made from a null pointer.
    OpenCatalogue()
    {
        const auto folder = std::filesystem::path(std::getenv("HOME")) / "Catalogue";
        std::filesystem::create_directories(folder);
        Data::theDataManager.setDatabaseFolder(folder);
        Data::theDataManager.init(1);
    }
    // As a local of a test body this closes the catalogue before the fixture's own TearDown()
    // destroys the frame. A test that needs the frame gone first calls TearDown() itself.
    ~OpenCatalogue() { Data::theDataManager.shutdown(); }
};

// Has to run before a frame or the program is made, because the option records are loaded while
// those start. start() and the two program launchers call it for that reason; tests that open a
// catalogue before start() call it earlier themselves.
void storeBackupFolder()
{
    Preferences::root().node(L"Backup (Other)").put(
        L"Backup Database Folder", Utils::pathToText(std::filesystem::path(std::getenv("HOME")) / "Backups"));
}

// Answers the frame's question whether image mode may be left, and counts how often it was asked.
// With allow set to false the frame has to stay in image mode. The frame keeps a plain pointer to
// it, so a test passes setImageModeExit(nullptr) before its local object goes out of scope.
class ImageModeRefusal : public ImageModeExit {
public:
    bool exitImageMode() override
    {
        ++asked;
        return allow;
    }
    bool allow = true;
    int asked = 0;
};

// A frame as the program makes it, laid out at a given size.
class FrameTest : public testing::Test {
protected:
    // Stores the window position before the frame exists, so that restoreLayout() finds it, and
    // registers the frame as the main window before the layout is restored. argumentFileLayout
    // repeats what a start with a file on the command line does, and that preparation has to come
    // before restoreLayout(). Other preferences a test wants to see applied must also be stored
    // before this call.
    void start(int width = 1024, int height = 768, bool argumentFileLayout = false)
    {
        // The last two numbers carry the size: the defaults end the text in "0,0,1024,768", and
        // the first test relies on the frame then being exactly 1024 pixels wide.
        ui().put(L"WindowPos", Utils::formatted(L"0,1,-1,-1,-1,-1,0,0,%d,%d", width, height));
        storeBackupFolder();
        frame = std::make_unique<CMainFrame>();
        Utils::UI::MainWindow::set(frame.get());
        if (argumentFileLayout)
            frame->prepareArgumentFileLayout();
        frame->restoreLayout(1);
        // The test application is made as a plain QApplication, so there may be no CQuilloraApp
        // here; where there is one, it is told that the start-up is over.
        if (auto* app = CQuilloraApp::getInstance())
            app->startupComplete = true;
    }
    // Tests also call this in their bodies to end one frame before starting the next. The
    // framework's own call afterwards does no harm, as resetting an empty pointer does nothing.
    // The main window is unregistered first, so that nothing can reach the frame through it during
    // destruction.
    void TearDown() override
    {
        Utils::UI::MainWindow::set(nullptr);
        frame.reset();
    }
    // The visible areas as a word per command.
    std::string shown() const
    {
        std::string out;
        // The letters come out in the order of this table, not in the order the areas were opened:
        // albums, tags, shoebox and search together read "ATSQ", whichever command came first. A
        // new area needs a row here, or shown() stays silent about it.
        const std::pair<uint32_t, const char*> names[] = {
            {32791, "A"}, {32792, "F"}, {32793, "T"}, {32794, "S"}, {32795, "Q"},
            {32796, "I"}, {32797, "D"}, {32798, "G"}};
        for (const auto& [command, name] : names) {
            if (frame->isPaneVisible(command))
                out += name;
        }
        return out;
    }
    // Empty until start() and again after TearDown(), so shown() may be called only between the
    // two.
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameTest, TheFirstStartShowsTheAlbumsWithTheTreeAtAQuarter)
{
    start();
    EXPECT_EQ(shown(), "A");
    const CSplitterWndEx* albums = frame->splitter(2);
    const int space = albums->getPaneSpace();
    // The quarter is taken from the splitter's pane space, not from the width of the frame; the
    // two pixels allow for rounding.
    EXPECT_NEAR(albums->sizes()[0], space / 4, 2);
    const QImage shot = Testing::saveScreenshot(*frame, "CMainFrame");
    EXPECT_FALSE(Testing::isBlank(shot));
    // At 1024 pixels every button of the toolbar shows; none waits behind
    // the overflow arrow.
    Utils::UI::CToolBarEx* bar = frame->toolBar();
    // The check on the overflow holds only for this width, so the test stops if the window did not
    // get it.
    ASSERT_EQ(frame->width(), 1024);
    int buttons = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator())
            continue;
        ++buttons;
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr) << action->text().toStdString();
        // A button that does not fit is hidden or lies outside the bar's rectangle, so both are
        // checked. Separators were skipped above, which makes the 10 below a count of real
        // commands.
        EXPECT_TRUE(button->isVisible() && bar->rect().contains(button->geometry()))
            << action->text().toStdString() << " is in the overflow";
    }
    EXPECT_EQ(buttons, 10);

    frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
    // These three defaults are fixed pixel sizes, unlike the quarter above. The index tells which
    // pane holds the fixed size, 0 for the first and 1 for the second; the other pane takes what
    // is left.
    EXPECT_EQ(frame->splitter(8)->sizes()[0], 180);
    EXPECT_EQ(frame->splitter(9)->sizes()[1], 197);
    EXPECT_EQ(frame->splitter(10)->sizes()[1], 150);
    frame->leaveImageMode();
    frame->OnTogglePane(CMainFrame::ID_VIEW_FILES_ONLY);
    EXPECT_EQ(shown(), "F");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*frame, "CMainFrame-Files")));
}

TEST_F(FrameTest, StoredVisibilityGivesTheAreasShown)
{
    // Tags and shoebox appear only along with the albums. In the fourth row both are stored as
    // visible but the albums are not, so search stands alone as "Q"; the fifth row adds the albums
    // and gives "ATSQ".
    const struct {
        bool albums, files, search, tags, shoebox;
        const char* expected;
    } cases[] = {
        {true, false, false, false, false, "A"},
        {false, false, false, false, false, "A"}, // nothing: the albums anyway
        {true, true, true, false, false, "AF"},   // files wins over search
        {false, false, true, true, true, "Q"},
        {true, false, true, true, true, "ATSQ"},
    };
    for (const auto& c : cases) {
        // All five values are written in each round, because the preferences still hold those of
        // the round before.
        ui().putBoolean(L"Albums Visible", c.albums);
        ui().putBoolean(L"Files Visible", c.files);
        ui().putBoolean(L"Search Visible", c.search);
        ui().putBoolean(L"Tags Visible", c.tags);
        ui().putBoolean(L"Shoebox Visible", c.shoebox);
        start();
        EXPECT_EQ(shown(), c.expected);
        TearDown();
    }
}

TEST_F(FrameTest, PaneCommandsToggleAsTheirTableSays)
{
    // Each row is a run of commands from a fresh start showing "A". In the fifth row 32792 adds
    // the files for "AF", 32795 puts search in their place for "AQ", and a second 32795 takes
    // search away again, leaving "A". The commands 32800 and 32801 show one area alone instead of
    // toggling it.
    const struct {
        std::vector<uint32_t> commands;
        const char* expected;
    } cases[] = {
        {{32791}, "A"},                // the only area cannot be hidden
        {{32792}, "AF"},
        {{32792, 32791}, "F"},
        {{32792, 32795}, "AQ"},        // search replaces files
        {{32792, 32795, 32795}, "A"},  // and then hides the area
        {{32801}, "F"},
        {{32801, 32800}, "A"},
        {{32793, 32794}, "ATS"},
        {{32796}, "ID"},
        {{32796, 32797}, "I"},
        {{32796, 32798}, "IDG"},
        {{32796, 32791}, "A"},
        {{32810}, "AT"},
    };
    // The frame is destroyed without close(), and closing is what stores the layout, so the areas
    // reached in one round do not carry over to the next.
    for (const auto& c : cases) {
        start();
        for (uint32_t command : c.commands)
            EXPECT_TRUE(frame->onCommand(command));
        EXPECT_EQ(shown(), c.expected) << "after " << c.commands.size() << " commands ending " << c.commands.back();
        TearDown();
    }
}

TEST_F(FrameTest, AnExclusiveCommandFromImageModeThatIsRefusedChangesNothing)
{
    start();
    ImageModeRefusal refusal;
    frame->setImageModeExit(&refusal);
    frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
    refusal.allow = false;
    frame->OnTogglePane(CMainFrame::ID_VIEW_FILES_ONLY);
    // One question, not two: entering image mode does not ask, only the attempt to leave it does.
    EXPECT_EQ(refusal.asked, 1);
    EXPECT_EQ(frame->getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
    EXPECT_EQ(shown(), "ID");
    refusal.allow = true;
    frame->OnTogglePane(CMainFrame::ID_VIEW_FILES_ONLY);
    EXPECT_EQ(shown(), "F");
    // The frame lives until TearDown(), longer than the local refusal object, so its pointer has
    // to be taken back here.
    frame->setImageModeExit(nullptr);
}

TEST_F(FrameTest, CaptionButtonsHideAndMaximizePanes)
{
    start();
    frame->OnTogglePane(32792);
    // pane() returns a QWidget, and UIPanel is a second base beside it, so only a dynamic cast
    // gets from one to the other.
    auto* folders = dynamic_cast<Utils::UI::UIPanel*>(frame->pane(CMainFrame::FOLDERS));
    // The albums and files are both visible at this point ("AF"). Maximizing the files leaves "F";
    // hiding them while they fill the window must not leave it empty, so the albums come back.
    frame->panelRequest(folders, Utils::UI::UIPanel::MAXIMIZE_PANEL);
    EXPECT_EQ(shown(), "F");
    frame->panelRequest(folders, Utils::UI::UIPanel::HIDE_PANEL); // hides while maximized: albums
    EXPECT_EQ(shown(), "A");
    auto* tree = dynamic_cast<Utils::UI::UIPanel*>(frame->pane(CMainFrame::ALBUMS_TREE));
    frame->OnTogglePane(32793);
    auto* tags = dynamic_cast<Utils::UI::UIPanel*>(frame->pane(CMainFrame::TAGS));
    frame->panelRequest(tags, Utils::UI::UIPanel::HIDE_PANEL);
    EXPECT_EQ(shown(), "A");
    // Hiding the tags leaves the albums alone, and a lone area counts as maximized without having
    // been asked to. A pane with neighbours has state 1, as the next test shows.
    EXPECT_EQ(tree->getCaptionState(), 2) << "the albums alone are maximized";
}

// A view of its own, as the panes' views are.
class TestView : public QWidget, public Utils::UI::UIPanel {
public:
    TestView() { createCaption(this, "Test", true, true); }
};

TEST_F(FrameTest, AViewPutInASlotReplacesThePlaceholderAndDrivesThePane)
{
    start();
    // A QPointer turns null when its object is destroyed, so it tells a deleted placeholder from
    // one that was merely hidden or taken out. A plain pointer could not.
    QPointer<QWidget> placeholder = frame->pane(CMainFrame::FOLDERS);
    // The view is handed over to the frame by setPaneView(), and the test does not delete it.
    auto* view = new TestView;
    frame->setPaneView(CMainFrame::FOLDERS, view);
    EXPECT_TRUE(placeholder.isNull()) << "the placeholder is gone";
    EXPECT_EQ(frame->pane(CMainFrame::FOLDERS), view);
    frame->OnTogglePane(32792);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->getCaptionState(), 1);
    frame->panelRequest(view, Utils::UI::UIPanel::MAXIMIZE_PANEL);
    EXPECT_EQ(shown(), "F");
    EXPECT_EQ(view->getCaptionState(), 2);
    frame->panelRequest(view, Utils::UI::UIPanel::HIDE_PANEL);
    EXPECT_EQ(shown(), "A");
}

TEST_F(FrameTest, TheTipOfTheDayFollowsOnFromTheLastTipSeenUntilTurnedOff)
{
    start();
    Testing::TempDir dir;
    // The first line is a heading at index 0, so index 1 is "First tip" and the stored value 2
    // opens on "Second tip". One step on is "Third tip" at index 3, which makes 4 the next value
    // to store.
    const auto tips = dir.writeFile("Tips.tip", "Welcome\nFirst tip\nSecond tip\nThird tip\n");
    auto& options = Options::theOtherOptions;
    options.showStartupTips = true;
    options.nextStartupTip = 2;
    // The user reads the tip shown, goes on to the next one, and closes the
    // dialog (the second time with "show at start-up" unticked).
    std::vector<tstring> seen;
    // Has to be called before showStartupTip(), which does not return until the dialog closes. The
    // timer of 0 ms then fires inside the dialog's own event loop, where the dialog is the active
    // modal widget. The flag is captured by value because this call has returned by that time,
    // while seen outlives the dialog.
    auto answer = [&](bool untick) {
        QTimer::singleShot(0, [&seen, untick] {
            auto* dialog = qobject_cast<UI::Utils::CXHTMLTipOfTheDayDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen.push_back(dialog->tipText());
            dialog->onNextTip();
            seen.push_back(dialog->tipText());
            if (untick)
                dialog->startupCheckBox()->setChecked(false);
            dialog->accept();
        });
    };
    answer(false);
    frame->showStartupTip(tips);
    EXPECT_EQ(seen, (std::vector<tstring> {L"Second tip", L"Third tip"}));
    EXPECT_EQ(options.nextStartupTip, 4) << "the tip after the last one seen";
    // Loading again replaces the values in memory with the stored ones, so the next check proves
    // that the dialog's result was saved.
    options.load();
    EXPECT_EQ(options.nextStartupTip, 4) << "stored";

    seen.clear();
    answer(true); // 4 is past the last tip: the dialog starts again from the first
    frame->showStartupTip(tips);
    ASSERT_EQ(seen.size(), 2u);
    options.load();
    EXPECT_FALSE(options.showStartupTips);
    // No answer is queued for this call. The test gets past it only if no dialog opens, since
    // nothing would close one.
    frame->showStartupTip(tips);
    EXPECT_EQ(seen.size(), 2u) << "no tip once turned off";
    frame->showStartupTip(dir / "missing.tip");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Edit Image: from image mode it goes back (when image mode lets it go);
// otherwise, with no thumbnails panel holding images, it says so.
TEST_F(FrameTest, EditImageLeavesImageModeOrSaysThereAreNoImages)
{
    start();
    // Records the message boxes so that the test can read them, and must be in place before the
    // command that may raise one.
    Testing::FakeMessageBoxes boxes;
    ASSERT_TRUE(frame->onCommand(CMainFrame::ID_EDIT_IMAGE));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"There are no images to edit.");
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_EQ(frame->getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);

    ImageModeRefusal refusal;
    frame->setImageModeExit(&refusal);
    // The refusal comes first, so the second round begins with the frame still in image mode, and
    // the toggle at its top must leave it there. Each round asks once, when Edit Image tries to
    // leave, which gives the two questions counted below.
    for (bool allow : {false, true}) {
        frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
        ASSERT_EQ(frame->getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
        Utils::UI::CommandState state;
        ASSERT_TRUE(frame->onUpdateCommand(CMainFrame::ID_EDIT_IMAGE, state));
        EXPECT_TRUE(state.enabled && state.checked);
        refusal.allow = allow;
        frame->onCommand(CMainFrame::ID_EDIT_IMAGE);
        EXPECT_EQ(frame->getViewMode(), allow ? CMainFrame::THUMBNAILS_VIEW_MODE : CMainFrame::SINGLE_IMAGE_VIEW_MODE);
    }
    EXPECT_EQ(refusal.asked, 2);
    EXPECT_EQ(boxes.dialogs.size(), 1u) << "leaving image mode said something";
    frame->setImageModeExit(nullptr);
}

// Edit Image is offered over the albums or the search, not from the
// files; Import only outside image mode.
TEST_F(FrameTest, EditImageAndImportStatesFollowTheAreasAndTheMode)
{
    start();
    frame->activateWindow();
    // Qt reports a focus widget only while its window is active, and the state of Edit Image
    // depends on where the focus is, so the test waits for the activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // Returns the pair (enabled, checked) for a command and also fails if the frame does not
    // handle that command at all. A fresh CommandState is used each time, so no answer leaks into
    // the next.
    auto state = [&](uint32_t id) {
        Utils::UI::CommandState result;
        EXPECT_TRUE(frame->onUpdateCommand(id, result)) << id;
        return std::pair(result.enabled, result.checked);
    };
    EXPECT_EQ(state(CMainFrame::ID_EDIT_IMAGE), std::pair(true, false));
    EXPECT_EQ(state(7900), std::pair(true, false));
    frame->OnTogglePane(CMainFrame::ID_VIEW_FILES);
    ASSERT_EQ(shown(), "AF");
    frame->pane(CMainFrame::FILES)->setFocus();
    EXPECT_EQ(state(CMainFrame::ID_EDIT_IMAGE), std::pair(false, false)) << "the focus is in the files";
    frame->pane(CMainFrame::ALBUM_CONTENTS)->setFocus();
    EXPECT_EQ(state(CMainFrame::ID_EDIT_IMAGE), std::pair(true, false));
    frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
    EXPECT_EQ(state(CMainFrame::ID_EDIT_IMAGE), std::pair(true, true));
    EXPECT_FALSE(state(7900).first) << "Import enabled in image mode";
}

// The Move To Shoebox button's tip says what its picture shows.
TEST_F(FrameTest, TheMoveToShoeboxTipFollowsTheButtonsPicture)
{
    // Needs no frame, as the text comes from a static method that looks at the picture registered
    // for command 658. The second registration replaces the first, which turns the text round.
    auto& icons = Utils::UI::theIconsManager;
    icons.registerCommandBitmaps(658, 654, true);
    EXPECT_EQ(CMainFrame::moveToShoeboxToolTipText().toStdString(), "Move To Shoebox");
    icons.registerCommandBitmaps(658, 655, true);
    EXPECT_EQ(CMainFrame::moveToShoeboxToolTipText().toStdString(), "Return To Album");
    // The icons manager is shared by the whole test program, so the registrations made here must
    // not stay behind for later tests.
    icons.clear();
}

TEST_F(FrameTest, ClosingKeepsTheLayoutAndDamagedValuesFallBackToDefaults)
{
    ui().put(L"Tags Splitter", L"50,100");
    start();
    // The two numbers are a part and its whole for this proportional splitter: 50 of 100 gives
    // 0.5.
    EXPECT_DOUBLE_EQ(frame->splitter(3)->getProportion(), 0.5);
    frame->OnTogglePane(32795);
    frame->close();
    // The fallback passed to each of these reads is the opposite of the expected value, so a key
    // that was never stored fails the check instead of passing by luck.
    EXPECT_TRUE(ui().getBoolean(L"Search Visible", false));
    EXPECT_FALSE(ui().getBoolean(L"Files Visible", true));
    EXPECT_EQ(ui().get(L"Tags Splitter", L""), L"50,100");
    EXPECT_FALSE(ui().get(L"WindowPos", L"").empty());
    TearDown();

    // "50,0" is damaged only for a proportional splitter.
    for (const wchar_t* damaged : {L"50,0", L"x", L"-1,5", L"99999999999,1"}) {
        // Compared as a string, because comparing two wchar_t pointers would compare addresses.
        // The other three texts are unusable for both kinds of splitter: one is no number, one has
        // a negative size, and 99999999999 does not fit a 32-bit integer.
        const bool damagedForBoth = std::wstring(damaged) != L"50,0";
        ui().put(L"Tags Splitter", damaged);
        ui().put(L"Albums Splitter", damaged);
        start();
        // The tags splitter falls back to the proportion 1.0 and the albums splitter to its
        // quarter. For "50,0" the albums splitter accepts the text and takes the 50 as pixels,
        // while a proportion of 50 to 0 cannot be formed.
        EXPECT_DOUBLE_EQ(frame->splitter(3)->getProportion(), 1.0) << Utils::toUtf8(damaged);
        if (damagedForBoth)
            EXPECT_NEAR(frame->splitter(2)->sizes()[0], frame->splitter(2)->getPaneSpace() / 4, 2)
                << Utils::toUtf8(damaged);
        else
            EXPECT_EQ(frame->splitter(2)->sizes()[0], 50);
        TearDown();
    }
}

TEST(CMainFrameSizes, DefaultSplitterSizesFollowTheirRow)
{
    // A value below 1 is a share of the available space, a larger one is pixels, and 0 means the
    // pane takes the rest. So 800 at 0.25 gives 200 and 600, and 300 with 197 for the second pane
    // leaves 103. No pane falls below 10: a quarter of 20 would be 5 and becomes 10, and with no
    // space at all the 260 stays and the other pane still gets 10.
    const struct {
        int available;
        double pane0, pane1;
        std::pair<int, int> expected;
    } cases[] = {
        {800, 0.25, 0, {200, 600}}, {400, 0, 0.5, {200, 200}}, {600, 180, 0, {180, 420}},
        {300, 0, 197, {103, 197}},  {20, 0.25, 0, {10, 10}},   {0, 260, 0, {260, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrame::computeDefaultSplitterSizes(c.available, c.pane0, c.pane1), c.expected);
}

TEST_F(FrameTest, OpeningAFileShowsTheFilesOrSaysItIsMissing)
{
    Testing::FakeMessageBoxes boxes;
    storeBackupFolder();
    OpenCatalogue catalogue;
    start();
    // A missing file still switches to the files, besides bringing up the message.
    frame->OnOpenArgumentFile("/no/such/photo.jpg");
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"File not found: /no/such/photo.jpg");
    EXPECT_EQ(shown(), "F");

    Testing::TempDir folder;
    const auto photo = folder.writeFile("été.jpg", "x");
    // Goes back to the albums alone, so that a later "F" can only come from the second file.
    frame->OnTogglePane(32800);
    QDialog modal(frame.get());
    // The timer fires inside modal.exec(), so the request arrives while a dialog is open. The
    // frame must keep it for later: the areas stay at "A" until openPendingArgumentFile() is
    // called after the dialog has closed. The message count then stays at 1, as this file exists.
    QTimer::singleShot(0, &modal, [&] {
        frame->OnOpenArgumentFile(photo);
        EXPECT_EQ(shown(), "A") << "a request during a modal dialog ran at once";
        modal.accept();
    });
    modal.exec();
    frame->openPendingArgumentFile();
    EXPECT_EQ(shown(), "F");
    EXPECT_EQ(boxes.dialogs.size(), 1u);
}

// A file named on a command line shows the Files area for that run only:
// the next plain start shows the areas stored before, unless the user chose
// areas meanwhile. A folder is shown without a slideshow or a message.
TEST_F(FrameTest, AFileFromTheCommandLineLeavesTheLayoutOfTheNextStart)
{
    Testing::FakeMessageBoxes boxes;
    OpenCatalogue catalogue;
    Testing::TempDir folder;
    const auto missing = folder.path() / "missing.jpg";
    struct Case {
        const char* name;
        bool albums, search; // stored before
        bool atStart;        // named when the program starts, or handed over later
        std::filesystem::path file;
        uint32_t userChoice; // a pane command after the file, or 0
        const char* shownAfter;
        const char* storedAfter;
    };
    // In the fourth row albums and search are stored; the file shows "F" during the run, yet the
    // next start gives "AQ", so the close did not store the temporary area. In the sixth row the
    // user adds the albums to the file's area, and from then on "AF" is the user's own choice and
    // is stored.
    const Case cases[] = {
        {"at start, missing file", true, false, true, missing, 0, "F", "A"},
        {"at start, a folder", true, false, true, folder.path(), 0, "F", "A"},
        {"handed over, missing file", true, false, false, missing, 0, "F", "A"},
        {"handed over, albums and search", true, true, false, missing, 0, "F", "AQ"},
        {"handed over, search alone", false, true, false, folder.path(), 0, "F", "Q"},
        {"the user adds the albums", true, false, false, missing, CMainFrame::ID_VIEW_ALBUMS, "AF", "AF"},
        {"the user chooses search", true, false, true, missing, CMainFrame::ID_VIEW_SEARCH_ONLY, "Q", "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui().putBoolean(L"Albums Visible", c.albums);
        // Reset in each round, since a round where the user's choice included the files leaves
        // this value stored as true.
        ui().putBoolean(L"Files Visible", false);
        ui().putBoolean(L"Search Visible", c.search);
        start(1024, 768, c.atStart);
        frame->OnOpenArgumentFile(c.file);
        if (c.userChoice)
            frame->OnTogglePane(c.userChoice);
        EXPECT_EQ(shown(), c.shownAfter);
        EXPECT_FALSE(Slideshow::theSlideshowViewer->isVisible());
        // close() is what stores the areas, so it must come before TearDown(). The start that
        // follows leaves argumentFileLayout at false and therefore stands for a plain start.
        frame->close();
        TearDown();
        start();
        EXPECT_EQ(shown(), c.storedAfter) << "the next plain start";
        TearDown();
    }
    // Only the missing file was reported, each time; the folder never.
    for (const auto& dialog : boxes.dialogs)
        EXPECT_EQ(dialog.text, L"File not found: " + Utils::pathToText(missing));
    // Five of the seven cases name the missing file and two name the folder.
    EXPECT_EQ(boxes.dialogs.size(), 5u);
}

// With no file browser to show it in, a named file plays alone in the
// slideshow, by its path; another file closes that slideshow first.
TEST_F(FrameTest, ANamedFileIsShownInTheSlideshowAndTheFrameStepsAside)
{
    using Slideshow::theSlideshowViewer;
    storeBackupFolder();
    OpenCatalogue catalogue;
    start();
    ASSERT_NE(theSlideshowViewer, nullptr);
    EXPECT_FALSE(theSlideshowViewer->isVisible());
    Testing::TempDir folder;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto first = folder.path() / "first photo.jpg";
    const auto second = folder.path() / "second.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(first.string())));
    ASSERT_TRUE(picture.save(QString::fromStdString(second.string())));

    // Set after start(), because the option records are loaded with the frame and would replace a
    // value set earlier.
    Options::theSlideshowOptions.playModeEnabled = false;
    frame->OnOpenArgumentFile(first);
    ASSERT_TRUE(theSlideshowViewer->isVisible());
    EXPECT_TRUE(theSlideshowViewer->isFilesMode());
    ASSERT_EQ(theSlideshowViewer->getNumSlides(), 1);
    EXPECT_EQ(theSlideshowViewer->getSlide(0).imageInfo.imagePath, first);

    // The frame leaves the slideshow's keys alone, even in image mode.
    frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
    QTest::keyClick(theSlideshowViewer->getContentWnd(), Qt::Key_PageDown);
    EXPECT_EQ(frame->getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);

    frame->OnOpenArgumentFile(second);
    // Opening the second file also takes the frame out of the image mode entered above.
    EXPECT_EQ(frame->getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
    ASSERT_TRUE(theSlideshowViewer->isVisible());
    EXPECT_EQ(theSlideshowViewer->getSlide(0).imageInfo.imagePath, second);

    frame->close();
    EXPECT_FALSE(theSlideshowViewer->isVisible()) << "the slideshow outlived the close";
    // Called here rather than left to the framework, so that the test can see the global viewer
    // pointer become null along with the frame.
    TearDown();
    EXPECT_EQ(theSlideshowViewer, nullptr);
}

// While the slideshow shows, activating the main window hands the focus
// back to the slideshow.
TEST_F(FrameTest, TheSlideshowKeepsTheFocusWhileItShows)
{
    using Slideshow::theSlideshowViewer;
    storeBackupFolder();
    OpenCatalogue catalogue;
    start();
    Testing::TempDir folder;
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    const auto photo = folder.path() / "photo.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string())));
    Options::theSlideshowOptions.playModeEnabled = false;
    frame->OnOpenArgumentFile(photo);
    ASSERT_TRUE(theSlideshowViewer->isVisible());

    frame->activateWindow();
    // Activation arrives through the event loop, so the test keeps processing events until the
    // slideshow is the active window, for two seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == theSlideshowViewer; }, 2000));
    // Ends the slideshow while both the catalogue and the frame are still there; the catalogue
    // closes at the end of this body and the frame after it.
    theSlideshowViewer->closeSlideshow();
}

// The option records load with the frame and are saved when it closes; the
// main controller lives exactly as long as the frame.
TEST_F(FrameTest, TheRecordsAndTheMainControllerFollowTheFrame)
{
    // Stored before start(), so that finding 2 in the record afterwards shows that the frame
    // loaded it.
    Preferences::root().node(L"Thumbnails").putInt(L"Size", 2);
    start();
    EXPECT_EQ(Options::theThumbOptions.thumbnailSize, 2);
    ASSERT_NE(frame->mainController(), nullptr);
    EXPECT_EQ(Commands::Command::getMainController(), frame->mainController());
    EXPECT_EQ(frame->windowTitle().toStdString(), "Orvanel Photo Album");

    // The controller shows the shoebox over the frame's panes.
    frame->mainController()->showSection(1, Data::CATEG_NOT_USED);
    EXPECT_EQ(shown(), "AS");

    Options::theThumbOptions.showFileName = true; // changed, not yet saved
    frame->close();
    EXPECT_TRUE(Preferences::root().node(L"Thumbnails").getBoolean(L"Show File Name", false));
    TearDown();
    EXPECT_EQ(Commands::Command::getMainController(), nullptr);
}

TEST_F(FrameTest, ThumbnailSizeCommandsSetTheSizeAndMoveTheMark)
{
    start();
    // Collects the menu actions by command number, searching the submenus as well. The later tests
    // that need a menu item by its number build the same map.
    std::map<uint32_t, Utils::UI::CommandAction*> actions;
    for (auto* action : frame->menuBar()->findChildren<Utils::UI::CommandAction*>())
        actions[action->commandId()] = action;
    // The three commands are consecutive, and the size is the distance from 672: 674 gives 2, 672
    // gives 0 and 673 gives 1. In this order each command selects a size different from the one
    // before, so the mark has to move.
    for (uint32_t command : {674u, 672u, 673u}) {
        ASSERT_TRUE(actions.count(command));
        actions[command]->trigger();
        // The marks are brought up to date by this call, so it must come before isChecked() is
        // read.
        frame->refreshAfterActivity();
        EXPECT_EQ(Options::theThumbOptions.thumbnailSize, int32_t(command - 672));
        EXPECT_EQ(Preferences::root().node(L"Thumbnails").getInt(L"Size", -1), int32_t(command - 672));
        for (uint32_t other : {672u, 673u, 674u})
            EXPECT_EQ(actions[other]->isChecked(), other == command) << command << " " << other;
    }
}

// Help > Help Topics opens the list of pages; F1 is a shortcut of its own,
// the page of what has the keyboard (the frame's own page here, where no
// pane answers for itself).
TEST_F(FrameTest, HelpTopicsOpensTheContentsAndF1ThePageOfTheWindow)
{
    start();
    std::vector<QUrl> opened;
    // Catches the pages instead of opening them in a browser. The function refers to the local
    // list opened, which is why releaseInstance() is called at the end: the manager must not keep
    // it after this body returns.
    HelpManager::getInstance().setUrlOpener([&](const QUrl& page) {
        opened.push_back(page);
        return true;
    });
    std::map<uint32_t, Utils::UI::CommandAction*> menuItems;
    for (auto* action : frame->menuBar()->findChildren<Utils::UI::CommandAction*>())
        menuItems[action->commandId()] = action;
    ASSERT_TRUE(menuItems.count(57667));
    menuItems[57667]->trigger();
    QAction* f1 = nullptr;
    // Looks among the frame's own actions, because the F1 action is not a menu item and the map
    // above cannot contain it.
    for (QAction* action : frame->actions())
        if (action->shortcut() == QKeySequence(Qt::Key_F1))
            f1 = action;
    ASSERT_NE(f1, nullptr) << "F1 is no shortcut of the frame";
    EXPECT_FALSE(menuItems.count(57670)) << "F1's command is on the menu under another name";
    f1->trigger();
    EXPECT_EQ(opened, (std::vector<QUrl> {QUrl("qrc:/help/index.html"), QUrl("qrc:/help/131200.html")}));
    HelpManager::releaseInstance();
}

// The Help menu's dialogs open from their commands, modal over the frame.
TEST_F(FrameTest, AboutAndDiagnosticsOpenFromTheHelpMenu)
{
    // Answers for the real Ctrl key, so a key held down on the test machine cannot change the
    // outcome. The mode has to be set before start(), since the Diagnostics item is expected in
    // the menus of a frame made in that mode.
    Diagnostics::setCtrlKeyProbe([] { return false; });
    Diagnostics::getInstance().setDiagnosticMode(1);
    start();
    std::map<uint32_t, Utils::UI::CommandAction*> actions;
    for (auto* action : frame->menuBar()->findChildren<Utils::UI::CommandAction*>())
        actions[action->commandId()] = action;
    ASSERT_TRUE(actions.count(8500)) << "no Diagnostics item in diagnostic mode";
    // The trailing space matters: without diagnostic mode the title is exactly the name, and here
    // something must follow it.
    EXPECT_NE(frame->windowTitle().indexOf(QStringLiteral("Orvanel Photo Album ")), -1);

    for (uint32_t command : {57664u, 8500u}) {
        QString opened;
        // Queued before the trigger, which returns only when the dialog has closed. It notes which
        // dialog opened and rejects it whatever its class, so a wrong dialog fails the comparison
        // instead of blocking the test.
        QTimer::singleShot(0, frame.get(), [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (qobject_cast<UI::CAboutDlg*>(modal))
                opened = "about";
            else if (qobject_cast<UI::CDiagnosticsDlg*>(modal))
                opened = "diagnostics";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        frame->refreshAfterActivity();
        ASSERT_TRUE(actions[command]->isEnabled()) << command;
        actions[command]->trigger();
        EXPECT_EQ(opened.toStdString(), command == 57664 ? "about" : "diagnostics");
    }
    // The frame is destroyed before the diagnostics object is released. The mode and the key probe
    // are then put back, so that later tests start without diagnostics.
    TearDown();
    Diagnostics::getInstance().setDiagnosticMode(2);
    Diagnostics::releaseInstance();
    Diagnostics::setCtrlKeyProbe({});
}

TEST_F(FrameTest, MenusCarryTheirTextsShortcutsAndStates)
{
    start();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QMenuBar* bar = frame->menuBar();
    std::map<uint32_t, Utils::UI::CommandAction*> actions;
    for (auto* action : bar->findChildren<Utils::UI::CommandAction*>())
        actions[action->commandId()] = action;
    // An empty shortcut means that the item must have none, since an empty key sequence converts
    // to an empty string.
    const struct {
        uint32_t id;
        const char* text;
        const char* shortcut;
    } cases[] = {
        {32791, "Al&bums", "Ctrl+B"}, {32792, "&Files", "Ctrl+F"}, {32795, "S&earch", "Ctrl+E"},
        {32810, "&Tags", "Ctrl+T"},   {32811, "Edit &Image", "Ctrl+I"}, {57667, "&Help Topics", ""},
        {664, "Slideshow", "F9"},     {811, "&Save Image", "Ctrl+S"},  {57665, "E&xit", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(actions.count(c.id)) << c.id;
        EXPECT_EQ(actions[c.id]->text().toStdString(), c.text);
        EXPECT_EQ(actions[c.id]->shortcut().toString().toStdString(), c.shortcut);
    }
    EXPECT_FALSE(actions.count(8500)) << "diagnostics shown while the mode is off";
    EXPECT_EQ(bar->actions().size(), 7);
    EXPECT_EQ(bar->actions()[2]->text().toStdString(), "&View");
    EXPECT_EQ(bar->actions()[6]->text().toStdString(), "&Help");

    // Checks, enabled states and the undo text are brought up to date by this call; the texts and
    // shortcuts checked above do not need it.
    frame->refreshAfterActivity();
    EXPECT_TRUE(actions[32791]->isChecked());
    EXPECT_FALSE(actions[32792]->isChecked());
    EXPECT_FALSE(actions[57643]->isEnabled());
    EXPECT_EQ(actions[57643]->text().toStdString(), "Can't &Undo");
    EXPECT_FALSE(actions[811]->isEnabled()) << "a command nobody carries out is enabled";
}

namespace {

// A menu item's name as a text names it: without its mnemonic, its shortcut,
// its "..." and the "Can't " of an undo with nothing to undo.
QString itemName(QString text)
{
    // The shortcut is cut off at the tab first, or the test for "..." at the end would miss an
    // item that has one. "Can't &Undo" becomes "Can't Undo" here and then "Undo", as "Can't " is
    // six characters long.
    text = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    if (text.startsWith(QStringLiteral("Can't ")))
        text = text.mid(6);
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text.trimmed();
}

// "Menu > Item ..." in a text: the menu's name and what follows, up to the
// end of the phrase.
std::vector<std::pair<QString, QString>> menuPathsNamedIn(QString text)
{
    // Works on HTML and on plain text alike: tags go, entities become characters, and runs of
    // white space shrink to one space, so a path broken across two lines still matches " > ".
    // Decoding &gt; before &amp; keeps "&amp;gt;" from being decoded twice.
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    std::vector<std::pair<QString, QString>> paths;
    // The second group stops at punctuation or at another ">", but not at a full stop or a space,
    // so it may run on into the sentence: "Help > Diagnostics... in this mode" yields
    // "Diagnostics... in this mode". The caller has to compare beginnings for that reason.
    static const QRegularExpression path(
        QStringLiteral("\\b(File|Edit|View|Image|Share|Tools|Help) > ([^,;:()>]+)"));
    for (const auto& match : path.globalMatch(text))
        paths.emplace_back(match.captured(1), match.captured(2).trimmed());
    return paths;
}

} // namespace

// What the README and the help pages tell the user to choose is in the
// menus (Help > Diagnostics... in diagnostic mode, where it shows).
TEST_F(FrameTest, EveryMenuItemTheReadmeAndTheHelpPagesNameIsInTheMenus)
{
    Diagnostics::setCtrlKeyProbe([] { return false; });
    Diagnostics::getInstance().setDiagnosticMode(1);
    start();
    frame->refreshAfterActivity(); // the undo and redo items get their texts
    std::map<QString, std::vector<QString>> items;
    for (QAction* menu : frame->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction* item : menu->menu()->actions()) {
            if (!item->isSeparator())
                items[itemName(menu->text())].push_back(itemName(item->text()));
        }
    }
    // Seven menus, as many as the pattern in menuPathsNamedIn() lists. A menu added to the bar has
    // to be added to that pattern too, or paths that name it go unchecked.
    ASSERT_EQ(items.size(), 7u);

    std::vector<std::filesystem::path> texts {Testing::sourceDir() / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(Testing::sourceDir() / "src/UI/Utils/Help"))
        texts.push_back(entry.path());
    size_t named = 0;
    for (const auto& file : texts) {
        const QString text = QString::fromStdString(Testing::readWholeFile(file));
        for (const auto& [menu, phrase] : menuPathsNamedIn(text)) {
            ++named;
            // A menu that is missing from the map yields an empty list here, and the phrase is
            // then reported as not found.
            const auto& names = items[menu];
            // Compares both ways. A phrase may run on past the item's name, as "Diagnostics... in
            // this mode" does, or it may be shorter than the name, as "Undo" is when the item also
            // names the command it would take back.
            const bool found = std::any_of(names.begin(), names.end(), [&](const QString& name) {
                return phrase.startsWith(name) || name.startsWith(itemName(phrase));
            });
            EXPECT_TRUE(found) << file.filename() << ": \"" << menu.toStdString() << " > " << phrase.toStdString()
                               << "\" is in no menu";
        }
    }
    // Keeps the test from passing on nothing: if the pattern stopped matching the texts, the loop
    // above would check no path at all.
    EXPECT_GT(named, 20u) << "the texts' menu paths were not found";
    TearDown();
    Diagnostics::getInstance().setDiagnosticMode(2);
    Diagnostics::releaseInstance();
    Diagnostics::setCtrlKeyProbe({});
}

TEST_F(FrameTest, UndoAndRedoNameTheCommandTheyWouldTake)
{
    OpenCatalogue catalogue;
    start();
    std::map<uint32_t, Utils::UI::CommandAction*> actions;
    for (auto* action : frame->menuBar()->findChildren<Utils::UI::CommandAction*>())
        actions[action->commandId()] = action;
    Utils::UI::CommandAction* undo = actions[57643];
    Utils::UI::CommandAction* redo = actions[57644];
    // Looking up a missing number in the map creates a null entry, so both pointers are checked
    // before use.
    ASSERT_TRUE(undo && redo);
    const int32_t root = Data::theDataManager.getRootSectionID();
    // Kept from before the renaming, to compare with after the undo.
    const tstring name = Data::theDataManager.getSection(root)->getName();
    ASSERT_TRUE(Commands::theCommandsManager.execute(std::make_shared<Commands::UpdateSectionCmd>(
        Commands::UpdateSectionCmd::NAME, root, L"Holidays & Trips", L"", Data::INVALID_ID, Data::INVALID_ID)));
    frame->refreshAfterActivity();
    EXPECT_TRUE(undo->isEnabled());
    // The text is the verb followed by the name of the command. After the undo the same name moves
    // to the redo item, and undo goes back to its "Can't" form.
    EXPECT_EQ(undo->text().toStdString(), "&Undo Album Name");
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->text().toStdString(), "Can't &Redo");

    undo->trigger();
    EXPECT_EQ(Data::theDataManager.getSection(root)->getName(), name);
    frame->refreshAfterActivity();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text().toStdString(), "Can't &Undo");
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text().toStdString(), "&Redo Album Name");
    // The commands manager is shared by the whole test program, so its history must be emptied
    // while the catalogue it refers to is still open.
    Commands::theCommandsManager.clearCommands(true);
}

// The real program, started and ended as the user would.
class ProgramTest : public testing::Test {
protected:
    QProcess program;
    void startProgram()
    {
        storeBackupFolder();
        // Standard output and error are joined, so that readAll() in a failure message shows both.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // Where the program keeps its catalogue under the home folder, which the child process takes
    // over from the test. Its appearance also tells the tests how far a start has come.
    std::filesystem::path catalogue() const
    {
        return std::filesystem::path(std::getenv("HOME")) / "Documents" / "Orvanel Photo Album" / "Albums.vlb";
    }
};

// A start that ends with an error, its message boxes on standard error.
struct FailedStart {
    // The initial values already count as failures: a run that does not start or does not end in
    // time returns them unchanged and fails the callers' checks for NormalExit and exit code 1.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    std::string errors;
};

// Runs the program to its end without anyone to answer a dialog: the environment variable sends
// the message boxes to standard error, where the callers count them. A run that goes on for more
// than 60 seconds is killed, so it cannot hold up the tests.
FailedStart runUntilItEnds()
{
    storeBackupFolder();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANEL_MESSAGE_BOXES_ON_STDERR"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), {});
    FailedStart result;
    if (!program.waitForStarted(10000) || !program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        return result;
    }
    result.exitCode = program.exitCode();
    result.status = program.exitStatus();
    result.errors = program.readAllStandardError().toStdString();
    return result;
}

// Counts overlapping matches too, as each search starts one character after the last match: "aa"
// occurs twice in "aaa".
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(ProgramTest, AFileThatIsNotACatalogueEndsTheStartAndIsKept)
{
    std::filesystem::create_directories(catalogue().parent_path());
    const std::string letter = "Dear reader,\nthis is a letter, not a catalogue.\n";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the program starts. Binary mode keeps the bytes the same for the comparison at the
    // end.
    std::ofstream(catalogue(), std::ios::binary) << letter;

    const FailedStart start = runUntilItEnds();
    EXPECT_EQ(start.status, QProcess::NormalExit) << start.errors;
    EXPECT_EQ(start.exitCode, 1) << start.errors;
    EXPECT_EQ(countOf(start.errors, "] Error initializing the albums database."), 1u) << start.errors;
    // Each message starts a line with "[". The line break put in front lets a message at the very
    // beginning of the output be counted as well.
    EXPECT_EQ(countOf("\n" + start.errors, "\n["), 1u) << "a second message: " << start.errors;
    std::ifstream kept(catalogue(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), letter);
}

TEST_F(ProgramTest, AThumbnailCacheHeldElsewhereIsSaidOnceAndEndsTheStart)
{
    startProgram();
    const auto cache = catalogue().parent_path() / "Albums-Thumbnails.vlbt";
    // The first run is there to create the cache. waitForFinished(50) serves as the pause between
    // looks and notices if the program ends; 200 rounds make about ten seconds at most.
    for (int i = 0; i < 200 && !std::filesystem::exists(cache); ++i)
        program.waitForFinished(50);
    program.waitForFinished(1500);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(std::filesystem::exists(cache));

    // Another program holds the cache, as this one does while it runs.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(cache.c_str(), &holder), SQLITE_OK);
    // The lock is taken at once by BEGIN EXCLUSIVE, not at a first write, and lasts until the
    // connection is closed. It must stay open until runUntilItEnds() has returned.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const FailedStart start = runUntilItEnds();
    sqlite3_close(holder);
    EXPECT_EQ(start.status, QProcess::NormalExit) << start.errors;
    EXPECT_EQ(start.exitCode, 1) << start.errors;
    EXPECT_EQ(countOf(start.errors, "is currently in use"), 1u) << start.errors;
    EXPECT_EQ(countOf("\n" + start.errors, "\n["), 1u) << "a second message: " << start.errors;
}

// A termination request during the start-up (the splash screen still shows)
// ends the run as the user's close would.
TEST_F(ProgramTest, SigtermDuringTheSplashScreenEndsTheRun)
{
    startProgram();
    // Looks more often than the other tests, every 25 ms, and sends the request without a further
    // pause once the catalogue file exists, so that it arrives while the start-up is still going
    // on.
    for (int i = 0; i < 400 && !std::filesystem::exists(catalogue()); ++i)
        program.waitForFinished(25);
    ASSERT_TRUE(std::filesystem::exists(catalogue()));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << "the run went on after its window closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

TEST_F(ProgramTest, AFirstStartMakesTheCatalogueAndSigtermClosesCleanly)
{
    startProgram();
    for (int i = 0; i < 200 && !std::filesystem::exists(catalogue()); ++i)
        program.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(catalogue()));
    program.waitForFinished(1500); // let the window come up
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    // Read by the test's own process from the preferences the program stored when it closed.
    EXPECT_FALSE(ui().get(L"WindowPos", L"").empty()) << "the layout was not saved";
}

} // namespace

namespace {

// The theme icons of the picture table exist in the installed icon theme
// (breeze as the fallback), at both ratios a screen may have.
TEST(ShellPictures, EveryThemeIconOfThePictureTableIsFound)
{
    // Has to come before the first load(), so that an icon missing from the current theme can be
    // found in the fallback theme.
    ImageResources::ensureFallbackIconTheme();
    size_t count = 0;
    const ImageResources::Row* rows = ImageResources::rows(count);
    for (size_t i = 0; i < count; ++i) {
        // Rows without a theme name do not come from the icon theme and are outside this test.
        if (!rows[i].themeName)
            continue;
        for (double ratio : {1.0, 2.0}) {
            const QImage image = ImageResources::load(rows[i].id, ratio);
            EXPECT_FALSE(image.isNull()) << "IMAGE " << rows[i].id << " (" << rows[i].themeName << ")";
            EXPECT_FALSE(Testing::isBlank(image)) << "IMAGE " << rows[i].id;
        }
    }
}

} // namespace
