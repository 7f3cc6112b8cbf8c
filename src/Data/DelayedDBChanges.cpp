/*
 * Holds catalogue records in memory until their medium is known, then writes them out in one pass.
 * An image is queued with its metadata and thumbnail already worked out, either from the file's
 * bytes or from the image it copies, so apply needs nothing more than the medium's id. Until then
 * a record is reached by its key, and just its two times can be corrected. apply gives each record
 * the medium, stores it and drops it from the queue, after which its key is no longer valid.
 */
#include "Data/DelayedDBChanges.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/MediasManager.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

namespace Data {

namespace {

// Gives the file the times unless it has them already; logs the correction.
void correctTimes(const char* category, RevisionFile& file, int64_t timeModified,
                  int64_t fixedTimestamp)
{
    // Both times must match for the early return; if one differs, both are written.
    if (file.timeModified == timeModified && file.fixedTimestamp == fixedTimestamp)
        return;
    // Logged before the assignments, because the old times are read from the record itself.
    Logging::debug(Logging::getCategory(category),
                   L"Changed time for \"%s\": from (%I64d, %I64d) to (%I64d, %I64d)", file.path,
                   file.timeModified, file.fixedTimestamp, timeModified, fixedTimestamp);
    file.timeModified = timeModified;
    file.fixedTimestamp = fixedTimestamp;
}

} // namespace

// Fills the whole record first and queues it last. With createThumbnail set, a thumbnail found in
// contents moves into the queue, so the caller cannot use it afterwards.
int32_t DelayedDBChanges::addImage(const Utils::Buffer& imageOrigin, FileContents& contents,
                                   const tstring& relativePath, int64_t timeModified,
                                   int64_t fixedTimestamp, bool createThumbnail)
{
    SL_ASSERT(contents.fileContentsIsValid);
    auto pending = std::make_shared<PendingImage>();
    pending->imageOrigin = imageOrigin;
    pending->revision.fileSize = int32_t(contents.fileContents.length());
    pending->file.timeModified = timeModified;
    pending->file.fixedTimestamp = fixedTimestamp;
    // A new image: its metadata starts empty and is filled from the bytes.
    pending->image.ensureExtendedMetadata();
    // relativePath enters the record through this call alone. The medium is still unknown here, so
    // the file's mediaID is left for apply to set.
    Image::fillFromMemory(INVALID_ID, relativePath, pending->image, pending->revision,
                          pending->file, contents);
    pending->createThumbnail = createThumbnail;
    if (createThumbnail) {
        if (contents.thumbnailIsValid) {
            pending->thumbnailMade = contents.thumbnailMade;
            pending->thumbnail.takeOver(contents.thumbnail);
            // The buffer now belongs to the queued entry, so contents must stop claiming a
            // thumbnail.
            contents.thumbnailIsValid = false;
        } else {
            bool valid = true;
            pending->thumbnailMade = Thumbnails::ThumbnailsReader::createThumbnail(
                Utils::pathFromText(relativePath), contents.fileContents, valid, pending->thumbnail);
        }
    }
    // The key is drawn after the work that may throw, so a failure above leaves no half-filled
    // entry and uses up no number.
    const int32_t key = nextKey++;
    images.emplace(key, std::move(pending));
    return key;
}

int32_t DelayedDBChanges::addCopiedImage(const Utils::Buffer& imageOrigin, FileContents& contents,
                                         uint64_t fileSize, const Image& source, const tstring& relativePath,
                                         int64_t timeModified, int64_t fixedTimestamp)
{
    SL_ASSERT(contents.describedWithoutBytes());
    auto pending = std::make_shared<PendingImage>();
    pending->imageOrigin = imageOrigin;
    // The caller supplies the size, since contents has no bytes to measure as addImage does.
    pending->revision.fileSize = int32_t(fileSize);
    pending->file.timeModified = timeModified;
    pending->file.fixedTimestamp = fixedTimestamp;
    // The copy carries the source's bytes, so its EXIF tags are the source's.
    Image copied = source;
    // Works on a local copy because source is const and must stay as it is.
    copied.ensureExtendedMetadata();
    pending->image.extendedMetadata = copied.extendedMetadata;
    if (!pending->image.extendedMetadata.isInitialized())
        pending->image.ensureExtendedMetadata();
    // There are no bytes to read a date from, so the creation time comes from the copied EXIF
    // data, which must therefore be in place first.
    pending->image.timeCreated = pending->image.extendedMetadata.getDateTaken();
    Image::fillFromMemory(INVALID_ID, relativePath, pending->image, pending->revision, pending->file, contents);
    // Set even if thumbnailMade is false, so apply passes the recorded outcome on instead of
    // marking the thumbnail as failed itself.
    pending->createThumbnail = true;
    pending->thumbnailMade = contents.thumbnailMade;
    pending->thumbnail.takeOver(contents.thumbnail);
    contents.thumbnailIsValid = false;
    const int32_t key = nextKey++;
    images.emplace(key, std::move(pending));
    return key;
}

// The record stays without a file id and a medium until apply supplies both.
int32_t DelayedDBChanges::addFile(int32_t revisionID, const tstring& relativePath,
                                  int64_t timeModified, int64_t fixedTimestamp)
{
    auto file = std::make_shared<RevisionFile>();
    file->revisionID = revisionID;
    file->path = relativePath;
    file->timeModified = timeModified;
    file->fixedTimestamp = fixedTimestamp;
    const int32_t key = nextKey++;
    files.emplace(key, std::move(file));
    return key;
}

// Takes a key from addImage or addCopiedImage. A key from addFile fails the assertion, and so does
// one whose entry apply has already stored.
void DelayedDBChanges::updateImageTime(int32_t key, int64_t timeModified, int64_t fixedTimestamp)
{
    auto i = images.find(key);
    SL_ASSERT(i != images.end());
    correctTimes("updateImageTime", i->second->file, timeModified, fixedTimestamp);
}

void DelayedDBChanges::updateFileTime(int32_t key, int64_t timeModified, int64_t fixedTimestamp)
{
    auto i = files.find(key);
    SL_ASSERT(i != files.end());
    correctTimes("updateFileTime", *i->second, timeModified, fixedTimestamp);
}

// Takes the lowest key first within each map. With images 1 and 3 and file 2 queued, the order is
// 1, 3, 2.
void DelayedDBChanges::apply(int32_t mediaID, std::vector<int32_t>* newImages,
                             const std::function<void()>& stored)
{
    // Checked first, so that a wrong medium stores nothing at all.
    if (!files.empty())
        SL_ASSERT(!theMediasManager.isMediaWriteable(mediaID));

    while (!images.empty()) {
        auto i = images.begin();
        // A shared pointer of its own keeps the entry alive, as it is still read after the erase
        // below.
        const std::shared_ptr<PendingImage> pending = i->second;
        // The queued records change only when the image is stored.
        RevisionFile file = pending->file;
        file.mediaID = mediaID;
        theDataManager.addImage(pending->imageOrigin, pending->image, pending->revision, file);
        pending->file = file;
        // Erased before the thumbnail and the callback are dealt with, so an exception from either
        // cannot make a later call catalogue the image twice.
        images.erase(i);
        if (newImages)
            newImages->push_back(pending->image.imageID);
        if (pending->createThumbnail) {
            // The thumbnail made when the image was queued; the bytes
            // themselves are not needed again.
            FileContents made;
            made.fileContentsIsValid = true;
            made.thumbnailIsValid = true;
            made.thumbnailMade = pending->thumbnailMade;
            made.thumbnail.takeOver(pending->thumbnail);
            theDataManager.updateThumbnailFromFile(pending->image.imageID, file.getFullPath(), made);
        } else {
            theDataManager.setCreateThumbnailFailed(pending->image.imageID, true);
        }
        if (stored)
            stored();
    }

    while (!files.empty()) {
        auto i = files.begin();
        // The ids are set on a copy. If insertRow throws, the queued entry is unchanged and the
        // next call allocates a new file id.
        RevisionFile file = *i->second;
        file.fileID = theDataManager.allocateFileID();
        file.mediaID = mediaID;
        file.insertRow();
        theFilesManager.enterFile(file);
        files.erase(i);
        if (stored)
            stored();
    }
}

} // namespace Data
