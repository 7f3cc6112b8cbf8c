// What the image file watchers need of the album database and the media
// library.
//
// The watchers know the data layer only through this interface: the program
// gives them the implementation over Data::DataManager and
// Data::MediasManager, which also forwards the database's and the media
// library's notices to the watchers (onImageChanged, onImageDeleted,
// onMediaChanged) once registerObservers was called; tests give them a
// small catalogue of their own over real files.
#pragma once

#include "Utils/Synchronize.h"

#include <cstdint>
#include <filesystem>

namespace Images {

class WatchedImagesCatalogue {
public:
    // What the watchers read of an image and its active file.
    struct ImageFile {
        int32_t activeFileID = 0;            // 0: the image has no active file
        std::filesystem::path activeFilePath; // the active file's full path
        int32_t mediaID = 0;                  // the medium holding it
        bool isConnected = false;             // whether that medium is connected
        int64_t fileSize = 0;                 // of the image's current revision
        int64_t fixedTimestamp = 0;           // of the active file's record
    };

    virtual ~WatchedImagesCatalogue() = default;

    // The data lock: taken before the watchers' own locks.
    virtual Utils::Synchronize::Synchronized& getDataLock() = 0;
    // Starts forwarding the notices of the database and the media library
    // to the watchers; both watchers call it, and only the first call counts.
    virtual void registerObservers() = 0;
    // False when the image is not catalogued.
    virtual bool getImage(int32_t imageID, ImageFile& image) = 0;
    // The medium of a catalogued file; 0 when the file is unknown.
    virtual int32_t getFileMediaID(int32_t fileID) = 0;
    virtual bool isMediaConnected(int32_t mediaID) = 0;
    // Checks the image's active file and brings the catalogue in line when
    // it changed or is missing (Data::DataManager::refreshImage).
    virtual void refreshImage(int32_t imageID) = 0;
};

} // namespace Images
