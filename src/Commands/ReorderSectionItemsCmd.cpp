/*
 * Reorders through a single data layer call and undoes it with a second one, fed from oldLayout
 * and oldSuccessor, which the first execute records. For one item these hold the item and its
 * follower; for several, the complete old order. The first execute also compares the order before
 * and after to tell whether anything changed.
 */
#include "Commands/ReorderSectionItemsCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/Rollback.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

ReorderSectionItemsCmd::ReorderSectionItemsCmd(int32_t sectionID, Data::SectionCategory categ,
                                               const std::vector<int32_t>& itemIDs,
                                               int32_t position, uint32_t nameID,
                                               bool selectsItems, bool isSubsection)
    : sectionID(sectionID), categ(categ), itemIDs(itemIDs), position(position), nameID(nameID),
      selectsItems(selectsItems), isSubsection(isSubsection)
{
    SL_ASSERT(!itemIDs.empty());
    if (isSubsection)
        SL_ASSERT(itemIDs.size() == 1);
}

void ReorderSectionItemsCmd::currentOrder(std::vector<int32_t>& ids)
{
    Data::Section* section = theDataManager.getSection(sectionID);
    section->getContents(categ);
    section->getItemIDs(categ, ids);
}

bool ReorderSectionItemsCmd::execute(bool firstTime)
{
    std::vector<int32_t> layout;
    if (firstTime) {
        // The full order is needed even for a single item, for the comparison at the end.
        currentOrder(layout);
        // For one item its old follower is enough: with the order 1, 2, 3, 4 and item 3 moved
        // before 1, undo puts 3 before 4 again.
        if (itemIDs.size() == 1) {
            oldLayout = itemIDs;
            oldSuccessor =
                theDataManager.getSection(sectionID)->getSuccessorItemID(categ, itemIDs.front());
            dependentImageIDs.addImageOfItem(sectionID, categ, itemIDs.front());
            dependentImageIDs.addImageOfItem(sectionID, categ, position);
        } else {
            // Several items may come from scattered places, so the whole order is kept. Undo sends
            // all items to the end in that order, which rebuilds it whatever the present order is.
            oldLayout = layout;
            oldSuccessor = Data::INVALID_ID;
            dependentImageIDs.addImagesOfItems(sectionID, categ, layout, false);
        }
    }
    try {
        theDataManager.reorderSectionItems(sectionID, categ, itemIDs, position);
    } catch (...) {
        // The old order is recorded before the `try`, so restoreOrder has its values here on a
        // first run and on a redo.
        rollBack("ReorderSectionItemsCmd::execute", [&] { restoreOrder(); });
        throw;
    }
    // On a redo `layout` was not filled, so there is nothing to compare.
    if (!firstTime)
        return true;
    std::vector<int32_t> newLayout;
    currentOrder(newLayout);
    // A reorder may neither add nor lose items; otherwise the old layout could not restore the
    // category.
    SL_ASSERT(newLayout.size() == layout.size());
    return newLayout != layout;
}

void ReorderSectionItemsCmd::restoreOrder()
{
    theDataManager.reorderSectionItems(sectionID, categ, oldLayout, oldSuccessor);
}

bool ReorderSectionItemsCmd::undo()
{
    restoreOrder();
    return true;
}

tstring ReorderSectionItemsCmd::getName() const
{
    return Utils::StringTable::load(nameID);
}

uint64_t ReorderSectionItemsCmd::getSize() const
{
    // With one item moved, both lists hold one id and add 8 bytes; otherwise oldLayout grows with
    // the whole category.
    return Command::getSize() + 4 * uint64_t(itemIDs.size()) + 4 * uint64_t(oldLayout.size());
}

void ReorderSectionItemsCmd::showResult(bool)
{
    ResultsView& controller = mainController();
    if (isSubsection) {
        auto* subsection = dynamic_cast<Data::SubsectionPlaceholder*>(
            theDataManager.getSection(sectionID)->getItem(categ, itemIDs.front()));
        SL_ASSERT(subsection != NULL);
        controller.showSection(subsection->sectionID, Data::CATEG_USED);
        return;
    }
    controller.showSection(sectionID, categ);
    // Without selectsItems the empty list clears the selection.
    controller.selectItems(categ, selectsItems ? itemIDs : std::vector<int32_t>());
}

} // namespace Commands
