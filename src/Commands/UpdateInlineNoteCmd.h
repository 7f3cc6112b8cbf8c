// Changes the text of a note.
#pragma once

#include "Commands/Command.h"
#include "Data/InlineNote.h"

namespace Commands {

class UpdateInlineNoteCmd : public Command {
public:
    explicit UpdateInlineNoteCmd(const Data::InlineNote& newNote);
    // The page whose note is selected when the change is shown.
    void setShowResultInfo(int32_t sectionID, Data::SectionCategory categ);

    // False when the note no longer exists.
    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    const Data::InlineNote& getNewNote() const { return newNote; }
    const Data::InlineNote& getOldNote() const { return oldNote; }

private:
    Data::InlineNote newNote;
    Data::InlineNote oldNote;
    int32_t showSectionID = 0;
    Data::SectionCategory showCategory = Data::CATEG_USED;
};

} // namespace Commands
