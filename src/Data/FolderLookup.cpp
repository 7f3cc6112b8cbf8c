#include "Data/FolderLookup.h"

#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/FolderEntries.h"

#include <sys/stat.h>

#include <system_error>

namespace Data {

FolderLookup::FolderLookup(const std::filesystem::path& folder) : folder(folder)
{
    Utils::Synchronize::Lock lock(theDataManager);
    if (!folder.is_absolute() || !Utils::isTextPath(folder))
        return;
    // The folder's real path: its files (none of them a link) then lie
    // right in it, as getFileByPath would resolve them.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::error_code ec;
    const std::filesystem::path real = Utils::resolvePath(folder, ec);
    if (ec)
        return;
    tstring root;
    tstring rest;
    Media media;
    if (!Utils::splitRoot(real, root, rest))
        return;
    deviceID = uint64_t(st.st_dev);
    volume = Utils::getVolumeTimes(real);
    resolved = true;
    // A folder on no medium of the library holds no catalogued file.
    if (theMediasManager.getMediaByRootPath(root, media))
        mediaID = media.mediaID;
    if (!rest.empty() && rest.back() != L'/')
        rest += L'/';
    prefix = FilesManager::makeFolderKey(Utils::toUtf8(rest));
}

bool FolderLookup::takesByName(const Listed& file) const
{
    return resolved && !file.isSymlink && file.deviceID == deviceID;
}

int32_t FolderLookup::findFile(const Listed& file) const
{
    if (!takesByName(file))
        return theDataManager.getFileByPath(Utils::entryPath(folder, file.name));
    Utils::Synchronize::Lock lock(theDataManager);
    // The folder's part of the path was checked once.
    if (mediaID == INVALID_ID || !Utils::isValidUtf8(file.name))
        return INVALID_ID;
    return theFilesManager.findFileInFolder(mediaID, prefix, file.name);
}

DataManager::FileState FolderLookup::getFileState(int32_t fileID, const Listed& file) const
{
    if (!takesByName(file))
        return theDataManager.getActiveFileState(fileID);
    Utils::Synchronize::Lock lock(theDataManager);
    if (fileID == INVALID_ID)
        return DataManager::FILE_NOT_CONNECTED;
    int32_t revisionID = INVALID_ID;
    int32_t fileMedia = INVALID_ID;
    int64_t fixedTimestamp = 0;
    theFilesManager.getFileStamp(fileID, revisionID, fileMedia, fixedTimestamp);
    if (!theMediasManager.isMediaConnected(fileMedia))
        return DataManager::FILE_NOT_CONNECTED;
    // The wall-clock time the catalogue records, as getFileSizeAndTime
    // reads it on this volume.
    int64_t recorded = file.rawTime;
    if (volume.fat) {
        int64_t corrected = 0;
        Utils::correctFatTime(file.rawTime, volume.offset, corrected, recorded);
    }
    const int32_t fileSize = theRevisionsManager.getRevisionFileSize(revisionID);
    if (recorded == fixedTimestamp && file.size == uint64_t(int64_t(fileSize)))
        return DataManager::FILE_UNCHANGED;
    return DataManager::FILE_CHANGED;
}

} // namespace Data
