// The undo copy of a deleted section item: it puts the item back with its
// old ids, before the item that followed it when it was saved.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>

namespace Data {

class SavedSectionItem {
public:
    SavedSectionItem(int32_t sectionID, SectionCategory categ, int32_t successorItemID)
        : sectionID(sectionID), categ(categ), successorItemID(successorItemID)
    {
    }
    virtual ~SavedSectionItem() = default;
    SavedSectionItem(const SavedSectionItem&) = delete;
    SavedSectionItem& operator=(const SavedSectionItem&) = delete;

    virtual int32_t getContentItemID() const = 0;
    // Puts the item back through the album operations of theDataManager.
    virtual void restore() = 0;
    // An estimate of the memory held, for the undo size limit.
    virtual int32_t getSize() const = 0;

    int32_t getSectionID() const { return sectionID; }
    SectionCategory getCategory() const { return categ; }
    int32_t getSuccessorItemID() const { return successorItemID; }

protected:
    int32_t sectionID;
    SectionCategory categ;
    int32_t successorItemID;
};

} // namespace Data
