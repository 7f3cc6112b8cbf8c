// A placement of an image in a section: the section item of type 0, with its
// ImageInstances row id, the image's id and the image's record.
//
// A catalogue holds several placements an image, and most sections are never
// shown: until the record is set (the section's details read, or the caller
// sets it), a placement keeps only the image's id, and the record is made
// when first asked for, holding that id and nothing else, as a record read
// from no row. A record is shared: the image table's cached record, the
// image's other placements and copies of the placement hold the same one,
// which is never changed while shared (editImage copies it first). Like the
// rest of a section's items, a placement is used under its section's lock.
#pragma once

#include "Data/Image.h"
#include "Data/SectionContentItem.h"
#include "Data/SharedImage.h"

namespace Data {

class ImageInstance : public SectionContentItem {
public:
    explicit ImageInstance(int32_t imageInstanceID = INVALID_ID, int32_t imageID = INVALID_ID)
        : imageInstanceID(imageInstanceID), imageID(imageID)
    {
    }

    ItemType getItemType() const override { return IMAGE_INSTANCE; }
    int32_t getNativeID() const override { return imageInstanceID; }
    SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                      int32_t successorItemID) const override;

    // The placed image's id, with or without its record.
    int32_t getImageID() const { return record ? record->imageID : imageID; }
    void setImageID(int32_t id);
    // The image's record, kept without its EXIF data (read from the
    // catalogue when asked for).
    const Image& getImage() const;
    // The record to change, this placement's own (a shared one is copied
    // first). A change of its id changes the placement's image id too.
    Image& editImage();
    // Replaces the record with a copy of `image` (its EXIF data left out).
    void setImage(const Image& image);
    // Holds `image`, shared with whoever else holds it; null is a
    // programmer's error.
    void shareImage(SharedImage image);
    // The record held, to be shared (made as getImage makes it when none is
    // held).
    SharedImage getSharedImage() const;
    // Whether a record is held (set, or asked for).
    bool holdsRecord() const { return bool(record); }

    int32_t imageInstanceID;

private:
    int32_t imageID;
    mutable SharedImage record;
};

} // namespace Data
