/*
 * Notes the tag's parent and next sibling before the first move, so that undo is the same moveTag
 * call with the old place.
 */
#include "Commands/MoveTagCmd.h"

#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_MOVE_TAG = 5543;
}

MoveTagCmd::MoveTagCmd(int32_t tagID, int32_t newParentID, int32_t newPosition)
    : tagID(tagID), newParentID(newParentID), newPosition(newPosition)
{
}

bool MoveTagCmd::execute(bool firstTime)
{
    if (firstTime) {
        // One lock covers both reads, so that parent and sibling describe the same moment. A redo
        // keeps the values, as undo has put the tag back there.
        Utils::Synchronize::Lock lock(Data::theDataManager);
        oldParentID = Data::theTagsManager.getTag(tagID)->parentID;
        oldPosition = Data::theTagsManager.getNextSiblingID(tagID);
    }
    Data::theTagsManager.moveTag(tagID, newParentID, newPosition);
    return true;
}

bool MoveTagCmd::undo()
{
    Data::theTagsManager.moveTag(tagID, oldParentID, oldPosition);
    return true;
}

tstring MoveTagCmd::getName() const
{
    return Utils::StringTable::load(IDS_MOVE_TAG);
}

void MoveTagCmd::showResult(bool)
{
    mainController().refreshTag(tagID);
}

} // namespace Commands
