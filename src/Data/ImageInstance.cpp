/*
 * Keeps a placement's image id and its record in step: the record is made on first reading, and
 * changes are made in a copy that no other holder sees.
 */
#include "Data/ImageInstance.h"

#include "Data/SavedImageInstance.h"
#include "Utils/Exceptions.h"

#include <utility>

namespace Data {

void ImageInstance::setImageID(int32_t id)
{
    imageID = id;
    if (record && record->imageID != id)
        editImage().imageID = id;
}

const Image& ImageInstance::getImage() const
{
    if (!record) {
        Image empty;
        empty.imageID = imageID;
        record = SharedImage(empty);
    }
    return *record;
}

SharedImage ImageInstance::getSharedImage() const
{
    getImage();
    return record;
}

Image& ImageInstance::editImage()
{
    // Makes the record first, so there is one to test for sharing and to copy.
    getImage();
    if (record.isShared())
        record = SharedImage(*record);
    return record.own();
}

void ImageInstance::setImage(const Image& image)
{
    if (record && !record.isShared())
        record.own() = image;
    else
        record = SharedImage(image);
    // own() may be called here because both branches leave a record that nobody else holds.
    record.own().dropExtendedMetadata();
    imageID = record->imageID;
}

void ImageInstance::shareImage(SharedImage image)
{
    SL_ASSERT(bool(image));
    imageID = image->imageID;
    record = std::move(image);
}

SavedSectionItem* ImageInstance::createSavedItem(int32_t sectionID, SectionCategory categ,
                                                 int32_t successorItemID) const
{
    // The saved copy shares this record until either side edits it.
    return new SavedImageInstance(sectionID, categ, successorItemID, new ImageInstance(*this));
}

} // namespace Data
