/*
 * Copies a tag subtree once and keeps a snapshot of the result. The first execute makes the copy
 * and saves it; undo deletes the copy by its id, and a redo restores the snapshot instead of
 * copying the source again.
 */
#include "Commands/CopyTagCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/SavedTagTrees.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_COPY_TAG = 5544;
}

CopyTagCmd::CopyTagCmd(int32_t sourceTagID, int32_t targetParentID, int32_t position)
    : sourceTagID(sourceTagID), targetParentID(targetParentID), position(position)
{
}

bool CopyTagCmd::execute(bool firstTime)
{
    if (!firstTime) {
        Data::theTagsManager.restoreTagTree(savedCopy);
        return true;
    }
    // Held over both the copying and the reading of the new tag through the pointer from getTag.
    Utils::Synchronize::Lock lock(Data::theDataManager);
    copyID = Data::theTagsManager.copyTag(sourceTagID, targetParentID, position);
    // Saved from the copy, not the source, so that copyID still names the restored tag after a
    // redo.
    Data::theTagsManager.saveTagTree(savedCopy, *Data::theTagsManager.getTag(copyID));
    return true;
}

bool CopyTagCmd::undo()
{
    SL_ASSERT(copyID != Data::INVALID_ID);
    Data::theTagsManager.deleteTag(copyID);
    return true;
}

tstring CopyTagCmd::getName() const
{
    return Utils::StringTable::load(IDS_COPY_TAG);
}

uint64_t CopyTagCmd::getSize() const
{
    return Command::getSize() + SavedTagTrees::getSize(savedCopy);
}

void CopyTagCmd::showResult(bool afterExecute)
{
    // After an undo the copy is gone, so its parent is refreshed instead.
    mainController().refreshTag(afterExecute ? copyID : targetParentID);
}

} // namespace Commands
