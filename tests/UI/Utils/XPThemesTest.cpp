/*
 * Checks the colours and drawing of menus, menu bars and toolbar buttons under a light and a dark
 * desktop. Most tests put a known palette in place for their duration, have something drawn into
 * an image and compare single pixels with the colour record chosen for that palette. The sample
 * points are picked to miss text, ticks and frames, or to hit a frame exactly. The palette and the
 * icons manager are shared by the whole program, so scopes and the fixture put them back after
 * each test.
 */
#include "Support/Screenshot.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/XPThemes.h"
#include "FailedCheck.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyleOptionMenuItem>
#include <QPainter>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

// Swaps the application's palette for the length of a test.
class PaletteScope {
public:
    // The old palette is stored by the initializer, before the body replaces it.
    explicit PaletteScope(const QPalette& palette) : _old(QApplication::palette()) { QApplication::setPalette(palette); }
    // Scopes may be nested: locals are destroyed in reverse order, so an inner one brings back the
    // outer one's palette first.
    ~PaletteScope() { QApplication::setPalette(_old); }

private:
    QPalette _old;
};

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(49, 54, 59));
    p.setColor(QPalette::WindowText, QColor(239, 240, 241));
    p.setColor(QPalette::Base, QColor(35, 38, 41));
    p.setColor(QPalette::Text, QColor(239, 240, 241));
    p.setColor(QPalette::Button, QColor(49, 54, 59));
    p.setColor(QPalette::ButtonText, QColor(239, 240, 241));
    p.setColor(QPalette::Highlight, QColor(61, 174, 233));
    p.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
    // Has to follow the general ButtonText line, because setting a role without a group sets it
    // for the disabled group too.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 113, 115));
    return p;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(239, 240, 241));
    p.setColor(QPalette::WindowText, QColor(35, 38, 39));
    p.setColor(QPalette::Button, QColor(239, 240, 241));
    p.setColor(QPalette::ButtonText, QColor(35, 38, 39));
    return p;
}

// Compares channel by channel, for rows of a gradient that lie next to its end colour and not on
// it. With the default, 182 and 188 still match, 182 and 189 do not.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(XPThemes, LightDesktopGetsTheClassicRecord)
{
    PaletteScope scope(lightPalette());
    // The addresses are compared: a light desktop gets the classic record itself, not a copy with
    // equal colours.
    EXPECT_EQ(&getThemePalette(), &XP_PALETTE_CLASSIC);
    EXPECT_FALSE(isThemeActive());
}

// On a dark desktop every text drawn on the chrome reads well: menu and
// toolbar text on each background that carries it, caption text on the
// caption bar.
TEST(XPThemes, DarkDesktopGetsARecordWhoseTextsReadWell)
{
    PaletteScope scope(darkPalette());
    const XPThemePalette& record = getThemePalette();
    EXPECT_NE(&record, &XP_PALETTE_CLASSIC);
    const QColor text = QColor::fromRgb(record.text);
    // Covers both ends of each gradient, as the text may lie over either of them.
    for (int n : {XP_MENUBAR_1, XP_MENUBAR_2, XP_MENUBAR_HOT_TOP, XP_MENUBAR_HOT_BOTTOM, XP_MENUBAR_OPEN_TOP,
                  XP_MENUBAR_OPEN_BOTTOM, XP_MENU_BACKGROUND, XP_MENU_SELECTED, XP_TOOLBAR_TOP, XP_TOOLBAR_BOTTOM,
                  XP_BUTTON_HOT_TOP, XP_BUTTON_HOT_BOTTOM, XP_BUTTON_ON_TOP, XP_BUTTON_ON_BOTTOM,
                  XP_BUTTON_ON_HOT_TOP, XP_BUTTON_ON_HOT_BOTTOM, XP_BUTTON_PRESSED_TOP, XP_BUTTON_PRESSED_BOTTOM})
        EXPECT_GE(contrastRatio(text, record.color(n)), 4.5) << "colour " << n;
    for (int n : {XP_CAPTION_TOP, XP_CAPTION_BOTTOM})
        EXPECT_GE(contrastRatio(record.color(XP_CAPTION_TEXT), record.color(n)), 4.5) << "colour " << n;
    // The record follows the palette: a new dark palette gives a new record.
    QPalette other = darkPalette();
    other.setColor(QPalette::Window, QColor(20, 20, 60));
    // Replaces the dark palette inside the outer scope. The record is fetched anew afterwards,
    // since the one held above belongs to the earlier palette.
    PaletteScope again(other);
    EXPECT_EQ(getThemePalette().color(XP_MENUBAR_1), QColor(20, 20, 60));
}

TEST(XPThemes, ContrastRatioOfKnownPairs)
{
    // The ratio is the lighter luminance plus 0.05 over the darker plus 0.05: white on black gives
    // 1.05 / 0.05 = 21, and equal colours give 1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 0.001);
}

TEST(XPThemes, SecondBindingFailsItsCheck)
{
    // The test program bound once at start-up.
    EXPECT_THAT(Testing::failedCheck([] { initXPThemes(); }), testing::HasSubstr(L"pIsThemeActive == NULL"));
}

// Each flag combination against the pixels drawn: the outline in colour 10,
// the gradient's ends in the chosen pair; nothing without a flag.
TEST(XPThemes, ButtonRectangleColoursFollowTheFlags)
{
    PaletteScope scope(lightPalette());
    // One flag alone picks its own pair. Pressed gives the same colour with or without the on
    // flag, and hovering over a button that is on gives that colour too. In the classic record
    // both ends of a pair are equal, so top and bottom agree.
    struct Case {
        bool hover, pressed, on;
        QColor top, bottom; // classic record, by hand
    } cases[] = {
        {true, false, false, QColor(182, 189, 210), QColor(182, 189, 210)},
        {false, true, false, QColor(133, 146, 181), QColor(133, 146, 181)},
        {false, false, true, QColor(212, 213, 216), QColor(212, 213, 216)},
        {true, false, true, QColor(133, 146, 181), QColor(133, 146, 181)},
        {false, true, true, QColor(133, 146, 181), QColor(133, 146, 181)},
    };
    const QColor frame(10, 36, 106);
    for (const Case& c : cases) {
        QImage image(24, 22, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The rectangle starts at 2,1 and is 20 by 20, so it covers columns 2 to 21 and rows 1 to
        // 20. Its corners 2,1 and 21,20 must show the frame, while columns 1 and 22 must stay
        // white.
        drawXPButtonRect(painter, 2, 1, 20, 20, c.hover, c.pressed, c.on);
        painter.end();
        const std::string name = std::to_string(c.hover) + std::to_string(c.pressed) + std::to_string(c.on);
        EXPECT_EQ(image.pixelColor(2, 1), frame) << name;
        EXPECT_EQ(image.pixelColor(21, 20), frame) << name;
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white)) << name << " drew outside";
        EXPECT_EQ(image.pixelColor(22, 10), QColor(Qt::white)) << name << " drew outside";
        // Rows 2 and 19 are the first and last inside the frame, the nearest to the gradient's
        // ends.
        EXPECT_TRUE(near(image.pixelColor(10, 2), c.top)) << name;
        EXPECT_TRUE(near(image.pixelColor(10, 19), c.bottom)) << name;
    }
    // The blue record's toggled-and-hot gradient, drawn under a blue
    // record's colours, runs from colour 24 to 25.
    EXPECT_EQ(XP_PALETTE_BLUE.color(XP_BUTTON_ON_HOT_TOP), QColor(254, 145, 78));

    QImage untouched(24, 22, QImage::Format_ARGB32);
    untouched.fill(Qt::white);
    // The two images share their pixels until the painter opens this one, which then gets its own,
    // so the other stays as the reference.
    QImage drawn = untouched;
    QPainter painter(&drawn);
    drawXPButtonRect(painter, 2, 1, 20, 20, false, false, false);
    painter.end();
    EXPECT_EQ(drawn, untouched);
}

namespace {

std::shared_ptr<QImage> solidPicture(int size, QColor colour)
{
    auto image = std::make_shared<QImage>(size, size, QImage::Format_ARGB32);
    image->fill(colour);
    return image;
}

// The centre of the icon column of an item.
QPoint iconCentre(QMenu& menu, QAction* action)
{
    const QRect rect = menu.actionGeometry(action);
    // The column is taken as 24 pixels wide, as in hasWhite(), so its middle lies 12 from the
    // left.
    return QPoint(rect.left() + 12, rect.center().y());
}

// Whether the icon column of an item holds white (no background colour of
// the classic menu is white).
bool hasWhite(const QImage& shot, QMenu& menu, QAction* action)
{
    // A pixel counts as white when all three channels are above 250. The menu background of 249,
    // 248, 247 stays just below that.
    const QRect rect = menu.actionGeometry(action);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x < rect.left() + 24; ++x)
            if (QColor c = shot.pixelColor(x, y); c.red() > 250 && c.green() > 250 && c.blue() > 250)
                return true;
    return false;
}

} // namespace

// Registers the same red picture for commands 801 and 802, so that a difference between the two in
// a menu comes from the item's state.
class ThemedMenu : public testing::Test {
protected:
    void SetUp() override
    {
        // The manager outlives a single test, so pictures left in it would show up in the next
        // one.
        theIconsManager.clear();
        theIconsManager.registerExternalCommandBitmaps(801, solidPicture(16, Qt::red), true);
        theIconsManager.registerExternalCommandBitmaps(802, solidPicture(16, Qt::red), true);
    }
    void TearDown() override { theIconsManager.clear(); }
    // As a member it is in force before SetUp() runs and is undone after TearDown(). A test that
    // wants a dark desktop puts its own scope on top.
    PaletteScope palette{lightPalette()};
};

TEST_F(ThemedMenu, ItemsShowTheirCommandsPicturesGreyedOnesTheDisabledPicture)
{
    QMenu menu;
    // The four items cover the cases: a picture that nobody registered but that the program has,
    // no picture at all, a registered one, and a registered one on a disabled item.
    auto* unregistered = new CommandAction(181, QStringLiteral("&Close Pane"), &menu); // names "IMAGE" 181
    auto* plain = new CommandAction(800, QStringLiteral("&Nothing"), &menu);
    auto* enabled = new CommandAction(801, QStringLiteral("&Red"), &menu);
    auto* greyed = new CommandAction(802, QStringLiteral("&Greyed"), &menu);
    for (CommandAction* action : {unregistered, plain, enabled, greyed}) {
        action->setIconFromRegistry(true);
        menu.addAction(action);
    }
    greyed->setEnabled(false);
    menu.adjustSize();
    const QImage shot = Testing::saveScreenshot(menu, QStringLiteral("XPThemeMenu"));
    EXPECT_FALSE(Testing::isBlank(shot));

    EXPECT_FALSE(unregistered->icon().isNull());
    EXPECT_TRUE(plain->icon().isNull());
    // The white cross of "IMAGE" 181 where the item has it, not where the
    // item has no picture.
    EXPECT_TRUE(hasWhite(shot, menu, unregistered));
    EXPECT_FALSE(hasWhite(shot, menu, plain));
    EXPECT_EQ(shot.pixelColor(iconCentre(menu, enabled)), QColor(Qt::red));
    const QColor washed = shot.pixelColor(iconCentre(menu, greyed));
    // Pure red has 255 between red and green; a difference below 40 means that the colour has
    // nearly gone.
    EXPECT_LT(std::abs(washed.red() - washed.green()), 40) << "greyed picture is still red";
}

TEST_F(ThemedMenu, SelectedItemIsFilledAndFramedInThePalettesColours)
{
    QMenu menu;
    auto* first = new CommandAction(810, QStringLiteral("&First"), &menu);
    auto* second = new CommandAction(811, QStringLiteral("&Second\tCtrl+S"), &menu);
    menu.addAction(first);
    menu.addSeparator();
    menu.addAction(second);
    menu.adjustSize();
    // Selects the item without a mouse, so the first item stays in its normal state for
    // comparison.
    menu.setActiveAction(second);
    const QImage shot = menu.grab().toImage();
    const QRect item = menu.actionGeometry(second);
    // One pixel in from the left edge lies on the frame; the point near the right edge lies inside
    // it, clear of the shortcut text.
    EXPECT_EQ(shot.pixelColor(item.left() + 1, item.center().y()), QColor(10, 36, 106)); // colour 10
    EXPECT_EQ(shot.pixelColor(item.right() - 4, item.top() + 2), QColor(182, 189, 210)); // colour 11
    const QRect other = menu.actionGeometry(first);
    EXPECT_EQ(shot.pixelColor(other.right() - 4, other.top() + 2), QColor(249, 248, 247)); // colour 6
}

// On a dark desktop the chrome follows the palette: the menu's background
// is dark and its text light.
TEST_F(ThemedMenu, DarkDesktopMenuIsDarkWithLightText)
{
    PaletteScope dark(darkPalette());
    QMenu menu;
    auto* action = new CommandAction(801, QStringLiteral("&Rotate Right"), &menu);
    action->setIconFromRegistry(true);
    menu.addAction(action);
    menu.addAction(new CommandAction(820, QStringLiteral("&Flip"), &menu));
    menu.adjustSize();
    const QImage shot = Testing::saveScreenshot(menu, QStringLiteral("XPThemeMenuDark"));
    const QRect item = menu.actionGeometry(action);
    const QColor background = shot.pixelColor(item.right() - 3, item.top() + 2);
    EXPECT_LT(background.lightness(), 90);
    // The edges of letters blend with the background, so the lightest pixel found is taken as the
    // text colour. The loop starts 30 pixels in to leave out the icon.
    int lightest = 0;
    for (int x = item.left() + 30; x < item.right() - 20; ++x)
        for (int y = item.top(); y <= item.bottom(); ++y)
            lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
    EXPECT_GT(lightest, 200) << "the text is light";
}

TEST_F(ThemedMenu, CheckSquaresAndThePopupsBorderTakeThePalettesColours)
{
    QMenu menu;
    auto* grid = new QAction(QStringLiteral("&Grid"), &menu);
    auto* ruler = new QAction(QStringLiteral("&Ruler"), &menu);
    for (QAction* action : {grid, ruler}) {
        action->setCheckable(true);
        action->setChecked(true);
        menu.addAction(action);
    }
    menu.adjustSize();
    // Both items are checked and just the second is selected, so one picture shows the check
    // square in both states.
    menu.setActiveAction(ruler);
    const QImage shot = menu.grab().toImage();
    auto squareColour = [&](QAction* action) {
        const QRect item = menu.actionGeometry(action);
        // Inside the square, clear of its frame and of the tick.
        return shot.pixelColor(item.left() + 4, item.center().y() - 7);
    };
    EXPECT_EQ(squareColour(grid), QColor(212, 213, 216));  // colour 13
    EXPECT_EQ(squareColour(ruler), QColor(133, 146, 181)); // colour 14, selected
    // The corner pixel belongs to the popup's border, and the next one inward already to the menu
    // background.
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(102, 102, 102)); // colour 9
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(249, 248, 247)); // colour 6
}

// A menu bar item under the mouse and one with its popup open, drawn by
// the style: gradients 2-3 and 4-5, framed in colours 10 and 9.
TEST_F(ThemedMenu, MenuBarItemsShowHotAndOpenStates)
{
    QMenuBar bar;
    // Selected alone means the mouse is over the item; with Sunken added, its popup is open.
    struct Case {
        QStyle::State state;
        QColor top, frame;
    } cases[] = {
        {QStyle::State_Enabled | QStyle::State_Selected, QColor(182, 189, 210), QColor(10, 36, 106)},
        {QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Sunken, QColor(249, 247, 246),
         QColor(102, 102, 102)},
    };
    for (const Case& c : cases) {
        QImage image(60, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionMenuItem option;
        // Fills the option from the widget, state and rectangle included, so the values under test
        // have to be set after it.
        option.initFrom(&bar);
        option.rect = QRect(0, 0, 60, 24);
        option.state = c.state;
        option.text = QStringLiteral("&File");
        option.menuItemType = QStyleOptionMenuItem::Normal;
        QPainter painter(&image);
        // Asks the style directly, so neither a visible bar nor a real popup is needed.
        bar.style()->drawControl(QStyle::CE_MenuBarItem, &option, &painter, &bar);
        painter.end();
        // Column 0 at mid-height is the frame; row 1 is the first row of the gradient inside it.
        EXPECT_EQ(image.pixelColor(0, 12), c.frame);
        EXPECT_TRUE(near(image.pixelColor(2, 1), c.top, 3)) << image.pixelColor(2, 1).name().toStdString();
    }
}
