// The stored records of edits turned into commands and back.
#pragma once

#include "Images/EditRecord.h"
#include "Images/ImageEditCmd.h"

#include <memory>
#include <vector>

namespace Images {

// The command a record holds, with its parameters; none for a record of
// another creator, of a type that is no command, or whose parameters do not
// fit the type's layout and ranges.
std::unique_ptr<ImageEditCmd> createEditCommand(const EditRecord& record);

// The same for a record that is about to be replayed: a record that holds no
// usable command is refused with an AppErrorException that describes it.
std::unique_ptr<ImageEditCmd> loadEditCommand(const EditRecord& record);

// The records of a list of commands, for the new revision of image `imageId`
// (stamped with the current time); revision ids and the file's details are
// the caller's to fill.
void serializeEditCommands(int32_t imageId, const std::vector<const ImageEditCmd*>& commands,
                           std::vector<EditRevisionRecord>& records);

// A list of commands held by plain owning pointers, deleted together unless
// released (a list that passed to another owner).
class EditCommandsList {
public:
    EditCommandsList() = default;
    ~EditCommandsList() { deleteEditCommands(); }
    EditCommandsList(const EditCommandsList&) = delete;
    EditCommandsList& operator=(const EditCommandsList&) = delete;

    std::vector<ImageEditCmd*>& commands() { return _commands; }
    void setReleased(bool released) { _released = released; }
    // Unless released, deletes every command and empties the list.
    void deleteEditCommands();

private:
    std::vector<ImageEditCmd*> _commands;
    bool _released = false;
};

} // namespace Images
