/*
 * Builds Qt menus from one static table of rows whose depth numbers describe a tree. rowsOf cuts
 * out the rows of one menu, findPopup or fillMenuBar picks its depth-0 rows, and buildPopup with
 * addChildren turns the deeper rows below them into items and submenus. The `commands` flag runs
 * through all these steps and decides between routed CommandActions and plain actions that only
 * carry their command id.
 */
#include "UI/Utils/MenuTable.h"

#include "UI/Utils/CommandAction.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <iterator>
#include <span>

namespace Utils::UI::MenuTable {

namespace {

const Row ROWS[] = {
#include "UI/Utils/Menus/UIToolkit.inc"
#include "UI/Utils/Menus/Shell.inc"
#include "UI/Utils/Menus/Trees.inc"
#include "UI/Utils/Menus/Views.inc"
#include "UI/Utils/Menus/ImageMode.inc"
};

// Takes the first unbroken run of rows with this id, so the rows of one menu must stand together
// in the table. An unknown id leaves both pointers at the end, which gives an empty span.
std::span<const Row> rowsOf(uint32_t menuId)
{
    const Row* first = std::find_if(std::begin(ROWS), std::end(ROWS),
                                    [menuId](const Row& row) { return row.menuId == menuId; });
    const Row* last = std::find_if(first, std::end(ROWS),
                                   [menuId](const Row& row) { return row.menuId != menuId; });
    return {first, last};
}

QString textOf(const Row& row)
{
    return row.text ? QString::fromWCharArray(row.text) : QString();
}

// A command's action: "text\tshortcut" becomes the text and the shortcut.
CommandAction* commandAction(const Row& row, QObject* parent, QWidget* owner)
{
    const QString full = textOf(row);
    const qsizetype tab = full.indexOf(QLatin1Char('\t'));
    auto* action = new CommandAction(row.commandId, tab < 0 ? full : full.left(tab), parent, owner);
    if (tab >= 0)
        action->setShortcut(QKeySequence(full.mid(tab + 1)));
    return action;
}

// Adds the rows below `rows[at]` (those deeper than it, up to the next row
// at its depth) to `menu`; returns the index after them.
size_t addChildren(QMenu& menu, std::span<const Row> rows, size_t at, QWidget* owner, bool commands)
{
    const int depth = rows[at].depth;
    // For depths 0, 1, 1, 2, 2, 1, 0 with the third row a submenu, the nested call takes rows 3
    // and 4 and returns 5; this loop then adds row 5 and stops at row 6, whose depth is not
    // greater than its own.
    size_t i = at + 1;
    while (i < rows.size() && rows[i].depth > depth) {
        const Row& row = rows[i];
        if (row.commandId == 0 && !row.text) {
            menu.addSeparator();
            ++i;
        } else if (row.commandId == 0) {
            QMenu* submenu = menu.addMenu(textOf(row));
            // Each submenu is a QMenu of its own and needs the refresh and the status tips set up
            // separately.
            if (commands) {
                updateCommandsBeforeShow(submenu);
                forwardStatusTipsToMainWindow(submenu);
            }
            i = addChildren(*submenu, rows, i, owner, commands);
        } else if (!commands) {
            menu.addAction(textOf(row))->setData(row.commandId);
            ++i;
        } else {
            // The menu is the action's parent, so the action is deleted together with it.
            CommandAction* action = commandAction(row, &menu, owner);
            action->setIconFromRegistry(true);
            menu.addAction(action);
            ++i;
        }
    }
    return i;
}

QMenu* buildPopup(std::span<const Row> rows, size_t at, QWidget* parent, QWidget* owner, bool commands)
{
    auto* menu = new QMenu(textOf(rows[at]), parent);
    if (commands) {
        updateCommandsBeforeShow(menu);
        forwardStatusTipsToMainWindow(menu);
    }
    addChildren(*menu, rows, at, owner, commands);
    return menu;
}

QMenu* findPopup(uint32_t menuId, int index, QWidget* parent, QWidget* owner, bool commands)
{
    const std::span<const Row> rows = rowsOf(menuId);
    int seen = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].depth != 0)
            continue;
        // Counts only depth-0 rows, so `index` is the position among the popups and not among the
        // rows. A negative or too large index finds nothing and gives null.
        if (seen++ == index)
            return buildPopup(rows, i, parent, owner, commands);
    }
    return nullptr;
}

} // namespace

bool contains(uint32_t menuId)
{
    return !rowsOf(menuId).empty();
}

QMenu* createPopupMenu(uint32_t menuId, int index, QWidget* parent, QWidget* owner)
{
    return findPopup(menuId, index, parent, owner, true);
}

QMenu* createChoiceMenu(uint32_t menuId, int index, QWidget* parent)
{
    return findPopup(menuId, index, parent, nullptr, false);
}

bool fillMenuBar(QMenuBar& menuBar, uint32_t menuId, QWidget* owner)
{
    const std::span<const Row> rows = rowsOf(menuId);
    if (rows.empty())
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].depth != 0)
            continue;
        // A top-level row with a command becomes a direct entry of the bar; the others open a
        // popup.
        if (rows[i].commandId != 0) {
            menuBar.addAction(commandAction(rows[i], &menuBar, owner));
            continue;
        }
        menuBar.addMenu(buildPopup(rows, i, &menuBar, owner, true));
    }
    return true;
}

const Row* rows(size_t& count)
{
    count = std::size(ROWS);
    return ROWS;
}

} // namespace Utils::UI::MenuTable
