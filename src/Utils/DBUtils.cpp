/*
 * Copies, compacts and measures a SQLite database file, and moves binary and optional text values
 * between memory and the database. Each copy goes through vacuumInto, which creates the
 * destination, has the engine fill it and then checks it over a second connection. compactDatabase
 * clears leftovers, writes such a copy beside the database, flushes it and renames it over the old
 * file. The only state kept between calls is the fault hook, held without a lock.
 */
#include "Utils/DBUtils.h"

#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBErrors.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Utils::DB {

namespace {

int64_t pragmaValue(Connection& connection, const wchar_t* sql)
{
    Recordset rs;
    rs.open(connection, sql);
    SL_ASSERT(!rs.isEOF());
    return rs.getInt64(0);
}

CompactionFaultHook& faultHook()
{
    static CompactionFaultHook hook;
    return hook;
}

int injectedFault(CompactionStep step)
{
    // An empty hook gives 0, which compactDatabase takes as success, so a run without a hook
    // passes straight through.
    return faultHook() ? faultHook()(step) : 0;
}

tstring errnoText(int err)
{
    tstring text;
    getErrnoText(static_cast<uint32_t>(err), text);
    return text;
}

std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix)
{
    std::filesystem::path result = path;
    // Appends to the last name without a separator, where /= would make a child path: "album.db"
    // and "-wal" give "album.db-wal".
    result += suffix;
    return result;
}

// Deletes a file that may be missing; false (logged) when it stays.
bool deleteStale(const std::filesystem::path& path, Logging::Category category)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    Logging::error(category, L"Can't delete %s: %s", Utils::pathToText(path), errnoText(errno));
    return false;
}

// Flushes a file, or a folder's entries, to the disk.
int syncPath(const std::filesystem::path& path, bool folder)
{
    // A folder can be opened for reading only; asking for O_RDWR there would fail with EISDIR.
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The error is taken before close, which may overwrite errno.
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

// The copy gets the original's exact permissions (the umask may have
// narrowed them), and its owner where the system lets us, before it takes
// the original's place.
int takeOverModeAndOwner(const std::filesystem::path& original, const std::filesystem::path& copy)
{
    struct stat st {};
    // The mask drops the file type bits that st_mode also carries: 0100640 becomes 0640.
    if (::stat(original.c_str(), &st) != 0 || ::chmod(copy.c_str(), st.st_mode & 07777) != 0)
        return errno;
    // An unprivileged process may not give a file away; that EPERM is accepted and the copy keeps
    // its present owner.
    if (::chown(copy.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return errno;
    return 0;
}

// Creates the empty file that VACUUM INTO fills, with the source's
// permissions (narrowed by the umask): made by the engine, the copy would
// have the umask's mode while it is written, which may let others read a
// private catalogue.
void createEmptyCopy(const std::filesystem::path& destination, unsigned permissions)
{
    // O_EXCL turns an existing destination into an error instead of overwriting it. VACUUM INTO
    // accepts the new file because it is empty.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions & 0777);
    if (fd < 0) {
        const int err = errno;
        throw usageException(Utils::formatted(L"open(%s) failed", Utils::pathToText(destination)),
                             errnoText(err), Platform::Database::RESULT_CANTOPEN);
    }
    ::close(fd);
}

unsigned permissionsOf(const std::filesystem::path& source)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        const int err = errno;
        throw usageException(Utils::formatted(L"stat(%s) failed", Utils::pathToText(source)), errnoText(err),
                             Platform::Database::RESULT_CANTOPEN);
    }
    return unsigned(st.st_mode);
}

// Fills the new file with what the connection reads, and checks that the
// copy opens and is sound.
void vacuumInto(Connection& db, const std::filesystem::path& destination, unsigned permissions)
{
    createEmptyCopy(destination, permissions);
    {
        Command vacuum(db);
        vacuum.create(L"VACUUM INTO ?");
        // Bound as a parameter, so a quote in the path needs no escaping.
        vacuum.addStringParameter(Utils::pathToText(destination));
        vacuum.execute();
    }
    Connection copy;
    copy.open(destination, Connection::OpenMode::Existing);
    Recordset check;
    check.open(copy, L"PRAGMA quick_check");
    // quick_check answers with the single row "ok" for a sound file and with descriptions of
    // problems otherwise. No row at all gives an empty verdict, which is refused as well.
    const tstring verdict = check.isEOF() ? tstring() : check.getString(0);
    if (verdict != L"ok")
        throw usageException(L"compactDatabase: the compacted copy fails its check", verdict,
                             Platform::Database::RESULT_CORRUPT);
}

// Writes the compacted copy and checks it.
void writeCompactedCopy(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    const unsigned permissions = permissionsOf(source);
    Connection db;
    db.open(source, Connection::OpenMode::Existing);
    vacuumInto(db, destination, permissions);
}

} // namespace

void writeDatabaseCopy(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    writeCompactedCopy(source, destination);
}

void writeDatabaseCopy(Connection& open, const std::filesystem::path& destination, unsigned permissions)
{
    vacuumInto(open, destination, permissions);
}

void setCompactionFaultHook(CompactionFaultHook hook)
{
    faultHook() = std::move(hook);
}

bool compactDatabase(const std::filesystem::path& databasePath)
{
    const Logging::Category category = Logging::getCategory("Utils::DB::compactDatabase");
    const std::filesystem::path compacted = withSuffix(databasePath, ".compacted");
    const std::filesystem::path original = withSuffix(databasePath, ".original");

    // Both names must be free before the work starts: createEmptyCopy refuses an existing
    // ".compacted" file.
    if (!deleteStale(compacted, category) || !deleteStale(original, category))
        return false;

    FileAutoDeleter deleter(compacted);
    try {
        // The connection to the database is local to this call. SQLite removes the write-ahead log
        // when the last connection closes, so a log found afterwards points to another user of the
        // file.
        writeCompactedCopy(databasePath, compacted);
    } catch (const Utils::Exceptions::COMException& e) {
        Logging::logException(category, e, L"VACUUM INTO(\"%s\", \"%s\") failed", Utils::pathToText(databasePath),
                              Utils::pathToText(compacted));
        return false;
    }
    // Changes still in the write-ahead log belong to the old file only: a
    // log left behind (another connection still open) would be replayed
    // into the new file.
    if (std::filesystem::exists(withSuffix(databasePath, "-wal"))) {
        Logging::error(category, L"Can't compact \"%s\": the database is still open elsewhere",
                       Utils::pathToText(databasePath));
        return false;
    }
    // Each step runs only while err is 0. The flush comes after the mode and owner are set and
    // before the rename, so that a crash after the rename can't leave the database's name on
    // unwritten contents.
    int err = takeOverModeAndOwner(databasePath, compacted);
    if (err == 0)
        err = syncPath(compacted, false);
    if (err == 0)
        err = injectedFault(CompactionStep::SWAP);
    // The copy lies in the same folder, so rename replaces the old file in one atomic step.
    if (err == 0 && std::rename(compacted.c_str(), databasePath.c_str()) != 0)
        err = errno;
    if (err != 0) {
        Logging::error(category, L"Can't rename \"%s\" to \"%s\": %s", Utils::pathToText(compacted),
                       Utils::pathToText(databasePath), errnoText(err));
        return false;
    }
    deleter.release();
    // The new file is in place by now, so a failure from here on is only a warning and the result
    // stays true.
    err = injectedFault(CompactionStep::SYNCED);
    // A bare file name has an empty parent path; "." then names the working folder.
    if (err == 0)
        err = syncPath(databasePath.parent_path().empty() ? "." : databasePath.parent_path(), true);
    if (err != 0)
        Logging::warn(category, L"Can't flush the folder of \"%s\": %s", Utils::pathToText(databasePath),
                      errnoText(err));
    return true;
}

tstring readOptionalText(const Recordset& recordset, const FieldRef& field)
{
    if (recordset.isNull(field) || recordset.getActualSize(field) == 0)
        return tstring();
    return recordset.getString(field);
}

void readBinaryField(const Recordset& recordset, const FieldRef& field, Buffer& out)
{
    size_t totalSize = 0;
    // NULL skips getBytes and leaves totalSize at 0, so it fails the same assertion as an empty
    // blob.
    const uint8_t* bytes = recordset.isNull(field) ? nullptr : recordset.getBytes(field, totalSize);
    SL_ASSERT(totalSize > 0);
    out.resize(totalSize);
    // Copied at once, because the recordset's pointer holds only until its next move.
    std::memcpy(out.data(), bytes, totalSize);
}

void writeBinaryField(Command& command, const Buffer& data)
{
    SL_ASSERT(data.length() > 0);
    command.addBinaryParameter(data.data(), data.length());
}

void readBinaryValue(const Recordset& recordset, const FieldRef& field, void* dest, int32_t length)
{
    SL_ASSERT(length > 0);
    size_t size = 0;
    const uint8_t* bytes = recordset.isNull(field) ? nullptr : recordset.getBytes(field, size);
    const int64_t actualLength = static_cast<int64_t>(size);
    // Compared in 64 bits: cut to 32, a stored size of 4294967316 would pass for 20. A NULL has
    // size 0 and fails here too, as length is above 0.
    SL_ASSERT(actualLength == length);
    std::memcpy(dest, bytes, size);
}

void writeBinaryValue(Command& command, const void* src, int32_t length)
{
    SL_ASSERT(length > 0);
    command.addBinaryParameter(src, static_cast<size_t>(length));
}

void getCompactReclaimedSpace(const std::filesystem::path& databasePath, Connection& connection,
                              int64_t& fileSize, int64_t& reclaimable)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(databasePath, ec);
    const bool ok = !ec;
    SL_ASSERT(ok);
    fileSize = static_cast<int64_t>(size);
    // Free pages times the page size: 250 pages of 4096 bytes make 1024000 bytes.
    reclaimable = pragmaValue(connection, L"PRAGMA freelist_count")
                  * pragmaValue(connection, L"PRAGMA page_size");
}

} // namespace Utils::DB
