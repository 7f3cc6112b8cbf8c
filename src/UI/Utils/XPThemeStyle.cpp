/*
 * Paints popup menus, the menu bar and toolbar buttons in the program's own colours and leaves
 * everything else to the wrapped style. Qt enters through the overrides at the end, which pick a
 * helper by element and fall back to QProxyStyle when a helper declines or the widget is not one
 * of ours. The style keeps no state: colours are asked from getThemePalette() at every paint, so a
 * palette change shows at the next repaint. Sizes and drawing are worked out in separate methods
 * that share the constants below, so a change to the layout of an item or a button has to be made
 * in both. Nested parts are drawn through proxy(), which leads back into these overrides.
 */
#include "UI/Utils/XPThemeStyle.h"

#include "Images/ImageResources.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/XPThemes.h"

#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace Utils::UI {

namespace {

// menuItemSize() adds up these menu measures and drawMenuItem() places the parts by them, so a
// change reaches both.
constexpr int MENU_TEXT_GAP = 8;     // between the icon column and the text
constexpr int MENU_RIGHT_SPACE = 20; // room for a submenu arrow
constexpr int MENU_ITEM_HEIGHT = 22;
constexpr int MENU_SEPARATOR_HEIGHT = 5;
// sizeFromContents() adds this width to the button, and subControlRect() cuts it off again at the
// right edge.
constexpr int DROP_DOWN_WIDTH = 12;  // the arrow part of a drop-down button
constexpr uint32_t DROP_DOWN_ARROW = 112;

// The factory returns null for a name it does not know, so such a name ends in Fusion just like an
// empty one. The new style belongs to the caller, and the constructor below hands it to
// QProxyStyle, which takes ownership.
QStyle* baseStyleNamed(const QString& name)
{
    QStyle* style = name.isEmpty() ? nullptr : QStyleFactory::create(name);
    return style ? style : QStyleFactory::create(QStringLiteral("Fusion"));
}

QColor chromeText(bool enabled)
{
    const XPThemePalette& palette = getThemePalette();
    return QColor::fromRgb(enabled ? palette.text : palette.disabledText);
}

// The gradient ends on the last row inside the rectangle, because bottomLeft() is inclusive: a
// rectangle 22 high from row 0 runs from row 0 to row 21.
void verticalGradient(QPainter* painter, const QRect& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter->fillRect(rect, gradient);
}

// Draws a frame one pixel wide that stays inside the rectangle, and gives the painter back with
// its pen and brush unchanged.
void outline(QPainter* painter, const QRect& rect, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(colour, 1));
    painter->setBrush(Qt::NoBrush);
    // drawRect() with a pen one pixel wide covers one pixel more than the width and height it
    // gets, hence the -1. A 20 by 20 box is passed as 19 by 19 and touches pixels 0 to 19.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void drawCheckMark(QPainter* painter, const QRect& box, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The centre is taken in floating point, so that a box with an even side is not rounded off
    // its middle. For a 20 by 20 box at (2, 1) it is (12, 11), and the tick runs from (8.5, 11)
    // over (11, 13.5) to (15.5, 8.5).
    const QPointF c = QRectF(box).center();
    painter->drawPolyline(QPolygonF{c + QPointF(-3.5, 0), c + QPointF(-1, 2.5), c + QPointF(3.5, -2.5)});
    painter->restore();
}

// The command picture of a toolbar button, from the registry's set that
// fits the bar's image size.
std::shared_ptr<QImage> commandPicture(const QWidget* widget, const CToolBarEx& bar, bool enabled)
{
    auto* button = qobject_cast<const QToolButton*>(widget);
    // Command 0 stands for "no command" here: a widget that is not a tool button gets it too, and
    // the result is then an empty pointer, which drawToolButtonLabel() treats as a picture of size
    // 0.
    const uint32_t command = button ? commandIdOf(button->defaultAction()) : 0;
    const bool small = bar.imageSize().width() == 16;
    if (command == 0 || !theIconsManager.hasCommandBitmaps(command, small))
        return {};
    std::shared_ptr<QImage> picture;
    QRect rect;
    theIconsManager.getCommandBitmaps(command, enabled, small, picture, rect);
    return picture;
}

} // namespace

// The base style is created before the proxy is built, and it is never null as long as Fusion is
// available.
XPThemeStyle::XPThemeStyle(const QString& baseStyle) : QProxyStyle(baseStyleNamed(baseStyle)) {}

// ---------------------------------------------------------------- menus

void XPThemeStyle::drawMenuBarBackground(QPainter* painter, const QRect& rect, const QWidget* widget) const
{
    const XPThemePalette& palette = getThemePalette();
    // The gradient spans the whole widget, not just the rectangle being painted. Items and the
    // empty area are painted one by one, and only a common span makes their colours meet without a
    // seam: in a bar 800 wide, an item at x = 400 starts with the middle colour. The painter must
    // therefore use the widget's coordinates.
    const int width = widget ? widget->width() : rect.width();
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, palette.color(XP_MENUBAR_1));
    gradient.setColorAt(1, palette.color(XP_MENUBAR_2));
    painter->fillRect(rect, gradient);
}

void XPThemeStyle::drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    const XPThemePalette& palette = getThemePalette();
    // The background comes first because the item covers its whole rectangle, and an item that is
    // neither open nor selected shows nothing else behind its text.
    drawMenuBarBackground(painter, item->rect, widget);
    const bool enabled = item->state & State_Enabled;
    const bool selected = enabled && (item->state & State_Selected);
    // Each state builds on the one before: open implies selected, and selected implies enabled.
    // That is why open is tested first below, and why a disabled item gets no highlight at all.
    const bool open = selected && (item->state & State_Sunken);
    if (open) {
        verticalGradient(painter, item->rect, palette.color(XP_MENUBAR_OPEN_TOP),
                         palette.color(XP_MENUBAR_OPEN_BOTTOM));
        outline(painter, item->rect, palette.color(XP_MENU_BORDER));
    } else if (selected) {
        verticalGradient(painter, item->rect, palette.color(XP_MENUBAR_HOT_TOP),
                         palette.color(XP_MENUBAR_HOT_BOTTOM));
        outline(painter, item->rect, palette.color(XP_ITEM_FRAME));
    }
    // The ampersand in the text marks the shortcut letter. When the style hint says not to
    // underline it, TextHideMnemonic still removes the ampersand from what is drawn.
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    painter->save();
    painter->setPen(chromeText(enabled));
    painter->drawText(item->rect, flags, item->text);
    painter->restore();
}

void XPThemeStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    const XPThemePalette& palette = getThemePalette();
    const QRect rect = item->rect;
    // QRect::right() is inclusive, so for an item starting at x = 0 this column covers pixels 0 to
    // 23 and column.right() is 23. The sums below that start from column.right() depend on this.
    const QRect column(rect.left(), rect.top(), MENU_ICON_COLUMN, rect.height());
    painter->fillRect(rect, palette.color(XP_MENU_BACKGROUND));
    QLinearGradient columnGradient(column.topLeft(), column.topRight());
    columnGradient.setColorAt(0, palette.color(XP_MENU_ICONS_START));
    columnGradient.setColorAt(1, palette.color(XP_MENU_ICONS_END));
    painter->fillRect(column, columnGradient);

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // The line starts to the right of the icon column, in the middle row. In an item 200 wide
        // and 5 high it covers pixels 31 to 198 of row 2.
        const int y = rect.top() + rect.height() / 2;
        painter->fillRect(QRect(column.right() + MENU_TEXT_GAP, y, rect.right() - column.right() - MENU_TEXT_GAP, 1),
                          palette.color(XP_MENU_SEPARATOR));
        return;
    }
    const bool enabled = item->state & State_Enabled;
    const bool selected = enabled && (item->state & State_Selected);
    if (selected) {
        // One pixel is left free on each side, so the selection frame does not touch the edges of
        // the item. The fill also covers the icon column, so it has to be painted before the check
        // square and the icon.
        const QRect frame = rect.adjusted(1, 0, -1, 0);
        painter->fillRect(frame, palette.color(XP_MENU_SELECTED));
        outline(painter, frame, palette.color(XP_ITEM_FRAME));
    }

    const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
    const QSize iconSize(16, 16);
    // Centres a square of 20 in the column: with a column of 24 and an item 22 high it lies 2
    // pixels from the left and 1 from the top.
    const QRect box(column.left() + (column.width() - 20) / 2, rect.top() + (rect.height() - 20) / 2, 20, 20);
    // The square lies under the icon. A checked item with an icon is recognised by the square
    // alone, and the tick is drawn only where there is no icon.
    if (checked) {
        painter->fillRect(box, palette.color(selected ? XP_CHECK_SELECTED : XP_CHECK));
        outline(painter, box, palette.color(XP_ITEM_FRAME));
    }
    if (!item->icon.isNull()) {
        const QPixmap pixmap = item->icon.pixmap(iconSize, painter->device()->devicePixelRatioF(),
                                                 enabled ? QIcon::Normal : QIcon::Disabled);
        // On a high-resolution screen the pixmap has more pixels than it takes up in the layout,
        // so it is centred by its device-independent size. A 16 wide icon lands at x = 4, and the
        // lower limit of 3 keeps a wider one from touching the left edge.
        const QSize natural = pixmap.deviceIndependentSize().toSize();
        const int x = column.left() + std::max(3, (column.width() - natural.width()) / 2);
        const int y = rect.top() + (rect.height() - natural.height()) / 2;
        painter->drawPixmap(x, y, pixmap);
    } else if (checked) {
        drawCheckMark(painter, box, chromeText(enabled));
    }

    QString text = item->text;
    QString shortcut;
    // Qt passes the label and the shortcut in one string with a tab between them. Without a tab
    // the shortcut stays empty and the whole text is the label.
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text.truncate(tab);
    }
    // Label and shortcut share this rectangle, one aligned left and the other right. For an item
    // 200 wide it covers pixels 32 to 179, so a shortcut ends before the room kept for the submenu
    // arrow. They do not collide because menuItemSize() reserves width for both.
    const QRect textRect(column.right() + 1 + MENU_TEXT_GAP, rect.top(),
                         rect.width() - MENU_ICON_COLUMN - MENU_TEXT_GAP - MENU_RIGHT_SPACE, rect.height());
    int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    painter->save();
    painter->setFont(item->font);
    painter->setPen(chromeText(enabled));
    painter->drawText(textRect, flags | Qt::AlignLeft, text);
    if (!shortcut.isEmpty())
        painter->drawText(textRect, flags | Qt::AlignRight, shortcut);
    painter->restore();

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The arrow goes to the base style as a plain option with the menu's text colour in both
        // palette roles. The selected state is removed so that a base style which colours selected
        // arrows differently does not do so here.
        QStyleOption arrow(*item);
        arrow.rect = QRect(rect.right() - MENU_RIGHT_SPACE + 4, rect.top() + (rect.height() - 9) / 2, 9, 9);
        arrow.palette.setColor(QPalette::ButtonText, chromeText(enabled));
        arrow.palette.setColor(QPalette::WindowText, chromeText(enabled));
        arrow.state &= ~State_Selected;
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
}

// Gives the room drawMenuItem() needs; the size Qt proposes is used only for the width of a
// separator and for an option of another type.
QSize XPThemeStyle::menuItemSize(const QStyleOption* option, const QSize& size, const QWidget*) const
{
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return size;
    if (item->menuItemType == QStyleOptionMenuItem::Separator)
        return QSize(size.width(), MENU_SEPARATOR_HEIGHT);
    const QFontMetrics metrics(item->font);
    QString text = item->text;
    int shortcutWidth = 0;
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        // The two gaps keep the shortcut apart from the label. A shortcut 40 wide adds 56.
        shortcutWidth = metrics.horizontalAdvance(text.mid(tab + 1)) + 2 * MENU_TEXT_GAP;
        text.truncate(tab);
    }
    // A label 60 wide without a shortcut gives 24 + 8 + 60 + 20 = 112. Measuring with
    // TextShowMnemonic leaves the ampersand out of the width.
    const int width = MENU_ICON_COLUMN + MENU_TEXT_GAP +
                      metrics.size(Qt::TextShowMnemonic, text).width() + shortcutWidth + MENU_RIGHT_SPACE;
    // The fixed height is only a minimum: a font 15 high stays at 22, one 20 high makes the item
    // 26.
    return QSize(width, std::max(MENU_ITEM_HEIGHT, metrics.height() + 6));
}

// ---------------------------------------------------------------- toolbars

bool XPThemeStyle::drawToolBarPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    // False means that nothing was painted and that drawPrimitive() must let the base style do it.
    // True means the element is dealt with, even where nothing was drawn.
    const CToolBarEx* bar = CToolBarEx::customDrawnBarOf(widget);
    if (!bar)
        return false;
    const XPThemePalette& palette = getThemePalette();
    switch (element) {
    case PE_PanelToolBar:
        // Only the bar itself gets the full background. For another widget on the bar the element
        // is still claimed, so the base style does not paint its own panel there.
        if (widget == bar)
            bar->paintBarBackground(*painter);
        return true;
    // Claimed without drawing, which keeps the base style from adding a grip; pixelMetric() gives
    // the handle no room either.
    case PE_IndicatorToolBarHandle:
        return true;
    case PE_IndicatorToolBarSeparator: {
        bar->fillItemBackground(*painter, option->rect, widget);
        const QRect r = option->rect;
        if (option->state & State_Horizontal) {
            // Two lines side by side, the light one moved by one pixel right and down, give the
            // etched look. In a separator 8 wide and 24 high, the dark line is at x = 3 in rows 4
            // to 18, the light one at x = 4 in rows 5 to 19. Under a height of 9 the length is
            // held at 0.
            const int centre = r.left() + r.width() / 2;
            painter->fillRect(QRect(centre - 1, r.top() + 4, 1, std::max(0, r.height() - 9)),
                              palette.color(XP_TOOLBAR_SEPARATOR_DARK));
            painter->fillRect(QRect(centre, r.top() + 5, 1, std::max(0, r.height() - 9)),
                              palette.color(XP_TOOLBAR_SEPARATOR_LIGHT));
        } else {
            // The same pair turned by a quarter for a vertical bar: the lines lie across it, and
            // the light one is the lower.
            const int centre = r.top() + r.height() / 2;
            painter->fillRect(QRect(r.left() + 4, centre - 1, std::max(0, r.width() - 9), 1),
                              palette.color(XP_TOOLBAR_SEPARATOR_DARK));
            painter->fillRect(QRect(r.left() + 5, centre, std::max(0, r.width() - 9), 1),
                              palette.color(XP_TOOLBAR_SEPARATOR_LIGHT));
        }
        return true;
    }
    case PE_PanelButtonTool: {
        // The bar's background is filled in first, because drawXPButtonRect() paints nothing for a
        // button that is neither hovered, pressed nor on.
        bar->fillItemBackground(*painter, option->rect, widget);
        const bool enabled = option->state & State_Enabled;
        const bool hover = enabled && (option->state & State_MouseOver);
        const bool pressed = enabled && (option->state & State_Sunken);
        // Unlike hover and pressed, this does not depend on the button being enabled, so a
        // disabled button that is switched on still shows it.
        const bool on = option->state & State_On;
        const QRect r = option->rect;
        drawXPButtonRect(*painter, r.x(), r.y(), r.width(), r.height(), hover, pressed, on);
        return true;
    }
    default:
        return false;
    }
}

void XPThemeStyle::drawToolButtonLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    const CToolBarEx* bar = CToolBarEx::customDrawnBarOf(widget);
    if (!button || !bar)
        return;
    const bool enabled = button->state & State_Enabled;
    const QRect r = button->rect;
    const std::shared_ptr<QImage> picture = commandPicture(widget, *bar, enabled);
    const QSize natural = picture ? picture->deviceIndependentSize().toSize() : QSize(0, 0);
    const bool hasText = !button->text.isEmpty() && button->toolButtonStyle != Qt::ToolButtonIconOnly;
    // With text the picture sits at the left and the text follows; alone it is centred. The 3 here
    // and the 4 before the text are the same numbers sizeFromContents() adds up, so both places
    // must change together.
    const int imageX = hasText ? r.left() + 3 : r.left() + (r.width() - natural.width()) / 2;
    if (picture)
        painter->drawImage(QPoint(imageX, r.top() + (r.height() - natural.height()) / 2), *picture);
    if (!hasText)
        return;
    // For a picture 16 wide the text starts 3 + 16 + 4 = 23 pixels from the left edge of the
    // button.
    const int textLeft = imageX + natural.width() + 4;
    painter->save();
    painter->setFont(button->font);
    painter->setPen(chromeText(enabled));
    painter->drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, button->text);
    painter->restore();
}

bool XPThemeStyle::drawToolButton(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (!button || !CToolBarEx::customDrawnBarOf(widget))
        return false;
    QStyleOptionToolButton panel(*button);
    // One rectangle for the button and its arrow; pressed when either is.
    if (button->activeSubControls & (SC_ToolButton | SC_ToolButtonMenu) && (button->state & State_Sunken))
        panel.state |= State_Sunken;
    // Goes through the proxy to drawToolBarPrimitive(), so the panel covers the full rectangle
    // including the arrow part. It must come before the label, which would otherwise be painted
    // over.
    proxy()->drawPrimitive(PE_PanelButtonTool, &panel, painter, widget);

    QStyleOptionToolButton label(*button);
    // With MenuButtonPopup this is the part left of the arrow, so a picture without text is
    // centred there and not in the whole button.
    label.rect = proxy()->subControlRect(CC_ToolButton, button, SC_ToolButton, widget);
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

    if (button->features & (QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu)) {
        const QImage arrow = ImageResources::load(DROP_DOWN_ARROW, painter->device()->devicePixelRatioF());
        const QSize size = arrow.deviceIndependentSize().toSize();
        const QRect r = button->rect;
        // Leaves 5 pixels between the arrow picture and the right edge. In a button 36 wide, an
        // arrow 5 wide starts at 36 - 5 - 5 = 26.
        painter->drawImage(QPoint(r.right() + 1 - 5 - size.width(), r.top() + (r.height() - size.height()) / 2 + 1),
                           arrow);
    }
    return true;
}

// ---------------------------------------------------------------- overrides

void XPThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const XPThemePalette& palette = getThemePalette();
    switch (element) {
    case PE_PanelMenu:
        painter->fillRect(option->rect, palette.color(XP_MENU_BACKGROUND));
        return;
    case PE_FrameMenu:
        // The two nested frames fill exactly the panel width of 2 that pixelMetric() reports for a
        // QMenu. Other widgets that ask for this frame get the base style's.
        if (qobject_cast<const QMenu*>(widget)) {
            outline(painter, option->rect, palette.color(XP_MENU_BORDER));
            outline(painter, option->rect.adjusted(1, 1, -1, -1), palette.color(XP_MENU_BACKGROUND));
            return;
        }
        break;
    case PE_PanelMenuBar:
        drawMenuBarBackground(painter, option->rect, widget);
        return;
    case PE_PanelToolBar:
    case PE_IndicatorToolBarHandle:
    case PE_IndicatorToolBarSeparator:
    case PE_PanelButtonTool:
        // A false result leaves the switch and reaches the base style's call at the end.
        if (drawToolBarPrimitive(element, option, painter, widget))
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void XPThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        return;
    case CE_MenuBarItem:
        drawMenuBarItem(option, painter, widget);
        return;
    case CE_MenuBarEmptyArea:
        drawMenuBarBackground(painter, option->rect, widget);
        return;
    case CE_MenuEmptyArea:
        painter->fillRect(option->rect, getThemePalette().color(XP_MENU_BACKGROUND));
        return;
    case CE_ToolBar:
        if (const CToolBarEx* bar = CToolBarEx::customDrawnBarOf(widget); bar && widget == bar) {
            bar->paintBarBackground(*painter);
            return;
        }
        break;
    case CE_ToolButtonLabel:
        // drawToolButtonLabel() returns nothing and so cannot decline. The bar is therefore
        // checked here, before the base style is ruled out.
        if (CToolBarEx::customDrawnBarOf(widget)) {
            drawToolButtonLabel(option, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void XPThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const
{
    // drawToolButton() is called only for tool buttons, and its false result, for a button outside
    // our bars, leads on to the base style.
    if (control == CC_ToolButton && drawToolButton(option, painter, widget))
        return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize XPThemeStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    if (type == CT_MenuItem && qobject_cast<const QMenu*>(widget))
        return menuItemSize(option, size, widget);
    if (type == CT_ToolButton && CToolBarEx::customDrawnBarOf(widget)) {
        if (auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            const QSize image = button->iconSize;
            const bool hasText = !button->text.isEmpty() && button->toolButtonStyle != Qt::ToolButtonIconOnly;
            const QFontMetrics metrics(button->font);
            // An icon of 16 by 16 gives a button of 24 by 23.
            int width = image.width() + 8;
            int height = image.height() + 7;
            if (hasText) {
                // Left margin, picture, gap, text and right margin: with a picture of 16 and a
                // text 40 wide that is 3 + 16 + 4 + 40 + 6 = 69.
                width = 3 + image.width() + 4 + metrics.horizontalAdvance(button->text) + 6;
                height = std::max(image.height(), metrics.height()) + 7;
            }
            if (button->features & (QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu))
                width += DROP_DOWN_WIDTH;
            return QSize(width, height);
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect XPThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const
{
    if (control == CC_ToolButton && CToolBarEx::customDrawnBarOf(widget)) {
        auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        // The two parts meet without gap or overlap: a button 36 wide from x = 0 has its button
        // part in pixels 0 to 23 and its menu part in 24 to 35. Qt uses the same rectangles to
        // find out which part was clicked.
        if (button && (button->features & QStyleOptionToolButton::MenuButtonPopup)) {
            const QRect r = option->rect;
            if (sub == SC_ToolButtonMenu)
                return QRect(r.right() + 1 - DROP_DOWN_WIDTH, r.top(), DROP_DOWN_WIDTH, r.height());
            if (sub == SC_ToolButton)
                return r.adjusted(0, 0, -DROP_DOWN_WIDTH, 0);
        }
        // Without a separate menu part the button takes the whole rectangle. Other sub-controls
        // are left to the base style.
        if (sub == SC_ToolButton)
            return option->rect;
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int XPThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_MenuPanelWidth:
        if (qobject_cast<const QMenu*>(widget))
            return 2;
        break;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        if (qobject_cast<const QMenu*>(widget))
            return 1;
        break;
    // These hold for whatever widget asks, since the menu bar is painted as a plain gradient
    // without a frame that would need room.
    case PM_MenuBarPanelWidth:
    case PM_MenuBarVMargin:
        return 0;
    case PM_ToolBarFrameWidth:
    case PM_ToolBarItemMargin:
    case PM_ToolBarItemSpacing:
    case PM_ToolBarHandleExtent:
        if (CToolBarEx::customDrawnBarOf(widget))
            return 0;
        break;
    // Wide enough for the two etched lines with free space on both sides; see the separator in
    // drawToolBarPrimitive().
    case PM_ToolBarSeparatorExtent:
        if (CToolBarEx::customDrawnBarOf(widget))
            return 8;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int XPThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    // A menu too tall for the screen is then split into several columns instead of being given
    // scroll arrows.
    if (hint == SH_Menu_Scrollable)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace Utils::UI
