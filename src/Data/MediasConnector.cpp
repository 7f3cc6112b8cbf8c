/*
 * Answers from what is known before it prompts: the connected state first, then the media skipped
 * so far, and only then the user.
 */
#include "Data/MediasConnector.h"

#include "Data/FilesManager.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Utils/Exceptions.h"

namespace Data {

bool MediasConnector::connectMedia(int32_t mediaID)
{
    if (theMediasManager.isMediaConnected(mediaID))
        return true;
    // Tested after the connected state, so a medium that was skipped and has turned up since is
    // used after all.
    if (skippedMedias.count(mediaID))
        return false;
    switch (theMediasManager.askToConnectMedia(mediaID, true)) {
    case MediasManager::CONNECT_MEDIA_CONNECTED:
        return true;
    case MediasManager::CONNECT_MEDIA_CANCELLED:
        throw Utils::Exceptions::ActivityException(
            L"", Utils::Exceptions::ActivityReason::REASON_USER_CANCELLED);
    case MediasManager::CONNECT_MEDIA_SKIPPED:
        break;
    }
    skippedMedias.insert(mediaID);
    return false;
}

bool MediasConnector::connectMediaOfFile(int32_t fileID)
{
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    return connectMedia(file.mediaID);
}

} // namespace Data
