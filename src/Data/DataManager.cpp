#include "Data/DataManager.h"

#include "Data/CatalogueForThumbnails.h"
#include "Data/CatalogueForViews.h"
#include "Data/Drive.h"
#include "Data/FilesManager.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/RevisionsManager.h"
#include "Data/TagsManager.h"
#include "Data/Transaction.h"
#include "Data/WritesPageCache.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Buffer.h"
#include "Utils/Event.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/DateTime.h"
#include "Utils/FatalError.h"
#include "Utils/FileUtils.h"
#include "Utils/HeapReservation.h"
#include "Utils/Folders.h"
#include "Utils/GUID.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QThreadPool>

#include <chrono>
#include <future>
#include <set>

namespace Data {

DataManager theDataManager;

namespace {

using Utils::Exceptions::COMException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;
using Utils::Synchronize::Lock;

constexpr uint32_t STR_ERROR_INITIALIZING_DATABASE = 10003;
constexpr int32_t DEFAULT_COMPACTION_THRESHOLD = 100000;

// A part of the start-up read on a thread and a read-only connection of its
// own while the start-up reads the rest: the engine lets several
// connections read one file at once. The part fills only its own table in
// memory, which the start-up's data lock keeps for it. When no second
// connection opens, the part is read on the catalogue's own connection
// when waited for.
class SideLoad {
public:
    using Read = std::function<void(Utils::DB::Connection&)>;

    SideLoad(const std::filesystem::path& database, Read read) : read(std::move(read))
    {
        done = std::async(std::launch::async, [this, database] {
            Utils::DB::Connection db;
            try {
                db.open(database, Utils::DB::Connection::OpenMode::ReadOnly);
            } catch (const COMException&) {
                return false;
            }
            this->read(db);
            return true;
        });
    }
    SideLoad(const SideLoad&) = delete;
    SideLoad& operator=(const SideLoad&) = delete;
    // A part that failed is waited for all the same (by the future).
    ~SideLoad() = default;

    // Passes the part's failure on.
    void wait(Utils::DB::Connection& catalogue)
    {
        if (!done.get())
            read(catalogue);
    }

private:
    Read read;
    std::future<bool> done;
};

} // namespace

DataManager::DataManager()
    : jobsCaller(this),
      idCounters{
          {&nextImageID, L"Images", L"image_id", L"last_image_id"},
          {&nextImageInstanceID, L"ImageInstances", L"image_instance_id", L"last_image_instance_id"},
          {&nextNoteID, L"InlineNotes", L"note_id", L"last_note_id"},
          {&nextSectionID, L"Sections", L"section_id", L"last_section_id"},
          {&nextTagID, L"Tags", L"tag_id", L"last_tag_id"},
          {&nextRevisionID, L"Revisions", L"revision_id", L"last_revision_id"},
          {&nextFileID, L"Files", L"file_id", L"last_file_id"},
          {&nextMediaID, L"Medias", L"media_id", L"last_media_id"},
      }
{
    Utils::CriticalErrorNotifier::addObserver(this);
}

DataManager::~DataManager()
{
    try {
        if (loaded || connection)
            shutdown();
    } catch (...) {
        // Nothing can be reported any more while the program ends.
    }
    Utils::CriticalErrorNotifier::removeObserver(this);
}

void DataManager::setDatabaseFolder(const std::filesystem::path& folder)
{
    Lock lock(*this);
    SL_ASSERT(connection == nullptr);
    databaseFolder = folder;
    databasePath.clear();
    thumbnailsCachePath.clear();
}

// Without a folder set, the documents folder of the time: it is looked up
// again after each shutdown, so a later start in this process finds the
// user's folder of its own time.
void DataManager::computePaths()
{
    if (!databasePath.empty())
        return;
    const auto folder = databaseFolder.empty() ? Utils::getDocumentsFolder() : databaseFolder;
    databasePath = folder / "Albums.vlb";
    thumbnailsCachePath = folder / "Albums-Thumbnails.vlbt";
}

std::filesystem::path DataManager::getDatabasePath()
{
    Lock lock(*this);
    computePaths();
    return databasePath;
}

std::filesystem::path DataManager::getThumbnailsCachePath()
{
    Lock lock(*this);
    computePaths();
    return thumbnailsCachePath;
}

Utils::DB::ConnectionPtr DataManager::getConnection()
{
    return theDataManager.connection;
}

Utils::DB::Connection& DataManager::openConnection()
{
    SL_ASSERT(theDataManager.connection != nullptr);
    return *theDataManager.connection;
}

void DataManager::afterCommit(std::function<void()> change)
{
    if (!theDataManager.connection) {
        change();
        return;
    }
    theDataManager.connection->runAfterCommit(std::move(change));
}

void DataManager::requireOutermostTransaction()
{
    const auto& connection = theDataManager.connection;
    SL_ASSERT_MSG(!connection || connection->getTransactionLevel() == 0,
                  L"This album change must be a transaction of its own, not a step of an open one.");
}

void DataManager::announceImageChange(int32_t imageID)
{
    afterCommit([this, imageID] { notifyImageChanged(imageID, nullptr, NO_THUMBNAIL_HERE, nullptr); });
}

void DataManager::resetIDCounters()
{
    for (IDCounter& counter : idCounters)
        *counter.value = 1;
}

// -- start-up ---------------------------------------------------------------

void DataManager::init(int numThumbnailReaderThreads)
{
    Lock lock(*this);
    auto category = Logging::getCategory("DataManager::init");
    SL_ASSERT(connection == nullptr && !loaded);
    SL_ASSERT(numThumbnailReaderThreads > 0);
    resetIDCounters();
    computePaths();
    catalogueFile.setPaths(databasePath, thumbnailsCachePath);
    catalogueFile.takeStartupNotice();
    catalogueFile.takeShutdownNotice();
    // A log is never replayed onto a file it was not written for.
    catalogueFile.admitLogs();

    if (catalogueFile.exists()) {
        openDatabase();
    } else {
        catalogueFile.noteMissing();
        catalogueFile.createNew([this](const std::filesystem::path& path) { createDatabase(path); });
        openDatabase();
    }
    // Where the last shut-down left a catalogue is told once.
    Preferences settings = Preferences::root().node(L"/Settings");
    if (!settings.get(L"Catalogue Left To", tstring()).empty()) {
        settings.put(L"Catalogue Left From", tstring());
        settings.put(L"Catalogue Left To", tstring());
    }

    try {
        uint32_t version = 0;
        try {
            version = readDatabaseVersion();
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Error reading database version.");
            throw;
        }
        // Only now is the file known to be a catalogue of ours: a read-only
        // one is made writeable (a foreign file is never touched).
        if (Utils::isReadOnly(databasePath)) {
            closeConnection();
            Utils::ensureFileWriteable(databasePath);
            openDatabase();
        }
        Logging::debug(category,
                       L"Current database version: %d.%d. This app supports latest version: %d.%d.",
                       int(version >> 16), int(version & 0xFFFF), 2, 0);

        if ((version >> 16) != (CUR_DB_VERSION >> 16)) {
            try {
                closeConnection();
                upgradeDatabaseVersion(version);
            } catch (const SLException& e) {
                Logging::logException(category, e, L"Error upgrading the database.");
                throw;
            }
            openDatabase();
            version = readDatabaseVersion();
            SL_ASSERT(version == CUR_DB_VERSION);
        }

        databaseGUID = readDatabaseGUID();
        // Before the first change: a log of this run joins only this file.
        catalogueFile.stampOpening(*connection);
        addLookupIndexes();
        initIDCounters();
        loadCatalogue();
        loaded = true;
        // Write-ahead logging changes the file's header: only a file that
        // has proved to be a whole catalogue of ours gets it.
        catalogueFile.useWriteAheadLog(*connection);
        startBackgroundTasks(numThumbnailReaderThreads);
    } catch (const SLException& e) {
        unloadCatalogue();
        closeConnection();
        const tstring kept = catalogueFile.keptAfterFailedOpen();
        if (kept.empty())
            throw;
        throw SLException(e.getMessage() + L"\n\n" + kept, &e);
    } catch (...) {
        unloadCatalogue();
        closeConnection();
        throw;
    }
}

void DataManager::openDatabase()
{
    connection = catalogueFile.open();
    // A search reads the image rows and their indexes whole: a page cache
    // of up to 64 MiB (the engine's default is 2 MiB) keeps a large
    // catalogue in memory instead of reading it again each time.
    connection->executeScript("PRAGMA foreign_keys = ON;");
    connection->executeScript(SEARCH_PAGE_CACHE);
}

void DataManager::keepCatalogueLogShort(const std::function<bool()>& keepWaiting)
{
    Lock lock(*this);
    if (connection && connection->logIsLong())
        connection->shortenLog(keepWaiting);
}

// Closes without anything the end of a run does: a reopen, or a start-up
// that failed.
void DataManager::closeConnection()
{
    if (!connection)
        return;
    Utils::DB::ConnectionPtr db = std::move(connection);
    connection.reset();
    db->close();
}

tstring DataManager::takeShutdownNotice()
{
    Lock lock(*this);
    return catalogueFile.takeShutdownNotice();
}

tstring DataManager::takeStartupNotice()
{
    Lock lock(*this);
    return catalogueFile.takeStartupNotice();
}

uint32_t DataManager::readDatabaseVersion()
{
    Utils::DB::Recordset recSet;
    recSet.open(*connection, L"SELECT db_version_major,db_version_minor FROM Info");
    SL_ASSERT(!recSet.isEOF());
    const uint32_t major = uint16_t(recSet.getInt(0));
    const uint32_t minor = uint16_t(recSet.getInt(1));
    recSet.moveNext();
    SL_ASSERT(recSet.isEOF());
    recSet.close();
    return (major << 16) | minor;
}

void DataManager::writeDatabaseVersion(uint32_t version)
{
    Utils::DB::Command command(*connection);
    command.create(L"UPDATE Info SET db_version_major=?,db_version_minor=?");
    command.addIntParameter(int32_t(version >> 16));
    command.addIntParameter(int32_t(version & 0xFFFF));
    const int32_t numRecsAffected = command.execute();
    SL_ASSERT(numRecsAffected == 1);
}

tstring DataManager::readDatabaseGUID()
{
    Utils::DB::Recordset recSet;
    recSet.open(*connection, L"SELECT guid FROM Info");
    SL_ASSERT(!recSet.isEOF());
    const tstring guid = recSet.getString(0);
    recSet.moveNext();
    SL_ASSERT(recSet.isEOF());
    recSet.close();
    SL_ASSERT(Utils::OLE::isGUIDValid(guid));
    return guid;
}

// Upgrades a version 1.0 file. The work is done on a copy, which replaces
// the file in one atomic rename only when complete: at every moment the
// database path holds a whole database, the old one or the new one.
void DataManager::upgradeDatabaseVersion(uint32_t version)
{
    if (version != DB_VERSION_1_0)
        throw SLException(L"Unrecognized database version: can't upgrade.");

    std::filesystem::path upgraded = databasePath;
    upgraded += ".upgraded";
    std::filesystem::path upgradedJournal = upgraded;
    upgradedJournal += "-journal";
    const auto removeOwnFile = [](const std::filesystem::path& path) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    std::error_code ec;
    std::filesystem::copy_file(databasePath, upgraded,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        removeOwnFile(upgraded);
        throw SystemException(
            Utils::formatted(L"upgradeDatabaseVersion: CopyFile(\"%s\" -> \"%s\") failed.",
                             Utils::pathToText(databasePath), Utils::pathToText(upgraded)),
            uint32_t(ec.value()));
    }

    try {
        connection = std::make_shared<Utils::DB::Connection>();
        connection->open(upgraded, Utils::DB::Connection::OpenMode::Existing);
        connection->executeScript("PRAGMA foreign_keys = ON;");
        upgrade_1_0_to_2_0();
        closeConnection();
    } catch (...) {
        closeConnection();
        removeOwnFile(upgraded);
        removeOwnFile(upgradedJournal);
        throw;
    }

    std::filesystem::rename(upgraded, databasePath, ec);
    if (ec) {
        removeOwnFile(upgraded);
        throw SystemException(
            Utils::formatted(L"upgradeDatabaseVersion: rename(\"%s\" -> \"%s\") failed.",
                             Utils::pathToText(upgraded), Utils::pathToText(databasePath)),
            uint32_t(ec.value()));
    }
}

// Version 2.0 adds Files.fixed_timestamp: the modified time as the volume
// keeps it (local time on FAT volumes, else the same as time_modified).
void DataManager::upgrade_1_0_to_2_0()
{
    auto category = Logging::getCategory("upgrade_1_0_to_2_0");
    Logging::info(category, L"Starting the upgrade");

    Transaction transaction(connection);
    connection->executeScript(
        "ALTER TABLE Files ADD COLUMN fixed_timestamp INTEGER NOT NULL DEFAULT 0;");

    initIDCounters();
    std::set<int32_t> fatMedias;
    theMediasManager.init();
    try {
        std::vector<tstring> roots;
        Drive::getLogicalDrives(roots);
        for (const tstring& root : roots) {
            Media media;
            if (Utils::isOnFATVolume(Utils::pathFromText(root)) && theMediasManager.getMediaByRootPath(root, media))
                fatMedias.insert(media.mediaID);
        }
    } catch (...) {
        theMediasManager.uninit();
        throw;
    }
    theMediasManager.uninit();

    struct FileTime {
        int32_t fileID;
        int32_t fixedTimestamp;
    };
    std::vector<FileTime> files;
    Utils::DB::Recordset recSet;
    recSet.open(*connection, L"SELECT file_id,media_id,time_modified FROM Files");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        int32_t t = recSet.getInt(2);
        if (fatMedias.count(recSet.getInt(1)))
            t = int32_t(Utils::utcToLocalTime(t));
        files.push_back({recSet.getInt(0), t});
    }
    recSet.close();

    Utils::DB::Command command(*connection);
    command.create(L"UPDATE Files SET fixed_timestamp=? WHERE file_id=?");
    for (const FileTime& file : files) {
        command.create(L"UPDATE Files SET fixed_timestamp=? WHERE file_id=?");
        command.addIntParameter(file.fixedTimestamp);
        command.addIntParameter(file.fileID);
        command.execute();
    }

    writeDatabaseVersion(CUR_DB_VERSION);
    transaction.commit();
    Logging::info(category, L"Upgrade complete");
}

// The last step of opening: the in-memory tables, in the order in which they
// depend on each other.
void DataManager::loadCatalogue()
{
    // The records in memory take about as much room as the file holds.
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(databasePath, ec);
    Utils::HeapReservation room(ec ? 0 : size_t(fileSize) * 3 / 2);
    // The load reads each table once, so a large page cache would only keep
    // the pages read last, on top of the records filling memory: the
    // searches' larger cache is set again once the records are in.
    connection->executeScript(LOADING_PAGE_CACHE);
    theMediasManager.init();
    // Every table but the tags and the sections is read beside them, each
    // on a connection of its own. The sections' items wait for the
    // placements and the images' ids, read from the narrow index of the
    // Images table; its rows, with the texts the search reads, are the
    // largest read and the last needed.
    ImageSearchTexts searchTexts;
    std::vector<int32_t> thumbnailFailed;
    CatalogueRows rows;
    SideLoad placementRows(databasePath, [&rows](Utils::DB::Connection& db) {
        ImagesTable::readPlacements(db, rows.placements);
    });
    SideLoad imageIDs(databasePath, [&rows](Utils::DB::Connection& db) {
        rows.images = IdIndex(ImagesTable::readImageIDs(db));
    });
    SideLoad texts(databasePath, [&searchTexts, &thumbnailFailed](Utils::DB::Connection& db) {
        ImagesTable::readSearchedColumns(db, searchTexts, thumbnailFailed);
    });
    SideLoad files(databasePath, [](Utils::DB::Connection& db) { theFilesManager.load(db); });
    SideLoad revisions(databasePath, [](Utils::DB::Connection& db) { theRevisionsManager.load(db); });
    SideLoad imageTags(databasePath, [](Utils::DB::Connection& db) { theImageTagsTable.load(db); });
    theTagsManager.load();
    theTagsManager.addObserver(this);
    tagsObserverRegistered = true;
    loadSections([&]() -> CatalogueRows& {
        placementRows.wait(*connection);
        imageIDs.wait(*connection);
        return rows;
    });
    theImagesTable.load(rows.placements, rows.placedAs, rows.images);
    texts.wait(*connection);
    listImagesForThumbnails(rows, thumbnailFailed);
    rows = {};
    imageTags.wait(*connection);
    theImagesTable.takeSearchedColumns(std::move(searchTexts));
    loadTitleImages();
    files.wait(*connection);
    revisions.wait(*connection);
    connection->executeScript(SEARCH_PAGE_CACHE);
}

void DataManager::unloadCatalogue()
{
    if (tagsObserverRegistered) {
        theTagsManager.removeObserver(this);
        tagsObserverRegistered = false;
    }
    theTagsManager.clear();
    theImagesTable.clear();
    freeSections();
    theImageTagsTable.clear();
    theRevisionsManager.clear();
    theFilesManager.clear();
    imagesForThumbnails = {};
    theMediasManager.uninit();
    loaded = false;
}

// -- shut-down --------------------------------------------------------------

void DataManager::shutdown()
{
    // The readers run their jobs under the data lock: stop them first.
    stopBackgroundTasks();

    Lock lock(*this);
    const bool wasLoaded = loaded;
    int64_t fileSize = 0;
    int64_t waste = 0;
    if (connection) {
        // A file that left its place is neither measured nor compacted:
        // it is closed where it is now, with every change in it.
        if (catalogueFile.isInPlace())
            Utils::DB::getCompactReclaimedSpace(databasePath, *connection, fileSize, waste);
        catalogueFile.close(connection);
    }
    if (wasLoaded)
        unloadCatalogue();

    if (waste > 0) {
        const int32_t threshold =
            Preferences::root()
                .node(L"/Settings")
                .getIntInRange(L"Database Compaction Threshold", DEFAULT_COMPACTION_THRESHOLD, 0, -1);
        if (threshold > 0 && waste >= threshold)
            compact(fileSize, waste);
    }
    if (wasLoaded)
        flushThumbnailsCache();
    resetIDCounters();
    // The next start looks for the documents folder again.
    if (databaseFolder.empty()) {
        databasePath.clear();
        thumbnailsCachePath.clear();
    }
}

void DataManager::compact(int64_t fileSize, int64_t waste)
{
    auto category = Logging::getCategory("DataManager::shutdown");
    Logging::info(category, L"Compacting database %s: file size %I64d bytes, wasted %I64d bytes (estimated)",
                  Utils::pathToText(databasePath), fileSize, waste);
    // The file at the name may have been moved or replaced since the close:
    // only the file the connection had open is compacted.
    if (!catalogueFile.isClosedFileInPlace()) {
        Logging::warn(category, L"Not compacted: \"%s\" is no longer the file that was open",
                      Utils::pathToText(databasePath));
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (Utils::DB::compactDatabase(databasePath)) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        Logging::info(category, L"Compaction completed in %0.2f seconds", elapsed.count());
    }
}

void DataManager::getDatabaseContents(Utils::Buffer& contents)
{
    Lock lock(*this);
    auto category = Logging::getCategory("DataManager::getDatabaseContents");
    SL_ASSERT(connection != nullptr);
    contents.release();
    // A file that left its place is not read back from there; its log is
    // written into it first.
    catalogueFile.refuseCopyIfGone(*connection);

    int64_t fileSize = 0;
    int64_t waste = 0;
    Utils::DB::getCompactReclaimedSpace(databasePath, *connection, fileSize, waste);
    catalogueFile.close(connection);
    compact(fileSize, waste);

    // Read the file, then reopen at once: a failed read is reported to the
    // caller while the database stays usable.
    std::optional<SystemException> readError;
    try {
        Utils::readFile(databasePath, contents, nullptr);
    } catch (const SystemException& e) {
        Logging::logException(category, e, L"readFile(%s) failed", Utils::pathToText(databasePath));
        readError = e;
    }
    try {
        openDatabase();
        catalogueFile.stampOpening(*connection);
        catalogueFile.useWriteAheadLog(*connection);
    } catch (const COMException& e) {
        Logging::logException(category, e, L"Open Connection (%s) failed", Utils::pathToText(databasePath));
        closeConnection();
        Utils::fatalError(L"%s", Utils::StringTable::get(STR_ERROR_INITIALIZING_DATABASE));
    }
    if (readError) {
        contents.release();
        throw *readError;
    }
}

void DataManager::writeDatabaseCopy(const std::filesystem::path& destination)
{
    Lock lock(*this);
    SL_ASSERT(connection != nullptr);
    catalogueFile.writeCopy(*connection, destination);
}

void DataManager::onCriticalError()
{
    // Runs on the failing thread while the program ends: no lock is taken,
    // since the failing thread may hold it.
    try {
        flushThumbnailsCache();
    } catch (...) {
    }
    // The same close as at the end of any run: a file that left its place
    // keeps its changes and its log.
    try {
        catalogueFile.close(connection);
    } catch (...) {
    }
}

void DataManager::buildIndexMap(const std::vector<int32_t>& ids, std::map<int32_t, int32_t>& indexMap)
{
    Lock lock(*this);
    indexMap.clear();
    for (size_t i = 0; i < ids.size(); ++i)
        indexMap.emplace(ids[i], int32_t(i));
}

// -- id counters ------------------------------------------------------------

void DataManager::initIDCounters()
{
    Lock lock(*this);
    for (IDCounter& counter : idCounters)
        initIDCounter(counter);
}

// The next id is one above both the last id recorded in Info and the
// largest id in the table, so ids of deleted rows are never reused.
void DataManager::initIDCounter(IDCounter& counter)
{
    int32_t last = 0;
    Utils::DB::Recordset recSet;
    recSet.open(*connection, Utils::formatted(L"SELECT %s FROM Info", counter.infoColumn));
    if (!recSet.isEOF() && !recSet.isNull(0))
        last = recSet.getInt(0);
    recSet.close();

    recSet.open(*connection,
                Utils::formatted(L"SELECT MAX(%s) FROM %s", counter.idColumn, counter.table));
    if (!recSet.isEOF() && !recSet.isNull(0)) {
        const int32_t largest = recSet.getInt(0);
        if (largest >= last)
            last = largest;
    }
    recSet.close();
    *counter.value = last + 1;
}

int32_t DataManager::allocateID(IDCounter& counter)
{
    Lock lock(*this);
    SL_ASSERT(connection != nullptr);
    // The counter moves on first: an id whose Info update fails is skipped,
    // never handed out twice.
    const int32_t id = (*counter.value)++;
    Utils::DB::Command command(*connection);
    command.create(Utils::formatted(L"UPDATE Info SET %s=?", counter.infoColumn));
    command.addIntParameter(id);
    command.execute();
    return id;
}

} // namespace Data
