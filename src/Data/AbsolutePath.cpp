/*
 * Converts between a full path and a pair of medium ID and relative path. setFullPath splits off
 * the volume root and looks up its medium; getFullPath joins the medium's current root to the
 * stored rest, so the result follows a medium whose root has changed.
 */
#include "Data/AbsolutePath.h"

#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace Data {

void AbsolutePath::clear()
{
    mediaID = INVALID_ID;
    relativePath.clear();
}

bool AbsolutePath::isEmpty() const
{
    SL_ASSERT((mediaID == INVALID_ID) == relativePath.empty());
    return mediaID == INVALID_ID;
}

void AbsolutePath::setFullPath(const std::filesystem::path& fullPath)
{
    tstring root;
    tstring rest;
    bool ok = Utils::splitRoot(fullPath, root, rest);
    SL_ASSERT(ok);
    Media media;
    ok = theMediasManager.getMediaByRootPath(root, media);
    SL_ASSERT(ok);
    // The root of a medium itself is no file of it.
    SL_ASSERT(!rest.empty());
    mediaID = media.mediaID;
    relativePath = rest;
}

std::filesystem::path AbsolutePath::getFullPath() const
{
    SL_ASSERT(mediaID != INVALID_ID);
    Media media;
    theMediasManager.getMedia(mediaID, media);
    tstring root = media.rootPath;
    // The stored rest has no leading slash, so the root must end in one: "/mnt/a" and "x/b.jpg"
    // give "/mnt/a/x/b.jpg".
    Utils::ensureTrailingSlash(root);
    return Utils::pathFromText(root + relativePath);
}

bool AbsolutePath::isMediaConnected() const
{
    if (isEmpty())
        return false;
    return theMediasManager.isMediaConnected(mediaID);
}

} // namespace Data
