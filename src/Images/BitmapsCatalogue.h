// What the bitmaps reader needs of the album database, the image gopher and
// the thumbnails.
//
// The reader knows the data layer only through this interface: the program
// gives it the implementation over Data::DataManager and Data::ImageGopher;
// tests give it a small catalogue of their own over real files. Every call
// comes from the user-interface thread, with the reader's lock held.
#pragma once

#include "Images/ImageFetchStatus.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Images {

class BitmapsCatalogue {
public:
    // Answers of the image gopher.
    using FetchStatus = ImageFetchStatus;
    using enum ImageFetchStatus;

    virtual ~BitmapsCatalogue() = default;

    // A usable file of the image. The prompt to connect a medium shows only
    // when allowed (and then without a cancel choice); error reports are
    // off. The catalogue may change (a restored revision).
    virtual FetchStatus fetchImageFile(int32_t imageID, bool allowPrompt, std::filesystem::path& filePath) = 0;
    // The last fetch failed because every copy of the image's version
    // failed its read-back (the photo is damaged).
    virtual bool lastFetchFoundNoIntactCopy() const { return false; }
    // Back to the gopher's default settings.
    virtual void resetFetching() = 0;
    // The catalogued file at that path: its image and whether it is a file
    // of the image's current revision. False when no image has it.
    virtual bool findImageOfFile(const std::filesystem::path& fullPath, int32_t& imageID,
                                 bool& isCurrentRevision) = 0;
    // The width and height recorded for the image's current revision;
    // 0 x 0 when unknown.
    virtual QSize getImageDimensions(int32_t imageID) = 0;
    // The thumbnail of an image (by id) or a plain file (by path, the id
    // INVALID_ID) when it is available at once; otherwise null, and an
    // urgent request for it is queued.
    virtual std::unique_ptr<QImage> getThumbnailNow(int32_t imageID, const std::filesystem::path& path) = 0;
};

} // namespace Images
