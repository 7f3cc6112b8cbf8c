/*
 * Plans which revisions of the chosen albums a backup covers, and writes them with a copy of the
 * catalogue database to one or more discs. Planning runs at construction and when the albums
 * change, and run then works from the list the options select. It resets the state, turns that
 * list into source files sorted by medium and hands control to a burn controller. Placing files
 * stops when a disc is full, and what was burned is entered in the catalogue afterwards. The next
 * file's index, the pending file and the database flag live in members, so the following disc
 * continues where the last one stopped.
 */
#include "HLFeatures/Backup/CBackup.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnController.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerHelper.h"
#include "Data/DataManager.h"
#include "Data/FileSig.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Transaction.h"
#include "HLFeatures/BurnedDisc.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/OperationErrors.h"
#include "Images/CNBitmap.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/RunFolder.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"
#include "Utils/VirtualDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_BACKING_UP = 7505;
constexpr uint32_t IDS_FILE_MISSING = 7525;
constexpr uint32_t IDS_BACKUP_FILE_TOO_LARGE = 11300;
constexpr uint32_t IDS_BACKUP_NOT_COMPLETED = 11400;
constexpr uint32_t IDS_BACKUP_COMPLETED = 11401;
constexpr uint32_t IDS_DATABASE_TOO_LARGE = 11402;

const Logging::Category& category()
{
    static const Logging::Category instance = Logging::getCategory("CBackup::run");
    return instance;
}

// The catalogue's file with its write-ahead log, or 0 when it cannot be
// measured.
int64_t measureDatabase()
{
    const fs::path path = Data::theDataManager.getDatabasePath();
    uint64_t size = 0;
    // An empty file counts as not measurable, so getBackupSize uses its fallback for it too.
    if (!Utils::getFileSizeAndTime(path, &size, nullptr, nullptr) || size == 0)
        return 0;
    uint64_t log = 0;
    fs::path wal = path;
    // The += operator appends plain text without a separator, so a path ending in "photos.db"
    // becomes "photos.db-wal" in the same folder.
    wal += "-wal";
    // A log that cannot be measured is no error; the size of the main file then stands alone.
    if (Utils::getFileSizeAndTime(wal, &log, nullptr, nullptr))
        size += log;
    return int64_t(size);
}

} // namespace

// Planning here lets the lists and the size be asked for before setOptions, which plans again only
// when the albums differ.
CBackup::CBackup()
{
    planBackup();
}

CBackup::~CBackup()
{
    removeDatabaseSnapshot();
}

void CBackup::setOptions(const BackupOptions& newOptions)
{
    // The comparison has to come before the assignment overwrites the old albums. The other
    // options need no new plan, because planBackup fills the lists for all of them and
    // getRevisionsToBackup chooses at the time of the call.
    const bool albumsChanged = !(newOptions.albums == options.albums);
    options = newOptions;
    if (albumsChanged)
        planBackup();
}

const CBackup::RevisionsToBackup& CBackup::getRevisionsToBackup() const
{
    if (options.backupType == BackupOptions::BACKUP_INCREMENTAL)
        return options.useTremvarBackup ? newHeavyRevisions : newRevisions;
    return options.useTremvarBackup ? allHeavyRevisions : allRevisions;
}

int64_t CBackup::getBackupSize() const
{
    // Measured afresh on each call, as the catalogue can grow between two calls. A result of 0
    // means unknown and is replaced by a fixed estimate, so the total still leaves room for the
    // database.
    const int64_t database = measureDatabase();
    return getRevisionsToBackup().totalSize + (database > 0 ? database : UNKNOWN_DATABASE_SIZE);
}

// Fills all four lists in one pass over the images. They are emptied first, so leaving early with
// no album chosen also discards the previous plan.
void CBackup::planBackup()
{
    allHeavyRevisions = {};
    allRevisions = {};
    newHeavyRevisions = {};
    newRevisions = {};
    if (options.albums.chosenAlbums.empty())
        return;

    Utils::Synchronize::Lock lock(Data::theDataManager);
    // A catalogue knows a handful of media: a short list beats a tree.
    std::vector<std::pair<int32_t, bool>> writeable;
    // Remembers the answer for each medium during this pass, so the media manager is asked once
    // per medium and not once per file.
    auto isWriteable = [&](int32_t mediaID) {
        for (const auto& [id, answer] : writeable) {
            if (id == mediaID)
                return answer;
        }
        writeable.emplace_back(mediaID, Data::theMediasManager.isMediaWriteable(mediaID));
        return writeable.back().second;
    };
    auto add = [](RevisionsToBackup& set, int32_t revisionID, int32_t fileSize) {
        set.revisions.push_back(revisionID);
        set.totalSize += int64_t(fileSize);
    };

    // Read in place, one image after the other: only the id, the kind and
    // the size of each revision matter here, and of its files only their
    // number and media.
    struct RevisionFacts {
        int32_t revisionID;
        int32_t fileSize;
        bool isHeavy;
    };
    std::vector<RevisionFacts> revisions;
    for (int32_t imageID : CDeleteUnneededFiles::collectImageList(options.albums)) {
        revisions.clear();
        Data::theRevisionsManager.visitImageRevisions(imageID, [&](const Data::Revision& revision) {
            revisions.push_back({revision.revisionID, revision.fileSize, revision.isHeavy});
        });
        if (revisions.empty())
            continue;
        // Takes the last revision visited as the current one, so the result depends on the order
        // in which visitImageRevisions delivers them. With revisions 10 (heavy), 11 and 12 (both
        // not heavy), 12 is current, 11 is skipped below and 10 is considered further.
        const int32_t current = revisions.back().revisionID;
        for (const RevisionFacts& revision : revisions) {
            const bool isCurrent = revision.revisionID == current;
            if (!isCurrent && !revision.isHeavy)
                continue;
            // One file on a medium that cannot be written is enough to count the revision as
            // already on a disc. With one copy on a writeable drive and another on such a medium,
            // it is left out of the two lists of new revisions.
            bool alreadyOnDisc = false;
            const size_t files = Data::theFilesManager.visitRevisionFiles(
                revision.revisionID, [&](const Data::RevisionFile& file) {
                    if (!alreadyOnDisc && !isWriteable(file.mediaID))
                        alreadyOnDisc = true;
                });
            // An older revision without files has nothing to copy and is dropped silently. A
            // current one stays listed, so that chooseFiles looks for a source or reports it
            // missing.
            if (!isCurrent && files == 0)
                continue;
            add(allRevisions, revision.revisionID, revision.fileSize);
            if (!alreadyOnDisc)
                add(newRevisions, revision.revisionID, revision.fileSize);
            if (!revision.isHeavy)
                continue;
            add(allHeavyRevisions, revision.revisionID, revision.fileSize);
            if (!alreadyOnDisc)
                add(newHeavyRevisions, revision.revisionID, revision.fileSize);
        }
    }
    // A revision belongs to one image and each image comes once: the lists
    // hold no id twice, and are kept ascending.
    for (RevisionsToBackup* set : {&allHeavyRevisions, &allRevisions, &newHeavyRevisions, &newRevisions})
        std::sort(set->revisions.begin(), set->revisions.end());
}

// When this returns, the callers leave the file out and go on with the next one.
void CBackup::reportMissingFile(const tstring& name)
{
    ErrorHandler::askAbortIgnore(true, true, IDS_FILE_MISSING, name);
}

// Picks one source file for each planned revision and orders the records through the sorter by
// medium. Revisions without a ready source are reported and left out, so the count returned can be
// smaller than the plan.
size_t CBackup::chooseFiles()
{
    fileRecords.clear();
    filesSorter = Data::FilesSorter();
    nextFileIndex = 0;
    const std::vector<int32_t>& revisions = getRevisionsToBackup().revisions;
    fileRecords.reserve(revisions.size());
    for (int32_t revisionID : revisions) {
        int32_t fileID = Data::INVALID_ID;
        Data::ImageGopher::FetchStatus status = Data::ImageGopher::IMAGE_MISSING;
        {
            // Held for the choice alone and released before a missing file is reported, since that
            // report may wait for the user.
            Utils::Synchronize::Lock lock(Data::theDataManager);
            Data::ImageGopher::chooseBestFile(revisionID, true, fileID, status);
        }
        if (status != Data::ImageGopher::IMAGE_READY || fileID == Data::INVALID_ID) {
            Data::Image image;
            Data::theDataManager.getImage(Data::theRevisionsManager.getImageOfRevision(revisionID), image);
            reportMissingFile(image.getFileName());
            continue;
        }
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        fileRecords.push_back({revisionID, fileID, file.mediaID});
    }
    // The sorter keeps raw pointers into fileRecords, so they are taken only once the vector is
    // complete; a later push_back could move the records and leave the pointers dangling. For the
    // same reason fileRecords must stay unchanged while the sorter is in use.
    for (FileRecord& record : fileRecords)
        filesSorter.addFile(record.mediaID, &record);
    filesSorter.sort();
    return fileRecords.size();
}

void CBackup::addDatabaseToDisc(BurnCD::CDBurner& burner)
{
    prog->setLine(1, DATABASE_NAME);
    removeDatabaseSnapshot();
    // A consistent copy while the catalogue stays open, beside the staging
    // folder, so that the disc is burned from it without a second copy.
    fs::path base = Utils::pathFromText(options.burnOptions.stagingAreaDrive);
    std::error_code error;
    fs::create_directories(base, error);
    // The copies of backups killed in the middle go first; a live run's are
    // locked and stay.
    BurnCD::CDBurnerHelper::removeStagingLeftovers(base);
    snapshotFolder = Utils::RunFolder::createRandom(base, BurnCD::CDBurnerHelper::DATABASE_COPY_PREFIX);
    const fs::path snapshot = snapshotFolder.path() / DATABASE_NAME;
    // Through the catalogue's own connection, under the data lock, which
    // keeps the catalogue's own writes out of the copy's way meanwhile;
    // never from another file put at the catalogue's name.
    Data::theDataManager.writeDatabaseCopy(snapshot);

    Data::FileContents none;
    try {
        burner.addFile(burner.getRootDirectory(), DATABASE_NAME, true, snapshot, none, 0);
    } catch (const BurnCD::BurnCDFullException&) {
        // The database is the first thing the backup places, so a full disc here is not answered
        // by asking for another one: the exception ends the backup with its own message.
        throw BurnCD::BurnCDException(Utils::StringTable::load(IDS_DATABASE_TOO_LARGE));
    }
    // Set once the file is placed, so that addFilesToDisc does not put the database on the
    // following discs again.
    databasePlaced = true;
    // The database counts as a placed file. A photo that does not fit beside it therefore waits
    // for the next disc and is not reported as too large.
    ++placedOnDisc;
    ErrorHandler::throwIfCancelled(prog);
}

// Brings the catalogue's facts about a revision in line with the bytes just rebuilt for it: size,
// signature and pixel dimensions. Expects the contents and target path of the pending file to be
// filled.
void CBackup::storeRebuiltRevision(int32_t revisionID, const PendingFile& pending)
{
    Data::Revision facts;
    Data::theRevisionsManager.getRevision(revisionID, facts);
    const Utils::Buffer& bytes = pending.contents.fileContents;
    facts.fileSize = int32_t(bytes.length());
    facts.fileSig = Data::FileSig::ofBytes(bytes.data(), bytes.length()).bytes;
    try {
        CNBitmap bitmap;
        bitmap.readMetadata(false, pending.targetPath, &bytes);
        facts.width = bitmap.getSize().width();
        facts.height = bitmap.getSize().height();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("CBackup::prepareNextFile"), e,
                              L"CNBitmap::readMetadata(%s) failed", Utils::pathToText(pending.targetPath));
        // Unreadable metadata does not stop the backup: the dimensions become 0 by 0, while the
        // new size and signature are still stored.
        facts.width = facts.height = 0;
    }
    {
        Data::Transaction transaction(Data::DataManager::getConnection());
        facts.updateFileInfo();
        transaction.commit();
    }
    // Comes after the commit, so a database write that throws leaves the manager with its earlier
    // facts and the two do not drift apart.
    Data::theRevisionsManager.enterUpdatedRevision(facts);
}

// Turns the next sorted record into a file ready for the burner, given either as a path to copy or
// as bytes in memory. False means the file is to be skipped, and the caller drops the pending
// object.
bool CBackup::prepareNextFile(PendingFile& pending)
{
    const FileRecord& record = *static_cast<const FileRecord*>(filesSorter.getFile(nextFileIndex));
    // Advanced before anything can fail, so a skipped file is not met again.
    ++nextFileIndex;
    Utils::Synchronize::Lock lock(Data::theDataManager);
    pending.revisionID = record.revisionID;
    pending.imageID = Data::theRevisionsManager.getImageOfRevision(record.revisionID);
    Data::Image image;
    Data::theDataManager.getImage(pending.imageID, image);
    // The record was chosen before burning began, and its file may have left the catalogue while
    // earlier files or discs were handled.
    if (!Data::theFilesManager.fileExists(record.fileID)) {
        reportMissingFile(image.getFileName());
        return false;
    }
    Data::RevisionFile file;
    Data::theFilesManager.getFile(record.fileID, file);
    prog->setLine(1, Utils::getFileName(file.getFullPath()));
    if (!mediasConnector.connectMedia(file.mediaID))
        return false;
    // The refresh may drop the file from the catalogue, hence the second existence check, and may
    // change its facts, hence the second getFile below.
    Data::theDataManager.refreshImageFile(record.fileID, false);
    if (!Data::theFilesManager.fileExists(record.fileID)) {
        reportMissingFile(Utils::pathToText(file.getFullPath()));
        return false;
    }
    Data::theFilesManager.getFile(record.fileID, file);

    // The chosen file can belong to another revision, which then serves as the source for
    // rebuilding this one. A rebuilt revision takes its name from the restorer, because the
    // source's name belongs to the other revision.
    const bool ownFile = file.revisionID == record.revisionID;
    const tstring name = ownFile ? Utils::getFileName(file.getFullPath())
                                 : Data::ImageRestorer::getRevisionFileName(record.revisionID);
    pending.targetPath = Data::ImageRestorer::getSectionsFolderPath(pending.imageID) / Utils::pathFromText(name);
    if (ownFile) {
        // The path and the contents exclude each other: a file of the revision itself is given by
        // path with empty contents, a rebuilt one by contents with an empty path.
        pending.sourcePath = file.getFullPath();
        pending.contents = Data::FileContents();
        return true;
    }
    pending.sourcePath.clear();
    Data::ImageRestorer restorer(true, true, nullptr);
    bool produced = false;
    if (!restorer.getRevisionContents(record.revisionID, record.fileID, pending.contents, produced, true))
        return false;
    prog->setLine(1, name);
    // Must follow the setting of targetPath and contents above, since both are read there.
    if (produced)
        storeRebuiltRevision(record.revisionID, pending);
    return true;
}

// Places files until none are left, returning true, or until the disc is full, returning false
// with the file that did not fit kept in pendingFile for the next call.
bool CBackup::addFilesToDisc(BurnCD::CDBurner& burner)
{
    // Entries left over from an earlier disc would be recorded on the wrong medium, so diskBurned
    // must have dealt with them before the next disc is filled.
    SL_ASSERT(delayedDBChanges.empty());
    SL_ASSERT(delayed2BurnedFilesMap.empty());
    placedOnDisc = 0;
    if (!databasePlaced)
        addDatabaseToDisc(burner);

    // Counts the waiting file separately, because nextFileIndex has already moved past it. With 10
    // files, an index of 4 and one file waiting, 6 + 1 = 7 steps remain.
    const int64_t remaining = int64_t(filesSorter.getNumFiles() - nextFileIndex) + (pendingFile ? 1 : 0);
    prog->setProgressAndMax(0, remaining);
    for (int64_t step = 0; step < remaining; ++step) {
        // A file kept from the full disc is already prepared; fetching or rebuilding it again
        // would be wasted work.
        if (!pendingFile) {
            pendingFile = std::make_unique<PendingFile>();
            if (!prepareNextFile(*pendingFile)) {
                pendingFile.reset();
                prog->incProgress(1);
                ErrorHandler::throwIfCancelled(prog);
                continue;
            }
        }
        PendingFile& pending = *pendingFile;
        // An image in no section goes to the disc's root (no folders).
        Utils::VirtualDirectory* folder = burner.createDirectoryPath(
            burner.getRootDirectory(), Utils::pathToText(pending.targetPath.parent_path()));
        const tstring name = Utils::getFileName(pending.targetPath);
        BurnCD::BurnedFile* burned = nullptr;
        {
            // An older version never takes the name of the current one.
            Utils::ReservedName currentName;
            if (pending.revisionID != Data::theRevisionsManager.getCurrentRevisionID(pending.imageID)) {
                Data::Image image;
                Data::theDataManager.getImage(pending.imageID, image);
                currentName.reserve(folder, image.getFileName());
            }
            try {
                burned = burner.addFile(folder, name, false, pending.sourcePath, pending.contents, 0);
            } catch (const BurnCD::BurnCDFullException&) {
                // With something already on the disc, another disc may have room for the file.
                // With nothing placed, a new disc would offer no more space, so the file is
                // reported as too large and skipped.
                if (placedOnDisc > 0)
                    return false; // the pending file goes first on the next disc
                // Dropped before the question is asked, so the file is gone however the question
                // ends.
                pendingFile.reset();
                ErrorHandler::askAbortIgnore(true, true, IDS_BACKUP_FILE_TOO_LARGE, name);
                prog->incProgress(1);
                ErrorHandler::throwIfCancelled(prog);
                continue;
            }
        }
        // The catalogue gets the path relative to the disc's root, as the staging location means
        // nothing on the finished medium. With a root of /stage/disc, the file
        // /stage/disc/Trips/a.jpg becomes Trips/a.jpg.
        const fs::path relative = burned->getFullPath().lexically_relative(burner.getRootDirectory()->getFullPath());
        const int32_t key = delayedDBChanges.addFile(pending.revisionID, Utils::pathToText(relative),
                                                     burned->modifiedTime, burned->rawModifiedTime);
        // The same key links the delayed catalogue change, the burned file and the image, so
        // diskBurned can update the times and tell which images were backed up.
        delayed2BurnedFilesMap[key] = burned;
        delayedImages[key] = pending.imageID;
        ++placedOnDisc;
        pendingFile.reset();
        prog->incProgress(1);
        ErrorHandler::throwIfCancelled(prog);
    }
    return true;
}

// Enters a finished disc in the catalogue. The medium is recorded first, because applying the
// delayed changes needs its id.
void CBackup::diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID)
{
    mediaID = BurnedDisc::recordMedium(burner, options.burnOptions.mediaDescription, *prog);

    // The times noted when the files were placed are replaced by those the burned files carry now.
    // This has to happen before the map is cleared and the changes are applied.
    for (const auto& [key, burned] : delayed2BurnedFilesMap)
        delayedDBChanges.updateFileTime(key, burned->modifiedTime, burned->rawModifiedTime);
    // The window moves with each file recorded (a thousand files take a
    // second on a busy disk); the recording itself runs to its end.
    prog->setProgressAndMax(0, int64_t(delayed2BurnedFilesMap.size()) + 1);
    delayed2BurnedFilesMap.clear();
    delayedDBChanges.apply(mediaID, nullptr, [this] { prog->incProgress(1); });
    // Only files really recorded on the new medium count as backed up.
    for (const auto& [key, imageID] : delayedImages)
        backedUpImages.insert(imageID);
    delayedImages.clear();
    // Counted after the catalogue has taken the files, so the number told to the user on an
    // incomplete backup covers recorded discs.
    ++discsBurned;
    prog->incProgress(1);
}

void CBackup::removeDatabaseSnapshot(bool aside)
{
    if (aside)
        snapshotFolder.removeAside();
    else
        snapshotFolder.remove();
}

// Order matters here: the media are refreshed before chooseFiles picks sources from them, and
// "Ignore All" is reset before chooseFiles can raise its first question.
bool CBackup::runBurn()
{
    Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
    Data::theMediasManager.refreshMedias();
    ErrorHandler::resetIgnoreAll();
    mediasConnector = Data::MediasConnector();
    chooseFiles();
    // Receives this object for its callbacks, so the members set up above must stay in place until
    // it returns.
    BurnCD::BurnController controller(options.burnOptions, *this);
    return controller.run();
}

// Returns true once the backup itself is complete, whatever becomes of the deletion that may
// follow.
bool CBackup::run()
{
    fileRecords.clear();
    filesSorter = Data::FilesSorter();
    nextFileIndex = 0;
    // A cancelled run can leave a pending file and delayed changes behind. Without these resets, a
    // second run on the same object would start with the old file or fail the assertions in
    // addFilesToDisc.
    pendingFile.reset();
    databasePlaced = false;
    delayedDBChanges = Data::DelayedDBChanges();
    delayed2BurnedFilesMap.clear();
    delayedImages.clear();
    backedUpImages.clear();
    discsBurned = 0;

    Utils::UI::ProgressThread::BoundScope progress(prog);
    prog->setCaption(IDS_BACKING_UP);

    bool succeeded = false;
    try {
        succeeded = runBurn();
    } catch (const Utils::Exceptions::ActivityException&) {
        Logging::info(category(), L"Backup cancelled after %d disc(s)", discsBurned);
        removeDatabaseSnapshot(true);
        progress.end();
        return false;
    } catch (const Utils::Exceptions::AppErrorException& e) {
        // Meant to be read as it stands (the catalogue left its place).
        removeDatabaseSnapshot(true);
        // The session is ended before the error is shown, so that the message does not compete
        // with an open progress window.
        progress.end();
        OperationErrors::reportPlainError("CBackup::run", e);
        return false;
    } catch (const Utils::Exceptions::SLException& e) {
        removeDatabaseSnapshot(true);
        progress.end();
        OperationErrors::reportUnexpectedError("CBackup::run", e);
        return false;
    }
    removeDatabaseSnapshot();
    pendingFile.reset();
    // Reached when the controller stopped without an exception. Discs burned up to then stay
    // recorded, and the line shown gives their number.
    if (!succeeded) {
        prog->setLine(0, Utils::formatted(Utils::StringTable::get(IDS_BACKUP_NOT_COMPLETED), discsBurned));
        prog->setLine(1, tstring());
        progress.endWhenClosed();
        return false;
    }
    prog->setLine(0, IDS_BACKUP_COMPLETED);
    prog->setLine(1, tstring());
    // An image enters this set in diskBurned alone, so images whose files were skipped entirely
    // are left out of the deletion.
    if (options.deleteUnneededFiles && !backedUpImages.empty()) {
        // The deletion follows in the same window, over the images now on
        // the new discs only.
        CDeleteUnneededFiles deleter;
        DeleteUnneededFilesOptions deletion;
        deletion.whichFiles = options.whichFilesToDelete;
        deleter.setOptions(deletion);
        // A deletion that does not complete closes the window at once, without waiting for the
        // user, and the result remains true because the discs are already burned and recorded.
        if (!deleter.deleteFromImages(backedUpImages, prog)) {
            progress.end();
            return true;
        }
    }
    progress.endWhenClosed();
    return true;
}
