/*
 * Keeps the table of watched images in step with the catalogue and the file watcher. addImage()
 * enters an image or refreshes its time, and a full table first loses the entry findOldest()
 * names. Database notices then update or drop entries. Methods here call each other with the locks
 * held, so the same thread must be able to take them again.
 */
#include "Images/ExternalChangesMonitor.h"

#include "Images/ImageFilesWatcher.h"
#include "Images/WatchedImagesCatalogue.h"
#include "Utils/Exceptions.h"

#include <ctime>

namespace Images {

using Utils::Synchronize::Locker;

namespace {

int64_t systemClock()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

ExternalChangesMonitor::ExternalChangesMonitor(ImageFilesWatcher& watcher, WatchedImagesCatalogue& catalogue)
    : watcher(watcher), catalogue(catalogue), now(systemClock)
{
}

void ExternalChangesMonitor::addImage(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    if (!observerRegistered) {
        catalogue.registerObservers();
        observerRegistered = true;
    }
    auto i = watchList.find(imageID);
    if (i != watchList.end()) {
        i->second.lastActivity = now();
        return;
    }
    // Room is made before the insertion: of 10 entries one goes, and the new one is again the
    // tenth.
    if (watchList.size() >= MAX_WATCHED)
        removeImage(findOldest());
    Entry entry;
    entry.imageID = imageID;
    WatchedImagesCatalogue::ImageFile file;
    // An image the catalogue does not find is still watched, with activeFileID 0.
    if (catalogue.getImage(imageID, file))
        entry.activeFileID = file.activeFileID;
    entry.lastActivity = now();
    watchList[imageID] = entry;
    watcher.watch(imageID);
}

int32_t ExternalChangesMonitor::findOldest()
{
    Locker locker(*this);
    SL_ASSERT(!watchList.empty());
    auto oldest = watchList.begin();
    for (auto i = watchList.begin(); i != watchList.end(); ++i) {
        // Strictly less keeps the first of equal times, and the map runs in id order: ids 4 and 9
        // both at 100 give 4.
        if (i->second.lastActivity < oldest->second.lastActivity)
            oldest = i;
    }
    return oldest->first;
}

void ExternalChangesMonitor::removeImage(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    auto i = watchList.find(imageID);
    SL_ASSERT(i != watchList.end());
    watcher.unwatch(imageID);
    watchList.erase(i);
}

void ExternalChangesMonitor::onImageChanged(int32_t imageID, int32_t activeFileID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    auto i = watchList.find(imageID);
    // A notice repeating the known file id does not count as activity.
    if (i == watchList.end() || i->second.activeFileID == activeFileID)
        return;
    i->second.activeFileID = activeFileID;
    i->second.lastActivity = now();
}

void ExternalChangesMonitor::onImageDeleted(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    if (watchList.count(imageID))
        removeImage(imageID);
}

std::map<int32_t, ExternalChangesMonitor::Entry> ExternalChangesMonitor::getWatchList()
{
    Locker locker(*this);
    return watchList;
}

} // namespace Images
