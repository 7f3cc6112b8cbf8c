/*
 * Translates between the batch's BatchImage and the catalogue's own records, and passes the work
 * on to the data managers, the gopher and ImageUpdater. Records are read under theDataManager's
 * lock and reduced to a BatchImage; the update methods therefore look the full record up again by
 * its id. A fetching run starts with startFetching and goes on with repeated fetchNextImage calls.
 * Both work on the one gopher member, so a second startFetching replaces the run before it.
 */
#include "Commands/CatalogueForBatches.h"

#include "Commands/CommandsManager.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/VersionBlocks.h"
#include "Data/ImageUpdater.h"

namespace Commands {

using Data::theDataManager;
using Data::ImageUpdater;

void CatalogueForBatches::fillBatchImage(const Data::Image& record, Images::BatchImage& image)
{
    // Starting from a fresh value matters because the three active-file fields are set only when
    // the record has an active file; otherwise they would keep the data of the image filled in
    // before.
    image = Images::BatchImage();
    image.imageId = record.imageID;
    image.fileName = record.getFileName();
    image.timeCreated = record.timeCreated;
    if (record.activeFileID != Data::INVALID_ID) {
        const Data::RevisionFile file = record.getActiveFile();
        image.activeFileId = file.fileID;
        image.activeFilePath = file.getFullPath();
        image.activeFileConnected = file.isConnected();
    }
    // The revision comes from the revisions manager and not from the record.
    // createImageWithErrorHandling later hands it on together with the source's image id.
    image.currentRevisionId = Data::theRevisionsManager.getCurrentRevisionID(record.imageID);
}

void CatalogueForBatches::suspendBackgroundTasks(bool resume, bool wait)
{
    theDataManager.suspendBackgroundTasks(resume, wait);
}

bool CatalogueForBatches::backgroundTasksAreIdle() const
{
    return theDataManager.areBackgroundTasksIdle();
}

void CatalogueForBatches::refreshMedias()
{
    Data::theMediasManager.refreshMedias();
}

void CatalogueForBatches::suppressMediaRefreshing(bool suppress)
{
    Data::theMediasManager.suppressRefreshing(suppress);
}

bool CatalogueForBatches::getImage(int32_t imageId, Images::BatchImage& image)
{
    // Held over the lookup and the filling, since fillBatchImage asks further managers and takes
    // no lock of its own.
    Utils::Synchronize::Lock lock(theDataManager);
    Data::Image record;
    // For an unknown id the caller's image stays as it was.
    if (!theDataManager.getImage(imageId, record))
        return false;
    fillBatchImage(record, image);
    return true;
}

void CatalogueForBatches::updateRenamedFile(int32_t fileId, const std::filesystem::path& newPath)
{
    Data::DataManager::RenamedFile renamed;
    renamed.fileID = fileId;
    renamed.newPath = newPath;
    theDataManager.updateRenamedFiles({renamed});
}

void CatalogueForBatches::forgetDeletedFile(const std::filesystem::path& path)
{
    Data::DataManager::DeletedFile deleted;
    deleted.path = path;
    theDataManager.forgetDeletedFiles({deleted});
}

bool CatalogueForBatches::isOnlyFileOfAnotherImage(const std::filesystem::path& path, int32_t imageId)
{
    // One lock spans all the lookups, so that path, file, revision and file count describe the
    // same state of the catalogue.
    Utils::Synchronize::Lock lock(theDataManager);
    const int32_t fileID = theDataManager.getFileByPath(path);
    // A path the catalogue does not know holds no image's revision, so nothing can be lost.
    if (fileID == Data::INVALID_ID)
        return false;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(file.revisionID, revision);
    // A file of the very image asked about does not count as another image's.
    if (revision.imageID == imageId)
        return false;
    std::vector<Data::RevisionFile> files;
    Data::theFilesManager.getRevisionFiles(file.revisionID, files);
    // The list includes the file found by its path, so a size of 1 means that no other file holds
    // the revision. With two files the answer is false, as the second still holds it.
    return files.size() == 1;
}

void CatalogueForBatches::startFetching(const std::vector<int32_t>& imageIds, bool requireActiveFile,
                                        int progressLine)
{
    // A new gopher drops the settings and the remaining images of an earlier run. The two settings
    // are made before the images are handed over.
    gopher = Data::ImageGopher();
    gopher.setRequireActiveFile(requireActiveFile);
    gopher.setProgressLine(progressLine);
    gopher.setImages(imageIds);
}

Images::BatchCatalogue::FetchStatus CatalogueForBatches::fetchNextImage(Images::BatchImage& image,
                                                                         std::filesystem::path& filePath)
{
    Data::Image record;
    const FetchStatus status = gopher.fetchNextImage(record, filePath);
    // The record decides here, not the status: whatever the status says, image is either filled
    // from a valid record or blanked, so it never shows the previous image's data.
    if (record.imageID != Data::INVALID_ID) {
        // Taken only after the fetch, so this method does not hold the lock while the gopher
        // works.
        Utils::Synchronize::Lock lock(theDataManager);
        fillBatchImage(record, image);
    } else {
        image = Images::BatchImage();
    }
    return status;
}

Codecs::JpegMetadata::Blocks CatalogueForBatches::metadataBlocksFor(int32_t imageId, const std::filesystem::path& path)
{
    return Data::VersionBlocks::carriedBy(imageId, path);
}

void CatalogueForBatches::clearCommands()
{
    // True takes image mode's commands as well as the album's. If a command is running, the
    // manager postpones the clearing until that command has ended.
    theCommandsManager.clearCommands(true);
}

void CatalogueForBatches::chooseFileFormat(const std::vector<const Images::ImageEditCmd*>& commands,
                                           FileFormatSpec& spec, std::filesystem::path& fileName)
{
    ImageUpdater::chooseFileFormat(commands, spec, fileName);
}

Images::BatchCatalogue::RotateJpegResult
CatalogueForBatches::tryLosslessJpegRotation(const std::filesystem::path& sourcePath,
                                             const std::vector<const Images::ImageEditCmd*>& commands,
                                             Utils::Buffer& contents, Images::ProgressObserver* progress)
{
    Data::FileContents fileContents;
    const auto result = ImageUpdater::tryLosslessJpegRotation(sourcePath, commands, fileContents, progress);
    // On any other result the caller's buffer is left untouched.
    if (result == ImageUpdater::ROTATE_JPEG_SUCCESS)
        contents = fileContents.fileContents;
    // The result is converted by its number, so the values of RotateJpegResult must stay equal to
    // those of ImageUpdater's enum. The same holds for the UpdateResult conversions below.
    return RotateJpegResult(result);
}

Images::BatchCatalogue::UpdateResult
CatalogueForBatches::updateImageWithErrorHandling(const Images::BatchImage& image,
                                                  const std::filesystem::path& targetPath,
                                                  const Utils::Buffer& contents,
                                                  const std::vector<const Images::ImageEditCmd*>& commands,
                                                  bool allowAbort, bool allowIgnore)
{
    Data::Image record;
    {
        // The inner block ends the lock before the updater starts; only reading the record and its
        // extended metadata needs it.
        Utils::Synchronize::Lock lock(theDataManager);
        const bool found = theDataManager.getImage(image.imageId, record);
        SL_ASSERT(found);
        record.ensureExtendedMetadata();
    }
    // Changes the local record before the updater receives it, so the updater already works with
    // the adjusted orientation.
    ImageUpdater::resetOrientationIfRotated(record, commands);
    Data::FileContents fileContents;
    fileContents.fileContents = contents;
    // The buffer and its flag go together: the flag marks the contents as already present.
    fileContents.fileContentsIsValid = true;
    return UpdateResult(ImageUpdater::updateImageWithErrorHandling(record, targetPath, fileContents,
                                                                   commands, allowAbort, allowIgnore));
}

Images::BatchCatalogue::UpdateResult
CatalogueForBatches::createImageWithErrorHandling(const std::filesystem::path& targetPath,
                                                  const Utils::Buffer& contents,
                                                  const Images::BatchImage& source, bool copyUserData,
                                                  const std::vector<const Images::ImageEditCmd*>& commands,
                                                  bool allowAbort, bool allowIgnore)
{
    // The user data taken over: the source's record, or an empty one.
    Data::Image userData;
    // Without copying there is neither lock nor lookup, and the updater gets a blank record. The
    // source's image id and revision id are passed on in both cases.
    if (copyUserData) {
        Utils::Synchronize::Lock lock(theDataManager);
        const bool found = theDataManager.getImage(source.imageId, userData);
        SL_ASSERT(found);
        userData.ensureExtendedMetadata();
    }
    Data::FileContents fileContents;
    fileContents.fileContents = contents;
    fileContents.fileContentsIsValid = true;
    // Receives the new record from the updater; it is dropped here, as the caller is told only the
    // result.
    Data::Image newImage;
    return UpdateResult(ImageUpdater::createImageWithErrorHandling(
        targetPath, fileContents, userData, source.imageId, source.currentRevisionId, commands, true,
        newImage, allowAbort, allowIgnore));
}

void CatalogueForBatches::showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames)
{
    if (folderShower)
        folderShower(folder, fileNames);
}

CatalogueForBatches& theBatchCatalogue()
{
    // Being shared by all callers, it also shares its gopher, which allows one fetching run at a
    // time.
    static CatalogueForBatches catalogue;
    return catalogue;
}

} // namespace Commands
