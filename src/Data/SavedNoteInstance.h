// The undo copy of an inline note of a section.
#pragma once

#include "Data/InlineNote.h"
#include "Data/SavedSectionItem.h"

#include <memory>

namespace Data {

class SavedNoteInstance : public SavedSectionItem {
public:
    SavedNoteInstance(int32_t sectionID, SectionCategory categ, int32_t successorItemID,
                      InlineNoteInstance* copy)
        : SavedSectionItem(sectionID, categ, successorItemID), noteInst(copy)
    {
    }

    int32_t getContentItemID() const override;
    void restore() override;
    int32_t getSize() const override;

private:
    std::unique_ptr<InlineNoteInstance> noteInst;
};

} // namespace Data
