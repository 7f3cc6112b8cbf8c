/*
 * Lets the data layer move or copy the items and uses the changes log it fills as the plan for
 * undo, redo and the selection shown afterwards. A copy is redone by restoring savedCopies, a move
 * by running it again with the same log, so undo leaves the moved and handled entries in place.
 * Undo and the rollback of a failed run share undoChanges; `partial` says whether log entries must
 * first be checked against the target.
 */
#include "Commands/MoveCopySectionItemsCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/Rollback.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/SubsectionPlaceholder.h"
#include "Utils/StringTable.h"

#include <algorithm>

namespace Commands {

using Data::DataManager;
using Data::theDataManager;

namespace {
constexpr uint32_t IDS_MOVE = 5006;
constexpr uint32_t IDS_COPY = 5007;
} // namespace

MoveCopySectionItemsCmd::MoveCopySectionItemsCmd(bool isCopy, int32_t srcSectionID,
                                                 Data::SectionCategory srcCateg,
                                                 int32_t dstSectionID,
                                                 Data::SectionCategory dstCateg,
                                                 const std::vector<int32_t>& itemIDs,
                                                 int32_t position, bool allowDuplicateImages,
                                                 bool isSubsectionMove)
    : isCopy(isCopy), srcSectionID(srcSectionID), dstSectionID(dstSectionID), srcCateg(srcCateg),
      dstCateg(dstCateg), itemIDs(itemIDs), position(position),
      allowDuplicateImages(allowDuplicateImages), isSubsectionMove(isSubsectionMove)
{
    // showResult takes the first id as the one subsection, so a subsection move must come with
    // exactly one.
    SL_ASSERT(!itemIDs.empty());
    if (isSubsectionMove)
        SL_ASSERT(itemIDs.size() == 1);
}

bool MoveCopySectionItemsCmd::execute(bool firstTime)
{
    WaitCursor waitCursor;
    if (firstTime) {
        // The images have to be looked up before the move, while the items can still be found in
        // the source section.
        dependentImageIDs.addImagesOfItems(srcSectionID, srcCateg, itemIDs, isCopy);
        if (position != DataManager::POSITION_UNSPECIFIED)
            dependentImageIDs.addImageOfItem(dstSectionID, dstCateg, position);
    }
    // Copying again would create items with new ids, while the log and later undos name the first
    // ones. Restoring brings those back, so the log stays valid unchanged.
    if (!firstTime && isCopy) {
        SL_ASSERT(changesLog.movedItems.empty() && changesLog.deletedItems.empty());
        savedCopies.restoreAll();
        savedCopies.clear();
        return true;
    }
    // A move is run again with the log of the earlier run, which still holds its moved items. It
    // must not hold copies, since undoChanges would delete them.
    if (!firstTime)
        SL_ASSERT(changesLog.createdItems.empty());
    try {
        theDataManager.moveCopySectionItems(isCopy, srcSectionID, srcCateg, dstSectionID, dstCateg,
                                            itemIDs, position, allowDuplicateImages, changesLog);
    } catch (...) {
        // rollBack lets no exception out, so the `throw` below passes on the original failure.
        rollBack("MoveCopySectionItemsCmd::execute", [&] { undoChanges(true); });
        throw;
    }
    // Once is enough, because a redo brings the items to the target under the ids already in the
    // log.
    if (firstTime)
        collectTargetImages();
    return true;
}

void MoveCopySectionItemsCmd::collectTargetImages()
{
    std::vector<int32_t> targetIDs;
    for (const auto& [srcID, created] : changesLog.createdItems)
        targetIDs.push_back(created.dstContentItemID);
    for (const auto& [srcID, moved] : changesLog.movedItems)
        targetIDs.push_back(moved.dstContentItemID);
    dependentImageIDs.addImagesOfItems(dstSectionID, dstCateg, targetIDs, isCopy);
}

bool MoveCopySectionItemsCmd::undo()
{
    WaitCursor waitCursor;
    undoChanges(false);
    return true;
}

// Puts back what the changes log records: the copies go (kept for a redo),
// and the handled items return, the last handled first, so that each finds
// the item that followed it already back in place. After a run that failed
// partway (`partial`) the log may name items that were not handled this
// time: an item that is not in the target stays where it is.
void MoveCopySectionItemsCmd::undoChanges(bool partial)
{
    // deleteSectionItems keeps the removed copies in savedCopies, from which the redo branch of
    // execute restores them. In a partial undo only copies that reached the target are listed.
    if (!changesLog.createdItems.empty()) {
        std::vector<int32_t> copies;
        for (const auto& [srcID, created] : changesLog.createdItems) {
            if (!partial || isInTarget(created.dstContentItemID))
                copies.push_back(created.dstContentItemID);
        }
        theDataManager.deleteSectionItems(dstSectionID, dstCateg, copies, savedCopies);
    }
    Utils::Synchronize::Lock lock(theDataManager);
    Data::SectionChangesNotifier notifier(&theDataManager);
    Data::SectionLayoutsWriter writer(&theDataManager);
    // Counts the removed duplicates not yet restored. They are stored in the order of handling, so
    // the backward walk takes them from the end: with 5, 6, 7, 8 handled and 6 and 8 removed, 8
    // takes index 1 and 6 takes index 0.
    size_t deletedLeft = changesLog.deletedItems.size();
    // If 5 and then 6 were moved from in front of 7, their recorded followers are 6 and 7. Walking
    // backwards puts 6 before 7 first, and then 5 finds 6 in place.
    for (auto i = changesLog.handledItems.rbegin(); i != changesLog.handledItems.rend(); ++i) {
        auto moved = changesLog.movedItems.find(*i);
        if (moved != changesLog.movedItems.end()) {
            if (!partial || isInTarget(moved->second.dstContentItemID))
                moveBack(moved->second);
            continue;
        }
        // undo empties deletedItems, so after a failed redo it holds only what that run removed.
        // With 5, 6, 8 handled and only 6 in deletedItems, 8 does not match the last entry and is
        // passed over, and 6 matches and is restored. In a full undo an unmoved item without an
        // entry fails the assertion below.
        if (partial && (deletedLeft == 0
                        || changesLog.deletedItems.at(deletedLeft - 1).getContentItemID() != *i))
            continue;
        SL_ASSERT(deletedLeft != 0);
        changesLog.deletedItems.at(--deletedLeft).restore();
    }
    // The restored entries must go, or a later redo would add to them and the count from the end
    // would no longer fit. The other lists stay for the redo and for showResult.
    changesLog.deletedItems.clear();
    // Closed in the reverse order of construction, once all items are back. An exception in the
    // loop skips both calls and leaves the cleanup to the destructors.
    writer.close();
    notifier.close();
}

// Reads the ids afresh at each call, so it sees the effect of items already moved back in the same
// undo.
bool MoveCopySectionItemsCmd::isInTarget(int32_t contentItemID)
{
    std::vector<int32_t> ids;
    Data::Section* target = theDataManager.getSection(dstSectionID);
    target->getContents(dstCateg);
    target->getItemIDs(dstCateg, ids);
    return std::find(ids.begin(), ids.end(), contentItemID) != ids.end();
}

// Moves one item back from the target to its source, under its source id.
void MoveCopySectionItemsCmd::moveBack(const Data::ChangesLog::MovedItem& moved)
{
    Data::ChangesLog backLog;
    // The prepared entry names the id that the item is to have again. If 7 became 40 in the target
    // and was followed by 9, the entry maps 40 to 7 and the call moves 40 to before 9.
    backLog.addMovedItem({moved.dstContentItemID, Data::INVALID_ID, moved.srcContentItemID});
    theDataManager.moveCopySectionItems(false, dstSectionID, dstCateg, srcSectionID, srcCateg,
                                        {moved.dstContentItemID}, moved.srcSuccessorItemID,
                                        allowDuplicateImages, backLog);
}

tstring MoveCopySectionItemsCmd::getName() const
{
    return Utils::StringTable::load(isCopy ? IDS_COPY : IDS_MOVE);
}

// Counts three ids for each created or moved entry, at 4 bytes an id. Moving 2 items gives 2 + 3 *
// 2 + 2 = 10 entries, or 40 bytes, plus the saved items.
uint64_t MoveCopySectionItemsCmd::getSize() const
{
    const uint64_t entries = itemIDs.size()
                           + 3 * (changesLog.createdItems.size() + changesLog.movedItems.size())
                           + changesLog.handledItems.size();
    return Command::getSize() + 4 * entries + uint64_t(changesLog.deletedItems.getSize())
         + uint64_t(savedCopies.getSize());
}

void MoveCopySectionItemsCmd::showResult(bool afterExecute)
{
    if (!showsResult)
        return;
    ResultsView& controller = mainController();
    // Opens the moved or copied subsection itself, not the section around it. Its placeholder has
    // the target id after an execution and the source id after an undo, so the section and the
    // item id must be switched together.
    if (isSubsectionMove) {
        const int32_t srcID = itemIDs.front();
        int32_t sectionID = srcSectionID;
        int32_t contentItemID = srcID;
        if (afterExecute) {
            sectionID = dstSectionID;
            contentItemID = isCopy ? changesLog.getCreatedItem(srcID).dstContentItemID
                                   : changesLog.getMovedItem(srcID).dstContentItemID;
        }
        SL_ASSERT(contentItemID != Data::INVALID_ID);
        auto* subsection = dynamic_cast<Data::SubsectionPlaceholder*>(
            theDataManager.getSection(sectionID)->getItem(Data::CATEG_USED, contentItemID));
        SL_ASSERT(subsection != NULL);
        controller.showSection(subsection->sectionID, Data::CATEG_USED);
        return;
    }
    if (!afterExecute) {
        controller.showSection(srcSectionID, srcCateg);
        controller.selectItems(srcCateg, itemIDs);
        return;
    }
    // Going through handledItems keeps the order of handling and leaves out items removed as
    // duplicates, which have no counterpart in movedItems to select.
    std::vector<int32_t> targetIDs;
    for (int32_t id : changesLog.handledItems) {
        auto moved = changesLog.movedItems.find(id);
        if (moved != changesLog.movedItems.end())
            targetIDs.push_back(moved->second.dstContentItemID);
    }
    for (const auto& [srcID, created] : changesLog.createdItems)
        targetIDs.push_back(created.dstContentItemID);
    controller.showSection(dstSectionID, dstCateg);
    controller.selectItems(dstCateg, targetIDs);
}

} // namespace Commands
