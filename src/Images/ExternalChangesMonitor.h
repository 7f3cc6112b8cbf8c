// Keeps the images that the user opened in outside programs watched, so
// that their edits there reach the catalogue: at most 10 at a time, the
// least recently active one making room for a new one.
//
// Its table is guarded by its own lock, taken after the data lock and
// before the file watcher's.
#pragma once

#include "Utils/Synchronize.h"

#include <cstdint>
#include <map>

namespace Images {

class ImageFilesWatcher;
class WatchedImagesCatalogue;

class ExternalChangesMonitor : public Utils::Synchronize::Synchronized {
public:
    static constexpr size_t MAX_WATCHED = 10;

    struct Entry {
        int32_t imageID = 0;
        int32_t activeFileID = 0;
        int64_t lastActivity = 0; // seconds since 1970
    };

    // Both must outlive the monitor.
    ExternalChangesMonitor(ImageFilesWatcher& watcher, WatchedImagesCatalogue& catalogue);

    // The image was opened in an outside program.
    void addImage(int32_t imageID);

    // Notices of the database.
    void onImageChanged(int32_t imageID, int32_t activeFileID);
    void onImageDeleted(int32_t imageID);

    // The image entered longest ago (of equal times the smallest id); the
    // list must not be empty.
    int32_t findOldest();
    void removeImage(int32_t imageID);

    std::map<int32_t, Entry> getWatchList();
    // The clock, replaceable by tests.
    void setClock(int64_t (*clock)()) { now = clock; }

private:
    ImageFilesWatcher& watcher;
    WatchedImagesCatalogue& catalogue;
    bool observerRegistered = false;
    std::map<int32_t, Entry> watchList;
    int64_t (*now)();
};

} // namespace Images
