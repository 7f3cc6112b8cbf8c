// The item of a section's page that stands for one of its subsections.
#pragma once

#include "Data/SectionContentItem.h"

namespace Data {

class SubsectionPlaceholder : public SectionContentItem {
public:
    explicit SubsectionPlaceholder(int32_t sectionID) : sectionID(sectionID) {}

    ItemType getItemType() const override { return SUBSECTION; }
    int32_t getNativeID() const override { return sectionID; }
    // Saves the whole subtree of the child section.
    SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                      int32_t successorItemID) const override;

    int32_t sectionID;
};

} // namespace Data
