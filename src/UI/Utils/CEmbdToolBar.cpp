/*
 * Holds a CToolBarEx inside a plain widget, which leaves room for a separator row below the
 * toolbar. One of the create overloads has to run before menus or combo boxes are added, since
 * both look up an existing button by its command. The bar is sized by recalcLayout, which takes
 * the parent's present width, so callers run it again when that width changes.
 */
#include "UI/Utils/CEmbdToolBar.h"

#include "Images/ImageResources.h"
#include "UI/Utils/CMyComboBox.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/ToolBarTable.h"
#include "Utils/Exceptions.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace Utils::UI {

CEmbdToolBar::CEmbdToolBar(bool customDraw) : _customDraw(customDraw) {}

CEmbdToolBar::~CEmbdToolBar() = default;

void CEmbdToolBar::setSeparatorColor(const QColor& colour)
{
    SL_ASSERT(_toolBar == nullptr);
    _hasSeparator = true;
    _separatorColor = colour;
}

bool CEmbdToolBar::create(QWidget* parent, int id, uint32_t toolBarId, int imageWidth, int imageHeight,
                          uint32_t normalBitmap, uint32_t disabledBitmap, bool commandsToMainWindow)
{
    // The lookup comes before any change to the widget, so after a false return create can still
    // be called.
    std::vector<uint32_t> buttons;
    if (!ToolBarTable::buttons(toolBarId, buttons))
        return false;
    return create(parent, id, buttons, imageWidth, imageHeight, normalBitmap, disabledBitmap,
                  commandsToMainWindow);
}

bool CEmbdToolBar::create(QWidget* parent, int id, const std::vector<uint32_t>& buttons, int imageWidth,
                          int imageHeight, uint32_t normalBitmap, uint32_t disabledBitmap,
                          bool commandsToMainWindow)
{
    SL_ASSERT(parent != nullptr && _toolBar == nullptr);
    setParent(parent);
    setObjectName(QStringLiteral("CEmbdToolBar%1").arg(id));
    _imageSize = QSize(imageWidth, imageHeight);

    _toolBar = new CToolBarEx(_customDraw, this);
    _toolBar->setObjectName(QString::number(TOOLBAR_ID));
    if (commandsToMainWindow)
        _toolBar->setCommandsToMainWindow();
    else
        _toolBar->setCommandOwner(parent);
    forwardStatusTipsToMainWindow(_toolBar);
    if (_customDraw) {
        _toolBar->setImageSize(imageWidth, imageHeight);
    } else {
        _toolBar->setIconSize(_imageSize);
    }
    _toolBar->setButtons(buttons);
    if (!_customDraw && normalBitmap != 0)
        _toolBar->setImageStrips(ImageResources::load(normalBitmap, 1.0),
                                 disabledBitmap != 0 ? ImageResources::load(disabledBitmap, 1.0) : QImage());
    show();
    return true;
}

int CEmbdToolBar::recalcLayout(int x, int y)
{
    if (!_toolBar)
        return 0;
    // The separator row is added to the outer widget only; the toolbar keeps its own preferred
    // height above it.
    const int barHeight = _toolBar->sizeHint().height();
    const int height = barHeight + (_hasSeparator ? 1 : 0);
    // Takes what is left of the parent to the right of x: 300 wide with x = 40 gives 260, and an x
    // past the edge gives 0 instead of a negative width.
    const int width = std::max(0, (parentWidget() ? parentWidget()->width() : 0) - x);
    setGeometry(x, y, width, height);
    _toolBar->setGeometry(0, 0, width, barHeight);
    return height;
}

void CEmbdToolBar::updateButtonSizes()
{
    if (!_toolBar)
        return;
    _toolBar->setIconSize(_imageSize);
    _toolBar->updateGeometry();
}

void CEmbdToolBar::setDropDownMenu(uint32_t command, uint32_t menuId, QWidget* owner)
{
    SL_ASSERT(_toolBar != nullptr);
    QToolButton* button = _toolBar->button(command);
    SL_ASSERT(button != nullptr);
    QMenu* menu = MenuTable::createPopupMenu(menuId, 0, button, owner);
    SL_ASSERT(menu != nullptr);
    // The search covers nested descendants too. The inner name command hides the parameter of the
    // same name within this loop.
    if (!owner)
        for (QAction* action : menu->findChildren<QAction*>())
            if (auto* command = qobject_cast<CommandAction*>(action))
                command->startAtMainWindow();
    // The button carries no command of its own: a click anywhere on it
    // opens the menu, not only a click on its arrow.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    // The menu held the pointer while it was open, so the button never
    // heard it leave: once the menu is gone it is drawn as the pointer
    // stands now, not pressed or lit from before the choice.
    connect(menu, &QMenu::aboutToHide, button, [button] {
        // aboutToHide is emitted while the menu is still up, so the reset waits for the next turn
        // of the event loop. With the button as context, it is dropped if the button is destroyed
        // first.
        QTimer::singleShot(0, button, [button] { releaseDropDownButton(*button); });
    });
}

void CEmbdToolBar::releaseDropDownButton(QToolButton& button)
{
    button.setDown(false);
    // Qt normally updates this attribute on enter and leave events; here it is worked out from the
    // real pointer position.
    button.setAttribute(Qt::WA_UnderMouse, button.rect().contains(button.mapFromGlobal(QCursor::pos())));
    button.update();
}

void CEmbdToolBar::addComboBox(uint32_t command, CMyComboBox* comboBox, int width, int height, QWidget* target)
{
    SL_ASSERT(comboBox != NULL);
    SL_ASSERT(target != NULL);
    SL_ASSERT(_toolBar != nullptr);
    QAction* placeholder = _toolBar->commandAction(command);
    SL_ASSERT(placeholder != nullptr);
    const bool ok = comboBox->create(_toolBar, static_cast<int>(command), target);
    SL_ASSERT(ok);
    comboBox->setFixedSize(width, height);
    // The box is inserted just before the placeholder action, so hiding that action leaves the box
    // in its position.
    _toolBar->insertWidget(placeholder, comboBox);
    // The button gives its place to the box and carries no command.
    placeholder->setVisible(false);
    // Keyed by command, so comboBox() finds the box last added for it.
    _combos[command] = {comboBox, target};
    // The target may be destroyed before the bar; the guarded pointer then turns null instead of
    // dangling.
    QPointer<QWidget> guardedTarget(target);
    // activated fires when the user picks an entry, even the current one, but not when code
    // changes the selection, so filling the box sends no command.
    connect(comboBox, &QComboBox::activated, this, [guardedTarget, command] {
        if (CommandTarget* receiver = commandTargetOf(guardedTarget.data()))
            receiver->onCommand(command);
    });
}

CMyComboBox* CEmbdToolBar::comboBox(uint32_t command) const
{
    auto found = _combos.find(command);
    return found == _combos.end() ? nullptr : found->second.comboBox;
}

void CEmbdToolBar::paintEvent(QPaintEvent*)
{
    if (!_hasSeparator)
        return;
    QPainter painter(this);
    // The bottom row lies below the toolbar, which recalcLayout makes one pixel shorter than this
    // widget when a separator is set.
    painter.fillRect(QRect(0, height() - 1, width(), 1), _separatorColor);
}

} // namespace Utils::UI
