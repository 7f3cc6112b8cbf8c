// Changes the name, the note and/or the title image of a section.
#pragma once

#include "Commands/Command.h"

namespace Commands {

class UpdateSectionCmd : public Command {
public:
    enum Fields : int32_t {
        NAME = 1,
        NOTE = 2,
        TITLE_IMAGE = 4,
    };

    // showSectionID: the section whose page shows the change (the parent
    // when a subsection was renamed on its parent's page), or INVALID_ID.
    UpdateSectionCmd(int32_t fields, int32_t sectionID, const tstring& newName,
                     const tstring& newNote, int32_t newTitleImageID, int32_t showSectionID);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    void showResult(bool afterExecute) override;

    int32_t getFields() const { return fields; }
    int32_t getSectionID() const { return sectionID; }
    const tstring& getNewName() const { return newName; }
    const tstring& getOldName() const { return oldName; }

private:
    // Sets the fields of the mask to the new values (forward) or the old.
    void setValues(int32_t mask, bool forward);
    void apply(bool forward, const char* category);

    int32_t fields;
    int32_t sectionID;
    tstring newName;
    tstring newNote;
    int32_t newTitleImageID;
    int32_t titleInstanceID = Data::INVALID_ID;
    int32_t showSectionID;
    tstring oldName;
    tstring oldNote;
    int32_t oldTitleImageID = Data::INVALID_ID;
    int32_t oldTitleInstanceID = Data::INVALID_ID;
};

} // namespace Commands
