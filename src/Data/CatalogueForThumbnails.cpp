/*
 * Answers the thumbnail reader's questions by asking the data manager and the media and revision
 * managers, then turning their results into the reader's own types. A path leads to the state of
 * its medium or to an image and revision; an image ID leads to its active file or to a reachable
 * copy. No method here takes the data lock, so the answers rely on the caller holding it.
 */
#include "Data/CatalogueForThumbnails.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/FileUtils.h"

namespace Data {

Utils::Synchronize::Synchronized& CatalogueForThumbnails::getDataLock() { return dataManager; }

ThumbnailsCache& CatalogueForThumbnails::getThumbnailsCache()
{
    return dataManager.getThumbnailsCache();
}

Thumbnails::ReaderCatalogue::MediaState
CatalogueForThumbnails::getMediaState(const std::filesystem::path& fullPath)
{
    tstring root;
    tstring rest;
    Media media;
    // A path that cannot be split and a root that no medium has both give MEDIA_UNKNOWN; a known
    // medium that is away gives MEDIA_NOT_CONNECTED.
    if (!Utils::splitRoot(fullPath, root, rest) || !theMediasManager.getMediaByRootPath(root, media))
        return MEDIA_UNKNOWN;
    return media.isConnected ? MEDIA_CONNECTED : MEDIA_NOT_CONNECTED;
}

Thumbnails::ReaderCatalogue::FileIdentity
CatalogueForThumbnails::identifyFile(const std::filesystem::path& fullPath,
                                     const Utils::Buffer& contents, const Signature& signature,
                                     int32_t& imageID, int32_t& revisionID)
{
    FileContents fileContents;
    fileContents.fileContents = contents;
    fileContents.fileContentsIsValid = true;
    fileContents.fileSig.bytes = signature;
    fileContents.fileSigIsValid = true;
    DataManager::IdentifiedFile id;
    dataManager.identifyFile(fullPath, fileContents, id);
    // Only FILE_ATTACH_TO_IMAGE reports the trg pair of IDs; every other code reports the cur
    // pair.
    imageID = id.fileCode == DataManager::FILE_ATTACH_TO_IMAGE ? id.trgImageID : id.curImageID;
    revisionID = id.fileCode == DataManager::FILE_ATTACH_TO_IMAGE ? id.trgRevisionID : id.curRevisionID;
    // Converted by number, so both enumerations must keep the same values.
    return FileIdentity(id.fileCode);
}

bool CatalogueForThumbnails::getImage(int32_t imageID, ImageRecord& record)
{
    Image image;
    if (!dataManager.getImage(imageID, image))
        return false;
    record = ImageRecord();
    record.currentRevisionID = theRevisionsManager.getCurrentRevisionID(imageID);
    // hasActiveFile can be true while activeFilePath stays empty: the image has an active file,
    // but it is not connected.
    record.hasActiveFile = image.activeFileID != INVALID_ID;
    if (record.hasActiveFile && image.getActiveFile().isConnected())
        record.activeFilePath = image.getActiveFile().getFullPath();
    return true;
}

Thumbnails::ReaderCatalogue::ActiveFileState CatalogueForThumbnails::getActiveFileState(int32_t imageID)
{
    Image image;
    if (!dataManager.getImage(imageID, image) || image.activeFileID == INVALID_ID)
        return ACTIVE_FILE_NOT_CONNECTED;
    return ActiveFileState(dataManager.getActiveFileState(image.activeFileID));
}

Thumbnails::ReaderCatalogue::FetchStatus
CatalogueForThumbnails::fetchImageFile(int32_t imageID, std::filesystem::path& filePath)
{
    return dataManager.findReachableFile(imageID, filePath) ? IMAGE_READY : IMAGE_MISSING;
}

void CatalogueForThumbnails::setCreateThumbnailFailed(int32_t imageID, bool failed)
{
    dataManager.setCreateThumbnailFailed(imageID, failed);
}

} // namespace Data
