// Places a new text note in a section's page or shoebox. Text typed into
// the new note right away merges into it.
#pragma once

#include "Commands/Command.h"
#include "Data/InlineNote.h"

namespace Commands {

class CreateInlineNoteCmd : public Command {
public:
    // The note's text is copied and its id ignored: the first execution
    // gives the note its id.
    CreateInlineNoteCmd(const Data::InlineNote& note, int32_t sectionID,
                        Data::SectionCategory categ, int32_t position);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;
    bool merge(const CommandPtr& other, bool append) override;

    const Data::InlineNote& getNote() const { return inlineNote; }
    int32_t getContentItemID() const { return contentItemID; }

private:
    Data::InlineNote inlineNote;
    int32_t sectionID;
    Data::SectionCategory categ;
    int32_t position;
    int32_t contentItemID = Data::INVALID_ID;
};

} // namespace Commands
