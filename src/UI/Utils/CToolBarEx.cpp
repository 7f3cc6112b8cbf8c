/*
 * Turns a list of command numbers into toolbar buttons and keeps their pictures, widths and
 * background in step with it. Filling the bar creates one action per command, then assigns the
 * pictures and evens out the widths; later changes to a text or to the picture size repeat the
 * step they affect. The command owner and the main-window choice are read only while the actions
 * are created, so they have to be set before the buttons. The custom-draw flag, fixed at
 * construction, decides whether pictures come from the icon manager or from image strips, and
 * whether the bar paints its own background.
 */
#include "UI/Utils/CToolBarEx.h"

#include "Images/GdipUtils.h"
#include "Images/ImageResources.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/ToolBarTable.h"
#include "UI/Utils/XPThemes.h"
#include "Utils/Exceptions.h"

#include <QBitmap>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace Utils::UI {

namespace {

constexpr int BORDER_LEFT = 2;
constexpr int BORDER_TOP = 1;
constexpr int BORDER_RIGHT = 2;
constexpr int BORDER_BOTTOM = 2;
constexpr int STRIPE = 3;
const QRgb MAGENTA = qRgb(255, 0, 255);

// Cuts one picture out of a strip: index 2 with 16-pixel cells takes the columns 32 to 47. A cell
// that does not lie wholly inside the strip gives a null pixmap, which applyStripIcons tests for.
QPixmap maskedCell(const QImage& strip, int index, QSize cell)
{
    const QRect source(index * cell.width(), 0, cell.width(), cell.height());
    if (strip.isNull() || !strip.rect().contains(source))
        return {};
    QPixmap pixmap = QPixmap::fromImage(strip.copy(source));
    pixmap.setMask(pixmap.createMaskFromColor(QColor(MAGENTA), Qt::MaskInColor));
    return pixmap;
}

} // namespace

CToolBarEx::CToolBarEx(bool customDraw, QWidget* parent) : QToolBar(parent), customDraw(customDraw)
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    applyMargins();
}

CToolBarEx::~CToolBarEx() = default;

bool CToolBarEx::loadToolBar(uint32_t toolBarId)
{
    std::vector<uint32_t> commands;
    // An unknown number returns before setButtons, so the present buttons stay.
    if (!ToolBarTable::buttons(toolBarId, commands))
        return false;
    setButtons(commands);
    return true;
}

void CToolBarEx::setButtons(const std::vector<uint32_t>& commands)
{
    clear();
    _commands = commands;
    for (uint32_t command : commands) {
        if (command == 0) {
            addSeparator();
            continue;
        }
        auto* action = new CommandAction(command, QString(), this, _owner);
        if (_toMainWindow)
            action->startAtMainWindow();
        if (customDraw)
            action->setIcon(theIconsManager.getCommandIcon(command, iconSize().width() == 16));
        addAction(action);
        // The button exists only once the action has been added. The filter is needed because the
        // tool tip event goes to the button, not to the bar.
        if (QWidget* button = widgetForAction(action))
            button->installEventFilter(this);
    }
    // The strips are kept in members, so they may be set before or after the buttons.
    if (!customDraw)
        applyStripIcons();
    equaliseButtonWidths();
}

void CToolBarEx::setCommandOwner(QWidget* owner)
{
    // Each action receives the owner when it is created, so a later change would not reach buttons
    // that already exist.
    SL_ASSERT(_commands.empty());
    _owner = owner;
}

void CToolBarEx::setCommandsToMainWindow()
{
    SL_ASSERT(_commands.empty());
    _toMainWindow = true;
}

void CToolBarEx::setBorders()
{
    _customBorders = true;
    applyMargins();
}

void CToolBarEx::applyMargins()
{
    setContentsMargins(BORDER_LEFT, BORDER_TOP, BORDER_RIGHT, BORDER_BOTTOM + (_customBorders ? STRIPE : 0));
}

void CToolBarEx::setImageSize(int width, int height)
{
    SL_ASSERT(customDraw);
    setIconSize(QSize(width, height));
    // The set decides the pictures: small for 16-pixel images.
    for (QAction* action : actions())
        if (auto* command = qobject_cast<CommandAction*>(action))
            command->setIcon(theIconsManager.getCommandIcon(command->commandId(), width == 16));
    equaliseButtonWidths();
}

void CToolBarEx::setImageStrips(const QImage& normal, const QImage& disabled)
{
    _normalStrip = normal;
    _disabledStrip = disabled;
    applyStripIcons();
}

void CToolBarEx::applyStripIcons()
{
    if (_normalStrip.isNull())
        return;
    int index = 0;
    for (QAction* action : actions()) {
        // Separators use up no cell: for the commands 5, 0, 7 the command 7 takes cell 1, not cell
        // 2.
        if (action->isSeparator() || !qobject_cast<CommandAction*>(action))
            continue;
        QIcon icon;
        const QPixmap normal = maskedCell(_normalStrip, index, iconSize());
        if (!normal.isNull())
            icon.addPixmap(normal, QIcon::Normal);
        // Without a picture for the disabled state, QIcon derives one from the normal picture.
        const QPixmap disabled = maskedCell(_disabledStrip, index, iconSize());
        if (!disabled.isNull())
            icon.addPixmap(disabled, QIcon::Disabled);
        action->setIcon(icon);
        ++index;
    }
}

void CToolBarEx::setButtonText(uint32_t command, const QString& text)
{
    CommandAction* action = commandAction(command);
    SL_ASSERT(action != nullptr);
    // Both texts are set because QAction falls back on its text when the icon text is empty;
    // clearing only one would leave a caption.
    action->setText(text);
    action->setIconText(text);
    equaliseButtonWidths();
}

void CToolBarEx::setAutoSize()
{
    // Nothing resets this flag, so equaliseButtonWidths does nothing from here on; the minimum
    // widths it set earlier are taken back below.
    _autoSize = true;
    for (QAction* action : actions())
        if (QWidget* widget = widgetForAction(action))
            widget->setMinimumWidth(0);
}

// Works in two passes because the widest button is known only after all have been measured: size
// hints of 60, 85 and 70 give each a minimum width of 85. Buttons without a text are skipped, and
// so are separators, whose widgets are not tool buttons.
void CToolBarEx::equaliseButtonWidths()
{
    if (_autoSize)
        return;
    int widest = 0;
    std::vector<QToolButton*> withText;
    for (QAction* action : actions()) {
        auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
        if (!button || action->iconText().isEmpty())
            continue;
        button->setMinimumWidth(0);
        widest = std::max(widest, button->sizeHint().width());
        withText.push_back(button);
    }
    for (QToolButton* button : withText)
        button->setMinimumWidth(widest);
}

CommandAction* CToolBarEx::commandAction(uint32_t command) const
{
    for (QAction* action : actions())
        if (auto* commandAction = qobject_cast<CommandAction*>(action);
            commandAction && commandAction->commandId() == command)
            return commandAction;
    return nullptr;
}

QToolButton* CToolBarEx::button(uint32_t command) const
{
    CommandAction* action = commandAction(command);
    return action ? qobject_cast<QToolButton*>(widgetForAction(action)) : nullptr;
}

// Positions include the separators: for the commands 5, 0, 7 the command 7 is at 2. A command that
// occurs twice gives its first position, and 0 is not searched for.
int CToolBarEx::buttonIndex(uint32_t command) const
{
    for (size_t i = 0; i < _commands.size(); ++i)
        if (_commands[i] == command && command != 0)
            return static_cast<int>(i);
    return -1;
}

bool CToolBarEx::eventFilter(QObject* watched, QEvent* event)
{
    // The tip is refreshed before the event goes on to the button, which then shows the new text;
    // the event is not swallowed.
    if (event->type() == QEvent::ToolTip) {
        if (auto* button = qobject_cast<QToolButton*>(watched))
            if (auto* command = qobject_cast<CommandAction*>(button->defaultAction()))
                command->refreshToolTip();
    }
    return QToolBar::eventFilter(watched, event);
}

void CToolBarEx::updateCommandStates()
{
    for (QAction* action : actions())
        if (auto* command = qobject_cast<CommandAction*>(action))
            command->updateState();
}

const CToolBarEx* CToolBarEx::customDrawnBarOf(const QWidget* widget)
{
    // Looks at the widget and its parent only. The first toolbar met decides, so a bar without
    // custom draw gives null.
    for (int depth = 0; widget && depth < 2; ++depth, widget = widget->parentWidget())
        if (auto* bar = qobject_cast<const CToolBarEx*>(widget))
            return bar->customDraw ? bar : nullptr;
    return nullptr;
}

int CToolBarEx::gradientHeight() const
{
    // For a bar 40 pixels high this gives 38, or 35 with the stripe. The lower limit of 1 keeps
    // the gradient from collapsing on a very low bar.
    return std::max(1, height() - (_customBorders ? 5 : 2));
}

void CToolBarEx::fillItemBackground(QPainter& painter, const QRect& rect, const QWidget* widget) const
{
    const XPThemePalette& palette = getThemePalette();
    // The gradient starts at the bar's top, whichever item is painted.
    const int barTop = widget == this ? 0 : -widget->mapTo(this, QPoint(0, 0)).y();
    QLinearGradient gradient(0, barTop, 0, barTop + gradientHeight());
    gradient.setColorAt(0, palette.color(XP_TOOLBAR_TOP));
    gradient.setColorAt(1, palette.color(XP_TOOLBAR_BOTTOM));
    painter.fillRect(rect, gradient);
}

void CToolBarEx::paintBarBackground(QPainter& painter) const
{
    const XPThemePalette& palette = getThemePalette();
    // Rows left under the gradient fill: the line alone, or the line and the stripe. With a height
    // of 40 and the stripe, the fill covers rows 0 to 35, the line row 36 and the stripe rows 37
    // to 39.
    const int below = _customBorders ? 4 : 1;
    fillItemBackground(painter, QRect(0, 0, width(), height() - below), this);
    painter.fillRect(QRect(0, height() - below, width(), 1), palette.color(XP_TOOLBAR_LINE));
    if (_customBorders)
        painter.fillRect(QRect(0, height() - STRIPE, width(), STRIPE), palette.color(XP_SPLITTER));
}

void CToolBarEx::paintEvent(QPaintEvent* event)
{
    if (!customDraw) {
        QToolBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paintBarBackground(painter);
}

void updateToolBarCommandStates(QWidget* root)
{
    if (!root)
        return;
    // A hidden bar is brought up to date on the first turn it shows.
    for (CToolBarEx* bar : root->findChildren<CToolBarEx*>())
        if (bar->isVisible())
            bar->updateCommandStates();
}

void setToolBarAutoSize(CToolBarEx& toolBar)
{
    toolBar.setAutoSize();
}

QPixmap createToolBarBitmap(const std::vector<uint32_t>& resourceIds, int cellWidth, int cellHeight,
                            const QColor& background, bool disabled)
{
    const int count = static_cast<int>(resourceIds.size());
    // An empty list still gives a strip 1 pixel wide, because a painter cannot work on an image
    // without width.
    QImage strip(std::max(1, cellWidth * count), cellHeight, QImage::Format_RGB32);
    strip.fill(background);
    QPainter painter(&strip);
    for (int i = 0; i < count; ++i) {
        QImage picture = ImageResources::load(resourceIds[i], 1.0);
        SL_ASSERT(!picture.isNull());
        if (disabled)
            picture = GdipUtils::colorizeBitmap(picture);
        // A picture of 16 x 16 in a cell of 24 x 24 is moved right by 24 - 16 - 1 = 7 and down by
        // 4. One at least as large as the cell starts at the cell's left or top edge.
        const int x = i * cellWidth + (picture.width() < cellWidth ? cellWidth - picture.width() - 1 : 0);
        const int y = picture.height() < cellHeight ? (cellHeight - picture.height()) / 2 : 0;
        painter.drawImage(x, y, picture);
    }
    painter.end();
    return QPixmap::fromImage(strip);
}

} // namespace Utils::UI
