// Thumbnail bookkeeping of the album database: the thumbnail cache beside
// the database and its repair at start-up, the pool of thumbnail readers
// and their one job queue, the answers to the views' thumbnail requests, the completion
// of the reader's jobs, and the counted suspension of the reader while
// long operations change image files.
#include "Data/DataManager.h"

#include "Data/BackgroundTasksWait.h"
#include "Data/CatalogueForThumbnails.h"
#include "Data/CatalogueForViews.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SimulatedDrive.h"
#include "Data/Transaction.h"
#include "Images/UnreadablePictures.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Event.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

namespace Data {

namespace {

using Utils::Synchronize::Lock;

constexpr int MAX_READERS = 100;
// How long a suspension waits for the reader to finish its job before it
// goes on without it (a reader stuck in a file read must not hang the
// program).
std::atomic<int> idleWaitMs{BackgroundTasksWait::DEFAULT_MS};

} // namespace

int BackgroundTasksWait::getMs()
{
    return idleWaitMs.load();
}

void BackgroundTasksWait::setMs(int ms)
{
    idleWaitMs.store(ms);
}

// -- start and stop -----------------------------------------------------------

void DataManager::startBackgroundTasks(int numThumbnailReaderThreads)
{
    SL_ASSERT(numThumbnailReaderThreads > 0 && numThumbnailReaderThreads <= MAX_READERS);
    thumbnailsCache.init(thumbnailsCachePath, false);
    std::vector<int32_t> cachedImages;
    cachedImages.reserve(thumbnailsCache.cachedImages.size());
    thumbnailsCache.cachedImages.forEach([&](int32_t id) { cachedImages.push_back(id); });
    deleteUnneededThumbnails(cachedImages);
    thumbnailJobsQueue = std::make_unique<Thumbnails::ThumbnailJobsQueue>(this);
    if (thumbnailsRemainingListener)
        thumbnailJobsQueue->setRemainingListener(thumbnailsRemainingListener);
    readerCatalogue = std::make_unique<CatalogueForThumbnails>(*this);
    startCreatingMissingThumbnails(cachedImages);
    imagesForThumbnails = {};
    // The reader starts paused: the application resumes the tasks once its
    // main window exists.
    backgroundTasksAreIdle = true;
    suspendBackgroundTasks(false, true);
    for (int i = 0; i < numThumbnailReaderThreads; ++i)
        thumbnailsReaders.push_back(
            std::make_unique<Thumbnails::ThumbnailsReader>(*thumbnailJobsQueue, *readerCatalogue));
    pendingImagesSource = std::make_unique<CatalogueForPendingImages>(*this);
    Thumbnails::thePendingFileImages.setThumbnailSource(pendingImagesSource.get());
}

void DataManager::setThumbnailsRemainingListener(std::function<void(int32_t)> listener)
{
    Lock lock(*this);
    thumbnailsRemainingListener = std::move(listener);
    if (thumbnailJobsQueue)
        thumbnailJobsQueue->setRemainingListener(thumbnailsRemainingListener);
}

void DataManager::stopBackgroundTasks()
{
    waitForThumbnailWrites();
    Thumbnails::thePendingFileImages.setThumbnailSource(nullptr);
    pendingImagesSource.reset();
    // Called without the data lock: a reader may need it to end its job.
    // Every reader is told first, so that none takes another job while the
    // others are waited for.
    for (auto& reader : thumbnailsReaders)
        reader->signalStop();
    thumbnailsReaders.clear();
    abandonedIdleEvents.clear();
    Lock lock(*this);
    thumbnailJobsQueue.reset();
    readerCatalogue.reset();
    backgroundTasksSuspendedCount = 0;
    backgroundTasksAreIdle = false;
}

void DataManager::flushThumbnailsCache()
{
    waitForThumbnailWrites();
    thumbnailsCache.close();
}

// Every image's id, whether making its thumbnail failed and whether it is
// placed anywhere (any placement row, in a loaded section or not), ascending
// ids, from what the start-up read of the Images and ImageInstances tables.
void DataManager::listImagesForThumbnails(const CatalogueRows& rows, const std::vector<int32_t>& failed)
{
    const IdIndex& images = rows.images;
    std::vector<bool> placed(images.size(), false);
    for (const PlacementRow& placement : rows.placements) {
        const int32_t index = images.indexOf(placement.imageID);
        if (index != IdIndex::NONE)
            placed[size_t(index)] = true;
    }
    imagesForThumbnails.clear();
    imagesForThumbnails.reserve(images.size());
    auto failure = failed.begin();
    for (size_t i = 0; i < images.size(); ++i) {
        const int32_t imageID = images.idAt(i);
        while (failure != failed.end() && *failure < imageID)
            ++failure;
        imagesForThumbnails.push_back({imageID, failure != failed.end() && *failure == imageID, placed[i]});
    }
}

void DataManager::deleteUnneededThumbnails(std::vector<int32_t>& cachedImages)
{
    Lock lock(*this);
    std::vector<int32_t> unneeded;
    auto image = imagesForThumbnails.begin();
    for (int32_t imageID : cachedImages) {
        while (image != imagesForThumbnails.end() && image->imageID < imageID)
            ++image;
        if (image == imagesForThumbnails.end() || image->imageID != imageID)
            unneeded.push_back(imageID);
    }
    if (unneeded.empty())
        return;
    Logging::info(Logging::getCategory("DataManager::deleteUnneededThumbnails"),
                  L"Deleting %d thumbnails that shouldn't exist", int32_t(unneeded.size()));
    for (int32_t imageID : unneeded)
        thumbnailsCache.deleteThumbnail(imageID);
    std::vector<int32_t> kept;
    kept.reserve(cachedImages.size() - unneeded.size());
    std::set_difference(cachedImages.begin(), cachedImages.end(), unneeded.begin(), unneeded.end(),
                        std::back_inserter(kept));
    cachedImages = std::move(kept);
}

void DataManager::startCreatingMissingThumbnails(const std::vector<int32_t>& cachedImages)
{
    Lock lock(*this);
    auto category = Logging::getCategory("DataManager::startCreatingMissingThumbnails");
    // A new or emptied cache: every image gets another try.
    const bool retryAll = cachedImages.empty();
    std::vector<int32_t> missing;
    std::vector<int32_t> marked;
    int32_t failed = 0;
    // Both lists ascend: one walk down the cached ones.
    auto cached = cachedImages.begin();
    for (const ImageForThumbnails& image : imagesForThumbnails) {
        if (image.creationFailed && retryAll)
            marked.push_back(image.imageID);
        while (cached != cachedImages.end() && *cached < image.imageID)
            ++cached;
        if (image.creationFailed && !retryAll)
            ++failed;
        else if (image.placed && (cached == cachedImages.end() || *cached != image.imageID))
            missing.push_back(image.imageID);
    }
    // The marks are cleared row by row: the flag lies after the metadata
    // in each row, so a statement that looked for the marked rows itself
    // would read the whole table, blobs and all, at every such start.
    if (!marked.empty()) {
        constexpr size_t IDS_A_STATEMENT = 500;
        Transaction transaction(connection);
        Utils::DB::Command command(*connection);
        for (size_t first = 0; first < marked.size(); first += IDS_A_STATEMENT) {
            const size_t count = std::min(IDS_A_STATEMENT, marked.size() - first);
            tstring sql = L"UPDATE Images SET create_thumbnail_failed=0 WHERE image_id IN (?";
            for (size_t i = 1; i < count; ++i)
                sql += L",?";
            command.create(sql + L")");
            for (size_t i = 0; i < count; ++i)
                command.addIntParameter(marked[first + i]);
            command.execute();
        }
        transaction.commit();
    }
    Logging::info(category, L"Images with thumbnails: %d Yes, %d No, %d No and can't create",
                  int32_t(cachedImages.size()), int32_t(missing.size()), failed);
    thumbnailJobsQueue->addImagesToCreate(missing);
}

// -- suspension -----------------------------------------------------------------

void DataManager::suspendBackgroundTasks(bool resume, bool waitUntilIdle)
{
    Lock lock(*this);
    if (resume) {
        SL_ASSERT(backgroundTasksSuspendedCount > 0);
        --backgroundTasksSuspendedCount;
    } else {
        ++backgroundTasksSuspendedCount;
    }
    if (backgroundTasksSuspendedCount == 0) {
        if (thumbnailJobsQueue)
            thumbnailJobsQueue->setPaused(false);
        backgroundTasksAreIdle = false;
        return;
    }
    if (backgroundTasksSuspendedCount == 1 && !resume && thumbnailJobsQueue)
        thumbnailJobsQueue->setPaused(true);
    if (!waitUntilIdle || backgroundTasksAreIdle)
        return;

    const int numReaders = int(thumbnailsReaders.size());
    SL_ASSERT(numReaders > 0 && numReaders <= MAX_READERS);
    std::vector<std::unique_ptr<Utils::Synchronize::Event>> events;
    for (auto& reader : thumbnailsReaders) {
        events.push_back(std::make_unique<Utils::Synchronize::Event>(Utils::Synchronize::Event::AUTO_RESET));
        reader->signalWhenIdle(events.back().get());
    }
    // Never wait while holding the data lock: the reader may need it to
    // finish its job.
    const int32_t holds = unlockAll();
    bool allIdle = true;
    const int waitMs = BackgroundTasksWait::getMs();
    // One limit for the whole pool, not one for each reader.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (auto& event : events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        allIdle = event->wait(int(std::max<int64_t>(0, left.count()))) && allIdle;
    }
    relock(holds);
    if (!allIdle) {
        Logging::warn(Logging::getCategory("DataManager::suspendBackgroundTasks"),
                      L"The thumbnail reader did not become idle in %d ms; going on", waitMs);
        // The reader may still set them: they live as long as it does.
        for (auto& event : events)
            abandonedIdleEvents.push_back(std::move(event));
        return;
    }
    backgroundTasksAreIdle = true;
}

// -- answers to the views ---------------------------------------------------------

void DataManager::getThumbnail(int32_t imageID, ThumbnailState& state, ThumbnailHolder& thumbnail,
                               int32_t& requestID, bool urgent)
{
    Lock lock(*this);
    SL_ASSERT(!thumbnailsReaders.empty());
    thumbnail.reset();
    requestID = INVALID_ID;
    Image image;
    const bool ok = getImage(imageID, image);
    SL_ASSERT(ok);
    waitForThumbnailWrites(imageID);
    bool activeFileMissing = false;
    if (image.activeFileID != INVALID_ID) {
        const FileState fileState = getActiveFileState(image.activeFileID);
        if (fileState == FILE_CHANGED)
            thumbnailsCache.deleteThumbnail(imageID);
        activeFileMissing = fileState == FILE_MISSING;
    }
    thumbnailsCache.readThumbnail(imageID, theRevisionsManager.getCurrentRevisionID(imageID), thumbnail);
    std::filesystem::path reachable;
    if (thumbnail) {
        state = THUMBNAIL_OK;
    } else if (!findReachableFile(imageID, reachable)) {
        state = THUMBNAIL_MISSING_NO_FILE;
    } else if (Images::UnreadablePictures::isKnown(reachable)) {
        // Its file gave no picture and has not changed since: no view asks
        // the reader to read and decode it again.
        state = THUMBNAIL_FAILED_INVALID_FILE;
    } else {
        requestID = thumbnailJobsQueue->requestThumbnail(
            std::make_unique<Thumbnails::GetThumbnailJob>(this, imageID, std::filesystem::path()), urgent);
        state = THUMBNAIL_PENDING;
    }
    // A job that finds the active file gone repairs the image's record.
    if (activeFileMissing && state != THUMBNAIL_PENDING)
        thumbnailJobsQueue->requestThumbnail(
            std::make_unique<Thumbnails::GetThumbnailJob>(this, imageID, std::filesystem::path()), true);
    SL_ASSERT((state == THUMBNAIL_PENDING) == (requestID != INVALID_ID));
}

void DataManager::getFileThumbnail(const std::filesystem::path& fullPath, int32_t& fileID,
                                   int32_t& imageID, ThumbnailState& state,
                                   ThumbnailHolder& thumbnail, int32_t& requestID, bool urgent)
{
    Lock lock(*this);
    SL_ASSERT(!thumbnailsReaders.empty());
    SL_ASSERT(!fullPath.empty());
    thumbnail.reset();
    requestID = INVALID_ID;
    imageID = INVALID_ID;
    fileID = getFileByPath(fullPath);
    if (fileID != INVALID_ID && getActiveFileState(fileID) == FILE_UNCHANGED) {
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        imageID = theRevisionsManager.getImageOfRevision(file.revisionID);
        Image image;
        const bool ok = getImage(imageID, image);
        SL_ASSERT(ok);
        if (theRevisionsManager.getCurrentRevisionID(imageID) == file.revisionID)
            getThumbnail(imageID, state, thumbnail, requestID, urgent);
        else
            state = THUMBNAIL_FAILED_NOT_PERMITTED;
        return;
    }
    fileID = INVALID_ID;
    state = THUMBNAIL_PENDING;
    requestID = thumbnailJobsQueue->requestThumbnail(
        std::make_unique<Thumbnails::GetThumbnailJob>(this, INVALID_ID, fullPath), urgent);
}

void DataManager::cancelThumbnailRequests(const std::vector<int32_t>& requestIDs)
{
    Lock lock(*this);
    thumbnailJobsQueue->cancelRequest(requestIDs);
}

void DataManager::announceCurrentThumbnail(int32_t imageID, bool unlessPending)
{
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = INVALID_ID;
    getThumbnail(imageID, state, thumbnail, requestID, true);
    if (unlessPending && state == THUMBNAIL_PENDING)
        return;
    notifyImageChanged(imageID, thumbnail.get(), state, nullptr);
}

// -- making thumbnails now ----------------------------------------------------------

void DataManager::updateThumbnailFromFile(int32_t imageID, const std::filesystem::path& fullPath,
                                          FileContents& contents)
{
    Lock lock(*this);
    waitForThumbnailWrites(imageID);
    if (!contents.fileContentsIsValid && !contents.thumbnailIsValid) {
        queueThumbnailCreation(imageID);
        return;
    }
    Utils::Buffer data;
    bool valid = true;
    bool made = false;
    if (contents.thumbnailIsValid) {
        made = contents.thumbnailMade;
        data.takeOver(contents.thumbnail);
        contents.thumbnailIsValid = false;
    } else {
        made = Thumbnails::ThumbnailsReader::createThumbnail(fullPath, contents.fileContents, valid, data);
    }
    if (made) {
        // The cache's commits wait for the disk: on the writer, never here.
        storeThumbnailLater(imageID, theRevisionsManager.getCurrentRevisionID(imageID), std::move(data));
        setCreateThumbnailFailed(imageID, false);
        return;
    }
    thumbnailsCache.deleteThumbnail(imageID);
    setCreateThumbnailFailed(imageID, true);
}

void DataManager::queueThumbnailCreation(int32_t imageID)
{
    if (thumbnailJobsQueue)
        thumbnailJobsQueue->addImageToCreate(imageID);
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
    waitForThumbnailWrites(imageID);
    thumbnailsCache.deleteThumbnail(imageID);
}

bool DataManager::hasCurrentThumbnail(int32_t imageID)
{
    Lock lock(*this);
    Image image;
    if (!getImage(imageID, image))
        return false;
    // A thumbnail of an active file changed since is the old picture's.
    if (image.activeFileID != INVALID_ID && getActiveFileState(image.activeFileID) == FILE_CHANGED)
        return false;
    waitForThumbnailWrites(imageID);
    return thumbnailsCache.validateThumbnail(imageID, theRevisionsManager.getCurrentRevisionID(imageID));
}

bool DataManager::hasCachedThumbnail(int32_t imageID)
{
    waitForThumbnailWrites(imageID);
    return thumbnailsCache.validateThumbnail(imageID, INVALID_ID);
}

void DataManager::storeThumbnailLater(int32_t imageID, int32_t revisionID, Utils::Buffer data)
{
    auto bytes = std::make_shared<Utils::Buffer>();
    bytes->takeOver(data);
    writeThumbnailsLater(imageID, bytes->length(), [this, imageID, revisionID, bytes] {
        thumbnailsCache.addThumbnail(imageID, revisionID, *bytes);
    });
}

void DataManager::setThumbnailsBulkMode(bool bulk)
{
    // After the stores handed over before it: ending bulk mode commits
    // them, and a later start never finds itself undone by an earlier end.
    writeThumbnailsLater(INVALID_ID, 0, [this, bulk] { thumbnailsCache.setBulkMode(bulk); });
}

void DataManager::writeThumbnailsLater(int32_t imageID, size_t bytes, std::function<void()> write)
{
    // Bounded: a disk slower than the thumbnails come holds up the caller
    // rather than piling them up in memory. The bound rides out a slow
    // commit of the cache (a few hundred milliseconds on a busy disk, while
    // an import makes a few hundred thumbnails a second).
    constexpr size_t MAX_PENDING_BYTES = 32 << 20;
    {
        std::unique_lock<std::mutex> lock(thumbnailWritesLock);
        if (!thumbnailWriter) {
            thumbnailWriter = std::make_unique<QThreadPool>();
            thumbnailWriter->setMaxThreadCount(1);
        }
        thumbnailWriteDone.wait(lock, [this, bytes] {
            return thumbnailWritesPending.empty() || thumbnailBytesPending + bytes <= MAX_PENDING_BYTES;
        });
        thumbnailWritesPending.insert(imageID);
        thumbnailBytesPending += bytes;
    }
    thumbnailWriter->start([this, imageID, bytes, write = std::move(write)] {
        try {
            // The cache logs and survives its own failures.
            write();
        } catch (const std::exception& e) {
            Logging::error(Logging::getCategory("DataManager::writeThumbnailsLater"),
                           L"Writing to the thumbnail cache failed (Image %d): %s", imageID,
                           Utils::fromUtf8(e.what()));
        }
        {
            std::lock_guard<std::mutex> lock(thumbnailWritesLock);
            thumbnailWritesPending.erase(thumbnailWritesPending.find(imageID));
            thumbnailBytesPending -= bytes;
        }
        thumbnailWriteDone.notify_all();
    });
}

void DataManager::waitForThumbnailWrites(int32_t imageID)
{
    QThreadPool* writer = nullptr;
    {
        std::lock_guard<std::mutex> lock(thumbnailWritesLock);
        if (thumbnailWritesPending.empty()
            || (imageID != INVALID_ID && thumbnailWritesPending.count(imageID) == 0))
            return;
        writer = thumbnailWriter.get();
    }
    writer->waitForDone();
}

bool DataManager::hasReachableCurrentFile(int32_t imageID)
{
    std::filesystem::path path;
    return findReachableFile(imageID, path);
}

bool DataManager::findReachableFile(int32_t imageID, std::filesystem::path& filePath)
{
    Lock lock(*this);
    Image image;
    if (!getImage(imageID, image))
        return false;
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(theRevisionsManager.getCurrentRevisionID(imageID), files);
    // The active file first, then the others in the table's order.
    std::stable_partition(files.begin(), files.end(),
                          [&](const RevisionFile& f) { return f.fileID == image.activeFileID; });
    for (const RevisionFile& file : files) {
        if (file.isConnected() && Utils::fileExists(file.getFullPath())) {
            filePath = file.getFullPath();
            return true;
        }
    }
    return false;
}

// -- finished jobs --------------------------------------------------------------------

void DataManager::OnJobCompleted(std::unique_ptr<Thumbnails::GetThumbnailJob> job)
{
    if (!jobsCaller.isInMyThread()) {
        jobsCaller.postToMyThread(&DataManager::OnJobCompleted, std::move(job));
        return;
    }
    Lock lock(*this);
    if (!connection)
        return; // the database closed meanwhile
    const std::vector<int32_t> requestIDs = job->requestIDs;
    bool answered = false;
    try {
        completeThumbnailJob(*job, answered);
    } catch (const Utils::Exceptions::SLException& e) {
        // A write that failed (a full disk) leaves the catalogue as stored;
        // the requesters still get their answer.
        Logging::logException(Logging::getCategory("DataManager::OnJobCompleted"), e,
                              L"The result of a thumbnail request could not be stored");
        if (!answered)
            notifyImageChanged(job->getRequestedImageID(), nullptr, THUMBNAIL_FAILED_INVALID_FILE, &requestIDs);
    }
}

// The bytes and the signature the reader thread took of the file, when the
// file is still as it saw it; the user-interface thread never reads or
// hashes a file itself.
bool DataManager::takeReaderContents(Thumbnails::GetThumbnailJob& job, const std::filesystem::path& path,
                                     FileContents& contents)
{
    uint64_t size = 0;
    int64_t time = 0;
    if (!job.fileContentsIsValid || !job.fileSigIsValid || !Utils::getFileSizeAndTime(path, &size, &time, nullptr)
        || int64_t(size) != job.fileSize || time != job.fileTime)
        return false;
    contents.fileContents.takeOver(job.fileContents);
    contents.fileContentsIsValid = true;
    contents.fileSig = FileSig::fromBytes(job.fileSig.data(), job.fileSig.size());
    contents.fileSigIsValid = true;
    return true;
}

void DataManager::completeThumbnailJob(Thumbnails::GetThumbnailJob& job, bool& answered)
{
    SL_ASSERT(job.thumbnailState != THUMBNAIL_PENDING);
    if (job.thumbnailState == THUMBNAIL_OK)
        SL_ASSERT(job.thumbnailFileData.length() > 0);
    const std::vector<int32_t> requestIDs = job.requestIDs;
    int32_t imageID = job.getRequestedImageID();
    std::filesystem::path path = job.filePath;
    // The reader made its thumbnail from this very file: once the file is
    // catalogued as the image's current revision, that thumbnail is current.
    bool readerReadTheFile = false;

    auto finish = [&](int32_t id, ThumbnailState state, const QImage* thumbnail) {
        answered = true;
        notifyImageChanged(id, thumbnail, state, &requestIDs);
    };
    const auto category = Logging::getCategory("DataManager::OnJobCompleted");

    if (imageID == INVALID_ID) {
        path = job.getRequestedPath();
        tstring root;
        tstring rest;
        Media media;
        if (!Utils::splitRoot(path, root, rest) || !theMediasManager.getMediaByRootPath(root, media)
            || !media.isConnected) {
            finish(INVALID_ID, THUMBNAIL_FAILED_INVALID_FILE, nullptr);
            return;
        }
        // A name that is not valid UTF-8 is never catalogued under the
        // replaced text, nor a file of a disc saved as a folder as a file of
        // the disk that holds the folder; the views show them without a
        // catalogue entry.
        if (!Utils::isTextPath(path) || !SimulatedDrive::folderDiscOf(path).empty()) {
            finish(INVALID_ID, THUMBNAIL_FAILED_NOT_PERMITTED, nullptr);
            return;
        }
        // A file the catalogue does not know that gives no picture (damaged,
        // or no picture at all under a picture's name) is not catalogued,
        // as the import refuses it: it stays a plain file of the folder.
        if (job.thumbnailState == THUMBNAIL_FAILED_INVALID_FILE && job.foundImageID == INVALID_ID) {
            Logging::info(category, L"Not catalogued, the file gives no picture: \"%s\"", Utils::pathToText(path));
            finish(INVALID_ID, THUMBNAIL_FAILED_INVALID_FILE, nullptr);
            return;
        }
        FileContents contents;
        if (!takeReaderContents(job, path, contents)) {
            Logging::warn(category, L"The file \"%s\" changed or could not be read; it is not catalogued now",
                          Utils::pathToText(path));
            finish(INVALID_ID, THUMBNAIL_FAILED_INVALID_FILE, nullptr);
            return;
        }
        attachFileToImage(path, INVALID_ID, contents, false, true);
        const int32_t fileID = getFileByPath(path);
        if (fileID == INVALID_ID) {
            finish(INVALID_ID, THUMBNAIL_FAILED_INVALID_FILE, nullptr);
            return;
        }
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        imageID = theRevisionsManager.getImageOfRevision(file.revisionID);
        if (theRevisionsManager.getCurrentRevisionID(imageID) != file.revisionID) {
            finish(imageID, THUMBNAIL_FAILED_NOT_PERMITTED, nullptr);
            return;
        }
        readerReadTheFile = true;
    } else {
        Image image;
        if (!getImage(imageID, image)) {
            finish(imageID, THUMBNAIL_FAILED_NOT_PERMITTED, nullptr);
            return;
        }
        if (job.fileChanged && image.activeFileID != INVALID_ID) {
            FileContents contents;
            const RevisionFile active = image.getActiveFile();
            readerReadTheFile = !job.filePath.empty() && takeReaderContents(job, active.getFullPath(), contents);
            // Without the reader's bytes the change waits for the next
            // request, whose reader takes them.
            if (readerReadTheFile || !Utils::fileExists(active.getFullPath()))
                updateImageFromActiveFile(imageID, contents);
        }
    }

    const int32_t currentRevisionID = theRevisionsManager.getCurrentRevisionID(imageID);
    const bool readerResult =
        job.thumbnailState == THUMBNAIL_OK || job.thumbnailState == THUMBNAIL_FAILED_INVALID_FILE;
    const bool resultIsCurrent =
        readerResult
        && ((job.foundImageID == imageID && job.foundRevisionID == currentRevisionID) || readerReadTheFile);
    ThumbnailHolder thumbnail;
    ThumbnailState state = THUMBNAIL_OK;
    if (resultIsCurrent && job.thumbnailState == THUMBNAIL_OK && job.thumbnailBitmap) {
        // The reader made the current thumbnail and decoded the very bytes
        // stored: the requesters get it at once, the cache in the background.
        thumbnail = std::move(job.thumbnailBitmap);
        storeThumbnailLater(imageID, currentRevisionID, std::move(job.thumbnailFileData));
    } else {
        waitForThumbnailWrites(imageID);
        thumbnailsCache.readThumbnail(imageID, currentRevisionID, thumbnail);
    }
    if (!thumbnail) {
        if (resultIsCurrent) {
            state = job.thumbnailState;
            if (state == THUMBNAIL_OK)
                thumbnailsCache.addAndGetThumbnail(imageID, currentRevisionID, job.thumbnailFileData, thumbnail);
        } else if (hasReachableCurrentFile(imageID)) {
            // The reader's result is of another revision: the reader makes
            // the current one and answers the same requests.
            auto again = std::make_unique<Thumbnails::GetThumbnailJob>(this, imageID, std::filesystem::path());
            again->addRequestIDs(requestIDs);
            thumbnailJobsQueue->requestThumbnail(std::move(again), true);
            answered = true;
            return;
        } else {
            state = THUMBNAIL_MISSING_NO_FILE;
            Logging::warn(category, L"Can't create thumbnail for Image %d: no file available", imageID);
        }
        if (state == THUMBNAIL_OK && !thumbnail)
            state = THUMBNAIL_FAILED_INVALID_FILE; // the cache could not keep it
    }
    try {
        setCreateThumbnailFailed(imageID, state != THUMBNAIL_OK);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't record the thumbnail state of Image %d", imageID);
    }
    finish(imageID, state, thumbnail.get());
}

} // namespace Data
