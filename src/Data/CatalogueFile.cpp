#include "Data/CatalogueFile.h"

#include "Platform/Trash/Trash.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Data {

namespace {

using Utils::Exceptions::COMException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;

constexpr uint32_t STR_CATALOGUE_IN_TRASH = 14153;
constexpr uint32_t STR_CATALOGUE_FOLDER_WITHOUT_IT = 14154;
constexpr uint32_t STR_CATALOGUE_GONE_BACKUP = 14155;
constexpr uint32_t STR_CATALOGUE_LEFT = 14300;
constexpr uint32_t STR_CATALOGUE_REPLACED = 14302;
constexpr uint32_t STR_CATALOGUE_NOW_AT = 14303;
constexpr uint32_t STR_CATALOGUE_SAVED_AS = 14305;
constexpr uint32_t STR_CATALOGUE_NOT_SAVED = 14306;
constexpr uint32_t STR_CATALOGUE_LAST_AT = 14307;
constexpr uint32_t STR_LOG_SET_ASIDE = 14308;
constexpr uint32_t STR_LOG_WITHOUT_CATALOGUE = 14309;
constexpr uint32_t STR_LOG_CANT_SET_ASIDE = 14311;
constexpr uint32_t STR_LOG_WITHOUT_RECORD = 14500;
constexpr uint32_t STR_LOG_OF_ANOTHER_CATALOGUE = 14501;
constexpr uint32_t STR_LOG_OF_ANOTHER_COPY = 14502;
constexpr uint32_t STR_LOG_FILE_UNREADABLE = 14503;
constexpr uint32_t STR_LOG_KEPT_BESIDE = 14504;
constexpr uint32_t STR_LOG_KEPT_ASIDE_FOR = 14505;
constexpr uint32_t STR_LOG_KEPT_ASIDE = 14506;
constexpr uint32_t STR_CATALOGUE_GONE_OR_OTHER_DISK = 14507;
constexpr uint32_t STR_LOG_WITHOUT_CATALOGUE_OF_IT = 14508;
constexpr uint32_t STR_LOG_NOT_KEPT = 14509;
constexpr uint32_t STR_BACKUP_WHEN_BACK = 14510;
constexpr uint32_t STR_OPEN_FAILED_KEPT = 14511;
constexpr uint32_t STR_LOG_JOINED = 14512;
constexpr uint32_t STR_LOG_PUT_BESIDE = 14513;
// Files beside the catalogue looked at for the one a log belongs to.
constexpr int MAX_FILES_LOOKED_AT = 200;

// The record's first line; a file without it is no record of ours.
constexpr const char* RECORD_HEADER = "Orvanel Photo Album catalogue log";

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

bool isThere(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

tstring errorText(int error)
{
    tstring text;
    Utils::getErrnoText(uint32_t(error), text);
    return text;
}

// What went wrong, for the user: the engine's own words when it gave some.
tstring reasonOf(const SLException& e)
{
    const auto* failed = dynamic_cast<const COMException*>(&e);
    if (failed && failed->getComError() && !failed->getComError()->description.empty())
        return failed->getComError()->description;
    return e.getMessage();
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

bool isSameFile(const std::filesystem::path& path, uint64_t device, uint64_t inode)
{
    struct stat info {};
    return !path.empty() && inode != 0 && ::lstat(path.c_str(), &info) == 0 && uint64_t(info.st_dev) == device
           && uint64_t(info.st_ino) == inode;
}

// Removes the file at the path when it is still the file of the device and
// inode.
void removeIfSameFile(const std::filesystem::path& path, uint64_t device, uint64_t inode)
{
    if (isSameFile(path, device, inode))
        removeOwnFile(path);
}

// Whether a file beside a catalogue holds more than `bytes`.
bool isLongerThan(const std::filesystem::path& path, off_t bytes)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > bytes;
}

// Whether a log beside the catalogue holds changes: its write-ahead log
// more than its header, or its journal any byte. An empty one applies
// nothing.
bool logHoldsChanges(const std::filesystem::path& catalogue)
{
    constexpr off_t LOG_HEADER_BYTES = 32;
    return isLongerThan(withSuffix(catalogue, "-wal"), LOG_HEADER_BYTES);
}

bool journalHoldsChanges(const std::filesystem::path& catalogue)
{
    return isLongerThan(withSuffix(catalogue, "-journal"), 0);
}

// What became of an open catalogue file that left its place, and of its
// changes, as the close found and left them.
struct FileGone {
    OpenFile file;
    OpenFile log;
    bool replaced = false;
    bool whole = false;
    std::filesystem::path saved;
    std::filesystem::path logKept;
    tstring checkpointFailure, saveFailure, moveFailure;
};

// The message that tells the user.
tstring describeFileGone(const std::filesystem::path& catalogue, const FileGone& gone)
{
    const std::filesystem::path& holder = gone.file.name;
    tstring text = Utils::formatted(Utils::StringTable::get(!holder.empty() ? STR_CATALOGUE_LEFT
                                                            : gone.replaced ? STR_CATALOGUE_REPLACED
                                                                            : STR_CATALOGUE_GONE_OR_OTHER_DISK),
                                    Utils::pathToText(catalogue));
    const auto add = [&text](uint32_t id, auto... values) {
        text += L" " + Utils::formatted(Utils::StringTable::get(id), values...);
    };
    const tstring holderText = Utils::pathToText(holder);
    const tstring logKept = Utils::pathToText(gone.logKept);
    if (gone.whole)
        add(STR_CATALOGUE_NOW_AT, holderText);
    else if (!holder.empty() && gone.logKept == withSuffix(holder, "-wal"))
        add(STR_LOG_KEPT_BESIDE, holderText, gone.checkpointFailure, logKept);
    else if (!holder.empty() && !gone.logKept.empty())
        add(STR_LOG_KEPT_ASIDE_FOR, holderText, gone.checkpointFailure, logKept,
            Utils::pathToText(withSuffix(holder, "-wal")));
    else if (!holder.empty() && !gone.log.name.empty())
        add(STR_LOG_NOT_KEPT, Utils::pathToText(gone.log.name), gone.moveFailure);
    if (!gone.saved.empty())
        add(STR_CATALOGUE_SAVED_AS, Utils::pathToText(gone.saved));
    else if (holder.empty() && !gone.logKept.empty())
        add(STR_LOG_KEPT_ASIDE, gone.saveFailure, logKept);
    else if (holder.empty())
        add(STR_CATALOGUE_NOT_SAVED, gone.saveFailure,
            Utils::pathToText(gone.log.name.empty() ? withSuffix(catalogue, "-wal") : gone.log.name));
    return text;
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
            taken = taken || isThere(folder / (name + ending));
        if (!taken)
            return folder / name;
    }
}

// A free name for a catalogue's log set aside in its folder, without the
// endings.
std::filesystem::path setAsideBase(const std::filesystem::path& catalogue)
{
    const std::string ending = catalogue.extension().string();
    return freeName(catalogue.parent_path(), catalogue.stem().string(), "log set aside",
                    {ending + "-wal", ending + "-shm", ending + "-journal", ending + "-log-owner"});
}

// A log's name when it goes from the catalogue `from` to the name `to`
// (`to` without the catalogue's ending: the ending is added).
std::filesystem::path companionName(const std::filesystem::path& to, const std::filesystem::path& from,
                                    const char* suffix)
{
    return withSuffix(to, (from.extension().string() + suffix).c_str());
}

std::string newToken(const std::string& differentFrom)
{
    std::random_device random;
    for (;;) {
        // The file keeps it as a signed 32-bit number; 0 is a file that
        // never had one.
        const int32_t value = int32_t(random());
        const std::string token = std::to_string(value);
        if (value != 0 && token != differentFrom)
            return token;
    }
}

// The identity the file holds: the GUID of its Info row and the token of
// its last opening.
CatalogueFile::Identity readIdentity(Utils::DB::Connection& db)
{
    CatalogueFile::Identity identity;
    Utils::DB::Recordset guid;
    guid.open(db, L"SELECT guid FROM Info");
    if (!guid.isEOF() && !guid.isNull(0))
        identity.guid = Utils::toUtf8(guid.getString(0));
    guid.close();
    Utils::DB::Recordset token;
    token.open(db, L"PRAGMA user_version");
    if (!token.isEOF())
        identity.token = std::to_string(int32_t(token.getInt64(0)));
    token.close();
    return identity;
}

} // namespace

void CatalogueFile::setPaths(const std::filesystem::path& catalogueFile, const std::filesystem::path& thumbnailsFile)
{
    catalogue = catalogueFile;
    thumbnails = thumbnailsFile;
}

std::filesystem::path CatalogueFile::recordPath(const std::filesystem::path& catalogue)
{
    return withSuffix(catalogue, "-log-owner");
}

std::vector<std::filesystem::path> CatalogueFile::companionPaths(const std::filesystem::path& catalogue)
{
    return {withSuffix(catalogue, "-wal"), withSuffix(catalogue, "-shm"), withSuffix(catalogue, "-journal"),
            recordPath(catalogue)};
}

CatalogueFile::Identity CatalogueFile::readRecord(const std::filesystem::path& record)
{
    std::ifstream in(record);
    std::string line;
    if (!std::getline(in, line) || line != RECORD_HEADER)
        return {};
    Identity found;
    while (std::getline(in, line)) {
        if (line.starts_with("guid "))
            found.guid = line.substr(5);
        else if (line.starts_with("token "))
            found.token = line.substr(6);
    }
    if (found.guid.empty() || found.token.empty())
        return {};
    return found;
}

CatalogueFile::Identity CatalogueFile::readFileAlone(const std::filesystem::path& catalogue)
{
    try {
        Utils::DB::Connection db;
        db.open(catalogue, Utils::DB::Connection::OpenMode::MainFileAlone);
        return readIdentity(db);
    } catch (const SLException&) {
        return {};
    }
}

// -- start-up ---------------------------------------------------------------

void CatalogueFile::admitLogs()
{
    // The write-ahead log and the rollback journal of a change cut short
    // are applied to the file at the name when it opens; the shared memory
    // only indexes the log.
    const std::filesystem::path log = withSuffix(catalogue, "-wal");
    const std::filesystem::path shared = withSuffix(catalogue, "-shm");
    const std::filesystem::path journal = withSuffix(catalogue, "-journal");
    const bool noCatalogue = !isThere(catalogue);
    // Beside a catalogue, only a log with changes in it is looked at (an
    // empty one applies nothing, and the shared memory alone is made anew
    // by the engine); with no catalogue, every one goes aside.
    const bool logs = noCatalogue ? isThere(log) || isThere(journal) || isThere(shared)
                                  : logHoldsChanges(catalogue) || journalHoldsChanges(catalogue);
    if (!logs)
        return;

    const Identity written = readRecord(recordPath(catalogue));
    // A crash after the file left its place: its log goes to it.
    if (noCatalogue && !written.empty() && joinLogWithFileGone(written))
        return;
    if (const uint32_t reason = whyNotItsOwnLog(noCatalogue, written); reason != 0)
        setAsideLogs(reason);
}

uint32_t CatalogueFile::whyNotItsOwnLog(bool noCatalogue, const Identity& written) const
{
    if (noCatalogue)
        return written.empty() ? STR_LOG_WITHOUT_CATALOGUE : STR_LOG_WITHOUT_CATALOGUE_OF_IT;
    if (written.empty())
        return STR_LOG_WITHOUT_RECORD;
    const Identity there = readFileAlone(catalogue);
    if (there.empty())
        return STR_LOG_FILE_UNREADABLE;
    if (there.guid != written.guid)
        return STR_LOG_OF_ANOTHER_CATALOGUE;
    if (there.token != written.token)
        return STR_LOG_OF_ANOTHER_COPY;
    return 0;
}

void CatalogueFile::setAsideLogs(uint32_t reason)
{
    const tstring why = Utils::StringTable::load(reason);
    const std::filesystem::path base = setAsideBase(catalogue);
    auto category = Logging::getCategory("DataManager::init");
    for (const char* suffix : {"-wal", "-shm", "-journal", "-log-owner"}) {
        const std::filesystem::path from = withSuffix(catalogue, suffix);
        if (!isThere(from))
            continue;
        const std::filesystem::path to = companionName(base, catalogue, suffix);
        if (!Utils::renameNoReplace(from, to))
            throw SLException(Utils::formatted(Utils::StringTable::get(STR_LOG_CANT_SET_ASIDE),
                                               Utils::pathToText(from), why, errorText(errno)));
        // The index and the record go with the log, unnamed: the record only
        // says whose it is.
        if (std::string(suffix) == "-log-owner" || std::string(suffix) == "-shm")
            continue;
        const tstring text = Utils::formatted(Utils::StringTable::get(STR_LOG_SET_ASIDE), Utils::pathToText(from),
                                              why, Utils::pathToText(to));
        Logging::warn(category, L"%s", text);
        addStartupNotice(text);
    }
}

// The files the catalogue may have become: its copy in the trash, and
// files of its kind in its folder (renamed there).
std::vector<std::filesystem::path> CatalogueFile::placesGoneTo() const
{
    std::vector<std::filesystem::path> places;
    if (const std::filesystem::path trashed = Platform::Trash::findTrashedCopy(catalogue); !trashed.empty())
        places.push_back(trashed);
    std::error_code ec;
    int looked = 0;
    for (std::filesystem::directory_iterator i(catalogue.parent_path(), ec), end;
         !ec && i != end && looked < MAX_FILES_LOOKED_AT; i.increment(ec), ++looked) {
        std::error_code typeError;
        if (i->path().extension() == catalogue.extension() && i->is_regular_file(typeError))
            places.push_back(i->path());
    }
    return places;
}

bool CatalogueFile::joinLogWithFileGone(const Identity& written)
{
    const std::filesystem::path log = withSuffix(catalogue, "-wal");
    if (!logHoldsChanges(catalogue) || isThere(withSuffix(catalogue, "-journal")))
        return false;
    for (const std::filesystem::path& place : placesGoneTo()) {
        // Only the file as the log's opening left it, with no log of its own.
        if (readFileAlone(place) != written || isThere(withSuffix(place, "-wal"))
            || isThere(withSuffix(place, "-journal")))
            continue;
        const std::filesystem::path beside = withSuffix(place, "-wal");
        if (!Utils::renameNoReplace(log, beside))
            continue;
        // The shared memory only indexes the log: the engine makes it anew.
        removeOwnFile(withSuffix(catalogue, "-shm"));
        std::error_code ec;
        std::filesystem::rename(recordPath(catalogue), recordPath(place), ec);
        uint32_t text = STR_LOG_JOINED;
        try {
            Utils::DB::Connection joined;
            joined.open(place, Utils::DB::Connection::OpenMode::Existing);
            joined.checkpointWholeLog();
            joined.close();
        } catch (const SLException& e) {
            Logging::logException(Logging::getCategory("DataManager::init"), e,
                                  L"Can't write the log \"%s\" into its catalogue", Utils::pathToText(beside));
            text = STR_LOG_PUT_BESIDE;
        }
        const tstring notice = Utils::formatted(Utils::StringTable::get(text), Utils::pathToText(catalogue),
                                                Utils::pathToText(log), Utils::pathToText(place),
                                                Utils::pathToText(beside));
        Logging::warn(Logging::getCategory("DataManager::init"), L"%s", notice);
        addStartupNotice(notice);
        return true;
    }
    return false;
}

bool CatalogueFile::exists() const
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(catalogue, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw SystemException(
            Utils::formatted(L"Can't read the database file \"%s\"", Utils::pathToText(catalogue)),
            uint32_t(ec.value()));
    if (!std::filesystem::exists(status))
        return false;
    if (!std::filesystem::is_regular_file(std::filesystem::status(catalogue, ec)))
        throw SLException(Utils::formatted(L"Database file isn't a regular file: \"%s\"",
                                           Utils::pathToText(catalogue)));
    // A file of no bytes is not an empty database: something failed to
    // write it, and it is left for the user to look at.
    if (std::filesystem::file_size(catalogue, ec) == 0)
        throw SLException(Utils::formatted(L"The database file \"%s\" is empty (0 bytes).",
                                           Utils::pathToText(catalogue)));
    return true;
}

void CatalogueFile::noteMissing()
{
    tstring text;
    const std::filesystem::path copy = Platform::Trash::findTrashedCopy(catalogue);
    const Preferences settings = Preferences::root().node(L"/Settings");
    const std::filesystem::path lastAt = Utils::pathFromText(settings.get(L"Catalogue Left To", tstring()));
    std::error_code ec;
    // Where the last run left it comes first: a copy in the trash may be
    // an older catalogue of the same place.
    if (!lastAt.empty() && settings.get(L"Catalogue Left From", tstring()) == Utils::pathToText(catalogue)
        && std::filesystem::is_regular_file(lastAt, ec))
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_LAST_AT), Utils::pathToText(catalogue),
                                Utils::pathToText(lastAt), Utils::pathToText(catalogue));
    else if (!copy.empty())
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_IN_TRASH), Utils::pathToText(catalogue),
                                Utils::pathToText(copy), Utils::pathToText(catalogue));
    else if (std::filesystem::exists(thumbnails, ec))
        text = Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_FOLDER_WITHOUT_IT),
                                Utils::pathToText(catalogue), Utils::pathToText(catalogue.parent_path()),
                                Utils::pathToText(catalogue));
    // A first start: nothing was ever there.
    if (text.empty())
        return;
    Logging::warn(Logging::getCategory("DataManager::init"), L"%s", text);
    // Told once the window is up: the splash screen covers any dialog of
    // the start-up.
    addStartupNotice(text);
}

tstring CatalogueFile::keptAfterFailedOpen() const
{
    const std::filesystem::path log = withSuffix(catalogue, "-wal");
    if (!isThere(log) || !isThere(catalogue))
        return {};
    return Utils::formatted(Utils::StringTable::get(STR_OPEN_FAILED_KEPT), Utils::pathToText(catalogue),
                            Utils::pathToText(log));
}

Utils::DB::ConnectionPtr CatalogueFile::open()
{
    const bool changesWaiting = logHoldsChanges(catalogue);
    auto db = std::make_shared<Utils::DB::Connection>();
    try {
        db->open(catalogue, Utils::DB::Connection::OpenMode::Existing);
    } catch (const COMException& e) {
        Logging::logException(Logging::getCategory("DataManager::init"), e, L"Can't open Albums database");
        throw;
    }
    // Until the open has proved the file a whole catalogue, a close folds
    // nothing of that log into it: a failed start leaves the file and its
    // log as they were. (Without such a log, the close only removes the
    // empty log the open made.)
    if (changesWaiting)
        db->setCheckpointOnClose(false);
    // The file as it is now: shut-down and backups check that it is still
    // the one at the catalogue's path.
    struct stat info {};
    if (::stat(catalogue.c_str(), &info) == 0) {
        openFileDevice = uint64_t(info.st_dev);
        openFileInode = uint64_t(info.st_ino);
    }
    return db;
}

// A new database is made under a name of its own and moved into place only
// when complete, and only where no file has appeared meanwhile; a failed
// creation removes what it made and nothing else.
void CatalogueFile::createNew(const std::function<void(const std::filesystem::path&)>& create)
{
    auto category = Logging::getCategory("DataManager::init");
    Logging::info(category, L"Attempting to create a new Albums database");

    const std::filesystem::path newFile = withSuffix(catalogue, ".new");
    const std::filesystem::path newJournal = withSuffix(catalogue, ".new-journal");
    removeOwnFile(newFile);
    removeOwnFile(newJournal);
    try {
        create(newFile);
    } catch (...) {
        removeOwnFile(newFile);
        removeOwnFile(newJournal);
        throw;
    }
    if (!Utils::renameNoReplace(newFile, catalogue)) {
        const int error = errno;
        removeOwnFile(newFile);
        throw SystemException(Utils::formatted(L"createDatabase: renameat2(\"%s\" -> \"%s\", RENAME_NOREPLACE) failed.",
                                               Utils::pathToText(newFile), Utils::pathToText(catalogue)),
                              uint32_t(error));
    }

    // A new database never inherits an old thumbnail cache.
    std::error_code ec;
    std::filesystem::remove(thumbnails, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw SLException(Utils::formatted(L"Can't delete outdated Thumbnails Cache file \"%s\": %s",
                                           Utils::pathToText(thumbnails), errorText(ec.value())));

    // A brand-new database is not due for an automatic backup at once.
    Preferences::root()
        .node(L"/Backup (Other)")
        .putInt64(L"Last Database Backup Time", std::time(nullptr));
}

void CatalogueFile::stampOpening(Utils::DB::Connection& connection)
{
    auto category = Logging::getCategory("DataManager::init");
    const Identity before = readIdentity(connection);
    identity = before;
    Identity stamped{before.guid, newToken(before.token)};
    try {
        connection.executeScript("PRAGMA user_version = " + stamped.token + ";");
        identity = stamped;
        // In the file itself at once: a log of this opening only ever
        // joins the file as this opening left it.
        connection.checkpointWholeLog();
    } catch (const SLException& e) {
        // The record then names a state the file alone does not hold yet,
        // and a crash's log is set aside rather than applied: kept, never
        // joined with the wrong file.
        Logging::logException(category, e, L"Can't write this opening's token into \"%s\"",
                              Utils::pathToText(catalogue));
    }
    writeRecord(recordPath(catalogue));
}

void CatalogueFile::writeRecord(const std::filesystem::path& record) const
{
    // Appended piece by piece: GCC 12 at -O3 takes the chain of `+` on
    // temporaries for a copy out of bounds (-Warray-bounds).
    std::string text = RECORD_HEADER;
    text += "\nguid ";
    text += identity.guid;
    text += "\ntoken ";
    text += identity.token;
    text += '\n';
    int fd = -1;
    const std::filesystem::path temporary = Utils::createTemporaryFileIn(record.parent_path(), fd);
    // Read like the catalogue beside it.
    bool written = fd >= 0 && Utils::giveNewFileMode(fd) && Utils::writeAll(fd, text.data(), text.size());
    int error = written ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.c_str(), record.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (written)
        return;
    if (!temporary.empty())
        removeOwnFile(temporary);
    // An older record would name another opening: none is better.
    removeOwnFile(record);
    Logging::warn(Logging::getCategory("DataManager::init"), L"Can't write the record \"%s\" (rename): %s",
                  Utils::pathToText(record), errorText(error));
}

// With the write-ahead log, a commit is synced to disk only at checkpoints
// (synchronous NORMAL, the engine's usual setting for this log): a power
// cut may lose the last commits, never the consistency of the file, and an
// ended or crashed program loses nothing. Syncing every commit made adding
// images wait on the disk once per image; the checkpoints' syncs run on a
// thread of their own, so no commit waits for them either.
void CatalogueFile::useWriteAheadLog(Utils::DB::Connection& connection)
{
    connection.executeScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    if (!connection.checkpointInBackground())
        Logging::warn(Logging::getCategory("DataManager::init"),
                      L"The catalogue's checkpoints run in its commits: no second connection");
    noteOwnLogFiles(connection);
    connection.setCheckpointOnClose(true);
}

void CatalogueFile::noteOwnLogFiles(Utils::DB::Connection& connection)
{
    // A read opens the log (and makes it, in a file new to the log).
    connection.executeScript("SELECT count(*) FROM sqlite_master;");
    struct stat info {};
    logFileDevice = logFileInode = sharedFileDevice = sharedFileInode = 0;
    if (::stat(withSuffix(catalogue, "-wal").c_str(), &info) == 0) {
        logFileDevice = uint64_t(info.st_dev);
        logFileInode = uint64_t(info.st_ino);
    }
    if (::stat(withSuffix(catalogue, "-shm").c_str(), &info) == 0) {
        sharedFileDevice = uint64_t(info.st_dev);
        sharedFileInode = uint64_t(info.st_ino);
    }
}

void CatalogueFile::addStartupNotice(const tstring& text)
{
    if (!startupNotice.empty())
        startupNotice += L"\n\n";
    startupNotice += text;
}

tstring CatalogueFile::takeShutdownNotice()
{
    tstring notice;
    notice.swap(shutdownNotice);
    return notice;
}

tstring CatalogueFile::takeStartupNotice()
{
    tstring notice;
    notice.swap(startupNotice);
    return notice;
}

// -- while open -------------------------------------------------------------

bool CatalogueFile::isInPlace() const
{
    struct stat info {};
    return ::stat(catalogue.c_str(), &info) == 0 && uint64_t(info.st_dev) == openFileDevice
           && uint64_t(info.st_ino) == openFileInode;
}

void CatalogueFile::refuseCopyIfGone(Utils::DB::Connection& connection)
{
    if (isInPlace())
        return;
    if (!findOpenFile(openFileDevice, openFileInode).name.empty()) {
        try {
            connection.checkpointWholeLog();
        } catch (const SLException& e) {
            Logging::logException(Logging::getCategory("DataManager::refuseCopyOfFileGone"), e,
                                  L"Can't write the log into the catalogue that left \"%s\"",
                                  Utils::pathToText(catalogue));
        }
    }
    // Not a fault of the program: a plain message that says what to do.
    throw Utils::Exceptions::AppErrorException(
        Utils::formatted(Utils::StringTable::get(STR_CATALOGUE_GONE_BACKUP), Utils::pathToText(catalogue)) + L" "
        + Utils::formatted(Utils::StringTable::get(STR_BACKUP_WHEN_BACK), Utils::pathToText(catalogue)));
}

void CatalogueFile::writeCopy(Utils::DB::Connection& connection, const std::filesystem::path& destination)
{
    refuseCopyIfGone(connection);
    const OpenFile file = findOpenFile(openFileDevice, openFileInode);
    struct stat info {};
    const unsigned permissions =
        !file.descriptor.empty() && ::stat(file.descriptor.c_str(), &info) == 0 ? unsigned(info.st_mode) : 0600u;
    Utils::DB::writeDatabaseCopy(connection, destination, permissions);
}

// -- the end ----------------------------------------------------------------

void CatalogueFile::close(Utils::DB::ConnectionPtr& connection)
{
    if (!connection)
        return;
    if (openFileInode != 0 && !isInPlace())
        keepChangesOfFileGone(connection);
    Utils::DB::ConnectionPtr db = std::move(connection);
    connection.reset();
    db->close();
    closedFileDevice = std::exchange(openFileDevice, 0);
    closedFileInode = std::exchange(openFileInode, 0);
}

bool CatalogueFile::isClosedFileInPlace() const
{
    return isSameFile(catalogue, closedFileDevice, closedFileInode);
}

std::filesystem::path CatalogueFile::saveOpenCatalogue(Utils::DB::Connection& connection,
                                                       const std::filesystem::path& descriptor)
{
    const std::filesystem::path folder = catalogue.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat info {};
    const unsigned permissions = !descriptor.empty() && ::stat(descriptor.c_str(), &info) == 0 ? unsigned(info.st_mode)
                                                                                                : 0600u;
    const std::string ending = catalogue.extension().string();
    const std::filesystem::path copy =
        withSuffix(freeName(folder, catalogue.stem().string(), "saved", {ending}), ending.c_str());
    try {
        Utils::DB::writeDatabaseCopy(connection, copy, permissions);
    } catch (...) {
        removeOwnFile(copy);
        throw;
    }
    return copy;
}

std::filesystem::path CatalogueFile::keepLogWithFile(const std::filesystem::path& holder,
                                                     const std::filesystem::path& log,
                                                     const std::filesystem::path& shared, tstring& failure)
{
    if (log.empty())
        return {};
    // Beside the file it belongs to, under the name the engine looks for:
    // the two open whole together. On another disk, or with a file at that
    // name already, it stays on its own disk under a name of its own.
    if (!holder.empty()) {
        const std::filesystem::path besideLog = withSuffix(holder, "-wal");
        if (log == besideLog || Utils::renameNoReplace(log, besideLog)) {
            const std::filesystem::path besideShared = withSuffix(holder, "-shm");
            if (!shared.empty() && shared != besideShared && !Utils::renameNoReplace(shared, besideShared))
                removeOwnFile(shared);
            writeRecord(recordPath(holder));
            return besideLog;
        }
    }
    const std::filesystem::path base = setAsideBase(catalogue);
    const std::filesystem::path asideLog = companionName(base, catalogue, "-wal");
    if (!Utils::renameNoReplace(log, asideLog)) {
        failure = errorText(errno);
        return {};
    }
    if (!shared.empty() && !Utils::renameNoReplace(shared, companionName(base, catalogue, "-shm")))
        removeOwnFile(shared);
    writeRecord(companionName(base, catalogue, "-log-owner"));
    return asideLog;
}

void CatalogueFile::keepChangesOfFileGone(Utils::DB::ConnectionPtr& connection)
{
    auto category = Logging::getCategory("DataManager::shutdown");
    FileGone gone;
    gone.file = findOpenFile(openFileDevice, openFileInode);
    // The log files are found before the close, wherever they are (beside
    // the old name, or beside the file when its folder moved).
    gone.log = findOpenFile(logFileDevice, logFileInode);
    const OpenFile shared = findOpenFile(sharedFileDevice, sharedFileInode);
    gone.replaced = isThere(catalogue);

    const std::filesystem::path& holder = gone.file.name;
    if (!holder.empty()) {
        try {
            connection->checkpointWholeLog();
            gone.whole = true;
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Can't write the log into \"%s\"", Utils::pathToText(holder));
            gone.checkpointFailure = reasonOf(e);
        }
    }
    // No name any more, or not every change in it: a copy of its own holds
    // what the connection reads (the file with its log), and nothing of
    // this run goes into a file that took its place.
    if (!gone.whole) {
        try {
            gone.saved = saveOpenCatalogue(*connection, gone.file.descriptor);
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Can't save the open catalogue beside \"%s\"",
                                  Utils::pathToText(catalogue));
            gone.saveFailure = reasonOf(e);
        }
        // The close writes nothing more into the file: a log that could not
        // be written into it whole stays whole itself.
        connection->setCheckpointOnClose(false);
    }
    connection->close();

    if (gone.whole || (holder.empty() && !gone.saved.empty())) {
        // Emptied into the file, or held whole by the copy while the file
        // itself has no name: the log files left at the old name are never
        // replayed onto another file.
        removeIfSameFile(gone.log.name, logFileDevice, logFileInode);
        removeIfSameFile(shared.name, sharedFileDevice, sharedFileInode);
    } else {
        gone.logKept = keepLogWithFile(holder, gone.log.name, shared.name, gone.moveFailure);
    }
    const tstring text = describeFileGone(catalogue, gone);
    Logging::error(category, L"%s", text);
    std::fprintf(stderr, "%s\n", Utils::toUtf8(text).c_str());
    std::fflush(stderr);
    shutdownNotice = text;
    // The next start, finding no catalogue, says where this one is.
    const std::filesystem::path now = !gone.saved.empty() ? gone.saved : holder;
    Preferences settings = Preferences::root().node(L"/Settings");
    settings.put(L"Catalogue Left From", now.empty() ? tstring() : Utils::pathToText(catalogue));
    settings.put(L"Catalogue Left To", Utils::pathToText(now));
}

} // namespace Data
