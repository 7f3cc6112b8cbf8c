/*
 * Keeps a table of watched images, registers their active files with a filesystem watcher and
 * refreshes the catalogue when a file no longer matches its recorded size or time. A change
 * reported on the watcher thread is posted to the owner thread and compared there with the table
 * by normalised path. Notices about images and media move, drop or re-register entries. isWatched
 * mirrors whether an entry's path is registered, so the two must change together, under the lock.
 */
#include "Images/ImageFilesWatcher.h"

#include "Images/WatchedImagesCatalogue.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <vector>

namespace Images {

using Utils::Synchronize::Locker;

namespace {

constexpr int32_t NO_ID = 0;

} // namespace

// Leaves watchCount alone, so an entry can be refilled without losing its outstanding watch calls.
// An image without an active file also succeeds: it gets an unwatched entry, which onImageChanged
// can later give a file.
bool ImageFilesWatcher::WatchedImage::fill(WatchedImagesCatalogue& catalogue, int32_t id)
{
    WatchedImagesCatalogue::ImageFile file;
    if (!catalogue.getImage(id, file))
        return false;
    imageID = id;
    activeFileID = file.activeFileID;
    isWatched = false;
    if (file.activeFileID == NO_ID)
        return true;
    activeFilePath = file.activeFilePath;
    normalizedPath = Utils::normalizePath(file.activeFilePath);
    fileSize = file.fileSize;
    fixedTimestamp = file.fixedTimestamp;
    // A file on an absent medium is recorded but not registered; onMediaChanged registers it once
    // the medium is back.
    isWatched = file.isConnected;
    return true;
}

ImageFilesWatcher::ImageFilesWatcher(WatchedImagesCatalogue& catalogue)
    : catalogue(catalogue), watcher(std::make_unique<Utils::FilesystemWatcher>())
{
    watcher->addObserver(this);
}

ImageFilesWatcher::~ImageFilesWatcher()
{
    // The observer is withdrawn and the watcher destroyed while the table and the caller still
    // exist.
    watcher->removeObserver(this);
    watcher.reset();
}

void ImageFilesWatcher::registerObservers()
{
    if (observersRegistered)
        return;
    catalogue.registerObservers();
    observersRegistered = true;
}

void ImageFilesWatcher::watch(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    // Comes before the NO_ID check, so even watch(0) sets up the catalogue's notices.
    registerObservers();
    if (imageID == NO_ID)
        return;
    auto i = watchedImages.find(imageID);
    if (i != watchedImages.end()) {
        ++i->second.watchCount;
        return;
    }
    WatchedImage image;
    // An unknown image leaves no entry, so the matching unwatch finds nothing and does nothing.
    if (!image.fill(catalogue, imageID))
        return;
    image.watchCount = 1;
    watchedImages[imageID] = image;
    if (image.isWatched)
        watcher->watchFile(image.activeFilePath);
}

void ImageFilesWatcher::unwatch(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    auto i = watchedImages.find(imageID);
    if (i == watchedImages.end())
        return;
    // After two watch calls the count is 2: the first unwatch leaves 1 and returns here, the
    // second reaches 0 and drops the entry.
    if (--i->second.watchCount > 0)
        return;
    if (i->second.isWatched)
        watcher->unwatchFile(i->second.activeFilePath);
    watchedImages.erase(i);
}

void ImageFilesWatcher::onFileChanged(const std::filesystem::path& path, int64_t size, int64_t modifiedTime)
{
    if (!caller.isInMyThread()) {
        // The watcher thread holds its own lock: only post.
        auto change = std::make_unique<FileChange>();
        change->path = path;
        change->size = size;
        change->time = modifiedTime;
        caller.postToMyThread(&ImageFilesWatcher::onFileChangedAsync, std::move(change));
        return;
    }
    Locker dataLock(catalogue.getDataLock());
    // Ids are collected first and refreshed after this object's lock is released, because the
    // notices a refresh causes may alter or erase entries and upset the walk over the table. The
    // data lock stays held throughout.
    std::vector<int32_t> changed;
    {
        Locker locker(*this);
        const std::filesystem::path normalized = Utils::normalizePath(path);
        for (const auto& [imageID, image] : watchedImages) {
            if (image.normalizedPath != normalized)
                continue;
            // Either difference is enough; a report that matches both values is already recorded
            // and needs no refresh.
            if (image.fixedTimestamp != modifiedTime || image.fileSize != size)
                changed.push_back(imageID);
        }
    }
    // A refresh may tell this watcher of the image's new file at once.
    for (int32_t imageID : changed)
        catalogue.refreshImage(imageID);
}

void ImageFilesWatcher::onFileChangedAsync(std::unique_ptr<FileChange> change)
{
    onFileChanged(change->path, change->size, change->time);
}

void ImageFilesWatcher::onImageChanged(int32_t imageID, int32_t activeFileID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    auto i = watchedImages.find(imageID);
    if (i == watchedImages.end() || i->second.activeFileID == activeFileID)
        return;
    WatchedImage& image = i->second;
    // The old path must be withdrawn before fill overwrites activeFilePath.
    if (image.isWatched)
        watcher->unwatchFile(image.activeFilePath);
    const bool ok = image.fill(catalogue, imageID);
    SL_ASSERT(ok);
    if (image.isWatched)
        watcher->watchFile(image.activeFilePath);
}

void ImageFilesWatcher::onImageDeleted(int32_t imageID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    auto i = watchedImages.find(imageID);
    if (i == watchedImages.end())
        return;
    if (i->second.isWatched)
        watcher->unwatchFile(i->second.activeFilePath);
    // The entry goes whatever its watchCount; later unwatch calls for this image do nothing.
    watchedImages.erase(i);
}

void ImageFilesWatcher::onMediaChanged(int32_t mediaID)
{
    Locker dataLock(catalogue.getDataLock());
    Locker locker(*this);
    const bool connected = catalogue.isMediaConnected(mediaID);
    for (auto& [imageID, image] : watchedImages) {
        if (image.activeFileID == NO_ID || catalogue.getFileMediaID(image.activeFileID) != mediaID)
            continue;
        // Only a change of state acts. A leaving medium keeps the entry, and a returning one has
        // it read afresh from the catalogue, so path, size and time are current before the file is
        // registered.
        if (image.isWatched && !connected) {
            watcher->unwatchFile(image.activeFilePath);
            image.isWatched = false;
        } else if (!image.isWatched && connected) {
            const bool ok = image.fill(catalogue, imageID);
            SL_ASSERT(ok);
            if (image.isWatched)
                watcher->watchFile(image.activeFilePath);
        }
    }
}

bool ImageFilesWatcher::getWatchedImage(int32_t imageID, WatchedImage& image)
{
    Locker locker(*this);
    auto i = watchedImages.find(imageID);
    if (i == watchedImages.end())
        return false;
    // Copied out, so the caller can use it after the lock is released.
    image = i->second;
    return true;
}

bool ImageFilesWatcher::waitUntilWatchesDone(int timeoutMs)
{
    // Waits without holding either lock, so other threads can go on using the table.
    return watcher->waitUntilRequestsDone(timeoutMs);
}

} // namespace Images
