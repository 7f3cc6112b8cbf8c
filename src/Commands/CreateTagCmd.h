// Creates a tag. A rename typed right after the creation merges into it.
#pragma once

#include "Commands/Command.h"

namespace Commands {

class CreateTagCmd : public Command {
public:
    // position: the sibling before which the tag goes (INVALID_ID: last).
    CreateTagCmd(const tstring& name, int32_t parentTagID, int32_t position);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;
    bool merge(const CommandPtr& other, bool append) override;

    int32_t getTagID() const { return tagID; }
    const tstring& getTagName() const { return name; }

private:
    tstring name;
    int32_t parentTagID;
    int32_t position;
    int32_t tagID = Data::INVALID_ID;
};

} // namespace Commands
