// A placement of an image in a section: the section item of type 0, with its
// ImageInstances row id, the image's id and a copy of the image's record.
//
// A catalogue holds several placements an image, and most sections are never
// shown: until the record is set (the section's details read, or the caller
// sets it), a placement keeps only the image's id, and the record is made
// when first asked for, holding that id and nothing else, as a record read
// from no row. Like the rest of a section's items, a placement is used under
// its section's lock.
#pragma once

#include "Data/Image.h"
#include "Data/SectionContentItem.h"

#include <memory>

namespace Data {

class ImageInstance : public SectionContentItem {
public:
    explicit ImageInstance(int32_t imageInstanceID = INVALID_ID, int32_t imageID = INVALID_ID)
        : imageInstanceID(imageInstanceID), imageID(imageID)
    {
    }
    ImageInstance(const ImageInstance& other);
    ImageInstance& operator=(const ImageInstance& other);

    ItemType getItemType() const override { return IMAGE_INSTANCE; }
    int32_t getNativeID() const override { return imageInstanceID; }
    SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                      int32_t successorItemID) const override;

    // The placed image's id, with or without its record.
    int32_t getImageID() const { return record ? record->imageID : imageID; }
    void setImageID(int32_t id);
    // The copy of the image's record, kept without its EXIF data (read from
    // the catalogue when asked for). A change through the second form
    // changes the placement's image id too.
    const Image& getImage() const;
    Image& getImage();
    // Replaces the record (its EXIF data left out).
    void setImage(const Image& image);
    // Whether a record is held (set, or asked for).
    bool holdsRecord() const { return record != nullptr; }

    int32_t imageInstanceID;

private:
    int32_t imageID;
    mutable std::unique_ptr<Image> record;
};

} // namespace Data
