/*
 * Recreates a deleted section and then fills it. The note, title image and items all address
 * savedSectionID, so createSection must come first; a subsection among the items restores itself
 * the same way, recursively.
 */
#include "Data/SavedSection.h"

#include "Data/DataManager.h"
#include "Data/Section.h"

namespace Data {

int32_t SavedSection::getSize() const
{
    return int32_t(112 + name.capacity() + note.capacity()) + usedItems.getSize()
         + notUsedItems.getSize();
}

void SavedSection::restore()
{
    theDataManager.createSection(name, sectionID, successorItemID, savedSectionID, contentItemID);
    theDataManager.setSectionNote(savedSectionID, note);
    if (titleImageID != INVALID_ID)
        theDataManager.setSectionTitleImage(savedSectionID, titleImageID, false,
                                            titleImageInstanceID);
    usedItems.restoreAll();
    notUsedItems.restoreAll();
}

} // namespace Data
