/*
 * Counts albums, media, images and files of the catalogue and sorts each image that lies in an
 * album into one of three backup states. computeCounts fills the object under the data lock and
 * calls getBackupStatus for each such image. That method walks the image's versions and carries
 * the state of the version before along with it.
 */
#include "HLFeatures/DatabaseSummary.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <mutex>
#include <set>
#include <vector>

namespace {

using Data::theDataManager;

// The file's size with its write-ahead log's; 0 for a file whose size
// cannot be read.
uint64_t sizeWithLog(const std::filesystem::path& path)
{
    if (path.empty())
        return 0;
    uint64_t size = 0;
    if (!Utils::getFileSizeAndTime(path, &size, nullptr, nullptr))
        return 0;
    std::filesystem::path log = path;
    log += "-wal";
    uint64_t logSize = 0;
    // A log that cannot be read adds nothing, and the size of the main file still counts.
    if (Utils::getFileSizeAndTime(log, &logSize, nullptr, nullptr))
        size += logSize;
    return size;
}

// An image without versions is logged once per run of the program: the
// count runs at every start and on every opening of the summary.
void logImageWithoutRevisions(int32_t imageID)
{
    static std::mutex mutex;
    static std::set<int32_t> logged;
    std::lock_guard<std::mutex> guard(mutex);
    if (!logged.insert(imageID).second)
        return;
    Logging::error(Logging::getCategory("DatabaseSummary::getBackupStatus"),
                   L"Image %d has no revision; counted as not backed up", imageID);
}

} // namespace

DatabaseSummary::BackupStatus DatabaseSummary::getBackupStatus(int32_t imageID, uint64_t& numFiles)
{
    // Runs for every image at each start: the records are looked at where
    // they are, not copied.
    numFiles = 0;
    BackupStatus previousStatus = NOT_BACKED_UP;
    bool previousHasFile = false;
    bool usableFileNotBackedUp = false;
    const bool hasRevisions =
        Data::theRevisionsManager.visitImageRevisions(imageID, [&](const Data::Revision& revision) {
            BackupStatus status = NOT_BACKED_UP;
            const size_t files = Data::theFilesManager.visitRevisionFiles(
                revision.revisionID, [&status](const Data::RevisionFile& file) {
                    // One copy on a medium that cannot be written to is enough, so the remaining
                    // files of the version skip the media lookup.
                    if (status != PLAIN_BACKUP && !Data::theMediasManager.isMediaWriteable(file.mediaID))
                        status = PLAIN_BACKUP;
                });
            numFiles += files;
            bool hasFile = files != 0;
            // A light version without a file of its own is usable when the version before it is. A
            // heavy one without a file is not.
            if (!hasFile)
                hasFile = !revision.isHeavy && previousHasFile;
            // This needs the versions oldest first. With a heavy version on a disc and a light one
            // on the hard disk, the first is PLAIN_BACKUP and the second becomes VERSIONED_BACKUP.
            // Had the heavy one no disc copy, both would stay NOT_BACKED_UP.
            if (status != PLAIN_BACKUP && !revision.isHeavy && previousStatus != NOT_BACKED_UP)
                status = VERSIONED_BACKUP;
            if (hasFile && status == NOT_BACKED_UP)
                usableFileNotBackedUp = true;
            previousStatus = status;
            previousHasFile = hasFile;
        });
    if (!hasRevisions) {
        logImageWithoutRevisions(imageID);
        return NOT_BACKED_UP;
    }
    // The newest version's state decides unless an earlier one spoils it: a heavy first version
    // found only on the hard disk makes the image NOT_BACKED_UP, even when the second is on a
    // disc.
    return usableFileNotBackedUp ? NOT_BACKED_UP : previousStatus;
}

void DatabaseSummary::computeCounts()
{
    Utils::Synchronize::Lock lock(theDataManager);
    *this = DatabaseSummary();

    std::vector<int32_t> sections;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), sections);
    albums = sections.size();

    std::vector<Data::Media> allMedias;
    Data::theMediasManager.getAllMedias(allMedias);
    medias = allMedias.size();

    databaseSize = sizeWithLog(theDataManager.getDatabasePath());
    thumbnailsSize = sizeWithLog(theDataManager.getThumbnailsCachePath());

    std::vector<int32_t> imageIDs;
    theDataManager.getAllImageIDs(imageIDs);
    for (int32_t imageID : imageIDs) {
        // An image in no album adds nothing to images, files or the three backup counters, so
        // those three add up to images.
        if (!theDataManager.imageHasInstances(imageID, Data::INVALID_ID, true)) {
            ++imagesInNoAlbum;
            continue;
        }
        ++images;
        uint64_t numFiles = 0;
        switch (getBackupStatus(imageID, numFiles)) {
        case PLAIN_BACKUP:
            ++plainBackup;
            break;
        case VERSIONED_BACKUP:
            ++versionedBackup;
            break;
        case NOT_BACKED_UP:
            ++notBackedUp;
            break;
        }
        files += numFiles;
    }
}

uint64_t getDatabaseSummaryCounts()
{
    try {
        DatabaseSummary summary;
        summary.computeCounts();
        return summary.notBackedUp;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("getDatabaseSummaryCounts"), e,
                              L"The catalogue could not be counted");
        // The caller cannot tell this 0 from a catalogue in which nothing is left to back up.
        return 0;
    }
}
