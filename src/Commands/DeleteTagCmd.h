// Deletes a tag with its subtree and their image assignments; undo
// re-creates every tag with its id, place and images.
#pragma once

#include "Commands/Command.h"
#include "Data/SavedTag.h"

namespace Commands {

class DeleteTagCmd : public Command {
public:
    explicit DeleteTagCmd(int32_t tagID);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

private:
    int32_t tagID;
    int32_t parentTagID = Data::INVALID_ID;
    Data::SavedTag savedTree;
};

} // namespace Commands
