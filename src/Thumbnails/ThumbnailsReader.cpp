/*
 * Makes thumbnails on a worker thread: it takes jobs from a queue, works out which image, revision
 * and file each one concerns, and encodes a small JPEG. A job names either an image id or a plain
 * file path. It is examined under the catalogue's data lock, which is let go for slow reading,
 * hashing and decoding, so catalogue facts are looked up again after a read. The job's
 * thumbnailState carries the outcome from step to step, and decoding happens only when it is
 * pending. Creation jobs normally end in the thumbnails cache, while other jobs are handed back
 * through their completion notice.
 */
#include "Thumbnails/ThumbnailsReader.h"

#include "Data/DataBasic.h"
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Images/UnreadablePictures.h"
#include "Platform/Crypto/Sha1.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/ReaderCatalogue.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Processors.h"

#include <algorithm>
#include <new>
#include <optional>
#include <thread>


namespace Thumbnails {

using Data::INVALID_ID;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;
using Utils::Synchronize::Event;
using Utils::Synchronize::Lock;

namespace {

// Reads the file with its size and modified time into the job.
void readJobFile(GetThumbnailJob& job)
{
    // Cleared before the read because readFile may throw; createThumbnail then sees the flag still
    // false and reads the file itself.
    job.fileContentsIsValid = false;
    Utils::readFile(job.filePath, job.fileContents);
    job.fileContentsIsValid = true;
    uint64_t size = 0;
    int64_t modified = 0;
    // When the size and time can't be had, the job keeps the values it had and its bytes still
    // count as read.
    if (Utils::getFileSizeAndTime(job.filePath, &size, &modified, nullptr)) {
        job.fileSize = static_cast<int64_t>(size);
        job.fileTime = modified;
    }
}

// The SHA-1 of the job's bytes; all zero for none.
void computeSignature(GetThumbnailJob& job)
{
    // Empty contents leave early with the zero signature marked valid; a failed hash leaves the
    // same zeros but marks them invalid, so the flag has to be looked at before the bytes.
    job.fileSig.fill(0);
    job.fileSigIsValid = true;
    if (job.fileContents.empty())
        return;
    uint8_t digest[Platform::Crypto::SHA1_SIZE];
    if (!Platform::Crypto::sha1(job.fileContents.data(), job.fileContents.length(), digest)) {
        job.fileSigIsValid = false;
        return;
    }
    std::copy(digest, digest + Platform::Crypto::SHA1_SIZE, job.fileSig.begin());
}

} // namespace

// At least one reader even if the processor count comes back as 0, and no more than MAX_POOL_SIZE
// on large machines.
int ThumbnailsReader::poolSize()
{
    return std::clamp(Utils::usableProcessors(), 1, MAX_POOL_SIZE);
}

ThumbnailsReader::ThumbnailsReader(ThumbnailJobsQueue& queue, ReaderCatalogue& catalogue)
    : ActiveObject(PRIORITY_NORMAL), queue(queue), catalogue(catalogue)
{
    // Comes last, once queue and catalogue are bound, since run() uses both.
    resume();
}

ThumbnailsReader::~ThumbnailsReader()
{
    // Called here and not left to the base class, because run() works with members of this class
    // that are gone once this destructor is done.
    stop();
}

// Registers an event to be set once this reader finds the queue empty. The pointer is kept until
// then, so the event must outlive the wait. Only the first waiter posts a message, as
// handleMessage sets all registered events at once: two callers in a row give one message and two
// signals.
void ThumbnailsReader::signalWhenIdle(Event* event)
{
    SL_ASSERT(event != nullptr);
    Utils::Synchronize::Locker locker(*this);
    idleEvents.push_back(event);
    if (idleEvents.size() == 1)
        postMessage(MSG_SIGNAL_WHEN_IDLE, nullptr);
}

void ThumbnailsReader::run()
{
    static const auto category = Logging::getCategory("ThumbnailsReader");
    for (;;) {
        // The queue is asked before any wait, so messages are looked at only when no job is left;
        // that is what makes the idle signal mean idle.
        std::unique_ptr<Job> job = queue.getNextJob();
        if (job) {
            // Stop is tested between jobs, so a job already being executed runs to its end.
            if (isStopRequested())
                return; // the job is deleted unfinished
            std::unique_ptr<GetThumbnailJob> getJob(dynamic_cast<GetThumbnailJob*>(job.release()));
            SL_ASSERT(getJob != nullptr);
            executeJob(std::move(getJob));
            continue;
        }
        // The case numbers below are positions in this list, so reordering the events means
        // renumbering the cases.
        switch (Event::waitAny({&queue.getEvent(), &getStopEvent(), &getMessageEvent()}, Event::INFINITE_WAIT)) {
        case 0:
            // Leaves the switch only; the loop then fetches the job, and simply waits again if
            // there is none.
            break;
        case 1:
            return;
        case 2:
            handleMessage();
            break;
        default:
            Logging::error(category, L"events.Lock() failed");
            // Ends the thread, since a wait that keeps failing would turn the loop into a busy
            // one.
            return;
        }
    }
}

void ThumbnailsReader::handleMessage()
{
    // The same lock as in signalWhenIdle: an event is either in the list before it is signalled
    // here, or arrives after the clear and posts a message of its own.
    Utils::Synchronize::Locker locker(*this);
    int32_t message = MSG_NOTHING;
    void* data = nullptr;
    if (!takeMessage(message, data))
        return;
    SL_ASSERT(message == MSG_SIGNAL_WHEN_IDLE);
    for (Event* event : idleEvents)
        event->set();
    // Emptying the list brings its size back to 0, which lets the next registration post a message
    // again.
    idleEvents.clear();
}

void ThumbnailsReader::executeJob(std::unique_ptr<GetThumbnailJob> job)
{
    ThumbnailsCache& cache = catalogue.getThumbnailsCache();
    const int32_t imageID = job->getRequestedImageID();
    if (job->isCreationJob()) {
        SL_ASSERT(job->getRequestedImageID() != INVALID_ID);
        // Any stored thumbnail will do: this job only fills gaps.
        if (cache.validateThumbnail(imageID, INVALID_ID)) {
            // The entry exists, so this puts the image into the manifest in case it was absent
            // there.
            cache.updateManifestEntry(imageID);
            return;
        }
    }

    Lock dataLock(catalogue.getDataLock());
    // Without an image id the job is for a plain file, identified by path and contents.
    if (imageID == INVALID_ID) {
        if (!examinePlainFile(*job, dataLock))
            return;
    } else {
        examineImage(*job, dataLock);
    }
    SL_ASSERT(dataLock.isLocked());
    // Decoding and encoding need only the job's own data, so others can use the catalogue
    // meanwhile.
    dataLock.unlock();

    if (job->thumbnailState == THUMBNAIL_PENDING) {
        SL_ASSERT(!job->filePath.empty());
        const bool made = createThumbnail(job->filePath, job->fileContents, job->fileContentsIsValid,
                                          job->thumbnailFileData);
        job->thumbnailState = made ? THUMBNAIL_OK : THUMBNAIL_FAILED_INVALID_FILE;
        // Only a job that is handed back needs the picture decoded; a creation job just stores the
        // encoded bytes.
        if (made && !job->isCreationJob()) {
            auto bitmap = std::make_unique<QImage>();
            if (bitmap->loadFromData(job->thumbnailFileData.data(),
                                     static_cast<int>(job->thumbnailFileData.length())))
                job->thumbnailBitmap = std::move(bitmap);
        }
    }
    finishJob(std::move(job));
}

// Plain-file job: reads the file and identifies it. False when the job
// was dropped because its medium has left the media library.
bool ThumbnailsReader::examinePlainFile(GetThumbnailJob& job, Lock& dataLock)
{
    static const auto category = Logging::getCategory("ThumbnailsReader::executeJob");
    const ReaderCatalogue::MediaState media = catalogue.getMediaState(job.getRequestedPath());
    if (media == ReaderCatalogue::MEDIA_UNKNOWN)
        return false;
    job.filePath = job.getRequestedPath();
    bool read = false;
    if (media == ReaderCatalogue::MEDIA_CONNECTED) {
        // From here to the relock the catalogue may change, so identifyFile is called only
        // afterwards.
        dataLock.unlock();
        try {
            readJobFile(job);
            read = true;
        } catch (const SystemException& e) {
            Logging::logException(category, e, L"Failed to read file: %s", Utils::pathToText(job.filePath));
        }
        // Hashing needs no lock either.
        if (read)
            computeSignature(job);
        dataLock.lock();
    } else {
        Logging::error(category, L"Can't read disconnected file: %s", Utils::pathToText(job.filePath));
    }
    if (!read) {
        job.fileContents.release();
        // Marked valid though empty, so that createThumbnail doesn't read the file a second time
        // but fails on the missing bytes.
        job.fileContentsIsValid = true;
        job.fileSigIsValid = false;
        computeSignature(job);
    }

    int32_t foundImage = INVALID_ID;
    int32_t foundRevision = INVALID_ID;
    switch (catalogue.identifyFile(job.filePath, job.fileContents, job.fileSig, foundImage, foundRevision)) {
    case ReaderCatalogue::FILE_CATALOGUED:
    case ReaderCatalogue::FILE_MATCHES_REVISION: {
        ReaderCatalogue::ImageRecord image;
        // Only the current revision gets a thumbnail: if the file matches revision 9 and the image
        // now stands at 12, the job is refused.
        if (!catalogue.getImage(foundImage, image) || image.currentRevisionID != foundRevision) {
            job.thumbnailState = THUMBNAIL_FAILED_NOT_PERMITTED;
        } else if (catalogue.getThumbnailsCache().validateThumbnail(foundImage, foundRevision)) {
            // The cache already has the thumbnail of this very revision, so nothing is decoded.
            job.thumbnailState = NO_THUMBNAIL_HERE;
        } else {
            job.thumbnailState = THUMBNAIL_PENDING;
            job.foundImageID = foundImage;
            job.foundRevisionID = foundRevision;
        }
        break;
    }
    case ReaderCatalogue::FILE_NOT_USABLE:
        job.thumbnailState = THUMBNAIL_FAILED_NOT_PERMITTED;
        break;
    case ReaderCatalogue::FILE_UNKNOWN:
        // A file the catalogue doesn't know still gets its thumbnail, with no image or revision
        // recorded as found.
        job.thumbnailState = THUMBNAIL_PENDING;
        break;
    case ReaderCatalogue::FILE_ACTIVE_CHANGED:
        // The stored thumbnail shows the earlier contents. The image is recorded as found but no
        // revision is, since the new bytes belong to none known here.
        catalogue.getThumbnailsCache().deleteThumbnail(foundImage);
        job.foundImageID = foundImage;
        job.thumbnailState = THUMBNAIL_PENDING;
        break;
    default:
        SL_ASSERT(false);
    }
    return true;
}

// Image job: finds the file to read, unless the cache holds a current
// thumbnail already.
void ThumbnailsReader::examineImage(GetThumbnailJob& job, Lock& dataLock)
{
    const int32_t imageID = job.getRequestedImageID();
    ReaderCatalogue::ImageRecord image;
    if (!catalogue.getImage(imageID, image)) {
        // Returns before foundImageID is set, which finishJob tests before it marks the image as
        // failed.
        job.thumbnailState = THUMBNAIL_FAILED_NOT_PERMITTED;
        return;
    }
    job.foundImageID = imageID;
    job.foundRevisionID = image.currentRevisionID;
    SL_ASSERT(job.filePath.empty());
    ThumbnailsCache& cache = catalogue.getThumbnailsCache();
    if (image.hasActiveFile) {
        switch (catalogue.getActiveFileState(imageID)) {
        case ReaderCatalogue::ACTIVE_FILE_CHANGED:
            job.fileChanged = true;
            job.foundRevisionID = INVALID_ID;
            // Must come before the check further down: foundRevisionID is now INVALID_ID, which
            // validateThumbnail accepts for any revision, so an outdated entry would pass as
            // current.
            cache.deleteThumbnail(imageID);
            job.filePath = image.activeFilePath;
            dataLock.unlock();
            try {
                readJobFile(job);
                computeSignature(job);
            } catch (const SystemException&) {
                // The thumbnail's own read reports the failure.
            }
            dataLock.lock();
            break;
        case ReaderCatalogue::ACTIVE_FILE_MISSING:
            // Makes finishJob report even a creation job. The revision stays set, so a cached
            // thumbnail of it still counts, and otherwise the file is fetched.
            job.fileChanged = true;
            break;
        default:
            break;
        }
    }
    if (cache.validateThumbnail(job.foundImageID, job.foundRevisionID)) {
        job.thumbnailState = NO_THUMBNAIL_HERE;
        return;
    }
    // The path is set by now only if the active file has changed; that file is used and nothing is
    // fetched.
    if (!job.filePath.empty()) {
        job.thumbnailState = THUMBNAIL_PENDING;
        return;
    }
    std::filesystem::path fetched;
    if (catalogue.fetchImageFile(imageID, fetched) != ReaderCatalogue::IMAGE_READY) {
        job.thumbnailState = THUMBNAIL_MISSING_NO_FILE;
        job.filePath.clear();
        return;
    }
    job.thumbnailState = THUMBNAIL_PENDING;
    job.filePath = fetched;
}

// Ends a job in one of two ways: handed over with notifyCompleted, or, for a creation job whose
// file has not changed, written to the cache here.
void ThumbnailsReader::finishJob(std::unique_ptr<GetThumbnailJob> job)
{
    if (!job->isCreationJob() || job->fileChanged) {
        // A file the user-interface thread may catalogue goes with its bytes
        // and signature, so that it never reads or hashes the file itself.
        const bool catalogued = job->getRequestedImageID() == INVALID_ID || job->fileChanged;
        if (!catalogued)
            job->releaseFileContents();
        // Ownership goes with the call, so the job must not be touched afterwards.
        job.release()->notifyCompleted();
        return;
    }
    ThumbnailsCache& cache = catalogue.getThumbnailsCache();
    const int32_t imageID = job->getRequestedImageID();
    switch (job->thumbnailState) {
    case THUMBNAIL_OK:
        // The data lock is no longer held, so the image may have a newer revision by now; the
        // entry carries the revision it was made from, and a check against the newer one rejects
        // it.
        cache.addThumbnail(job->foundImageID, job->foundRevisionID, job->thumbnailFileData);
        catalogue.setCreateThumbnailFailed(job->foundImageID, false);
        break;
    case THUMBNAIL_FAILED_INVALID_FILE:
    case THUMBNAIL_MISSING_NO_FILE:
    case THUMBNAIL_FAILED_NOT_PERMITTED:
        // Uses the requested id, because foundImageID is unset when the image was not in the
        // catalogue.
        cache.deleteThumbnail(imageID);
        // An image that has left the catalogue has no record to mark.
        if (job->foundImageID != INVALID_ID)
            catalogue.setCreateThumbnailFailed(job->foundImageID, true);
        break;
    default:
        break;
    }
}

// Encodes a JPEG thumbnail into the given buffer. Bytes read here stay in contents, with
// contentsValid set, for the caller to use. Failure gives false and, if asked for, a reason; a
// stop by the observer is thrown on instead.
bool ThumbnailsReader::createThumbnail(const std::filesystem::path& fullPath, Utils::Buffer& contents,
                                       bool& contentsValid, Utils::Buffer& thumbnail, tstring* error,
                                       Images::ProgressObserver* observer)
{
    static const auto category = Logging::getCategory("ThumbnailsReader::createThumbnail");
    // A file that gave no picture, unchanged since: it fails as it did,
    // without being read and decoded again.
    tstring known;
    if (Images::UnreadablePictures::isKnown(fullPath, &known)) {
        if (error)
            *error = known;
        return false;
    }
    // The file as its bytes were read. Bytes the caller read are taken for
    // the file as it stands before the decode, if they are as long.
    std::optional<Utils::FileStamp> readStamp;
    Utils::FileStamp before;
    // Comparing lengths keeps a failure from being pinned on the wrong file: with 0 bytes passed
    // in for a file of 5000, no stamp is taken and nothing is remembered.
    if (contentsValid && Utils::getFileStamp(fullPath, before) && before.size == int64_t(contents.length()))
        readStamp = before;
    try {
        if (!contentsValid) {
            Utils::FileStamp stamp;
            Utils::readFile(fullPath, contents, observer, &stamp);
            readStamp = stamp;
            // Set only after the read has succeeded; the handler below uses it to tell a file that
            // couldn't be read from one that couldn't be decoded.
            contentsValid = true;
        }
        CNBitmap info;
        info.readMetadata(false, fullPath, &contents);
        const QSize fullSize = info.getSize();
        const QSize fitted =
            ImageUtils::fitSize(fullSize, QSize(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT), true, false);
        CNBitmap bitmap;
        // A picture that fitting leaves unchanged, or whose size the metadata didn't give, is
        // decoded whole. Otherwise the preview is tried first, and the full picture is decoded and
        // resized only when that yields nothing.
        if (fitted == fullSize || fullSize.isEmpty())
            bitmap.decode(contents.data(), contents.length(), fullPath, observer);
        else if (!bitmap.decodeResizedFromPreview(contents.data(), contents.length(), fullPath, fitted.width(),
                                                  fitted.height(), observer))
            bitmap.decodeResized(contents.data(), contents.length(), fullPath, fitted.width(), fitted.height(),
                                 observer);
        bitmap.encode(FileFormatSpec(FMT_JPEG, THUMBNAIL_JPEG_QUALITY), thumbnail, nullptr);
        return true;
    } catch (const SLException& e) {
        // Stopped by the observer: nothing is known of the file.
        if (observer != nullptr && dynamic_cast<const Utils::Exceptions::ActivityException*>(&e) != nullptr)
            throw;
        // A file renamed or deleted while its turn came is no fault of the
        // file: its new name gets a request of its own.
        if (!contentsValid && !Utils::fileExists(fullPath))
            Logging::info(category, L"No thumbnail for %s: the file is no longer there", Utils::pathToText(fullPath));
        else {
            Logging::logException(category, e, L"Error creating thumbnail for image file %s", Utils::pathToText(fullPath));
            // The bytes gave no picture: remembered with the file as it was
            // read, so that a file replaced meanwhile is tried again.
            if (readStamp)
                Images::UnreadablePictures::remember(fullPath, *readStamp, e);
        }
        if (error)
            *error = e.getFullDescription();
    } catch (const std::exception& e) {
        // Memory for absurd dimensions, or a name the error text could not
        // take: the file gets no thumbnail, the reader goes on.
        const tstring reason = Utils::fromUtf8(e.what());
        // Not remembered as unreadable, unlike above, so the next request tries again; a shortage
        // of memory may have passed by then.
        Logging::error(category, L"Error creating thumbnail for image file %s: %s", Utils::pathToText(fullPath), reason);
        if (error)
            *error = reason;
    }
    return false;
}

} // namespace Thumbnails
