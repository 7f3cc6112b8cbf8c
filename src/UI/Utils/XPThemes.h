// The colours of the program's chrome and the style that draws it.
//
// XPThemePalette holds the 33 colours of menus, toolbars, caption bars,
// splitters and flat buttons (the other toolkit classes name "palette colour
// n" by the XPColor number). Four records are fixed data: blue, olive,
// silver and classic. getThemePalette picks at every call from the
// application's QPalette: a light desktop gets the classic record, a dark one
// a record derived from the palette's roles, so that text drawn on the
// chrome stays readable.
//
// initXPThemes runs once at start-up, before any window paints: it puts the
// toolkit's style (XPThemeStyle) over the desktop's style and makes "breeze"
// the fallback icon theme. There is no separate visual-style library here:
// isThemeActive() is false, and controls that would draw themed parts draw
// through the Qt style.
#pragma once

#include <QColor>
#include <QRgb>

class QPainter;
class QPalette;

namespace Utils::UI {

enum XPColor {
    XP_MENUBAR_1 = 0,          // menu bar background, first colour
    XP_MENUBAR_2 = 1,          // menu bar background, second colour
    XP_MENUBAR_HOT_TOP = 2,    // menu bar item under the mouse
    XP_MENUBAR_HOT_BOTTOM = 3,
    XP_MENUBAR_OPEN_TOP = 4,   // menu bar item with its popup open
    XP_MENUBAR_OPEN_BOTTOM = 5,
    XP_MENU_BACKGROUND = 6,    // popup background and inner border
    XP_MENU_ICONS_START = 7,   // popup icon column gradient
    XP_MENU_ICONS_END = 8,
    XP_MENU_BORDER = 9,        // popup outer border, frame of an open menu bar item
    XP_ITEM_FRAME = 10,        // border of hot, pressed and selected items and buttons
    XP_MENU_SELECTED = 11,     // selected popup item
    XP_MENU_SEPARATOR = 12,
    XP_CHECK = 13,             // check mark square, unselected item
    XP_CHECK_SELECTED = 14,    // check mark square, selected item
    XP_TOOLBAR_TOP = 15,       // toolbar background gradient
    XP_TOOLBAR_BOTTOM = 16,
    XP_TOOLBAR_LINE = 17,      // line under a toolbar
    XP_TOOLBAR_SEPARATOR_DARK = 18,
    XP_TOOLBAR_SEPARATOR_LIGHT = 19,
    XP_BUTTON_HOT_TOP = 20,
    XP_BUTTON_HOT_BOTTOM = 21,
    XP_BUTTON_ON_TOP = 22,     // toggled-on button
    XP_BUTTON_ON_BOTTOM = 23,
    XP_BUTTON_ON_HOT_TOP = 24, // toggled-on button, hot or pressed
    XP_BUTTON_ON_HOT_BOTTOM = 25,
    XP_BUTTON_PRESSED_TOP = 26,
    XP_BUTTON_PRESSED_BOTTOM = 27,
    XP_CAPTION_TOP = 28,       // caption bar gradient
    XP_CAPTION_BOTTOM = 29,
    XP_CAPTION_TEXT = 30,
    XP_SPLITTER = 31,          // splitter bar and lines, stripe under the main toolbar
    XP_SPLITTER_BORDER = 32,
    XP_COLOR_COUNT = 33,
};

struct XPThemePalette {
    QRgb colors[XP_COLOR_COUNT];
    // Text drawn on the chrome (menu items, toolbar buttons), enabled and
    // greyed.
    QRgb text;
    QRgb disabledText;

    QColor color(int n) const;
};

extern const XPThemePalette XP_PALETTE_BLUE;
extern const XPThemePalette XP_PALETTE_OLIVE;
extern const XPThemePalette XP_PALETTE_SILVER;
extern const XPThemePalette XP_PALETTE_CLASSIC;

// Once per run, with a QApplication; a second call fails the assertion
// check.
void initXPThemes();
// At the end of a run, once its windows are gone: the style went with the
// run's application, and a later run of this process binds again.
void releaseXPThemes();
bool isThemeActive();

// The record for the application's palette right now.
const XPThemePalette& getThemePalette();
// Whether a palette is a dark one (light text on a dark window).
bool isDarkPalette(const QPalette& palette);
// The record derived from a dark palette's roles.
XPThemePalette deriveDarkPalette(const QPalette& palette);

// A flat button rectangle: nothing when no flag is set; else a one-pixel
// outline in colour 10 and a vertical gradient inside (hover 20-21, pressed
// 26-27, toggled on 22-23, toggled on and hover or pressed 24-25).
void drawXPButtonRect(QPainter& painter, int x, int y, int width, int height, bool hover, bool pressed,
                      bool toggledOn);

// The WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& first, const QColor& second);

} // namespace Utils::UI
