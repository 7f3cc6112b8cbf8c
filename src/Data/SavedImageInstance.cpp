/*
 * Puts a deleted image placement back. The image record is fetched anew by its id, so the saved
 * copy supplies only the ids, and the image must still be in the catalogue.
 */
#include "Data/SavedImageInstance.h"

#include "Data/DataManager.h"
#include "Utils/Exceptions.h"

namespace Data {

int32_t SavedImageInstance::getContentItemID() const
{
    SL_ASSERT(imgInst.get() != NULL);
    return imgInst->getContentItemID();
}

int32_t SavedImageInstance::getSize() const
{
    SL_ASSERT(imgInst.get() != NULL);
    return imgInst->getImage().getMemorySize() + 20;
}

void SavedImageInstance::restore()
{
    SL_ASSERT(imgInst.get() != NULL);
    Image image;
    const bool ok = theDataManager.getImage(imgInst->getImageID(), image);
    SL_ASSERT(ok);
    theDataManager.insertImageInstance(sectionID, categ, image, successorItemID,
                                       imgInst->imageInstanceID, imgInst->getContentItemID());
}

} // namespace Data
