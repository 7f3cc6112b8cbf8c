/*
 * Supplies the colours for the program's menus, toolbars and captions, and installs the style that
 * paints with them. A light desktop gets a fixed table; for a dark one a table is computed from
 * the desktop's own palette and kept until that palette changes. initXPThemes() has to run once
 * the QApplication exists, or no style is installed, while the colour functions can be called
 * separately from it. The painting code asks getThemePalette() for the current record each time
 * and picks entries by their XP_ index.
 */
#include "UI/Utils/XPThemes.h"

#include "Images/ImageResources.h"
#include "UI/Utils/XPThemeStyle.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <cmath>

namespace Utils::UI {

// The entries stand in the order of the XP_ indexes, followed by the text and the disabled text
// colour. A new index needs an entry at the same place in each table: one left out at the end
// would silently become black, one left out in between would shift all that follow.
const XPThemePalette XP_PALETTE_BLUE = {
    {
        qRgb(158,190,245), qRgb(195,218,249), qRgb(255,244,204), qRgb(255,214,154),
        qRgb(227,239,255), qRgb(147,181,231), qRgb(246,246,246), qRgb(227,239,255),
        qRgb(135,173,228), qRgb(0,45,150), qRgb(0,0,128), qRgb(255,238,194),
        qRgb(106,140,203), qRgb(255,192,111), qRgb(254,128,62), qRgb(221,236,254),
        qRgb(129,169,226), qRgb(59,97,156), qRgb(106,140,203), qRgb(241,249,255),
        qRgb(255,244,204), qRgb(255,208,145), qRgb(255,213,140), qRgb(255,200,122),
        qRgb(254,145,78), qRgb(255,211,142), qRgb(254,145,78), qRgb(255,211,142),
        qRgb(89,135,214), qRgb(4,57,148), qRgb(255,255,255), qRgb(196,218,250),
        qRgb(0,45,150),
    },
    qRgb(0, 0, 0),
    qRgb(141, 141, 141),
};

const XPThemePalette XP_PALETTE_OLIVE = {
    {
        qRgb(217,217,167), qRgb(242,240,228), qRgb(255,244,204), qRgb(255,214,154),
        qRgb(236,240,213), qRgb(194,206,159), qRgb(244,244,238), qRgb(255,255,237),
        qRgb(184,199,146), qRgb(117,141,94), qRgb(63,93,56), qRgb(255,238,194),
        qRgb(96,128,88), qRgb(255,192,111), qRgb(254,128,62), qRgb(244,247,222),
        qRgb(183,198,145), qRgb(96,128,88), qRgb(96,128,88), qRgb(244,247,222),
        qRgb(255,244,204), qRgb(255,208,145), qRgb(255,213,140), qRgb(255,200,122),
        qRgb(254,145,78), qRgb(255,211,142), qRgb(254,145,78), qRgb(255,211,142),
        qRgb(175,192,130), qRgb(100,122,69), qRgb(255,255,255), qRgb(242,241,228),
        qRgb(96,128,88),
    },
    qRgb(0, 0, 0),
    qRgb(141, 141, 141),
};

const XPThemePalette XP_PALETTE_SILVER = {
    {
        qRgb(215,215,229), qRgb(243,243,247), qRgb(255,244,204), qRgb(255,214,154),
        qRgb(232,233,241), qRgb(186,185,205), qRgb(253,250,255), qRgb(249,249,255),
        qRgb(159,157,185), qRgb(124,124,148), qRgb(75,75,111), qRgb(255,238,194),
        qRgb(110,109,143), qRgb(255,192,111), qRgb(254,128,62), qRgb(243,244,250),
        qRgb(153,151,181), qRgb(124,124,148), qRgb(110,109,143), qRgb(255,255,255),
        qRgb(255,244,204), qRgb(255,208,145), qRgb(255,213,140), qRgb(255,200,122),
        qRgb(254,145,78), qRgb(255,211,142), qRgb(254,145,78), qRgb(255,211,142),
        qRgb(168,167,191), qRgb(113,112,145), qRgb(255,255,255), qRgb(243,243,247),
        qRgb(124,124,148),
    },
    qRgb(0, 0, 0),
    qRgb(141, 141, 141),
};

// The table used for every desktop that is not dark. Some neighbouring entries are equal, such as
// the third and fourth, so a gradient between them comes out as one flat colour.
const XPThemePalette XP_PALETTE_CLASSIC = {
    {
        qRgb(212,208,200), qRgb(245,245,244), qRgb(182,189,210), qRgb(182,189,210),
        qRgb(249,247,246), qRgb(237,235,232), qRgb(249,248,247), qRgb(249,248,247),
        qRgb(215,211,204), qRgb(102,102,102), qRgb(10,36,106), qRgb(182,189,210),
        qRgb(166,166,166), qRgb(212,213,216), qRgb(133,146,181), qRgb(245,244,242),
        qRgb(213,210,202), qRgb(192,192,192), qRgb(166,166,166), qRgb(255,255,255),
        qRgb(182,189,210), qRgb(182,189,210), qRgb(212,213,216), qRgb(212,213,216),
        qRgb(133,146,181), qRgb(133,146,181), qRgb(133,146,181), qRgb(133,146,181),
        qRgb(160,160,160), qRgb(100,100,100), qRgb(255,255,255), qRgb(246,245,244),
        qRgb(128,128,128),
    },
    qRgb(0, 0, 0),
    qRgb(141, 141, 141),
};

QColor XPThemePalette::color(int n) const
{
    // The array access below has no range check of its own, so a wrong index has to be noticed
    // here.
    SL_ASSERT(n >= 0 && n < XP_COLOR_COUNT);
    return QColor::fromRgb(colors[n]);
}

namespace {

bool theThemesBound = false;

// The relative luminance of the WCAG contrast rules, from 0 for black to 1 for white. The channels
// are first turned from sRGB to linear light, then weighted, green the most.
double luminance(const QColor& colour)
{
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

QColor mix(const QColor& from, const QColor& to, double amount)
{
    auto blend = [amount](int a, int b) { return qRound(a + (b - a) * amount); };
    return QColor(blend(from.red(), to.red()), blend(from.green(), to.green()),
                  blend(from.blue(), to.blue()));
}

// Moves a background away from the text's lightness until the text reads
// well on it (a contrast of 4.5 at least).
QColor readableBackground(QColor background, const QColor& text)
{
    // Light text pushes the background towards black, dark text towards white. Each step covers
    // 15% of the distance left. White text on a grey of 128 has a contrast of about 3.9; one step
    // gives 109 and about 5.2, and the loop stops. A background that is readable already is
    // returned unchanged, and the step limit guarantees an end.
    const QColor away = luminance(text) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 0; step < 20 && contrastRatio(background, text) < 4.5; ++step)
        background = mix(background, away, 0.15);
    return background;
}

// Derived records are kept for the palette they came from.
struct DerivedRecord {
    // The start value stands for "nothing derived yet", so the first dark palette is worked out.
    qint64 paletteKey = -1;
    XPThemePalette record{};
};

} // namespace

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    // The order of the colours does not matter. The result goes from 1 for equal luminance to (1 +
    // 0.05) / (0 + 0.05) = 21 for black and white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDarkPalette(const QPalette& palette)
{
    // Compares the two colours with each other instead of using a fixed limit; equal lightness
    // counts as not dark.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

XPThemePalette deriveDarkPalette(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor button = palette.color(QPalette::Button);
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    // One text colour serves menus and toolbars alike, so all their backgrounds are checked
    // against it further down.
    const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Midlight);
    const QColor mid = palette.color(QPalette::Mid);

    // Worked on as QColor and converted only at the end, because the readability pass still
    // changes many of these entries.
    QColor c[XP_COLOR_COUNT];
    c[XP_MENUBAR_1] = window;
    // lighter() scales the brightness, here by 1.12, so a pure black window colour stays black and
    // the bar shows no gradient.
    c[XP_MENUBAR_2] = window.lighter(112);
    c[XP_MENUBAR_HOT_TOP] = mix(window, highlight, 0.35);
    c[XP_MENUBAR_HOT_BOTTOM] = mix(window, highlight, 0.5);
    c[XP_MENUBAR_OPEN_TOP] = mix(base, highlight, 0.2);
    c[XP_MENUBAR_OPEN_BOTTOM] = mix(base, highlight, 0.3);
    c[XP_MENU_BACKGROUND] = window;
    c[XP_MENU_ICONS_START] = window.lighter(115);
    c[XP_MENU_ICONS_END] = window.lighter(135);
    c[XP_MENU_BORDER] = mid;
    c[XP_ITEM_FRAME] = highlight;
    c[XP_MENU_SELECTED] = mix(window, highlight, 0.45);
    c[XP_MENU_SEPARATOR] = mid;
    c[XP_CHECK] = mix(window, highlight, 0.3);
    c[XP_CHECK_SELECTED] = mix(window, highlight, 0.6);
    c[XP_TOOLBAR_TOP] = button.lighter(112);
    c[XP_TOOLBAR_BOTTOM] = button;
    c[XP_TOOLBAR_LINE] = dark;
    c[XP_TOOLBAR_SEPARATOR_DARK] = dark;
    c[XP_TOOLBAR_SEPARATOR_LIGHT] = light;
    // The share of the highlight grows from hot over switched on to pressed, which is how the
    // states are told apart on the same button colour.
    c[XP_BUTTON_HOT_TOP] = mix(button, highlight, 0.25);
    c[XP_BUTTON_HOT_BOTTOM] = mix(button, highlight, 0.35);
    c[XP_BUTTON_ON_TOP] = mix(button, highlight, 0.4);
    c[XP_BUTTON_ON_BOTTOM] = mix(button, highlight, 0.45);
    c[XP_BUTTON_ON_HOT_TOP] = mix(button, highlight, 0.55);
    c[XP_BUTTON_ON_HOT_BOTTOM] = mix(button, highlight, 0.45);
    c[XP_BUTTON_PRESSED_TOP] = mix(button, highlight, 0.55);
    c[XP_BUTTON_PRESSED_BOTTOM] = mix(button, highlight, 0.45);
    c[XP_CAPTION_TOP] = mix(window, highlight, 0.55);
    c[XP_CAPTION_BOTTOM] = mix(window, highlight, 0.35);
    c[XP_CAPTION_TEXT] = palette.color(QPalette::HighlightedText);
    c[XP_SPLITTER] = window;
    c[XP_SPLITTER_BORDER] = mid;

    // Every background that carries text must read well under it.
    for (int n : {XP_MENUBAR_1, XP_MENUBAR_2, XP_MENUBAR_HOT_TOP, XP_MENUBAR_HOT_BOTTOM, XP_MENUBAR_OPEN_TOP,
                  XP_MENUBAR_OPEN_BOTTOM, XP_MENU_BACKGROUND, XP_MENU_SELECTED, XP_TOOLBAR_TOP,
                  XP_TOOLBAR_BOTTOM, XP_BUTTON_HOT_TOP, XP_BUTTON_HOT_BOTTOM, XP_BUTTON_ON_TOP,
                  XP_BUTTON_ON_BOTTOM, XP_BUTTON_ON_HOT_TOP, XP_BUTTON_ON_HOT_BOTTOM, XP_BUTTON_PRESSED_TOP,
                  XP_BUTTON_PRESSED_BOTTOM})
        c[n] = readableBackground(c[n], text);
    // Captions have a text colour of their own and are therefore checked against that one.
    for (int n : {XP_CAPTION_TOP, XP_CAPTION_BOTTOM})
        c[n] = readableBackground(c[n], c[XP_CAPTION_TEXT]);

    XPThemePalette record{};
    for (int n = 0; n < XP_COLOR_COUNT; ++n)
        record.colors[n] = c[n].rgb();
    record.text = text.rgb();
    record.disabledText = palette.color(QPalette::Disabled, QPalette::ButtonText).rgb();
    return record;
}

void initXPThemes()
{
    // A second call without releaseXPThemes() in between breaks this rule.
    SL_ASSERT_MSG(!theThemesBound, L"pIsThemeActive == NULL");
    theThemesBound = true;
    ImageResources::ensureFallbackIconTheme();
    // Without a QApplication, as in a program without widgets, there is nothing to set a style on.
    // The bound flag stays set all the same.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The name has to be read before setStyle() replaces the current style. XPThemeStyle then
    // creates a fresh style of that name to draw over, and the application takes ownership of the
    // new object.
    const QString desktopStyle = QApplication::style() ? QApplication::style()->name() : QString();
    QApplication::setStyle(new XPThemeStyle(desktopStyle));
}

void releaseXPThemes()
{
    // Only allows another initXPThemes(); the installed style stays in place.
    theThemesBound = false;
}

bool isThemeActive()
{
    return false;
}

const XPThemePalette& getThemePalette()
{
    const QPalette palette = QGuiApplication::palette();
    if (!isDarkPalette(palette))
        return XP_PALETTE_CLASSIC;
    // One record is shared by all callers and overwritten when the desktop's palette changes, so
    // the returned reference should be used at once and not kept. There is no lock, so calls
    // belong on the GUI thread.
    static DerivedRecord derived;
    if (derived.paletteKey != palette.cacheKey()) {
        derived.record = deriveDarkPalette(palette);
        derived.paletteKey = palette.cacheKey();
    }
    return derived.record;
}

void drawXPButtonRect(QPainter& painter, int x, int y, int width, int height, bool hover, bool pressed,
                      bool toggledOn)
{
    // A button at rest is flat: what the caller painted behind it stays visible.
    if (!hover && !pressed && !toggledOn)
        return;
    const XPThemePalette& palette = getThemePalette();
    // Holds the index of the gradient's upper colour; the lower one is read at top + 1. Each top
    // entry must therefore be followed directly by its bottom entry in the XP_ order. Being
    // switched on wins over pressed: such a button uses the same pair for hover and for press.
    int top = XP_BUTTON_HOT_TOP;
    if (toggledOn)
        top = hover || pressed ? XP_BUTTON_ON_HOT_TOP : XP_BUTTON_ON_TOP;
    else if (pressed)
        top = XP_BUTTON_PRESSED_TOP;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.color(XP_ITEM_FRAME), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(x, y, width - 1, height - 1);
    // The area within the frame: a button of 24 by 23 leaves 22 by 21. At a width or height of 2
    // or less nothing is left, and the fill is skipped.
    const QRect inside(x + 1, y + 1, width - 2, height - 2);
    if (inside.isValid()) {
        QLinearGradient gradient(inside.topLeft(), inside.bottomLeft());
        gradient.setColorAt(0, palette.color(top));
        gradient.setColorAt(1, palette.color(top + 1));
        painter.fillRect(inside, gradient);
    }
    painter.restore();
}

} // namespace Utils::UI
