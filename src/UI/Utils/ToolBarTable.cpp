/*
 * Joins the rows of the included lists into one constant table and finds a toolbar's commands by
 * scanning it from start to end, so a toolbar's rows need not be adjacent.
 */
#include "UI/Utils/ToolBarTable.h"

#include <iterator>

namespace Utils::UI::ToolBarTable {

namespace {

const Row ROWS[] = {
#include "UI/Utils/ToolBars/UIToolkit.inc"
#include "UI/Utils/ToolBars/Shell.inc"
#include "UI/Utils/ToolBars/Trees.inc"
#include "UI/Utils/ToolBars/Views.inc"
};

} // namespace

bool buttons(uint32_t toolBarId, std::vector<uint32_t>& commands)
{
    commands.clear();
    bool found = false;
    for (const Row& row : ROWS) {
        // Number 0 counts as no toolbar, even if a row carries it.
        if (row.toolBarId != toolBarId || toolBarId == 0)
            continue;
        found = true;
        commands.push_back(row.commandId);
    }
    return found;
}

const Row* rows(size_t& count)
{
    count = std::size(ROWS);
    return ROWS;
}

} // namespace Utils::UI::ToolBarTable
