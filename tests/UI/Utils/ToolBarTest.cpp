/*
 * Checks how toolbars draw their buttons and where their commands go. Drawing is tested by
 * grabbing a bar and comparing single pixels with the plain colours registered as pictures.
 * Routing is tested through one shared log, into which Target and MainFrame write their name and
 * the command number, as in "pane:920". The ToolBars fixture sets up state shared by the whole
 * process, namely the palette, the icons manager and the main window, and clears the last two
 * again after each test. In button lists a 0 stands for a separator.
 */
#include "Support/Screenshot.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CMyComboBox.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/XPThemes.h"
#include "FailedCheck.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

std::shared_ptr<QImage> solidImage(int size, QColor colour)
{
    auto image = std::make_shared<QImage>(size, size, QImage::Format_ARGB32);
    image->fill(colour);
    return image;
}

// A widget that records the commands it gets and answers for all of them
// with `enabled`.
class Target : public QWidget, public CommandTarget, public CMyComboBox::EditReceiver {
public:
    // The log is kept as a plain pointer and must outlive the widget.
    Target(const char* name, std::vector<std::string>* log, QWidget* parent = nullptr)
        : QWidget(parent), _name(name), _log(log)
    {
    }
    bool onCommand(uint32_t id) override
    {
        _log->push_back(_name + ":" + std::to_string(id));
        return true;
    }
    bool onUpdateCommand(uint32_t, CommandState& state) override
    {
        // The answer is the same for every command, so one flag greys a whole bar at its next
        // updateCommandStates.
        state.enabled = enabled;
        return true;
    }
    void onComboEditEnded(int id, bool accepted) override
    {
        _log->push_back(_name + ":edit " + std::to_string(id) + (accepted ? " accepted" : " cancelled"));
    }
    bool enabled = true;

private:
    std::string _name;
    std::vector<std::string>* _log;
};

// Plays the program's main window. Its log entries start with "main:", which tells commands sent
// there from those sent to a Target.
class MainFrame : public QMainWindow, public CommandTarget {
public:
    explicit MainFrame(std::vector<std::string>* log) : _log(log) {}
    bool onCommand(uint32_t id) override
    {
        _log->push_back("main:" + std::to_string(id));
        return true;
    }
    bool onUpdateCommand(uint32_t, CommandState&) override { return true; }

private:
    std::vector<std::string>* _log;
};

// The colour at the middle of a button's picture (the picture sits 3
// pixels in when the button has text, centred otherwise).
QColor pictureColour(const QImage& shot, CToolBarEx& bar, uint32_t command, bool withText)
{
    // The geometry is in the bar's coordinates, so `shot` must be a grab of the bar itself. With
    // text and 16 pixel pictures the middle lies at left + 3 + 8.
    const QRect r = bar.button(command)->geometry();
    const int half = bar.imageSize().width() / 2;
    const int x = withText ? r.left() + 3 + half : r.center().x();
    return shot.pixelColor(x, r.center().y());
}

// The darkest grey of the text area of a button with text.
int darkestText(const QImage& shot, CToolBarEx& bar, uint32_t command)
{
    const QRect r = bar.button(command)->geometry();
    // Glyph edges are blended with the background and come out lighter, so the darkest pixel is
    // the one nearest to the real text colour. The loops start 4 pixels after the picture and
    // leave out the button's frame, which could be darker than the text.
    int darkest = 255;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
        for (int x = r.left() + 3 + bar.imageSize().width() + 4; x < r.right() - 2; ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

class ToolBars : public testing::Test {
protected:
    void SetUp() override
    {
        // A fixed palette keeps the desktop's theme from changing the greys that the tests
        // measure.
        QApplication::setPalette(QPalette(QColor(239, 240, 241)));
        // The manager is shared by all tests, so pictures from an earlier one must go before new
        // ones are registered.
        theIconsManager.clear();
        // The same command gets red in the small set and blue in the large one, so one pixel tells
        // which set a bar took its picture from.
        theIconsManager.registerExternalCommandBitmaps(900, solidImage(16, Qt::red), true);
        theIconsManager.registerExternalCommandBitmaps(900, solidImage(24, Qt::blue), false);
        main = std::make_unique<MainFrame>(&log);
        pane = new Target("pane", &log);
        // The main window takes ownership of the pane here and deletes it, so the fixture keeps
        // only a plain pointer.
        main->setCentralWidget(pane);
        main->resize(400, 200);
        MainWindow::set(main.get());
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the global pointer is reset while
        // the main window still exists.
        MainWindow::set(nullptr);
        theIconsManager.clear();
    }

    // Declared before `main` and so destroyed after it, since the main window and the pane both
    // hold a pointer to it.
    std::vector<std::string> log;
    std::unique_ptr<MainFrame> main;
    Target* pane = nullptr;
};

} // namespace

TEST_F(ToolBars, SixteenPixelBarShowsSmallSetPicturesTwentyFourPixelBarLargeSet)
{
    for (int size : {16, 24}) {
        CToolBarEx bar(true, pane);
        bar.setImageSize(size, size);
        bar.setButtons({900});
        bar.adjustSize();
        const QImage shot = bar.grab().toImage();
        EXPECT_EQ(pictureColour(shot, bar, 900, false), size == 16 ? QColor(Qt::red) : QColor(Qt::blue)) << size;
        // The button adds 7 pixels to the picture's height, giving 23 for 16 and 31 for 24.
        EXPECT_EQ(bar.button(900)->height(), size + 7);
    }
}

TEST_F(ToolBars, DisabledButtonShowsTheDisabledPictureAndGreyText)
{
    CToolBarEx bar(true, pane);
    bar.setImageSize(16, 16);
    // updateCommandStates asks this owner whether a command is enabled, so the pane's flag below
    // decides the look of the buttons.
    bar.setCommandOwner(pane);
    bar.setButtons({900, 0, 901});
    bar.setButtonText(900, QStringLiteral("Rotate"));
    // SetUp registers pictures for 900 only, so the second button needs its own.
    theIconsManager.registerExternalCommandBitmaps(901, solidImage(16, Qt::green), true);
    bar.updateCommandStates();
    bar.adjustSize();
    QImage shot = Testing::saveScreenshot(bar);
    EXPECT_FALSE(Testing::isBlank(shot));
    EXPECT_EQ(pictureColour(shot, bar, 900, true), QColor(Qt::red));
    EXPECT_LT(darkestText(shot, bar, 900), 60) << "enabled text is black";

    pane->enabled = false;
    bar.updateCommandStates();
    EXPECT_FALSE(bar.button(900)->isEnabled());
    shot = bar.grab().toImage();
    const QColor washed = pictureColour(shot, bar, 900, true);
    EXPECT_NE(washed, QColor(Qt::red));
    // Pure red has 255 between its red and green parts; a gap below 40 means that the picture has
    // turned nearly grey.
    EXPECT_LT(std::abs(washed.red() - washed.green()), 40) << "disabled picture is still red";
    EXPECT_NEAR(darkestText(shot, bar, 900), 141, 6) << "greyed text is RGB(141, 141, 141)";
}

TEST_F(ToolBars, ButtonsRouteToTheMainWindowWithTheFlagElseToTheParent)
{
    for (bool toMainWindow : {true, false}) {
        // Both rounds share the fixture's log, so the first click must not count in the second.
        log.clear();
        CEmbdToolBar bar(true);
        ASSERT_TRUE(bar.create(pane, 5, std::vector<uint32_t>{900, 920}, 16, 16, 0, 0, toMainWindow));
        bar.recalcLayout(0, 0);
        QTest::mouseClick(bar.toolBar()->button(920), Qt::LeftButton);
        EXPECT_EQ(log, std::vector<std::string>{toMainWindow ? "main:920" : "pane:920"});
    }
}

TEST_F(ToolBars, HostedComboBoxCommandsReachItsTargetAndNothingElse)
{
    // Child of the pane but living on the stack: it goes at the end of the test, before the pane,
    // and takes itself off the pane's list of children.
    Target zoomTarget("zoom", &log, pane);
    CEmbdToolBar bar(true);
    ASSERT_TRUE(bar.create(pane, 5, std::vector<uint32_t>{900, 0, 930, 931}, 16, 16, 0, 0, true));
    auto* combo = new CMyComboBox;
    // The combo box takes the place of button 930 and gets that number as its id.
    bar.addComboBox(930, combo, 80, 22, &zoomTarget);
    combo->addItems({QStringLiteral("50%"), QStringLiteral("100%")});
    bar.recalcLayout(0, 0);
    EXPECT_EQ(bar.comboBox(930), combo);
    EXPECT_EQ(combo->id(), 930);

    // The bar was created with the main window flag, yet the combo box must report to its own
    // target. The click on 931 then shows that the other buttons still go to the main window.
    emit combo->activated(1);
    QTest::mouseClick(bar.toolBar()->button(931), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"zoom:930", "main:931"}));
    EXPECT_FALSE(bar.toolBar()->button(930) && bar.toolBar()->button(930)->isVisible());
    const QImage shot = Testing::saveScreenshot(bar);
    EXPECT_FALSE(Testing::isBlank(shot));

    // failedCheck returns the text of the condition that failed, so the match shows which argument
    // was refused.
    EXPECT_THAT(Testing::failedCheck([&] { bar.addComboBox(931, nullptr, 80, 22, &zoomTarget); }),
                testing::HasSubstr(L"comboBox != NULL"));
    // The combo box gets the pane as its parent, so it is still deleted with the pane when the
    // call refuses it.
    EXPECT_THAT(Testing::failedCheck([&] { bar.addComboBox(931, new CMyComboBox(pane), 80, 22, nullptr); }),
                testing::HasSubstr(L"target != NULL"));
}

TEST_F(ToolBars, DropDownMenuCommandsReachTheirOwner)
{
    Target owner("owner", &log, pane);
    CEmbdToolBar bar(true);
    ASSERT_TRUE(bar.create(pane, 5, std::vector<uint32_t>{940, 941, 900}, 16, 16, 0, 0, true));
    bar.setDropDownMenu(940, 174, &owner);
    // Without an owner the menu's commands go the way of the bar's own buttons, here to the main
    // window.
    bar.setDropDownMenu(941, 174, nullptr);
    QToolButton* withOwner = bar.toolBar()->button(940);
    ASSERT_NE(withOwner->menu(), nullptr);
    // The first entry of this menu is command 177 and the second 178, as the log below shows.
    withOwner->menu()->actions().at(0)->trigger();
    bar.toolBar()->button(941)->menu()->actions().at(1)->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"owner:177", "main:178"}));
    bar.recalcLayout(0, 0);
    EXPECT_GT(withOwner->sizeHint().width(), bar.toolBar()->button(900)->sizeHint().width()) << "room for the arrow";
}

// The button carries no command of its own: a click anywhere on it, not
// only on its arrow, opens the menu.
TEST_F(ToolBars, AClickOnADropDownButtonItselfOpensItsMenu)
{
    Target owner("owner", &log, pane);
    CEmbdToolBar bar(true);
    ASSERT_TRUE(bar.create(pane, 5, std::vector<uint32_t>{940}, 16, 16, 0, 0, true));
    bar.setDropDownMenu(940, 174, &owner);
    bar.recalcLayout(0, 0);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    QToolButton* button = bar.toolBar()->button(940);
    QMenu* menu = button->menu();
    bool opened = false;
    // Opening the menu may hold up mouseClick until the menu closes, so the look at it is
    // scheduled before the click. Closing it here lets the click return.
    QTimer::singleShot(200, menu, [&] {
        opened = menu->isVisible();
        menu->close();
    });
    // On the picture, far from the arrow.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    // Longer than the 200 ms of the timer, so that `opened` is set even if the click returned at
    // once.
    QTest::qWait(300);
    EXPECT_TRUE(opened);
    // An entry here would mean that the click ran command 940 as well as opening the menu.
    EXPECT_TRUE(log.empty()) << "the button's own command ran";
}

TEST_F(ToolBars, ImageSizeNeedsCustomDraw)
{
    CToolBarEx plain(false);
    EXPECT_THAT(Testing::failedCheck([&] { plain.setImageSize(16, 16); }), testing::HasSubstr(L"customDraw"));
}

TEST_F(ToolBars, BordersAddAStripeOfTheSplitterColourUnderTheBar)
{
    CToolBarEx bar(true, pane);
    bar.setImageSize(24, 24);
    bar.setButtons({900, 0, 900});
    // Taken before setBorders, so the test measures only what the borders add.
    const int before = bar.sizeHint().height();
    bar.setBorders();
    EXPECT_EQ(bar.sizeHint().height(), before + 3);
    bar.resize(bar.sizeHint());
    const QImage shot = Testing::saveScreenshot(bar, QStringLiteral("CToolBarExWithBorders"));
    const QColor stripe(246, 245, 244); // colour 31 of the classic record
    // Counts up from the bottom edge through the three added rows. Row 4 is then the last row of
    // the old height and holds the darker line. The column near the right edge keeps clear of the
    // buttons.
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(shot.pixelColor(bar.width() - 2, bar.height() - row), stripe) << row;
    EXPECT_EQ(shot.pixelColor(bar.width() - 2, bar.height() - 4), QColor(192, 192, 192)); // colour 17
}

TEST_F(ToolBars, LayoutGivesTheBarsHeightOneMoreWithASeparator)
{
    CEmbdToolBar bar(true);
    EXPECT_EQ(bar.recalcLayout(0, 0), 0) << "before create";
    ASSERT_TRUE(bar.create(pane, 5, std::vector<uint32_t>{900}, 16, 16, 0, 0, false));
    // The two arguments become the left and top position, and the width is what remains up to the
    // pane's right edge: its width less 10.
    const int height = bar.recalcLayout(10, 4);
    EXPECT_EQ(height, bar.toolBar()->height());
    EXPECT_EQ(bar.geometry(), QRect(10, 4, pane->width() - 10, height));

    CEmbdToolBar lined(true);
    // Has to come before create; the same call afterwards throws, as checked below.
    lined.setSeparatorColor(QColor(1, 2, 3));
    ASSERT_TRUE(lined.create(pane, 6, std::vector<uint32_t>{900}, 16, 16, 0, 0, false));
    EXPECT_EQ(lined.recalcLayout(0, 0), height + 1);
    // Rows count from 0, so row `height` is the first one under the buttons, the extra pixel that
    // recalcLayout reported.
    EXPECT_EQ(lined.grab().toImage().pixelColor(5, height), QColor(1, 2, 3));
    EXPECT_THROW(lined.setSeparatorColor(Qt::red), Utils::Exceptions::AssertException);
    EXPECT_FALSE(lined.create(pane, 7, 12345u, 16, 16, 0, 0, false)) << "no toolbar 12345 in the table";
}

// Without custom draw the pictures come from strips with magenta showing
// through.
TEST_F(ToolBars, StripPicturesAreMaskedByMagenta)
{
    // Two cells of 16 pixels. The first stays all magenta, and the green square at x 20 to 27 lies
    // at 4 to 11 within the second, so (8, 8) is inside it and (1, 1) outside.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    for (int y = 4; y < 12; ++y)
        for (int x = 20; x < 28; ++x)
            strip.setPixelColor(x, y, Qt::darkGreen);
    CToolBarEx bar(false, pane);
    bar.setIconSize(QSize(16, 16));
    // The separator uses no picture cell but does count as a position: 951 takes the second
    // picture, yet its index is 2.
    bar.setButtons({950, 0, 951});
    bar.setImageStrips(strip, QImage());
    const QPixmap second = bar.commandAction(951)->icon().pixmap(16, 16);
    const QImage pixels = second.toImage();
    EXPECT_EQ(qAlpha(pixels.pixel(1, 1)), 0);
    EXPECT_EQ(pixels.pixelColor(8, 8), QColor(Qt::darkGreen));
    EXPECT_EQ(bar.buttonIndex(951), 2);
    // A command that is not on the bar gives -1.
    EXPECT_EQ(bar.buttonIndex(952), -1);
}

TEST(ToolBarHelpers, StripOfPicturesPlacesEachInItsCell)
{
    // "IMAGE" 112 is 5 x 3 and "IMAGE" 181 9 x 9, both narrower and lower
    // than a 16 x 16 cell.
    const QImage strip = createToolBarBitmap({112, 181}, 16, 16, QColor(0, 128, 0), false).toImage();
    // Two pictures make two cells side by side, 2 x 16 wide.
    ASSERT_EQ(strip.size(), QSize(32, 16));
    EXPECT_EQ(strip.pixelColor(0, 0), QColor(0, 128, 0));
    // The arrow: right-aligned one pixel from its cell's edge, centred down.
    EXPECT_EQ(strip.pixelColor(12, 6), QColor(Qt::black));
    // Five wide and one pixel off the edge, the arrow covers x 10 to 14, and (16 - 3) / 2 puts its
    // top row at 6. Columns 9 and 15 are its neighbours and must keep the background colour.
    EXPECT_EQ(strip.pixelColor(15, 6), QColor(0, 128, 0));
    EXPECT_EQ(strip.pixelColor(9, 6), QColor(0, 128, 0));
    const QImage greyed = createToolBarBitmap({112}, 16, 16, QColor(0, 128, 0), true).toImage();
    EXPECT_NE(greyed.pixelColor(12, 6), QColor(Qt::black));
}

TEST_F(ToolBars, ButtonsWithTextShareTheWidestWidthUnlessAutoSized)
{
    // By default the button with "Go" is made as wide as the one with the longer text; with auto
    // size each takes only the width its own text needs.
    for (bool autoSize : {false, true}) {
        CToolBarEx bar(true, pane);
        bar.setImageSize(16, 16);
        bar.setButtons({900, 901});
        if (autoSize)
            setToolBarAutoSize(bar);
        bar.setButtonText(900, QStringLiteral("Go"));
        bar.setButtonText(901, QStringLiteral("A Much Longer Text"));
        bar.adjustSize();
        const int narrow = bar.button(900)->width();
        const int wide = bar.button(901)->width();
        if (autoSize)
            EXPECT_LT(narrow, wide);
        else
            EXPECT_EQ(narrow, wide);
    }
}

// A tip that changes with the button's state is asked for each time it is
// about to show.
TEST_F(ToolBars, TheTipIsAskedForWhenItIsAboutToShow)
{
    struct Prompts : CommandPromptProvider {
        QString toolTip(uint32_t) const override { return tip; }
        QString statusPrompt(uint32_t) const override { return {}; }
        // Changed while the button exists, so that a tip stored once could be told from one asked
        // for again.
        QString tip = QStringLiteral("Move To Shoebox");
    } prompts;
    // Installed before setButtons, because the button already takes a tip from the provider when
    // it is made.
    installCommandPromptProvider(&prompts);
    CToolBarEx bar(true, pane);
    bar.setButtons({900});
    QToolButton* button = bar.button(900);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip().toStdString(), "Move To Shoebox");
    prompts.tip = QStringLiteral("Return To Album");
    // Sent directly, this stands for the mouse resting on the button; the new text must be fetched
    // while the event is handled.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &event);
    EXPECT_EQ(button->toolTip().toStdString(), "Return To Album");
    // The provider is a local variable, so it is taken out before it goes out of scope.
    installCommandPromptProvider(nullptr);
}
