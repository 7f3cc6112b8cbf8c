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
        auto fresh = std::make_shared<Image>();
        fresh->imageID = imageID;
        record = std::move(fresh);
    }
    return *record;
}

std::shared_ptr<const Image> ImageInstance::getSharedImage() const
{
    getImage();
    return record;
}

// Only this placement can reach a record whose count is one (any other
// holder that could copy it would hold it already), so that one is changed
// in place. Every record is made as a non-const Image.
Image& ImageInstance::editImage()
{
    getImage();
    if (record.use_count() > 1)
        record = std::make_shared<Image>(*record);
    return const_cast<Image&>(*record);
}

void ImageInstance::setImage(const Image& image)
{
    if (record && record.use_count() == 1)
        const_cast<Image&>(*record) = image;
    else
        record = std::make_shared<Image>(image);
    Image& own = const_cast<Image&>(*record);
    own.dropExtendedMetadata();
    imageID = own.imageID;
}

void ImageInstance::shareImage(std::shared_ptr<const Image> image)
{
    SL_ASSERT(image != nullptr);
    imageID = image->imageID;
    record = std::move(image);
}

SavedSectionItem* ImageInstance::createSavedItem(int32_t sectionID, SectionCategory categ,
                                                 int32_t successorItemID) const
{
    return new SavedImageInstance(sectionID, categ, successorItemID, new ImageInstance(*this));
}

} // namespace Data
