#include "Data/ImagesDeletion.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/MediasManager.h"
#include "Data/RevisionsManager.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Thumbnails/ThumbnailsCache.h"

#include <set>

namespace Data {

namespace {

constexpr uint32_t STR_CONFIRM_IMAGE_DELETE = 10184;
constexpr uint32_t STR_DELETE_ONE_IMAGE = 10185;
constexpr uint32_t STR_DELETE_IMAGES = 10186;

} // namespace

void collectImageFiles(const std::vector<int32_t>& imageIDs, std::vector<FilesDeleter::FileRec>& files)
{
    Utils::Synchronize::Lock lock(theDataManager);
    for (int32_t imageID : imageIDs) {
        std::vector<Revision> revisions;
        theRevisionsManager.getImageRevisions(imageID, revisions);
        for (const Revision& revision : revisions) {
            std::vector<RevisionFile> revisionFiles;
            theFilesManager.getRevisionFiles(revision.revisionID, revisionFiles);
            for (const RevisionFile& file : revisionFiles) {
                if (!theMediasManager.isMediaWriteable(file.mediaID))
                    continue;
                FilesDeleter::FileRec rec;
                rec.fileID = file.fileID;
                files.push_back(rec);
            }
        }
    }
}

bool confirmImagesDeletion(size_t count)
{
    return !FilesDeleter::getConfirmDelete() ||
           FilesDeleter::confirmDeletion(STR_CONFIRM_IMAGE_DELETE, STR_DELETE_ONE_IMAGE, STR_DELETE_IMAGES, count);
}

void deleteImagesAndFiles(const std::vector<int32_t>& imageIDs, bool askFirst)
{
    if (imageIDs.empty())
        return;
    if (askFirst && !confirmImagesDeletion(imageIDs.size()))
        return;

    Utils::Synchronize::Lock lock(theDataManager);
    DataManager::BackgroundTasksSuspender suspension(theDataManager);
    // Many thumbnails go at once: the cache writes them out once.
    DataManager::ThumbnailsBulkMode bulkMode(theDataManager);
    // Which image each file belongs to, to keep the images whose files were
    // not all reached.
    std::vector<FilesDeleter::FileRec> files;
    std::vector<int32_t> owners;
    for (int32_t imageID : imageIDs) {
        const size_t before = files.size();
        collectImageFiles({imageID}, files);
        owners.insert(owners.end(), files.size() - before, imageID);
    }
    FilesDeleter::deleteFiles(files, true, true);

    std::set<int32_t> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].result == FilesDeleter::NOT_PROCESSED)
            kept.insert(owners[i]);
    }
    SectionChangesNotifier notifier(&theDataManager);
    SectionLayoutsWriter writer(&theDataManager);
    for (int32_t imageID : imageIDs) {
        if (!kept.count(imageID))
            theDataManager.deleteImage(imageID);
    }
}

} // namespace Data
