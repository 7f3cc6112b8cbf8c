// The program's toolbars by number: which command each button carries.
//
// Rows per subsystem live in ToolBars/*.inc: {toolbar id, command id}, in
// button order; command 0 is a separator. Each subsystem adds the rows of
// its own toolbars there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Utils::UI::ToolBarTable {

struct Row {
    uint32_t toolBarId;
    uint32_t commandId; // 0: separator
};

// The buttons of a toolbar in order; false when there is no such toolbar.
bool buttons(uint32_t toolBarId, std::vector<uint32_t>& commands);

const Row* rows(size_t& count);

} // namespace Utils::UI::ToolBarTable
