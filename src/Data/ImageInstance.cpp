#include "Data/ImageInstance.h"

#include "Data/SavedImageInstance.h"

#include <utility>

namespace Data {

ImageInstance::ImageInstance(const ImageInstance& other)
    : SectionContentItem(other), imageInstanceID(other.imageInstanceID), imageID(other.imageID),
      record(other.record ? std::make_unique<Image>(*other.record) : nullptr)
{
}

ImageInstance& ImageInstance::operator=(const ImageInstance& other)
{
    if (this == &other)
        return *this;
    SectionContentItem::operator=(other);
    imageInstanceID = other.imageInstanceID;
    imageID = other.imageID;
    if (!other.record)
        record.reset();
    else if (record)
        *record = *other.record;
    else
        record = std::make_unique<Image>(*other.record);
    return *this;
}

void ImageInstance::setImageID(int32_t id)
{
    imageID = id;
    if (record)
        record->imageID = id;
}

const Image& ImageInstance::getImage() const
{
    if (!record) {
        record = std::make_unique<Image>();
        record->imageID = imageID;
    }
    return *record;
}

Image& ImageInstance::getImage()
{
    return const_cast<Image&>(std::as_const(*this).getImage());
}

void ImageInstance::setImage(const Image& image)
{
    if (record)
        *record = image;
    else
        record = std::make_unique<Image>(image);
    record->dropExtendedMetadata();
    imageID = record->imageID;
}

SavedSectionItem* ImageInstance::createSavedItem(int32_t sectionID, SectionCategory categ,
                                                 int32_t successorItemID) const
{
    return new SavedImageInstance(sectionID, categ, successorItemID, new ImageInstance(*this));
}

} // namespace Data
