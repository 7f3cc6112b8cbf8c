// The undo copy of a whole section: its name, note and title image and the
// saved items of its page and shoebox, subsections included, so that a
// deleted subtree comes back with every id it had.
#pragma once

#include "Data/SavedItemsList.h"
#include "Utils/Utils.h"

namespace Data {

class SavedSection : public SavedSectionItem {
public:
    // `parentID` and `successorItemID` place it in its parent's page;
    // `contentItemID` is the id its placeholder had there.
    SavedSection(int32_t parentID, int32_t successorItemID, int32_t contentItemID)
        : SavedSectionItem(parentID, CATEG_USED, successorItemID), contentItemID(contentItemID)
    {
    }

    int32_t getContentItemID() const override { return contentItemID; }
    void restore() override;
    int32_t getSize() const override;

    int32_t savedSectionID = INVALID_ID;
    tstring name;
    tstring note;
    int32_t titleImageID = INVALID_ID;
    int32_t titleImageInstanceID = INVALID_ID;
    SavedItemsList usedItems;
    SavedItemsList notUsedItems;

private:
    int32_t contentItemID;
};

} // namespace Data
