/*
 * Deletes a tag subtree after taking a snapshot of it on the first run. Undo restores the snapshot
 * but does not clear it, so redo and undo can alternate without saving again.
 */
#include "Commands/DeleteTagCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/SavedTagTrees.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_DELETE_TAG = 5542;
}

DeleteTagCmd::DeleteTagCmd(int32_t tagID) : tagID(tagID) {}

bool DeleteTagCmd::execute(bool firstTime)
{
    WaitCursor waitCursor;
    if (firstTime) {
        Utils::Synchronize::Lock lock(Data::theDataManager);
        // The parent, the tree and its images must be read before deleteTag, after which the tag
        // can no longer be looked up.
        const Data::Tag* tag = Data::theTagsManager.getTag(tagID);
        parentTagID = tag->parentID;
        Data::theTagsManager.saveTagTree(savedTree, *tag);
        SavedTagTrees::collectImages(savedTree, dependentImageIDs);
        SavedTagTrees::collectImages(savedTree, modifiedImageIDs);
    }
    Data::theTagsManager.deleteTag(tagID);
    return true;
}

bool DeleteTagCmd::undo()
{
    WaitCursor waitCursor;
    Data::theTagsManager.restoreTagTree(savedTree);
    return true;
}

tstring DeleteTagCmd::getName() const
{
    return Utils::StringTable::load(IDS_DELETE_TAG);
}

uint64_t DeleteTagCmd::getSize() const
{
    return Command::getSize() + SavedTagTrees::getSize(savedTree);
}

void DeleteTagCmd::showResult(bool afterExecute)
{
    // After the deletion only the parent is left to refresh, which is why its id was kept.
    mainController().refreshTag(afterExecute ? parentTagID : tagID);
}

} // namespace Commands
