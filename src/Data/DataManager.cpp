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
#include "Platform/Trash/Trash.h"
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

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <initializer_list>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Data {

DataManager theDataManager;

namespace {

using Utils::Exceptions::COMException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;
using Utils::Synchronize::Lock;

constexpr uint32_t STR_ERROR_INITIALIZING_DATABASE = 10003;
constexpr uint32_t STR_CATALOGUE_IN_TRASH = 14153;
constexpr uint32_t STR_CATALOGUE_FOLDER_WITHOUT_IT = 14154;
constexpr uint32_t STR_CATALOGUE_GONE_BACKUP = 14155;
constexpr uint32_t STR_CATALOGUE_LEFT = 14300;
constexpr uint32_t STR_CATALOGUE_DELETED = 14301;
constexpr uint32_t STR_CATALOGUE_REPLACED = 14302;
constexpr uint32_t STR_CATALOGUE_NOW_AT = 14303;
constexpr uint32_t STR_CATALOGUE_NOT_ALL_WRITTEN = 14304;
constexpr uint32_t STR_CATALOGUE_SAVED_AS = 14305;
constexpr uint32_t STR_CATALOGUE_NOT_SAVED = 14306;
constexpr uint32_t STR_CATALOGUE_LAST_AT = 14307;
constexpr uint32_t STR_LOG_SET_ASIDE = 14308;
constexpr uint32_t STR_LOG_WITHOUT_CATALOGUE = 14309;
constexpr uint32_t STR_LOG_OLDER_THAN_CATALOGUE = 14310;
constexpr uint32_t STR_LOG_CANT_SET_ASIDE = 14311;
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

std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix)
{
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Removes a file that this code made itself; a missing file is fine.
void removeOwnFile(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Renames without ever replacing an existing file: the new database only
// takes a place that is still free.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return false;
    // A file system without the flag: a hard link is just as exclusive.
    if (link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    removeOwnFile(from);
    return true;
}

tstring errorText(int error)
{
    tstring text;
    Utils::getErrnoText(uint32_t(error), text);
    return text;
}

// A file this process has open: the descriptor that holds it and the name
// it has now (empty when it has none: deleted, or its name now leads to
// another file).
struct OpenFile {
    std::filesystem::path descriptor;
    std::filesystem::path name;
};

// The file of the device and inode among this process's descriptors.
OpenFile findOpenFile(uint64_t device, uint64_t inode)
{
    OpenFile found;
    if (inode == 0)
        return found;
    std::error_code ec;
    for (std::filesystem::directory_iterator i("/proc/self/fd", ec), end; !ec && i != end; i.increment(ec)) {
        struct stat info {};
        if (::stat(i->path().c_str(), &info) != 0 || uint64_t(info.st_dev) != device
            || uint64_t(info.st_ino) != inode)
            continue;
        found.descriptor = i->path();
        if (info.st_nlink == 0)
            return found;
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(i->path(), linkError);
        struct stat there {};
        if (!linkError && ::stat(target.c_str(), &there) == 0 && uint64_t(there.st_dev) == device
            && uint64_t(there.st_ino) == inode)
            found.name = target;
        return found;
    }
    return found;
}

// Removes the file at the path when it is still the file of the device and
// inode.
void removeIfSameFile(const std::filesystem::path& path, uint64_t device, uint64_t inode)
{
    struct stat info {};
    if (path.empty() || inode == 0 || ::lstat(path.c_str(), &info) != 0 || uint64_t(info.st_dev) != device
        || uint64_t(info.st_ino) != inode)
        return;
    removeOwnFile(path);
}

std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

// "<stem> (<what> <date and time>)" in the folder, with " 2", " 3" ...
// after it while a file of that name with any of the endings exists.
std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& stem, const std::string& what,
                               std::initializer_list<std::string> endings)
{
    const std::string base = stem + " (" + what + " " + timeStamp();
    std::error_code ec;
    for (int n = 1;; ++n) {
        // Appended piece by piece: GCC 12 at -O3 warns of an overflow in
        // `" " + std::to_string(n)` that cannot happen (-Wstringop-overflow).
        std::string name = base;
        if (n > 1) {
            name += ' ';
            name += std::to_string(n);
        }
        name += ')';
        bool taken = false;
        for (const std::string& ending : endings)
            taken = taken || std::filesystem::exists(std::filesystem::symlink_status(folder / (name + ending), ec));
        if (!taken)
            return folder / name;
    }
}

// Whether the file was made after the moment; false when the file system
// does not keep the time its files are made.
bool madeAfter(const std::filesystem::path& path, const struct timespec& moment)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return false;
    return info.stx_btime.tv_sec > moment.tv_sec
           || (info.stx_btime.tv_sec == moment.tv_sec && int64_t(info.stx_btime.tv_nsec) > int64_t(moment.tv_nsec));
}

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
    startupNotice.clear();
    shutdownNotice.clear();
    // A log is never replayed onto a file it does not belong to.
    setAsideStrayLogs();

    if (checkDatabasePath()) {
        openDatabase(databasePath);
    } else {
        noteMissingCatalogue();
        createNewDatabase();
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
            openDatabase(databasePath);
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
            openDatabase(databasePath);
            version = readDatabaseVersion();
            SL_ASSERT(version == CUR_DB_VERSION);
        }

        databaseGUID = readDatabaseGUID();
        addLookupIndexes();
        initIDCounters();
        loadCatalogue();
        loaded = true;
        // Write-ahead logging changes the file's header: only a file that
        // has proved to be a whole catalogue of ours gets it.
        useWriteAheadLog();
        startBackgroundTasks(numThumbnailReaderThreads);
    } catch (...) {
        unloadCatalogue();
        closeConnection();
        throw;
    }
}

// The first step of the start-up: true when a database file is there to be opened,
// false when none exists yet. Anything else at the path fails the start-up.
bool DataManager::checkDatabasePath()
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(databasePath, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw SystemException(
            Utils::formatted(L"Can't read the database file \"%s\"", Utils::pathToText(databasePath)),
            uint32_t(ec.value()));
    if (!std::filesystem::exists(status))
        return false;
    if (!std::filesystem::is_regular_file(std::filesystem::status(databasePath, ec)))
        throw SLException(Utils::formatted(L"Database file isn't a regular file: \"%s\"",
                                           Utils::pathToText(databasePath)));
    // A file of no bytes is not an empty database: something failed to
    // write it, and it is left for the user to look at.
    if (std::filesystem::file_size(databasePath, ec) == 0)
        throw SLException(Utils::formatted(L"The database file \"%s\" is empty (0 bytes).",
                                           Utils::pathToText(databasePath)));
    return true;
}

void DataManager::openDatabase(const std::filesystem::path& path)
{
    auto db = std::make_shared<Utils::DB::Connection>();
    try {
        db->open(path, Utils::DB::Connection::OpenMode::Existing);
        // The file as it is now: shut-down and backups check that it is
        // still the one at the database path.
        struct stat info {};
        if (path == databasePath && ::stat(path.c_str(), &info) == 0) {
            openFileDevice = uint64_t(info.st_dev);
            openFileInode = uint64_t(info.st_ino);
        }
        // A search reads the image rows and their indexes whole: a page
        // cache of up to 64 MiB (the engine's default is 2 MiB) keeps a
        // large catalogue in memory instead of reading it again each time.
        db->executeScript("PRAGMA foreign_keys = ON;");
        db->executeScript(SEARCH_PAGE_CACHE);
    } catch (const COMException& e) {
        Logging::logException(Logging::getCategory("DataManager::init"), e,
                              L"Can't open Albums database");
        throw;
    }
    connection = db;
}

// With the write-ahead log, a commit is synced to disk only at checkpoints
// (synchronous NORMAL, the engine's usual setting for this log): a power
// cut may lose the last commits, never the consistency of the file, and an
// ended or crashed program loses nothing. Syncing every commit made adding
// images wait on the disk once per image; the checkpoints' syncs run on a
// thread of their own, so no commit waits for them either.
void DataManager::useWriteAheadLog()
{
    connection->executeScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    if (!connection->checkpointInBackground())
        Logging::warn(Logging::getCategory("DataManager::init"),
                      L"The catalogue's checkpoints run in its commits: no second connection");
    noteOwnLogFiles();
}

void DataManager::noteOwnLogFiles()
{
    // A read opens the log (and makes it, in a file new to the log).
    connection->executeScript("SELECT count(*) FROM sqlite_master;");
    struct stat info {};
    logFileDevice = logFileInode = sharedFileDevice = sharedFileInode = 0;
    if (::stat(withSuffix(databasePath, "-wal").c_str(), &info) == 0) {
        logFileDevice = uint64_t(info.st_dev);
        logFileInode = uint64_t(info.st_ino);
    }
    if (::stat(withSuffix(databasePath, "-shm").c_str(), &info) == 0) {
        sharedFileDevice = uint64_t(info.st_dev);
        sharedFileInode = uint64_t(info.st_ino);
    }
}

void DataManager::setAsideStrayLogs()
{
    std::error_code ec;
    const bool noCatalogue = !std::filesystem::exists(std::filesystem::symlink_status(databasePath, ec));
    // The write-ahead log with its shared memory, and the rollback journal
    // of a change cut short: either would be applied to the file at the
    // name when it opens.
    struct Stray {
        const char* suffix;
        std::filesystem::path path;
        uint32_t reason = 0;
    };
    Stray strays[] = {{"-wal", withSuffix(databasePath, "-wal")},
                      {"-shm", withSuffix(databasePath, "-shm")},
                      {"-journal", withSuffix(databasePath, "-journal")}};
    bool any = false;
    for (Stray& stray : strays) {
        struct stat info {};
        if (::lstat(stray.path.c_str(), &info) != 0)
            continue;
        if (noCatalogue)
            stray.reason = STR_LOG_WITHOUT_CATALOGUE;
        else if (std::string(stray.suffix) != "-shm" && madeAfter(databasePath, info.st_mtim))
            stray.reason = STR_LOG_OLDER_THAN_CATALOGUE;
        any = any || stray.reason != 0;
    }
    // The shared memory goes with its log; alone beside a catalogue, the
    // engine makes it anew and applies nothing of it.
    if (strays[0].reason != 0 && std::filesystem::exists(std::filesystem::symlink_status(strays[1].path, ec)))
        strays[1].reason = strays[0].reason;
    if (!any)
        return;

    const std::string ending = databasePath.extension().string();
    const std::filesystem::path base =
        freeName(databasePath.parent_path(), databasePath.stem().string(), "log set aside",
                 {ending + "-wal", ending + "-shm", ending + "-journal"});
    auto category = Logging::getCategory("DataManager::init");
    for (const Stray& stray : strays) {
        if (stray.reason == 0)
            continue;
        const tstring why = Utils::StringTable::load(stray.reason);
        const std::filesystem::path to = withSuffix(base, (ending + stray.suffix).c_str());
        int error = 0;
        if (!renameNoReplace(stray.path, to, error))
            throw SLException(Utils::formatted(Utils::StringTable::get(STR_LOG_CANT_SET_ASIDE),
                                               Utils::pathToText(stray.path), why, errorText(error)));
        const tstring text = Utils::formatted(Utils::StringTable::get(STR_LOG_SET_ASIDE), Utils::pathToText(stray.path),
                                              why, Utils::pathToText(to));
        Logging::warn(category, L"%s", text);
        addStartupNotice(text);
    }
}

void DataManager::addStartupNotice(const tstring& text)
{
    if (!startupNotice.empty())
        startupNotice += L"\n\n";
    startupNotice += text;
}

void DataManager::keepCatalogueLogShort(const std::function<bool()>& keepWaiting)
{
    Lock lock(*this);
    if (connection && connection->logIsLong())
        connection->shortenLog(keepWaiting);
}

void DataManager::closeConnection()
{
    if (!connection)
        return;
    Utils::DB::ConnectionPtr db = std::move(connection);
    connection.reset();
    db->close();
}

// A new database is made under a name of its own and moved into place only
// when complete, and only where no file has appeared meanwhile; a failed
// creation removes what it made and nothing else.
void DataManager::createNewDatabase()
{
    auto category = Logging::getCategory("DataManager::init");
    Logging::info(category, L"Attempting to create a new Albums database");

    const std::filesystem::path newFile = withSuffix(databasePath, ".new");
    const std::filesystem::path newJournal = withSuffix(databasePath, ".new-journal");
    removeOwnFile(newFile);
    removeOwnFile(newJournal);
    try {
        createDatabase(newFile);
    } catch (...) {
        removeOwnFile(newFile);
        removeOwnFile(newJournal);
        throw;
    }
    int error = 0;
    if (!renameNoReplace(newFile, databasePath, error)) {
        removeOwnFile(newFile);
        throw SystemException(Utils::formatted(L"createDatabase: renameat2(\"%s\" -> \"%s\", RENAME_NOREPLACE) failed.",
                                               Utils::pathToText(newFile), Utils::pathToText(databasePath)),
                              uint32_t(error));
    }

    // A new database never inherits an old thumbnail cache.
    std::error_code ec;
    std::filesystem::remove(thumbnailsCachePath, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw SLException(Utils::formatted(L"Can't delete outdated Thumbnails Cache file \"%s\": %s",
                                           Utils::pathToText(thumbnailsCachePath), errorText(ec.value())));

    // A brand-new database is not due for an automatic backup at once.
    Preferences::root()
        .node(L"/Backup (Other)")
        .putInt64(L"Last Database Backup Time", std::time(nullptr));

    openDatabase(databasePath);
}

bool DataManager::isOpenFileInPlace() const
{
    struct stat info {};
    return ::stat(databasePath.c_str(), &info) == 0 && uint64_t(info.st_dev) == openFileDevice
           && uint64_t(info.st_ino) == openFileInode;
}

void DataManager::keepChangesOfFileGone()
{
    auto category = Logging::getCategory("DataManager::shutdown");
    const OpenFile file = findOpenFile(openFileDevice, openFileInode);
    // The log files are found before the close, wherever they are (beside
    // the old name, or beside the file when its folder moved), and removed
    // after it.
    const OpenFile log = findOpenFile(logFileDevice, logFileInode);
    const OpenFile shared = findOpenFile(sharedFileDevice, sharedFileInode);
    std::error_code ec;
    const bool replaced = std::filesystem::exists(std::filesystem::symlink_status(databasePath, ec));

    std::filesystem::path saved;
    tstring failure;
    const auto save = [&] {
        try {
            saved = saveOpenCatalogue(file.descriptor);
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Can't save the open catalogue beside \"%s\"",
                                  Utils::pathToText(databasePath));
            failure = e.getMessage();
        }
    };
    bool whole = false;
    const auto checkpoint = [&] {
        try {
            connection->checkpointWholeLog();
            whole = true;
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Can't write the log into \"%s\"", Utils::pathToText(file.name));
            failure = e.getMessage();
        }
    };
    if (file.name.empty()) {
        // No name any more: a copy of its own holds it, and nothing of this
        // run goes into a file that took its place (nor into the nameless
        // one, which nobody will read again).
        save();
    } else {
        checkpoint();
        if (!whole)
            save();
    }
    closeConnection();
    // Emptied into the file, or held whole by the copy: the log files left
    // at the old name are never replayed onto another file.
    if (whole || !saved.empty()) {
        removeIfSameFile(log.name, logFileDevice, logFileInode);
        removeIfSameFile(shared.name, sharedFileDevice, sharedFileInode);
    }

    const tstring place = Utils::pathToText(databasePath);
    tstring text = Utils::formatted(Utils::StringTable::get(!file.name.empty() ? STR_CATALOGUE_LEFT
                                                            : replaced         ? STR_CATALOGUE_REPLACED
                                                                               : STR_CATALOGUE_DELETED),
                                    place);
    if (!file.name.empty())
        text += L" "
                + Utils::formatted(Utils::StringTable::get(whole ? STR_CATALOGUE_NOW_AT : STR_CATALOGUE_NOT_ALL_WRITTEN),
                                   Utils::pathToText(file.name), failure);
    if (!saved.empty())
        text += L" " + Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_SAVED_AS), Utils::pathToText(saved));
    else if (!whole)
        text += L" "
                + Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_NOT_SAVED), failure,
                                   Utils::pathToText(log.name.empty() ? withSuffix(databasePath, "-wal") : log.name));
    Logging::error(category, L"%s", text);
    std::fprintf(stderr, "%s\n", Utils::toUtf8(text).c_str());
    std::fflush(stderr);
    shutdownNotice = text;
    // The next start, finding no catalogue, says where this one is.
    const std::filesystem::path now = !saved.empty() ? saved : file.name;
    Preferences settings = Preferences::root().node(L"/Settings");
    settings.put(L"Catalogue Left From", now.empty() ? tstring() : place);
    settings.put(L"Catalogue Left To", Utils::pathToText(now));
}

void DataManager::refuseCopyOfFileGone()
{
    if (isOpenFileInPlace())
        return;
    if (!findOpenFile(openFileDevice, openFileInode).name.empty()) {
        try {
            connection->checkpointWholeLog();
        } catch (const SLException& e) {
            Logging::logException(Logging::getCategory("DataManager::refuseCopyOfFileGone"), e,
                                  L"Can't write the log into the catalogue that left \"%s\"",
                                  Utils::pathToText(databasePath));
        }
    }
    throw SLException(Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_GONE_BACKUP),
                                       Utils::pathToText(databasePath)));
}

std::filesystem::path DataManager::saveOpenCatalogue(const std::filesystem::path& descriptor)
{
    const std::filesystem::path folder = databasePath.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat info {};
    const unsigned permissions = !descriptor.empty() && ::stat(descriptor.c_str(), &info) == 0 ? unsigned(info.st_mode)
                                                                                                : 0600u;
    const std::string ending = databasePath.extension().string();
    const std::filesystem::path copy =
        withSuffix(freeName(folder, databasePath.stem().string(), "saved", {ending}), ending.c_str());
    try {
        Utils::DB::writeDatabaseCopy(*connection, copy, permissions);
    } catch (...) {
        removeOwnFile(copy);
        throw;
    }
    return copy;
}

void DataManager::noteMissingCatalogue()
{
    tstring text;
    const std::filesystem::path copy = Platform::Trash::findTrashedCopy(databasePath);
    const Preferences settings = Preferences::root().node(L"/Settings");
    const std::filesystem::path lastAt = Utils::pathFromText(settings.get(L"Catalogue Left To", tstring()));
    std::error_code ec;
    // Where the last run left it comes first: a copy in the trash may be
    // an older catalogue of the same place.
    if (!lastAt.empty() && settings.get(L"Catalogue Left From", tstring()) == Utils::pathToText(databasePath)
        && std::filesystem::is_regular_file(lastAt, ec))
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_LAST_AT), Utils::pathToText(databasePath),
                                Utils::pathToText(lastAt), Utils::pathToText(databasePath));
    else if (!copy.empty())
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_IN_TRASH), Utils::pathToText(databasePath),
                                Utils::pathToText(copy), Utils::pathToText(databasePath));
    else if (std::filesystem::exists(thumbnailsCachePath, ec))
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_FOLDER_WITHOUT_IT),
                                Utils::pathToText(databasePath), Utils::pathToText(databasePath.parent_path()),
                                Utils::pathToText(databasePath));
    // A first start: nothing was ever there.
    if (text.empty())
        return;
    Logging::warn(Logging::getCategory("DataManager::init"), L"%s", text);
    // Told once the window is up: the splash screen covers any dialog of
    // the start-up.
    addStartupNotice(text);
}

tstring DataManager::takeShutdownNotice()
{
    Lock lock(*this);
    tstring notice;
    notice.swap(shutdownNotice);
    return notice;
}

tstring DataManager::takeStartupNotice()
{
    Lock lock(*this);
    tstring notice;
    notice.swap(startupNotice);
    return notice;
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

    const std::filesystem::path upgraded = withSuffix(databasePath, ".upgraded");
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
        openDatabase(upgraded);
        upgrade_1_0_to_2_0();
        closeConnection();
    } catch (...) {
        closeConnection();
        removeOwnFile(upgraded);
        removeOwnFile(withSuffix(upgraded, "-journal"));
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
        if (isOpenFileInPlace())
            Utils::DB::getCompactReclaimedSpace(databasePath, *connection, fileSize, waste);
        else
            keepChangesOfFileGone();
        closeConnection();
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
    refuseCopyOfFileGone();

    int64_t fileSize = 0;
    int64_t waste = 0;
    Utils::DB::getCompactReclaimedSpace(databasePath, *connection, fileSize, waste);
    closeConnection();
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
        openDatabase(databasePath);
        useWriteAheadLog();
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
    refuseCopyOfFileGone();
    Utils::DB::writeDatabaseCopy(databasePath, destination);
}

void DataManager::onCriticalError()
{
    // Runs on the failing thread while the program ends: no lock is taken,
    // since the failing thread may hold it.
    try {
        flushThumbnailsCache();
    } catch (...) {
    }
    try {
        if (connection)
            connection->close();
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
