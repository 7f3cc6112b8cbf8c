// What the thumbnail reader needs of the album database, the image store,
// the media library and the image gopher.
//
// The reader knows the data layer only through this interface: the program
// gives it the implementation over Data::DataManager and its managers; tests
// give it a small catalogue of their own over real files. Every call but
// getDataLock and getThumbnailsCache is made on the reader thread with the
// data lock held.
#pragma once

#include "Images/ImageFetchStatus.h"
#include "Utils/Buffer.h"
#include "Utils/Synchronize.h"

#include <array>
#include <cstdint>
#include <filesystem>

class ThumbnailsCache;

namespace Thumbnails {

class ReaderCatalogue {
public:
    // Whether the media library knows the medium holding a path, and whether
    // that medium is connected.
    enum MediaState : int32_t {
        MEDIA_UNKNOWN = 0,
        MEDIA_NOT_CONNECTED = 1,
        MEDIA_CONNECTED = 2,
    };
    // Answers of the file identification.
    enum FileIdentity : int32_t {
        FILE_CATALOGUED = 0,        // a catalogued file that has not changed
        FILE_NOT_USABLE = 1,
        FILE_UNKNOWN = 2,           // the catalogue does not know it
        FILE_ACTIVE_CHANGED = 3,    // an image's active file, changed on disk
        FILE_MATCHES_REVISION = 4,  // size and signature of a catalogued revision
    };
    // The state of an image's active file on disk.
    enum ActiveFileState : int32_t {
        ACTIVE_FILE_UNCHANGED = 0,
        ACTIVE_FILE_CHANGED = 1,
        ACTIVE_FILE_MISSING = 2,       // missing although its medium is connected
        ACTIVE_FILE_NOT_CONNECTED = 3,
    };
    // Answers of the image gopher.
    using FetchStatus = Images::ImageFetchStatus;
    using enum Images::ImageFetchStatus;

    // What the reader reads of an image record.
    struct ImageRecord {
        int32_t currentRevisionID = 0;
        bool hasActiveFile = false;
        std::filesystem::path activeFilePath; // full path
    };

    using Signature = std::array<uint8_t, 20>;

    virtual ~ReaderCatalogue() = default;

    // The data lock (theDataManager's recursive lock).
    virtual Utils::Synchronize::Synchronized& getDataLock() = 0;
    // The thumbnail cache; any thread, with or without the data lock.
    virtual ThumbnailsCache& getThumbnailsCache() = 0;

    virtual MediaState getMediaState(const std::filesystem::path& fullPath) = 0;
    // Identifies a file by its path, size and contents; for some answers
    // the image and revision it belongs to.
    virtual FileIdentity identifyFile(const std::filesystem::path& fullPath, const Utils::Buffer& contents,
                                      const Signature& signature, int32_t& imageID, int32_t& revisionID) = 0;
    // False when the image is not catalogued.
    virtual bool getImage(int32_t imageID, ImageRecord& image) = 0;
    virtual ActiveFileState getActiveFileState(int32_t imageID) = 0;
    // A usable file of the image, found without prompts, error reports or
    // changes of the catalogue.
    virtual FetchStatus fetchImageFile(int32_t imageID, std::filesystem::path& filePath) = 0;
    // Records whether making the image's thumbnail failed.
    virtual void setCreateThumbnailFailed(int32_t imageID, bool failed) = 0;
};

} // namespace Thumbnails
