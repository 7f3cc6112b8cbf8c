/*
 * Turns a subsection's place on its parent's page into a saved section holding the child's
 * contents.
 */
#include "Data/SubsectionPlaceholder.h"

#include "Data/DataManager.h"
#include "Data/SavedSection.h"
#include "Data/Section.h"

#include <memory>

namespace Data {

SavedSectionItem* SubsectionPlaceholder::createSavedItem(int32_t parentID, SectionCategory,
                                                         int32_t successorItemID) const
{
    Section* child = theDataManager.getSection(sectionID);
    auto saved = std::make_unique<SavedSection>(parentID, successorItemID, getContentItemID());
    child->saveContents(*saved);
    // The caller takes ownership; an exception from saveContents would have freed the object.
    return saved.release();
}

} // namespace Data
