/*
 * Puts edited picture bytes on disk and brings the catalogue in line with them, either for an
 * existing image or as a new one. Some helpers prepare the work by choosing the format or turning
 * a JPEG without re-encoding it; the bytes then travel in a FileContents. The update and create
 * methods refuse to start while background tasks run, take the data lock and write through an
 * ImageFileSwap, asking the user after a failed write. The swap is kept only after the catalogue
 * has accepted the change, so rows, memory and disk must stay in that order.
 */
#include "Data/ImageUpdater.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageFileSwap.h"
#include "Data/ImageGopher.h"
#include "Data/MessageTexts.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Transaction.h"
#include "Images/EditCommands.h"
#include "Images/GdipUtils.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageFileFormat.h"
#include "Images/ImageUtils.h"
#include "Utils/DBCommand.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressObserver.h"
#include "Utils/StringTable.h"

#include <memory>

namespace Data {

namespace fs = std::filesystem;
using Utils::Exceptions::SystemException;
using Utils::Synchronize::Lock;

namespace {

constexpr uint32_t STR_READERS_BUSY = 11650;

// The wait for the thumbnail readers is bounded: a reader still busy with a
// file after it means that file may change under it, so the update is
// refused before anything is touched.
void refuseWhileBackgroundTasksRun()
{
    if (theDataManager.areBackgroundTasksIdle())
        return;
    throw Utils::Exceptions::ActivityException(Utils::StringTable::load(STR_READERS_BUSY),
                                               Utils::Exceptions::REASON_OTHER_ERROR);
}

constexpr uint32_t STR_RETRY = 196;

// An empty path stands for both an image without an active file and a file whose medium is not
// connected; the swap is then given no old file to deal with.
fs::path activeFilePathIfConnected(const Image& image)
{
    if (image.activeFileID == INVALID_ID)
        return {};
    const RevisionFile active = image.getActiveFile();
    return active.isConnected() ? active.getFullPath() : fs::path();
}

// A file of the catalogue lies at the path (and it is not `exceptFileID`).
bool isCataloguedPath(const fs::path& path, int32_t exceptFileID)
{
    // With INVALID_ID as the exception nothing is excepted, and any catalogued file at the path
    // counts.
    const int32_t fileID = theDataManager.getFileByPath(path);
    return fileID != INVALID_ID && fileID != exceptFileID;
}

// The image's active file becomes the file, whose record may not be in
// memory yet.
void pointAtFile(Image& image, const RevisionFile& file)
{
    // The id and the last file name have to change together, or the image row would name a file
    // other than its active one.
    image.activeFileID = file.fileID;
    image.lastFilename = Utils::getFileName(Utils::pathFromText(file.path));
}

// The revision id is not set here: an update allocates it inside its transaction, while an origin
// for a new image is made without one.
Revision revisionFromRecord(const Images::EditRevisionRecord& record)
{
    Revision revision;
    revision.imageID = record.imageId;
    revision.modCreator = record.edit.modCreator;
    revision.modType = record.edit.modType;
    revision.modVersion = record.edit.modVersion;
    revision.modParams = record.edit.modParams;
    revision.isHeavy = record.heavy;
    revision.date = record.date;
    return revision;
}

using SwapPtr = std::unique_ptr<ImageFileSwap>;

// Puts the bytes in place, asking the user after a failed write; a null
// swap and the user's answer when the write is given up.
SwapPtr putWithRetry(const fs::path& target, const fs::path& activePath, bool preserve,
                     const Utils::Buffer& bytes, int32_t imageID, const char* method,
                     const wchar_t* logFormat, bool allowAbort, bool allowIgnore,
                     ImageUpdater::UpdateResult& result, bool retryByDefault)
{
    const auto category = Logging::getCategory(method);
    for (;;) {
        Lock lock(theDataManager);
        // Overwriting the image's own active file keeps the name, but a target that belongs to
        // another catalogued file makes the swap pick a free one. Each try asks again and builds a
        // new swap.
        const bool pickFreeName = isCataloguedPath(
            target, activePath.empty() ? INVALID_ID : theDataManager.getFileByPath(activePath));
        auto swap = std::make_unique<ImageFileSwap>(target, activePath, preserve, pickFreeName);
        try {
            swap->put(bytes);
            // The swap is handed back not yet kept; the caller must call keep() once the catalogue
            // holds the change.
            return swap;
        } catch (const SystemException& e) {
            Logging::logException(category, e, logFormat, Utils::pathToText(target));
            // A new image has no id yet, so there is nothing to refresh for it.
            if (imageID != INVALID_ID)
                theDataManager.refreshImage(imageID);
            if (!ImageUpdater::askRetry(target, allowAbort, allowIgnore, result, retryByDefault))
                return nullptr;
        }
    }
}

} // namespace

// --- Formats and rotations ---------------------------------------------------------

bool ImageUpdater::keepsCataloguedFileAt(const fs::path& target, int32_t activeFileID)
{
    // The same test by which updateImageFile decides to pick a free name, offered to callers
    // before they write.
    Lock lock(theDataManager);
    return isCataloguedPath(target, activeFileID);
}

void ImageUpdater::chooseFileFormat(const EditCommands& commands, FileFormatSpec& format, fs::path& fileName)
{
    // Only a format command at the very front is looked at; one further back in the list has no
    // effect here.
    const auto* formatCommand =
        commands.empty() ? nullptr : dynamic_cast<const Images::CmdImageFormat*>(commands.front());
    if (formatCommand) {
        format = formatCommand->getFileFormat();
        fileName = formatCommand->getTargetPath(fileName);
    } else {
        ImageFileFormat fileFormat;
        // A recognised format is kept along with the name. Otherwise the file becomes a JPEG and
        // its extension follows, so that name and content agree.
        if (ImageUtils::getFileFormat(fileName, fileFormat)) {
            format = FileFormatSpec(fileFormat, 80);
        } else {
            format = FileFormatSpec(FMT_JPEG, 80);
            Utils::replaceExtension(fileName, ImageUtils::getFileFormatExtension(FMT_JPEG));
        }
    }
    // A file in a format that can be read but not written stops here unless a leading format
    // command chose another.
    SL_ASSERT(isFileFormatWriteable(format.fileFormat));
}

void ImageUpdater::resetOrientationIfRotated(Image& image, const EditCommands& commands)
{
    const bool rotates = std::any_of(commands.begin(), commands.end(), [](const Images::ImageEditCmd* c) {
        return dynamic_cast<const Images::CmdRotate*>(c) != nullptr;
    });
    // Once the pixels are turned, an old orientation value would make viewers turn them again.
    // Without a rotation the metadata is not even loaded.
    if (!rotates)
        return;
    image.ensureExtendedMetadata();
    image.extendedMetadata.resetOrientation();
}

ImageUpdater::RotateJpegResult ImageUpdater::tryLosslessJpegRotation(const fs::path& sourcePath,
                                                                     const EditCommands& commands,
                                                                     FileContents& contents,
                                                                     Images::ProgressObserver* observer,
                                                                     const Utils::Buffer* sourceBytes)
{
    static const auto category = Logging::getCategory("tryLosslessJpegRotation");
    // Both flags stay false on each return that reports "not possible". The signature is not
    // computed here, so its flag remains false on success too.
    contents.fileContentsIsValid = false;
    contents.fileSigIsValid = false;
    std::shared_ptr<Images::CmdRotate> merged;
    // There are three outcomes: false when the commands do not come down to a rotation, true with
    // a null result when they cancel out, as turns by 90 and 270 degrees do, and true with the
    // single command to apply.
    if (!Images::CmdRotate::mergeRotations(commands, merged))
        return ROTATE_JPEG_NOT_POSSIBLE;
    if (!merged) {
        try {
            // Bytes the caller already holds save reading the file; the path then serves only the
            // log in this branch.
            if (sourceBytes)
                contents.fileContents = *sourceBytes;
            else
                Utils::readFile(sourcePath, contents.fileContents);
        } catch (const SystemException& e) {
            Logging::logException(category, e, L"readFile(\"%s\") failed", Utils::pathToText(sourcePath));
            return ROTATE_JPEG_NOT_POSSIBLE;
        }
        // The turns cancel out, but the re-encoded picture would be the
        // upright one with orientation 1: give the same here.
        if (!GdipUtils::uprightJpegLossless(contents.fileContents)) {
            Logging::warn(category, L"rotateJpegLossless(\"%s\") failed", Utils::pathToText(sourcePath));
            return ROTATE_JPEG_NOT_POSSIBLE;
        }
    } else {
        const bool isTurn = merged->getRotationType() == Images::CmdRotate::ROTATE;
        // A large photo takes a good part of a second: the observer hears of
        // it half way too. Its answer is kept, so that a turn it stopped is
        // told from one that failed without asking it again.
        struct StopRemembered : Images::ProgressObserver {
            Images::ProgressObserver* inner = nullptr;
            bool stopped = false;
            bool onProgress(int percent) override
            {
                // After the first refusal the short circuit keeps `inner` from being called again,
                // and every later step is refused too.
                stopped = stopped || !inner->onProgress(percent);
                return !stopped;
            }
        } remembered;
        remembered.inner = observer;
        // A turn passes its angle and a flip its flip value; the argument that does not belong
        // gets a fixed value. The wrapper is passed only when there is an observer, so `inner` is
        // not null when it is called.
        const bool turned = GdipUtils::rotateJpegLossless(
            sourcePath, merged->getRotationType(), isTurn ? merged->getRotation() : 0,
            isTurn ? true : merged->getFlip(), contents.fileContents, observer ? &remembered : nullptr,
            sourceBytes);
        if (!turned && remembered.stopped)
            return ROTATE_JPEG_CANCELLED;
        if (!turned) {
            Logging::warn(category, L"rotateJpegLossless(\"%s\") failed", Utils::pathToText(sourcePath));
            return ROTATE_JPEG_NOT_POSSIBLE;
        }
    }
    contents.fileContentsIsValid = true;
    // The observer may still cancel here, when the bytes are already marked valid, so callers must
    // go by the returned result and not by the flag.
    if (observer && !observer->onProgress(100))
        return ROTATE_JPEG_CANCELLED;
    return ROTATE_JPEG_SUCCESS;
}

// --- Writing ---------------------------------------------------------------------

bool ImageUpdater::askRetry(const fs::path& targetPath, bool allowAbort, bool allowIgnore,
                            UpdateResult& result, bool retryByDefault)
{
    Utils::UI::ErrorDialogRequest request(
        Utils::formatted(Utils::StringTable::get(STR_CANT_WRITE_FILE), Utils::pathToText(targetPath)),
        STR_ERROR, Utils::UI::MessageIcon::Stop);
    if (allowAbort)
        request.addButton(STR_ABORT);
    request.addButton(STR_RETRY);
    if (allowIgnore)
        request.addButton(STR_IGNORE);
    // Cancel appears only where Abort is not offered, which leaves the user a way out in every
    // combination.
    if (!allowAbort)
        request.addButton(STR_CANCEL);
    // Without retryByDefault the default is Ignore when Abort and Ignore are both offered and
    // Cancel when Abort is not; with Abort alone beside Retry no default is set here.
    if (retryByDefault)
        request.setDefaultButton(STR_RETRY);
    else if (allowAbort && allowIgnore)
        request.setDefaultButton(STR_IGNORE);
    else if (!allowAbort)
        request.setDefaultButton(STR_CANCEL);
    const uint32_t answer = Utils::UI::MessageBoxService::run(request);
    if (answer == STR_RETRY)
        return true;
    // Cancel ends up as an abort as well; only Ignore is told apart.
    result = answer == STR_IGNORE ? UPDATE_IMAGE_IGNORE : UPDATE_IMAGE_ABORT;
    return false;
}

fs::path ImageUpdater::updateImageFile(int32_t imageID, const fs::path& targetPath,
                                       const Utils::Buffer& bytes, bool preserve)
{
    SL_ASSERT(!targetPath.empty());
    // Comes before the lock and the swap, so a refusal leaves files and catalogue untouched.
    refuseWhileBackgroundTasksRun();
    Lock lock(theDataManager);
    Image image;
    // Without a known image the bytes are simply written: there is no active file to preserve or
    // forget.
    const bool hasImage = imageID != INVALID_ID && theDataManager.getImage(imageID, image);
    const fs::path activePath = hasImage ? activeFilePathIfConnected(image) : fs::path();
    const bool pickFreeName =
        isCataloguedPath(targetPath, hasImage ? image.activeFileID : INVALID_ID);
    ImageFileSwap swap(targetPath, activePath, preserve, pickFreeName);
    swap.put(bytes);
    // A saved copy exists when the old active file's bytes were moved aside to another name.
    if (!swap.getSavedCopyPath().empty()) {
        // The old bytes stay the file of their revision under the new name.
        const RevisionFile oldActive = image.getActiveFile();
        RevisionFile saved;
        theDataManager.makeFileRecord(swap.getSavedCopyPath(), oldActive.revisionID, saved);
        Image updated = image;
        pointAtFile(updated, saved);
        {
            Transaction transaction(DataManager::getConnection());
            // The order keeps references whole: the saved file's row comes first, then the image
            // row points at it, and only then does the old file's row go.
            saved.insertRow();
            theDataManager.writeImageRow(updated);
            oldActive.deleteRow();
            transaction.commit();
        }
        // Memory follows only after the commit, so a failed row leaves the managers as they were.
        theFilesManager.enterFile(saved);
        theFilesManager.removeFile(oldActive);
        theDataManager.imageRowCommitted(updated);
    }
    swap.keep();
    // New bytes under another name took the place of the old active file.
    if (!activePath.empty() && !swap.isTargetActiveFile() && !preserve
        && theFilesManager.fileExists(image.activeFileID))
        theDataManager.forgetDeletedFiles({{image.activeFileID, {}}});
    // May differ from targetPath when a free name was picked. The new bytes get no file record
    // here, so the caller has to go on with this path.
    return swap.getTargetPath();
}

void ImageUpdater::announceNewFile(int32_t imageID)
{
    Lock lock(theDataManager);
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = INVALID_ID;
    theDataManager.getThumbnail(imageID, state, thumbnail, requestID, true);
    // The list must outlive the notification, which gets a pointer to it; the request id is passed
    // on only while the thumbnail is still pending.
    const std::vector<int32_t> requestIDs{requestID};
    theDataManager.notifyImageChanged(imageID, thumbnail.get(), state,
                                      state == THUMBNAIL_PENDING ? &requestIDs : nullptr);
}

ImageUpdater::UpdateResult ImageUpdater::updateImageWithErrorHandling(Image& image, const fs::path& targetPath,
                                                                      FileContents& contents,
                                                                      const EditCommands& commands,
                                                                      bool allowAbort, bool allowIgnore,
                                                                      bool retryByDefault)
{
    SL_ASSERT(image.imageID != INVALID_ID);
    SL_ASSERT(contents.fileContentsIsValid);
    // The code below takes the last revision of the list, so there must be at least one command.
    SL_ASSERT(!commands.empty());
    refuseWhileBackgroundTasksRun();

    Lock lock(theDataManager);
    // The catalogue's own record tells which file is active now; `image` carries the caller's
    // edited values and is not used for that.
    Image stored;
    const bool ok = theDataManager.getImage(image.imageID, stored);
    SL_ASSERT(ok);
    // When no other source for the image exists, the old bytes must survive the write.
    const bool preserve = ImageGopher::isActiveFileOnlySource(image.imageID);
    UpdateResult result = UPDATE_IMAGE_SUCCESS;
    SwapPtr swap = putWithRetry(targetPath, activeFilePathIfConnected(stored), preserve, contents.fileContents,
                                image.imageID, "updateImageWithErrorHandling",
                                L"updateImageFile(->\"%s\") failed", allowAbort, allowIgnore, result,
                                retryByDefault);
    // The user gave up the write, and `result` says whether by ignoring or aborting; no row has
    // been touched.
    if (!swap)
        return result;

    // The new revisions and the file, from what was written.
    std::vector<Images::EditRevisionRecord> records;
    Images::serializeEditCommands(image.imageID, commands, records);
    std::vector<Revision> revisions;
    for (const auto& record : records)
        revisions.push_back(revisionFromRecord(record));
    // Work goes on in a copy, so the caller's image stays as passed in if a later step throws.
    Image updated = image;
    const bool metadataWasRead = updated.hasExtendedMetadata();
    updated.ensureExtendedMetadata();
    const Images::ImageMetadata before = updated.extendedMetadata;
    RevisionFile newFile;
    // The new file's EXIF tags (its new size, its orientation) are the
    // image's from now on; a file without any keeps the catalogue's. The
    // blob is written only when that changes what the catalogue holds.
    Image::fillFromFile(swap->getTargetPath(), updated, revisions.back(), newFile, contents);
    // Metadata loaded just for this comparison and found unchanged is emptied again, which leaves
    // the stored blob alone. Metadata the caller had already loaded stays, because it may hold
    // changes of its own, such as a reset orientation.
    if (!metadataWasRead && updated.extendedMetadata.equals(before))
        updated.extendedMetadata = Images::ImageMetadata();

    // Rows first, in one transaction; memory once it committed; the disk
    // last, so that a failure on the way leaves all three as they were.
    const RevisionFile oldActive = theFilesManager.fileExists(stored.activeFileID)
                                       ? stored.getActiveFile()
                                       : RevisionFile::NO_FILE;
    // Keeps an invalid id unless a saved copy is recorded below; the step after the commit relies
    // on that.
    RevisionFile saved;
    // The old active file's record goes once nothing points at it: its
    // bytes are now the saved copy, or replaced, or deleted with it.
    const bool oldFileGoes = oldActive.fileID != INVALID_ID && (swap->isTargetActiveFile() || !preserve);
    {
        Transaction transaction(DataManager::getConnection());
        // The old bytes kept under the "-saved" name stay the file of their
        // revision in place of the old active file.
        if (!swap->getSavedCopyPath().empty()) {
            theDataManager.makeFileRecord(swap->getSavedCopyPath(), oldActive.revisionID, saved);
            saved.insertRow();
        }
        for (Revision& revision : revisions) {
            // The loop works on references, so the id stays in the list for the file record and
            // for memory afterwards.
            revision.revisionID = theDataManager.allocateRevisionID();
            revision.insertRow();
        }
        newFile.fileID = theDataManager.allocateFileID();
        // The file shows the result of all commands and so belongs to the last revision: with
        // three new revisions, the first two get no file of their own.
        newFile.revisionID = revisions.back().revisionID;
        newFile.insertRow();
        // Has to follow the allocation above, because it copies the new file's id into the image.
        pointAtFile(updated, newFile);
        theDataManager.writeImageRow(updated);
        // The old record goes when its path now holds the new bytes, or when nothing had to be
        // preserved. With a preserved file and a target of another name it stays as the file of
        // its revision.
        if (oldFileGoes)
            oldActive.deleteRow();
        transaction.commit();
    }
    if (saved.fileID != INVALID_ID)
        theFilesManager.enterFile(saved);
    // The revisions enter memory before the file and the image that refer to them.
    for (const Revision& revision : revisions)
        theRevisionsManager.enterRevision(revision);
    theFilesManager.enterFile(newFile);
    if (oldFileGoes)
        theFilesManager.removeFile(oldActive);
    theDataManager.imageRowCommitted(updated);
    swap->keep();

    theDataManager.updateThumbnailFromFile(image.imageID, swap->getTargetPath(), contents);
    announceNewFile(image.imageID);
    // Hands the caller the record as the catalogue now holds it, with the new active file.
    theDataManager.getImage(image.imageID, image);
    return UPDATE_IMAGE_SUCCESS;
}

ImageUpdater::UpdateResult ImageUpdater::createImageWithErrorHandling(
    const fs::path& targetPath, FileContents& contents, const Image& sourceImage, int32_t sourceImageID,
    int32_t sourceRevisionID, const EditCommands& commands, bool createThumbnail, Image& newImage,
    bool allowAbort, bool allowIgnore, bool retryByDefault)
{
    SL_ASSERT(contents.fileContentsIsValid);
    refuseWhileBackgroundTasksRun();
    Lock lock(theDataManager);
    UpdateResult result = UPDATE_IMAGE_SUCCESS;
    // A new image has no old file, so the active path is empty and nothing is preserved; a
    // catalogued file at the target still leads to a free name.
    SwapPtr swap = putWithRetry(targetPath, fs::path(), false, contents.fileContents, INVALID_ID,
                                "createImageWithErrorHandling", L"updateImageFile(\"%s\") failed",
                                allowAbort, allowIgnore, result, retryByDefault);
    if (!swap)
        return result;

    // Until the image is catalogued the new file can still go again.
    catalogueNewImage(swap->getTargetPath(), contents, sourceImage, sourceImageID, sourceRevisionID, commands,
                      createThumbnail, newImage, [&swap] { swap->keep(); });
    return UPDATE_IMAGE_SUCCESS;
}

void ImageUpdater::makeOrigin(Utils::Buffer& origin, int32_t sourceImageID, int32_t sourceRevisionID,
                              const EditCommands& commands)
{
    origin = Utils::Buffer();
    // Both ids are needed to name a source; without them the origin stays empty.
    if (sourceImageID == INVALID_ID || sourceRevisionID == INVALID_ID)
        return;
    std::vector<Images::EditRevisionRecord> records;
    // The new image has no id yet, and these revisions only describe the way from the source; they
    // are not inserted as rows here.
    Images::serializeEditCommands(INVALID_ID, commands, records);
    std::vector<Revision> revisions;
    for (const auto& record : records)
        revisions.push_back(revisionFromRecord(record));
    theDataManager.makeImageOrigin(origin, sourceImageID, sourceRevisionID, revisions);
}

// `sourceImage` supplies the details to copy, while the two source ids supply the origin; either
// may be missing without the other.
void ImageUpdater::catalogueNewImage(const fs::path& path, FileContents& contents, const Image& sourceImage,
                                     int32_t sourceImageID, int32_t sourceRevisionID, const EditCommands& commands,
                                     bool createThumbnail, Image& newImage,
                                     const std::function<void()>& catalogued)
{
    Lock lock(theDataManager);
    Utils::Buffer origin;
    makeOrigin(origin, sourceImageID, sourceRevisionID, commands);

    theDataManager.addImageFromFile(path, origin, newImage, contents);
    // Called as soon as the image is catalogued, ahead of thumbnail and details: a failure in
    // those must not take the file away from an image that already exists.
    if (catalogued)
        catalogued();

    if (createThumbnail)
        theDataManager.updateThumbnailFromFile(newImage.imageID, path, contents);
    if (sourceImage.imageID != INVALID_ID) {
        // Loading the metadata changes the record, so it is done on a copy of the caller's
        // constant one.
        Image source = sourceImage;
        source.ensureExtendedMetadata();
        // The date and texts replace what was set when the file was added, and updateImageDetails
        // then stores them.
        newImage.timeCreated = source.timeCreated;
        newImage.description = source.description;
        newImage.note = source.note;
        newImage.tags = source.tags;
        // The new file's own EXIF tags describe it; the source's stand in
        // for a file that carries none.
        if (!newImage.extendedMetadata.isInitialized() || !newImage.extendedMetadata.hasExif())
            newImage.extendedMetadata = source.extendedMetadata;
        theDataManager.updateImageDetails(newImage);
    }
}

} // namespace Data
