// Moves a tag (with its subtree) to another parent or place.
#pragma once

#include "Commands/Command.h"

namespace Commands {

class MoveTagCmd : public Command {
public:
    // newPosition: the sibling before which the tag goes (INVALID_ID: last).
    MoveTagCmd(int32_t tagID, int32_t newParentID, int32_t newPosition);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    void showResult(bool afterExecute) override;

private:
    int32_t tagID;
    int32_t newParentID;
    int32_t newPosition;
    int32_t oldParentID = Data::INVALID_ID;
    int32_t oldPosition = Data::INVALID_ID;
};

} // namespace Commands
