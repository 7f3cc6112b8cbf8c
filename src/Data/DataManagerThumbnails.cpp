// Thumbnail bookkeeping of the album database: the thumbnail cache beside
// the database, its repair at start-up, and the cached thumbnails of
// images whose files change.
#include "Data/DataManager.h"

#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Logging.h"

namespace Data {

namespace {

using Utils::Synchronize::Lock;

} // namespace

void DataManager::startBackgroundTasks(int numThumbnailReaderThreads)
{
    SL_ASSERT(numThumbnailReaderThreads == 1);
    thumbnailsCache.init(thumbnailsCachePath, false);
    std::set<int32_t> cachedImages = thumbnailsCache.cachedImages;
    deleteUnneededThumbnails(cachedImages);
    // The reader starts paused: the application resumes the tasks once its
    // main window exists.
    backgroundTasksAreIdle = true;
}

void DataManager::stopBackgroundTasks()
{
}

void DataManager::flushThumbnailsCache()
{
    thumbnailsCache.close();
}

void DataManager::deleteUnneededThumbnails(std::set<int32_t>& cachedImages)
{
    Lock lock(*this);
    std::set<int32_t> existing;
    Utils::DB::Recordset recSet;
    recSet.open(*connection, L"SELECT image_id FROM Images");
    for (; !recSet.isEOF(); recSet.moveNext())
        existing.insert(recSet.getInt(0));
    std::vector<int32_t> unneeded;
    for (int32_t imageID : cachedImages) {
        if (!existing.count(imageID))
            unneeded.push_back(imageID);
    }
    if (unneeded.empty())
        return;
    Logging::info(Logging::getCategory("DataManager::deleteUnneededThumbnails"),
                  L"Deleting %d thumbnails that shouldn't exist", int32_t(unneeded.size()));
    for (int32_t imageID : unneeded) {
        thumbnailsCache.deleteThumbnail(imageID);
        cachedImages.erase(imageID);
    }
}

void DataManager::setCreateThumbnailFailed(int32_t imageID, bool failed)
{
    Lock lock(*this);
    Utils::DB::Command command(*connection);
    command.create(L"UPDATE Images SET create_thumbnail_failed=? WHERE image_id=?");
    command.addBoolParameter(failed);
    command.addIntParameter(imageID);
    const int32_t numRecsAffected = command.execute();
    SL_ASSERT(numRecsAffected == 0 || numRecsAffected == 1);
}

void DataManager::deleteCachedThumbnail(int32_t imageID)
{
    thumbnailsCache.deleteThumbnail(imageID);
}

bool DataManager::hasCachedThumbnail(int32_t imageID)
{
    return thumbnailsCache.validateThumbnail(imageID, INVALID_ID);
}

} // namespace Data
