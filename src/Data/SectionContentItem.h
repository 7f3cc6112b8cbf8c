// One item of a section's page or shoebox: an image instance, an inline
// note or the placeholder of a subsection. Every item carries a content item
// id, unique within its section, that lives only in memory; the database
// knows the item by its native id (the id of its row).
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>

namespace Data {

class SavedSectionItem;

class SectionContentItem {
public:
    enum ItemType : int32_t {
        IMAGE_INSTANCE = 0,
        INLINE_NOTE = 1,
        SUBSECTION = 2,
    };

    virtual ~SectionContentItem() = default;
    virtual ItemType getItemType() const = 0;
    virtual int32_t getNativeID() const = 0;
    // A copy that can put this item back, at the place before `successorItemID`.
    virtual SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                              int32_t successorItemID) const = 0;

    int32_t getContentItemID() const { return contentItemID; }
    void setContentItemID(int32_t id) { contentItemID = id; }

protected:
    SectionContentItem() = default;
    SectionContentItem(const SectionContentItem&) = default;
    SectionContentItem& operator=(const SectionContentItem&) = default;

private:
    int32_t contentItemID = INVALID_ID;
};

} // namespace Data
