/*
 * Asks with a popup menu what a drop should do and translates the chosen item into a drop effect.
 */
#include "UI/Utils/DropEffectMenu.h"

#include "UI/Utils/MainWindow.h"
#include "UI/Utils/MenuTable.h"
#include "Utils/Exceptions.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace Utils::UI {

namespace {
constexpr uint32_t IDR_DROP_MENU = 174;
constexpr uint32_t ID_COPY_HERE = 177;
constexpr uint32_t ID_MOVE_HERE = 178;
} // namespace

bool askDropEffect(uint32_t& effect, int x, int y, bool moveAllowed)
{
    std::unique_ptr<QMenu> menu(MenuTable::createChoiceMenu(IDR_DROP_MENU, 0, MainWindow::get()));
    SL_ASSERT(menu != nullptr);
    // The default is never the greyed item: a move with moveAllowed false falls back to
    // ID_COPY_HERE.
    const uint32_t defaultId = effect == DROP_EFFECT_MOVE && moveAllowed ? ID_MOVE_HERE : ID_COPY_HERE;
    for (QAction* action : menu->actions()) {
        if (action->data().toUInt() == defaultId)
            menu->setDefaultAction(action);
        if (action->data().toUInt() == ID_MOVE_HERE)
            action->setEnabled(moveAllowed);
    }
    // Passing the default action makes exec() place that item, not the menu's corner, at the
    // point.
    QAction* chosen = menu->exec(QPoint(x, y), menu->defaultAction());
    // A dismissed menu gives a null action, and 0 matches neither id below.
    const uint32_t id = chosen ? chosen->data().toUInt() : 0;
    if (id == ID_COPY_HERE) {
        effect = DROP_EFFECT_COPY;
        return true;
    }
    if (id == ID_MOVE_HERE) {
        effect = DROP_EFFECT_MOVE;
        return true;
    }
    return false;
}

} // namespace Utils::UI
