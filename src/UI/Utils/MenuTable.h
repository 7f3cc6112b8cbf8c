// The program's menus by number.
//
// Rows per subsystem live in Menus/*.inc: {menu id, depth, command id,
// text}. A menu's depth-0 rows are its top level (the titles of a menu
// bar, or the popups a context menu is taken from); each row at depth d + 1
// belongs to the nearest row above it at depth d. A row with command 0 and
// a text opens a submenu; command 0 without a text is a separator. A
// command's text may end in a tab and its shortcut ("&Undo\tCtrl+Z"): the
// action gets the text before the tab and that shortcut.
#pragma once

#include <cstddef>
#include <cstdint>

class QMenu;
class QMenuBar;
class QWidget;

namespace Utils::UI::MenuTable {

struct Row {
    uint32_t menuId;
    int depth;
    uint32_t commandId;  // 0: submenu (with text) or separator
    const wchar_t* text; // null for a separator
};

bool contains(uint32_t menuId);

// The top-level popup `index` of a menu as a QMenu (a child of `parent`) of
// CommandActions whose commands start their road at `owner` (null: the
// focus widget), with the small-set pictures of their commands, refreshed
// from the targets each time before it opens. Null when there is none.
QMenu* createPopupMenu(uint32_t menuId, int index, QWidget* parent, QWidget* owner);
// The same popup as a menu of plain choices: each action's data is its
// command id, and nothing is routed or refreshed; for menus whose caller
// runs them with QMenu::exec and reads the chosen id.
QMenu* createChoiceMenu(uint32_t menuId, int index, QWidget* parent);
// Fills a menu bar with the menu's top level; false when there is none.
bool fillMenuBar(QMenuBar& menuBar, uint32_t menuId, QWidget* owner);

const Row* rows(size_t& count);

} // namespace Utils::UI::MenuTable
