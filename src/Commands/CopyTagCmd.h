// Copies a tag with its subtree (names only, no image assignments) under
// another parent. A redo re-creates the copies with their ids.
#pragma once

#include "Commands/Command.h"
#include "Data/SavedTag.h"

namespace Commands {

class CopyTagCmd : public Command {
public:
    // position: the sibling before which the copy goes (INVALID_ID: last).
    CopyTagCmd(int32_t sourceTagID, int32_t targetParentID, int32_t position);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    int32_t getCopyID() const { return copyID; }

private:
    int32_t sourceTagID;
    int32_t copyID = Data::INVALID_ID;
    int32_t targetParentID;
    int32_t position;
    Data::SavedTag savedCopy;
};

} // namespace Commands
