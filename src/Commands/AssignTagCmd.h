// Gives a tag to images, or takes it from them. Only the images whose tags
// really change are kept; a command that would change none is not kept.
#pragma once

#include "Commands/Command.h"

namespace Commands {

class AssignTagCmd : public Command {
public:
    AssignTagCmd(int32_t tagID, bool assign, const Data::IDSet& imageIDs);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    const Data::IDSet& getImageIDs() const { return imageIDs; }

private:
    void setAssigned(bool assigned);

    int32_t tagID;
    bool assign;
    Data::IDSet imageIDs;
};

} // namespace Commands
