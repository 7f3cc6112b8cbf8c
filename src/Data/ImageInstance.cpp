#include "Data/ImageInstance.h"

#include "Data/SavedImageInstance.h"

namespace Data {

SavedSectionItem* ImageInstance::createSavedItem(int32_t sectionID, SectionCategory categ,
                                                 int32_t successorItemID) const
{
    return new SavedImageInstance(sectionID, categ, successorItemID, new ImageInstance(*this));
}

} // namespace Data
