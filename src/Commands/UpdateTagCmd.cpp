/*
 * Renames a tag through the tags manager and renames it back on undo. The former name is read
 * once, on the first execute, so undo relies on that run.
 */
#include "Commands/UpdateTagCmd.h"

#include "Commands/ResultsView.h"
#include "Data/DataManager.h"
#include "Data/TagsManager.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_RENAME_TAG = 5541;
}

UpdateTagCmd::UpdateTagCmd(int32_t tagID, const tstring& newName) : tagID(tagID), newName(newName)
{
}

bool UpdateTagCmd::execute(bool firstTime)
{
    // After an undo the tag bears its old name again, so a redo can keep the saved one. The lock
    // covers the tag that getTag points to while its name is copied.
    if (firstTime) {
        Utils::Synchronize::Lock lock(Data::theDataManager);
        oldName = Data::theTagsManager.getTag(tagID)->name;
    }
    Data::theTagsManager.renameTag(tagID, newName);
    return true;
}

bool UpdateTagCmd::undo()
{
    Data::theTagsManager.renameTag(tagID, oldName);
    return true;
}

tstring UpdateTagCmd::getName() const
{
    return Utils::StringTable::load(IDS_RENAME_TAG);
}

uint64_t UpdateTagCmd::getSize() const
{
    return Command::getSize() + newName.capacity() + oldName.capacity();
}

void UpdateTagCmd::showResult(bool)
{
    mainController().refreshTag(tagID);
}

} // namespace Commands
