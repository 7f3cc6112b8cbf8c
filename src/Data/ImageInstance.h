// A placement of an image in a section: the section item of type 0, with its
// ImageInstances row id and a copy of the image's record.
#pragma once

#include "Data/Image.h"
#include "Data/SectionContentItem.h"

namespace Data {

class ImageInstance : public SectionContentItem {
public:
    explicit ImageInstance(int32_t imageInstanceID = INVALID_ID) : imageInstanceID(imageInstanceID)
    {
    }
    ImageInstance(const ImageInstance&) = default;
    ImageInstance& operator=(const ImageInstance&) = default;

    ItemType getItemType() const override { return IMAGE_INSTANCE; }
    int32_t getNativeID() const override { return imageInstanceID; }
    SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                      int32_t successorItemID) const override;

    // The copy of the image's record, kept without its EXIF data (read from
    // the catalogue when asked for).
    void setImage(const Image& record)
    {
        image = record;
        image.dropExtendedMetadata();
    }

    int32_t imageInstanceID;
    Image image;
};

} // namespace Data
