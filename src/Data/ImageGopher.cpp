/*
 * Finds a file to read for an image's current revision, or rebuilds one from an older revision,
 * and returns its path. Images come from a list sorted by medium or one by one. chooseFile picks a
 * candidate; fetch checks it against the catalogue, gets its medium connected, reads it back where
 * needed and moves on to the next copy when that fails, and rebuilds when only a base file is
 * left. fetchLocked holds the data lock around this and reports failures. Settings such as
 * requireActiveFile belong before the first fetch, because preparing the list already uses them.
 */
#include "Data/ImageGopher.h"

#include "Data/CopyReadBack.h"
#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/FilesManager.h"
#include "Data/FilesSorter.h"
#include "Data/Image.h"
#include "Data/ImageFileSwap.h"
#include "Data/ImageRestorer.h"
#include "Data/ImagesTable.h"
#include "Data/MessageTexts.h"
#include "Data/RevisionsManager.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"

#include <utility>

namespace Data {

namespace fs = std::filesystem;
using Utils::Synchronize::Lock;

namespace {

constexpr uint32_t STR_BAD_OR_MISSING_FILE = 10031;

// How a file of a revision ranks as the one to read: a connected medium
// first (the user is then never asked for a medium in vain), then a fixed
// disk, then the image's active file.
struct FileRank {
    bool connected = false;
    bool fixed = false;
    bool active = false;

    // The defaulted comparison goes through the fields in the order declared, so reordering them
    // changes the choice: a connected removable file {1,0,0} beats an unconnected active one on a
    // fixed disk {0,1,1}.
    auto operator<=>(const FileRank&) const = default;
};

FileRank rankFile(const RevisionFile& file, int32_t activeFileID)
{
    FileRank rank;
    Media media;
    theMediasManager.getMedia(file.mediaID, media);
    rank.connected = media.isConnected;
    rank.fixed = media.driveType == Drive::DRIVE_FIXED;
    rank.active = file.fileID == activeFileID;
    return rank;
}

} // namespace

ImageGopher::ImageGopher()
{
    ErrorHandler::resetIgnoreAll();
}

void ImageGopher::setProgressLine(int line)
{
    SL_ASSERT(line == 0 || line == 1);
    lineNum = line;
    // Without this call showProgressLine does nothing and fetchLocked registers no media observer.
    showsProgressLine = true;
}

void ImageGopher::setImages(const std::vector<int32_t>& imageIDs)
{
    // A gopher takes its list once, and an empty one is refused. Files are not chosen yet:
    // prepareList does it at the first use, with the settings made until then.
    SL_ASSERT(images.empty() && !imageIDs.empty());
    for (int32_t id : imageIDs) {
        ImageInfo info;
        info.imageID = id;
        images.push_back(info);
    }
    nextImage = 0;
    listNotPrepared = true;
    singleImage = false;
}

void ImageGopher::setImage(int32_t imageID)
{
    setImages({imageID});
    // Has to follow setImages, which clears it. With it set, neither abort nor ignore is allowed
    // in an error report.
    singleImage = true;
}

// --- Static helpers --------------------------------------------------------

int32_t ImageGopher::findBaseRevision(int32_t targetRevisionID, int32_t excludedFileID)
{
    Lock lock(theDataManager);
    const int32_t imageID = theRevisionsManager.getImageOfRevision(targetRevisionID);
    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(imageID, revisions);
    // Walks from the end of the list, past revisions newer than the target, to the first with a
    // usable file. With revisions 1 to 4 in order, target 3 and a file only at 1, it passes 4, 3
    // and 2 and returns 1; if 2 is heavy, it stops there with INVALID_ID.
    for (auto i = revisions.rbegin(); i != revisions.rend(); ++i) {
        if (RevisionsManager::isNewerRevision(i->revisionID, targetRevisionID))
            continue;
        std::vector<RevisionFile> files;
        theFilesManager.getRevisionFiles(i->revisionID, files);
        const bool hasOtherFile = std::any_of(files.begin(), files.end(), [&](const RevisionFile& f) {
            return excludedFileID == INVALID_ID || f.fileID != excludedFileID;
        });
        if (hasOtherFile)
            return i->revisionID;
        if (i->isHeavy)
            return INVALID_ID;
    }
    // The walk has to end at a file or at a heavy revision; running out of revisions means that
    // the catalogue is inconsistent.
    SL_ASSERT(false);
    return INVALID_ID;
}

void ImageGopher::chooseBestFile(int32_t revisionID, bool allowRestore, int32_t& fileID,
                                 FetchStatus& status, const std::set<int32_t>& excluded)
{
    Lock lock(theDataManager);
    // The id stays invalid on each early return, so it is valid only together with IMAGE_READY.
    fileID = INVALID_ID;
    // Only the active file matters here: the image's record is not copied
    // (nor read from its row, a backup asking for every image).
    const int32_t imageID = theRevisionsManager.getImageOfRevision(revisionID);
    const int32_t activeFileID = theImagesTable.getActiveFileID(imageID);
    // No active file can also mean no such image, so only then is the record read to tell the two
    // apart.
    if (activeFileID == INVALID_ID) {
        Image image;
        if (!theDataManager.getImage(imageID, image)) {
            status = IMAGE_MISSING;
            return;
        }
    }
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(revisionID, files);
    // A revision without files has to be rebuilt, so the files of its base revision are offered
    // instead. The result is still IMAGE_READY; fetch sees from the file's revision that a rebuild
    // is due.
    if (files.empty()) {
        const int32_t baseRevisionID = findBaseRevision(revisionID, INVALID_ID);
        if (baseRevisionID == INVALID_ID) {
            status = IMAGE_MISSING;
            return;
        }
        if (!allowRestore) {
            status = IMAGE_NOT_RESTORED;
            return;
        }
        theFilesManager.getRevisionFiles(baseRevisionID, files);
        SL_ASSERT(!files.empty());
    }
    std::erase_if(files, [&](const RevisionFile& file) { return excluded.count(file.fileID) != 0; });
    // Exclusion comes after the revision was settled: when its files are all excluded, the search
    // does not go on to an older one.
    if (files.empty()) {
        status = IMAGE_NOT_RESTORED;
        return;
    }
    const RevisionFile* best = &files.front();
    FileRank bestRank = rankFile(*best, activeFileID);
    for (const RevisionFile& candidate : files) {
        const FileRank rank = rankFile(candidate, activeFileID);
        // Strictly greater, so among equals the first file listed wins.
        if (rank > bestRank) {
            best = &candidate;
            bestRank = rank;
        }
    }
    SL_ASSERT(best->fileID != INVALID_ID);
    fileID = best->fileID;
    status = IMAGE_READY;
}

ImageGopher::FileStatus ImageGopher::getImageFileStatus(int32_t imageID)
{
    Lock lock(theDataManager);
    Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    // The active file is asked first. If its medium is away, another connected file of the current
    // revision comes next; a rebuild is considered only when that revision has no files at all,
    // not when they are merely away.
    if (image.activeFileID != INVALID_ID && image.getActiveFile().isConnected())
        return ACTIVE_FILE_CONNECTED;
    const int32_t currentID = theRevisionsManager.getCurrentRevisionID(imageID);
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(currentID, files);
    if (!files.empty()) {
        const bool anyConnected = std::any_of(files.begin(), files.end(),
                                              [](const RevisionFile& f) { return f.isConnected(); });
        return anyConnected ? OTHER_FILE_CONNECTED : FILES_NOT_CONNECTED;
    }
    // Looks at catalogue rows only: the base file's medium may still be disconnected.
    return findBaseRevision(currentID, INVALID_ID) != INVALID_ID ? CAN_BE_REBUILT : NOTHING_LEFT;
}

bool ImageGopher::isActiveFileOnlySource(int32_t imageID)
{
    Lock lock(theDataManager);
    Image image;
    if (!theDataManager.getImage(imageID, image) || image.activeFileID == INVALID_ID)
        return false;
    const int32_t currentID = theRevisionsManager.getCurrentRevisionID(imageID);
    // The active file is left out of the search, so the answer is true when neither the current
    // revision nor an older one within reach has another file. A second copy of the current
    // revision makes it false.
    return findBaseRevision(currentID, image.activeFileID) == INVALID_ID;
}

fs::path ImageGopher::createSavedCopyFile(int32_t imageID)
{
    Lock lock(theDataManager);
    Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    const RevisionFile activeFile = image.getActiveFile();
    SL_ASSERT(activeFile.isConnected());
    const fs::path requested = ImageFileSwap::savedCopyRequest(activeFile.getFullPath());
    try {
        // Creates an empty file, which reserves the name until the caller fills it.
        return Utils::createFileWithUniqueName(requested, false, true);
    } catch (const Utils::Exceptions::SystemException& e) {
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"createFileWithUniqueName(%s) failed", Utils::pathToText(requested)), &e);
    }
}

// --- Choosing ----------------------------------------------------------------

void ImageGopher::checkInvariant(const ImageInfo& info)
{
    SL_ASSERT((info.chosenFileID == INVALID_ID) == (info.status != IMAGE_READY));
}

void ImageGopher::chooseFile(ImageInfo& info) const
{
    Lock lock(theDataManager);
    Image image;
    info.chosenFileID = INVALID_ID;
    if (!theDataManager.getImage(info.imageID, image)) {
        info.status = IMAGE_MISSING;
        return;
    }
    // The active file is taken without ranking even when its medium is away; connectFileMedia
    // deals with that later. Once excluded, it gives way to the ranked choice.
    if (requireActiveFile && image.activeFileID != INVALID_ID && excludedFiles.count(image.activeFileID) == 0) {
        info.chosenFileID = image.activeFileID;
        info.status = IMAGE_READY;
        return;
    }
    // A base file is worth choosing only when rebuild() could use it, and that needs both the user
    // interface and leave to change the database.
    chooseBestFile(theRevisionsManager.getCurrentRevisionID(info.imageID),
                   canShowUI && canModifyDatabase, info.chosenFileID, info.status, excludedFiles);
}

// Images on one medium are fetched together, connected media and fixed
// disks first, so that the user is asked for each medium once.
void ImageGopher::prepareList()
{
    SL_ASSERT(nextImage == 0);
    listNotPrepared = false;
    Lock lock(theDataManager);
    FilesSorter sorter;
    // Sized up front because the sorter is given pointers to the elements, which growth of the
    // vector would invalidate.
    std::vector<size_t> indexes(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        chooseFile(images[i]);
        checkInvariant(images[i]);
        // Images without a file are added under INVALID_ID, so they stay in the list and still get
        // an answer in their turn.
        int32_t mediaID = INVALID_ID;
        if (images[i].chosenFileID != INVALID_ID) {
            RevisionFile file;
            theFilesManager.getFile(images[i].chosenFileID, file);
            mediaID = file.mediaID;
        }
        indexes[i] = i;
        sorter.addFile(mediaID, &indexes[i]);
    }
    sorter.sort();
    std::vector<ImageInfo> sorted;
    sorted.reserve(images.size());
    // Each pointer from the sorter leads back to an image's old position. Images A, B and C on
    // media 2, 1 and 2 come out with A and C next to each other.
    for (int i = 0; i < sorter.getNumFiles(); ++i)
        sorted.push_back(images[*static_cast<const size_t*>(sorter.getFile(i))]);
    images.swap(sorted);
}

// --- Fetching ------------------------------------------------------------------

bool ImageGopher::allowAbort() const
{
    return singleImage ? false : canCancel;
}

bool ImageGopher::allowIgnore() const
{
    return !singleImage;
}

ImageGopher::FetchStatus ImageGopher::connectFileMedia(int32_t fileID)
{
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    if (theMediasManager.isMediaConnected(file.mediaID))
        return IMAGE_READY;
    if (!canShowUI || skippedMedias.count(file.mediaID))
        return IMAGE_MEDIA_NOT_CONNECTED;
    switch (theMediasManager.askToConnectMedia(file.mediaID, canCancel)) {
    case MediasManager::CONNECT_MEDIA_CONNECTED:
        return IMAGE_READY;
    case MediasManager::CONNECT_MEDIA_CANCELLED:
        // Cancelling is not a status: the exception leaves fetch and fetchLocked at once, so
        // report() is not reached.
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    case MediasManager::CONNECT_MEDIA_SKIPPED:
        // Remembered for later images too, so the user is not asked again for a medium once
        // skipped.
        skippedMedias.insert(file.mediaID);
        return IMAGE_MEDIA_NOT_CONNECTED;
    }
    SL_ASSERT(false);
    return IMAGE_MEDIA_NOT_CONNECTED;
}

ImageGopher::FetchStatus ImageGopher::rebuild(ImageInfo& info, Image& image)
{
    if (!canShowUI || !canModifyDatabase)
        return IMAGE_NOT_RESTORED;
    int32_t newFileID = INVALID_ID;
    try {
        ImageRestorer restorer(allowAbort(), allowIgnore(), restorerHelper);
        restorer.setMakeActiveFile(requireActiveFile);
        // Rebuilt from the bytes checked: the base file is read once.
        Utils::Buffer baseBytes;
        const bool checked = takeCheckedBytes(baseBytes);
        if (!restorer.restoreImage(image.imageID, info.chosenFileID, newFileID, checked ? &baseBytes : nullptr))
            return IMAGE_NOT_RESTORED;
    } catch (const Utils::Exceptions::ActivityException&) {
        // An abort goes up only if the caller allowed cancelling; otherwise it counts as one image
        // that was not restored.
        if (canCancel)
            throw;
        return IMAGE_NOT_RESTORED;
    }
    info.chosenFileID = newFileID;
    // Restoring may have changed the active file, and with it the record and the name shown.
    theDataManager.getImage(image.imageID, image);
    currentName = image.getFileName();
    showProgressLine();
    if (requireActiveFile)
        SL_ASSERT(image.activeFileID != INVALID_ID && info.chosenFileID == image.activeFileID);
    return IMAGE_READY;
}

bool ImageGopher::mustReadBack(const RevisionFile& file) const
{
    // Copies on a medium that cannot be written are read back even when readBackCopies is off.
    return readBackCopies || !theMediasManager.isMediaWriteable(file.mediaID);
}

bool ImageGopher::takeCheckedBytes(Utils::Buffer& bytes)
{
    if (!hasCheckedBytes)
        return false;
    bytes = std::move(checkedBytes);
    checkedBytes = Utils::Buffer();
    hasCheckedBytes = false;
    return true;
}

CopyReadBack::Outcome ImageGopher::readBack(const RevisionFile& file, bool keepBytes, bool intoDestination)
{
    static const auto category = Logging::getCategory("ImageGopher::fetch");
    Revision revision;
    theRevisionsManager.getRevision(file.revisionID, revision);
    // Without a cancel the window is not asked: the read simply runs.
    Utils::UI::ProgressThread* progress = canCancel ? Utils::UI::ProgressThread::getInstance() : nullptr;
    CopyReadBack::Outcome outcome = CopyReadBack::UNREADABLE;
    // A read that failed is tried once more: a lease another process held
    // a moment, a drive that stumbled once. A copy that still cannot be
    // read is passed over like one whose bytes differ.
    for (int attempt = 0; attempt < 2 && outcome == CopyReadBack::UNREADABLE; ++attempt) {
        if (attempt > 0)
            Logging::info(category, L"Reading again: %s", Utils::pathToText(file.getFullPath()));
        // Copying into the destination goes before keeping: when both are asked for, the bytes are
        // written out and no checked bytes are held.
        if (intoDestination) {
            outcome = CopyReadBack::copyInto(file.getFullPath(), revision, progress, copyDestination, copyWriteError);
            copyWritten = outcome == CopyReadBack::INTACT;
        } else if (keepBytes) {
            outcome = CopyReadBack::readCopy(file.getFullPath(), revision, progress, checkedBytes);
        } else {
            outcome = CopyReadBack::readBack(file.getFullPath(), revision, progress);
        }
    }
    hasCheckedBytes = keepBytes && !intoDestination && outcome == CopyReadBack::INTACT;
    if (outcome == CopyReadBack::INTACT)
        return outcome;
    Logging::warn(category, L"Passed over, %s: %s", CopyReadBack::describeFailure(outcome),
                  Utils::pathToText(file.getFullPath()));
    // Only the first unreadable copy is remembered; report() names it if the image ends up left
    // out.
    if (outcome == CopyReadBack::UNREADABLE && firstUnreadable.empty())
        firstUnreadable = file.getFullPath();
    failedCopies.push_back(file);
    return outcome;
}

ImageGopher::FetchStatus ImageGopher::fetch(ImageInfo& info, Image& image, fs::path& path)
{
    excludedFiles.clear();
    // The results of the last image end here, so callers must take its checked bytes and failed
    // copies before the next fetch.
    failedCopies.clear();
    firstUnreadable.clear();
    hasCheckedBytes = false;
    checkedBytes = Utils::Buffer();
    copyWritten = false;
    copyWriteError = 0;
    if (!theDataManager.getImage(info.imageID, image)) {
        // The invalid id keeps report() silent, as there is no name to show for an image that is
        // gone.
        image.imageID = INVALID_ID;
        currentName.clear();
        return IMAGE_MISSING;
    }
    currentName = image.getFileName();
    RevisionFile file;
    bool ready = false;
    // Until a file is chosen that may be used as it is, or none is left. A
    // copy that must be read back is answered only once it was read whole
    // and matched: one that cannot be read or whose bytes differ is never
    // answered, and with none left the image is left out.
    for (;;) {
        if (info.chosenFileID == INVALID_ID)
            return info.status;
        // The choice may be old: prepareList made it for the whole list, and the file can have
        // left the catalogue since.
        if (!theFilesManager.fileExists(info.chosenFileID)) {
            chooseFile(info);
            if (info.chosenFileID == INVALID_ID)
                return info.status;
        }

        if (canModifyDatabase) {
            // The file on disk may have changed since it was catalogued; the
            // catalogue is brought in line first, which may drop the file.
            for (;;) {
                const FetchStatus connected = connectFileMedia(info.chosenFileID);
                if (connected != IMAGE_READY)
                    return connected;
                theDataManager.refreshImageFile(info.chosenFileID, false);
                theDataManager.getImage(info.imageID, image);
                if (theFilesManager.fileExists(info.chosenFileID))
                    break;
                chooseFile(info);
                if (info.chosenFileID == INVALID_ID)
                    return info.status;
            }
        }
        const FetchStatus connected = connectFileMedia(info.chosenFileID);
        if (connected != IMAGE_READY)
            return connected;

        theFilesManager.getFile(info.chosenFileID, file);
        const bool isCurrent = file.revisionID == theRevisionsManager.getCurrentRevisionID(info.imageID);
        // Ready means usable as it is. A file of an older revision is not, and with
        // requireActiveFile a current file counts only if the image has an active file; otherwise
        // rebuild() has to make one.
        ready = isCurrent && !requireActiveFile;
        if (isCurrent && requireActiveFile && image.activeFileID != INVALID_ID) {
            SL_ASSERT(image.activeFileID != INVALID_ID && file.fileID == image.activeFileID);
            ready = true;
        }
        // A copy that went bad keeps its size and time: only its bytes tell.
        // It is passed over for the next copy of its version.
        if (ready && !mustReadBack(file))
            break;
        // A copy that is the version is written where the caller wants it
        // as it is read; one to rebuild from is kept in memory.
        if (ready && copyDestination < 0 && copyDestinationMaker) {
            // The maker is emptied before it is called, so it runs at most once, and not at all
            // when no copy gets this far. If it returns a negative value there is no destination,
            // and the copy is only checked.
            copyDestination = std::exchange(copyDestinationMaker, {})();
        }
        const bool intoDestination = ready && copyDestination >= 0;
        // A base for a rebuild comes here whatever its medium, and its bytes are kept for
        // rebuild() even without keepCheckedBytes.
        const CopyReadBack::Outcome outcome = readBack(file, keepCheckedBytes || !ready, intoDestination);
        if (outcome == CopyReadBack::INTACT)
            break;
        // Each failed copy narrows the choice, so the loop moves on instead of trying the same
        // file again.
        excludedFiles.insert(file.fileID);
        chooseFile(info);
    }
    if (!ready) {
        const FetchStatus rebuilt = rebuild(info, image);
        if (rebuilt != IMAGE_READY)
            return rebuilt;
        theFilesManager.getFile(info.chosenFileID, file);
    }
    path = file.getFullPath();
    return IMAGE_READY;
}

ImageGopher::FetchStatus ImageGopher::fetchLocked(ImageInfo& info, Image& image, fs::path& path)
{
    // Held for the whole fetch, prompts and reading included, so that choosing, checking and
    // rebuilding work on one state of the catalogue.
    Lock lock(theDataManager);
    FetchStatus status;
    if (showsProgressLine) {
        MediasManager::ScopedObserver observer(theMediasManager, this);
        status = fetch(info, image, path);
    } else {
        status = fetch(info, image, path);
    }
    noIntactCopy = status == IMAGE_NOT_RESTORED && !failedCopies.empty();
    // Bytes read or written for an image that was not delivered must not be taken for a result.
    if (status != IMAGE_READY) {
        hasCheckedBytes = false;
        checkedBytes = Utils::Buffer();
        copyWritten = false;
    }
    report(status, image);
    return status;
}

ImageGopher::FetchStatus ImageGopher::fetchNextImage(Image& image, fs::path& path)
{
    SL_ASSERT(!images.empty() && (nextImage < images.size()));
    if (requireActiveFile)
        SL_ASSERT(canShowUI && canModifyDatabase);
    if (listNotPrepared)
        prepareList();
    // Advanced before the fetch, so an exception does not bring the same image up again.
    ImageInfo& info = images[nextImage++];
    return fetchLocked(info, image, path);
}

ImageGopher::FetchStatus ImageGopher::fetchImage(int32_t imageID, Image& image, fs::path& path)
{
    SL_ASSERT(images.empty());
    singleImage = false;
    if (requireActiveFile)
        SL_ASSERT(canShowUI && canModifyDatabase);
    ImageInfo info;
    info.imageID = imageID;
    chooseFile(info);
    checkInvariant(info);
    return fetchLocked(info, image, path);
}

int32_t ImageGopher::getNextImageID()
{
    SL_ASSERT(!images.empty() && (nextImage < images.size()));
    // Preparing sorts the list, so which image is next is known only afterwards.
    if (listNotPrepared)
        prepareList();
    return images[nextImage].imageID;
}

void ImageGopher::skipNextImage()
{
    SL_ASSERT(!images.empty() && (nextImage < images.size()));
    if (listNotPrepared)
        prepareList();
    ++nextImage;
}

// --- Reporting -----------------------------------------------------------------

void ImageGopher::report(FetchStatus status, const Image& image)
{
    SL_ASSERT(status <= IMAGE_MEDIA_NOT_CONNECTED);
    // Left out with a copy that could not be read even once: the user
    // learns why (a permission, a failing drive), as a read of it would
    // tell, and may stop the run.
    if (noIntactCopy && !firstUnreadable.empty() && reportErrors) {
        showProgressLine();
        ErrorHandler::askAbortIgnore(allowAbort(), allowIgnore(), STR_INVALID_OR_MISSING_FILE,
                                     Utils::pathToText(firstUnreadable));
        return;
    }
    // Other failures are left to the caller, who sees the status; of these only a missing file is
    // shown to the user.
    if (status != IMAGE_MISSING || !reportErrors || image.imageID == INVALID_ID)
        return;
    if (singleImage)
        SL_ASSERT(images.size() == 1);
    showProgressLine();
    ErrorHandler::askAbortIgnore(allowAbort(), allowIgnore(), STR_BAD_OR_MISSING_FILE, currentName);
}

void ImageGopher::showProgressLine()
{
    if (!showsProgressLine)
        return;
    if (Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance())
        progress->setLine(lineNum, currentName, true);
}

void ImageGopher::onMediaPrompt(bool shown)
{
    // Puts the image's name on the progress line while the user is asked for its medium; the end
    // of the prompt changes nothing.
    if (shown)
        showProgressLine();
}

} // namespace Data
