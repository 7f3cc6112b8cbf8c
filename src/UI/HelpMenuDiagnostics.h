// The Help menu's "&Diagnostics..." item (command 8500), which exists only
// while diagnostic mode is on when the main window builds its menu.
#pragma once

#include <cstdint>

class QMenu;

namespace UI::HelpMenuDiagnostics {

constexpr uint32_t ID_DIAGNOSTICS = 8500;

// Outside diagnostic mode, removes the item and the separator after it from
// the menu; in diagnostic mode leaves the menu as it is.
void prepareHelpMenu(QMenu& helpMenu);

} // namespace UI::HelpMenuDiagnostics
