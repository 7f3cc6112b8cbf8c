/*
 * Creates a tag from a name, parent and position, and deletes it by id on undo. The id from the
 * first run is kept for the redo, and merge replaces the kept name when a rename of the same tag
 * follows.
 */
#include "Commands/CreateTagCmd.h"

#include "Commands/ResultsView.h"
#include "Commands/UpdateTagCmd.h"
#include "Data/TagsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_CREATE_TAG = 5540;
}

CreateTagCmd::CreateTagCmd(const tstring& name, int32_t parentTagID, int32_t position)
    : name(name), parentTagID(parentTagID), position(position)
{
}

bool CreateTagCmd::execute(bool)
{
    // tagID is invalid on the first run; afterwards it asks for the same id again, which later
    // steps may refer to.
    tagID = Data::theTagsManager.writeTag(name, parentTagID, position, tagID);
    return true;
}

bool CreateTagCmd::undo()
{
    SL_ASSERT(tagID != Data::INVALID_ID);
    Data::theTagsManager.deleteTag(tagID);
    return true;
}

tstring CreateTagCmd::getName() const
{
    return Utils::StringTable::load(IDS_CREATE_TAG);
}

uint64_t CreateTagCmd::getSize() const
{
    return Command::getSize() + name.capacity();
}

void CreateTagCmd::showResult(bool afterExecute)
{
    mainController().refreshTag(afterExecute ? tagID : parentTagID);
}

bool CreateTagCmd::merge(const CommandPtr& other, bool append)
{
    // Only an update that comes after the creation can be absorbed; anything else stays a step of
    // its own.
    const auto* cmdUpdate = dynamic_cast<const UpdateTagCmd*>(other.get());
    if (!append || cmdUpdate == nullptr)
        return false;
    SL_ASSERT(cmdUpdate->getTagID() == tagID);
    SL_ASSERT(cmdUpdate->getOldName().compare(name) == 0);
    name = cmdUpdate->getNewName();
    return true;
}

} // namespace Commands
