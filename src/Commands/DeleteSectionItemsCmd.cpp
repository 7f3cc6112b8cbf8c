/*
 * Deletes items from a section and puts them back on undo. savedItems carries the state between
 * the two: execute fills it, and undo restores from it and empties it, so each redo starts with an
 * empty list. A failed deletion is rolled back from the same list before the exception goes on.
 */
#include "Commands/DeleteSectionItemsCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/Rollback.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Utils/StringTable.h"

namespace Commands {

using Data::theDataManager;

namespace {
constexpr uint32_t IDS_DELETE = 5005;
}

DeleteSectionItemsCmd::DeleteSectionItemsCmd(int32_t sectionID, Data::SectionCategory categ,
                                             const std::vector<int32_t>& itemIDs,
                                             bool deletesSubsection)
    : sectionID(sectionID), categ(categ), itemIDs(itemIDs), deletesSubsection(deletesSubsection)
{
    SL_ASSERT(!itemIDs.empty());
    // showResult looks only at the first id when it opens the restored subsection.
    if (deletesSubsection)
        SL_ASSERT(itemIDs.size() == 1);
}

bool DeleteSectionItemsCmd::execute(bool firstTime)
{
    WaitCursor waitCursor;
    // Must come before the deletion, while the items can still be looked up for their images.
    if (firstTime)
        dependentImageIDs.addImagesOfItems(sectionID, categ, itemIDs, true);
    try {
        theDataManager.deleteSectionItems(sectionID, categ, itemIDs, savedItems);
    } catch (...) {
        // The items deleted before the failure come back.
        rollBack("DeleteSectionItemsCmd::execute", [&] { savedItems.restoreAll(); });
        // Emptied after the rollback, or a later run would add to copies of items that are already
        // back.
        savedItems.clear();
        throw;
    }
    return true;
}

bool DeleteSectionItemsCmd::undo()
{
    WaitCursor waitCursor;
    savedItems.restoreAll();
    savedItems.clear();
    return true;
}

tstring DeleteSectionItemsCmd::getName() const
{
    return Utils::StringTable::load(IDS_DELETE);
}

uint64_t DeleteSectionItemsCmd::getSize() const
{
    // Four bytes for each 32-bit id, so three items add 12, plus the saved copies.
    return Command::getSize() + 4 * uint64_t(itemIDs.size()) + uint64_t(savedItems.getSize());
}

void DeleteSectionItemsCmd::showResult(bool afterExecute)
{
    ResultsView& controller = mainController();
    if (afterExecute) {
        controller.showSection(sectionID, categ);
        return;
    }
    if (deletesSubsection) {
        // Reached only after an undo, when the placeholder is back under its old id. The section
        // shown is the restored subsection itself, not the parent that holds it.
        auto* subsection = dynamic_cast<Data::SubsectionPlaceholder*>(
            theDataManager.getSection(sectionID)->getItem(Data::CATEG_USED, itemIDs.front()));
        SL_ASSERT(subsection != NULL);
        controller.showSection(subsection->sectionID, Data::CATEG_USED);
        return;
    }
    controller.showSection(sectionID, categ);
    controller.selectItems(categ, itemIDs);
}

} // namespace Commands
