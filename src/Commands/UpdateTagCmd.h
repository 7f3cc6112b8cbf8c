// Renames a tag.
#pragma once

#include "Commands/Command.h"

namespace Commands {

// Holds the tag by ID and not by pointer, so each run looks it up afresh.
class UpdateTagCmd : public Command {
public:
    UpdateTagCmd(int32_t tagID, const tstring& newName);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    int32_t getTagID() const { return tagID; }
    const tstring& getNewName() const { return newName; }
    const tstring& getOldName() const { return oldName; }

private:
    int32_t tagID;
    tstring newName;
    // Empty until the first execute; a redo leaves it as it is, since undo has restored that name.
    tstring oldName;
};

} // namespace Commands
