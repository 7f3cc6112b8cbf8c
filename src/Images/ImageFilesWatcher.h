// Keeps the catalogue in step with the active files of chosen images while
// they change on disk (image mode watches the image it shows; the external
// changes monitor the images opened in outside programs).
//
// A watched file is registered with a FilesystemWatcher of this object's
// own. A change reported on its thread is carried to the thread that built
// the watcher (the user-interface thread), where every watched image whose
// active file it is, and whose recorded size or time stamp differ from the
// report, is refreshed in the catalogue. The watcher follows its images:
// an image whose active file changes is moved to the new file, a deleted
// image is dropped, and the files of a medium that leaves or comes back are
// unwatched or watched again.
//
// The table is guarded by the watcher's lock, taken after the data lock,
// so notices that the database sends from worker threads never race with
// the user-interface thread.
#pragma once

#include "Utils/AsyncCaller.h"
#include "Utils/FilesystemWatcher.h"
#include "Utils/Synchronize.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace Images {

class WatchedImagesCatalogue;

class ImageFilesWatcher : public Utils::FilesystemWatcher::FilesystemObserver,
                          public Utils::Synchronize::Synchronized {
public:
    struct WatchedImage {
        int32_t imageID = 0;
        int32_t watchCount = 0;
        bool isWatched = false; // activeFilePath is registered with the watcher
        int32_t activeFileID = 0;
        std::filesystem::path activeFilePath;
        std::filesystem::path normalizedPath;
        int64_t fileSize = 0;
        int64_t fixedTimestamp = 0;

        // Reads the entry from the catalogue; false (and nothing changed)
        // for an unknown image.
        bool fill(WatchedImagesCatalogue& catalogue, int32_t id);
    };

    // One change carried from the watcher thread.
    struct FileChange {
        std::filesystem::path path;
        int64_t size = 0;
        int64_t time = 0;
    };

    // Built on the thread that is to act on changes (the user-interface
    // thread). The catalogue must outlive the watcher.
    explicit ImageFilesWatcher(WatchedImagesCatalogue& catalogue);
    ~ImageFilesWatcher() override;

    // Counted: a file stays watched until as many unwatch calls came.
    void watch(int32_t imageID);
    void unwatch(int32_t imageID);

    // FilesystemObserver: on the watcher thread the change is posted on; on
    // the owner thread it is acted on.
    void onFileChanged(const std::filesystem::path& path, int64_t size, int64_t modifiedTime) override;

    // Notices of the database and the media library.
    void onImageChanged(int32_t imageID, int32_t activeFileID);
    void onImageDeleted(int32_t imageID);
    void onMediaChanged(int32_t mediaID);

    // The entry of an image, or false (tests and diagnostics).
    bool getWatchedImage(int32_t imageID, WatchedImage& image);
    // The notice that the watcher thread carried out every request so far.
    bool waitUntilWatchesDone(int timeoutMs);

private:
    void onFileChangedAsync(std::unique_ptr<FileChange> change);
    void registerObservers();

    WatchedImagesCatalogue& catalogue;
    Utils::AsyncCaller<ImageFilesWatcher> caller{this};
    bool observersRegistered = false;
    std::map<int32_t, WatchedImage> watchedImages;
    std::unique_ptr<Utils::FilesystemWatcher> watcher;
};

} // namespace Images
