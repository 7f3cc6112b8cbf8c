// Creates a section as a subsection on its parent's page. A rename typed
// right after the creation merges into it, so that one step creates the
// section with the typed name.
#pragma once

#include "Commands/Command.h"

namespace Commands {

class CreateSectionCmd : public Command {
public:
    // position: the parent's page item before which the placeholder goes
    // (INVALID_ID: at the end).
    CreateSectionCmd(const tstring& name, int32_t parentSectionID, int32_t position);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;
    bool merge(const CommandPtr& other, bool append) override;

    // The created section (INVALID_ID before the first execution).
    int32_t getSectionID() const { return sectionID; }
    const tstring& getSectionName() const { return name; }

private:
    tstring name;
    int32_t parentSectionID;
    int32_t position;
    int32_t sectionID = Data::INVALID_ID;
    int32_t contentItemID = Data::INVALID_ID;
};

} // namespace Commands
