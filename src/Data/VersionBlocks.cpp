/*
 * Finds metadata for a photo whose own file holds no EXIF block by walking the image's versions
 * from new to old. carriedBy reads the file itself first and turns to ofOlderVersions only when
 * EXIF is missing; ofOlderVersionsOfFile reaches the same search from a path, through the
 * catalogue's file and revision records. The first connected file with an EXIF block ends the
 * walk.
 */
#include "Data/VersionBlocks.h"

#include "Data/DataBasic.h"
#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/CNBitmap.h"

#include <algorithm>
#include <vector>

namespace Data::VersionBlocks {

namespace {

bool isFileOf(int32_t revisionID, const std::filesystem::path& source)
{
    bool found = false;
    theFilesManager.visitRevisionFiles(revisionID, [&](const RevisionFile& file) {
        // Once true, found stays true: a later file of the same revision can't overwrite the
        // match.
        found = found || (file.isConnected() && file.getFullPath() == source);
    });
    return found;
}

} // namespace

Codecs::JpegMetadata::Blocks ofOlderVersions(int32_t imageID, const std::filesystem::path& source)
{
    std::vector<Revision> revisions;
    if (imageID == INVALID_ID || !theRevisionsManager.findImageRevisions(imageID, revisions))
        return {};
    std::sort(revisions.begin(), revisions.end(),
              [](const Revision& a, const Revision& b) { return Revision::isNewerRevision(a.revisionID, b.revisionID); });
    const auto own = std::find_if(revisions.begin(), revisions.end(),
                                  [&](const Revision& r) { return isFileOf(r.revisionID, source); });
    // With three versions and `source` belonging to the middle one, only the oldest is searched;
    // when it belongs to the oldest, the walk starts at the end and the result is empty.
    const auto first = own == revisions.end() ? revisions.begin() : own + 1;
    for (auto it = first; it != revisions.end(); ++it) {
        std::vector<RevisionFile> files;
        theFilesManager.getRevisionFiles(it->revisionID, files);
        for (const RevisionFile& file : files) {
            if (!file.isConnected())
                continue;
            Codecs::JpegMetadata::Blocks blocks = CNBitmap::readMetadataBlocks(file.getFullPath());
            if (!blocks.exif.empty())
                return blocks;
        }
    }
    return {};
}

Codecs::JpegMetadata::Blocks ofOlderVersionsOfFile(const std::filesystem::path& source)
{
    const int32_t fileID = theDataManager.getFileByPath(source);
    if (fileID == INVALID_ID)
        return {};
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    return ofOlderVersions(theRevisionsManager.getImageOfRevision(file.revisionID), source);
}

Codecs::JpegMetadata::Blocks carriedBy(int32_t imageID, const std::filesystem::path& source)
{
    Codecs::JpegMetadata::Blocks blocks = CNBitmap::readMetadataBlocks(source);
    if (blocks.exif.empty())
        blocks.fillInFrom(ofOlderVersions(imageID, source));
    return blocks;
}

} // namespace Data::VersionBlocks
