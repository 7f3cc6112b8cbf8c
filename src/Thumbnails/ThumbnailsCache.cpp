/*
 * Keeps encoded thumbnails in an SQLite file, one row of Streams per image, named by the decimal
 * image id, with a further row, the manifest, that lists the ids. cachedImages mirrors that list
 * in memory. init opens, upgrades or re-creates the file; changes then gather in one open
 * transaction that beginChange starts and commitManifest ends, storing the manifest together with
 * the rows. Failures while reading or writing thumbnails go to handleFailure, which rolls back or
 * starts an empty file. Helpers such as readStream take no lock and need an open cache, so their
 * callers lock and test isOpen first.
 */
#include "Thumbnails/ThumbnailsCache.h"

#include "Images/GdipUtils.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/FileUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Utils::formatted;
using Utils::Exceptions::AppErrorException;
using Utils::Exceptions::COMException;
using Utils::Exceptions::SLException;
using Utils::Synchronize::Locker;

namespace {

// Result codes of the engine that tell how a call failed.
constexpr int32_t RC_BUSY = 5;
constexpr int32_t RC_LOCKED = 6;
constexpr int32_t RC_CORRUPT = 11;
constexpr int32_t RC_NOTADB = 26;

constexpr uint32_t IDS_CACHE_IN_USE = 10187;
constexpr uint32_t IDS_COMPACT_RESTORE_FAILED = 7656;

// This row shares the Streams table with the thumbnails; not being a number, its name cannot clash
// with one from streamName.
const wchar_t* const MANIFEST = L"Manifest";
const wchar_t* const VERSION = L"Version";

// IF NOT EXISTS lets the script run on a file that already has the tables, as happens when
// writeCacheVersion is called for an upgrade.
const char* const SCHEMA = "CREATE TABLE IF NOT EXISTS Properties(Name TEXT PRIMARY KEY NOT NULL, Value INTEGER NOT NULL);"
                           "CREATE TABLE IF NOT EXISTS Streams(Name TEXT PRIMARY KEY NOT NULL, Data BLOB NOT NULL);";

// Gives the primary SQLite code, or 0 for a failure that carries none. Extended codes hold the
// primary one in their low 8 bits: 517 (0x205) becomes 5, which is RC_BUSY.
int32_t resultCode(const SLException& exception)
{
    const auto* com = dynamic_cast<const COMException*>(&exception);
    if (!com || !com->getComError())
        return 0;
    return com->getComError()->code & 0xff;
}

tstring streamName(int32_t imageID)
{
    return formatted(L"%d", imageID);
}

// Writes the lowest byte first whatever the machine's own order, so the stored form does not
// depend on it: 0x01020304 becomes 04 03 02 01. getInt32 is the inverse.
void putInt32(uint8_t* out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

int32_t getInt32(const uint8_t* in)
{
    return static_cast<int32_t>(uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                                uint32_t(in[3]) << 24);
}

// Needs at least 12 bytes, which the callers check first: image id, revision id and data length, 4
// bytes each, in the order addThumbnail writes them.
ThumbnailsCache::Header readHeader(const uint8_t* in)
{
    return {getInt32(in), getInt32(in + 4), getInt32(in + 8)};
}

// The image id an element name stands for: a decimal number other than 0
// written without anything else; 0 for any other name.
int32_t imageIdOfName(const tstring& name)
{
    // The longest valid name, -2147483648, has 11 characters. The limit also keeps the sum below
    // well within 64 bits.
    if (name.empty() || name.size() > 11)
        return 0;
    size_t i = name[0] == L'-' ? 1 : 0;
    if (i == name.size())
        return 0;
    int64_t value = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return 0;
        value = value * 10 + (name[i] - L'0');
    }
    if (name[0] == L'-')
        value = -value;
    // Ten digits can exceed 32 bits: 2147483648 is refused, while -2147483648 is still an id.
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

tstring errorText(const std::error_code& ec)
{
    return Utils::fromUtf8(ec.message());
}

// Removes a file; a missing one is no failure.
bool removeFile(const fs::path& path, std::error_code& ec)
{
    ec.clear();
    fs::remove(path, ec);
    return !ec || ec == std::errc::no_such_file_or_directory;
}

} // namespace

ThumbnailsCache::ThumbnailsCache() = default;

ThumbnailsCache::~ThumbnailsCache()
{
    // An exception must not leave a destructor. close already logs a failed commit, so what
    // arrives here comes from releasing the file.
    try {
        close();
    } catch (const SLException& e) {
        static const auto category = Logging::getCategory("ThumbnailsCache::~ThumbnailsCache");
        Logging::logException(category, e, L"Closing the cache failed");
    }
}

bool ThumbnailsCache::isOpen() const
{
    return _connection != nullptr;
}

// The cache must be closed before the call. A missing file is created. A file in use elsewhere is
// left alone and reported by an exception, whereas one that fails to open for another reason, or
// whose version cannot be read or upgraded, is deleted and replaced by an empty one: losing
// thumbnails is acceptable, deleting a file that another user holds is not.
void ThumbnailsCache::init(const fs::path& path, bool rebuildManifest)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::init");
    Locker lock(*this);
    SL_ASSERT_MSG(!isOpen(), L"pStorage == NULL");

    _path = path;
    _numChanges = 0;
    _commitInterval = COMMIT_INTERVAL;
    cachedImages.clear();
    _manifestWriteFailed = false;

    std::error_code ec;
    // symlink_status looks at the link itself, so a link without a target counts as existing and
    // is refused below as not a regular file, instead of being taken for a missing cache.
    const bool exists = fs::exists(fs::symlink_status(_path, ec));
    if (exists) {
        if (!fs::is_regular_file(_path, ec))
            throw SLException(formatted(L"Cache file isn't a regular file: \"%s\"", Utils::pathToText(_path)));
        fs::permissions(_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }

    if (!exists) {
        createCache();
    } else {
        try {
            openFile();
        } catch (const SLException& e) {
            const int32_t code = resultCode(e);
            Logging::logException(category, e, L"Error opening Thumbnails Cache file \"%s\"", Utils::pathToText(_path));
            if (code == RC_BUSY || code == RC_LOCKED) {
                const tstring message = formatted(Utils::StringTable::get(IDS_CACHE_IN_USE), Utils::pathToText(_path));
                Utils::UI::MessageBoxService::show(L"Orvanel Photo Album", message,
                                                   Utils::UI::MessageIcon::Stop);
                throw AppErrorException(message);
            }
            releaseFile();
            createCache();
        }
    }

    if (isOpen()) {
        uint32_t version = 0;
        try {
            version = readCacheVersion();
            Logging::debug(category, L"Thumbnails Cache version: %d.%d. We support version: %d.%d.",
                           version >> 16, version & 0xffff, CUR_CACHE_VERSION >> 16, CUR_CACHE_VERSION & 0xffff);
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Error reading cache version.");
            releaseFile();
        }
        // The high 16 bits are the major version, and a difference in the low 16 bits is accepted
        // as it is: 0x00010000 and 0x00010002 both give 1 here.
        if (isOpen() && (version >> 16) != (CUR_CACHE_VERSION >> 16)) {
            try {
                upgradeCacheVersion(version);
            } catch (const SLException& e) {
                Logging::logException(category, e, L"Error upgrading the cache.");
                releaseFile();
            }
        }
        // Closed at this point means that the version could not be read or the upgrade failed, so
        // the old contents are given up.
        if (!isOpen()) {
            createCache();
            SL_ASSERT_MSG(readCacheVersion() == CUR_CACHE_VERSION, L"version == CUR_CACHE_VERSION");
        }
    }

    try {
        // readManifest takes the stored list without comparing it with the rows; rebuildManifest
        // asks for the slower scan of the row names instead.
        if (rebuildManifest)
            recreateManifest();
        else
            readManifest();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Error reading the manifest");
        handleFailure(e);
    }

    const auto size = fs::file_size(_path, ec);
    SL_ASSERT_MSG(!ec, L"ok");
    Logging::debug(category, L"Storage file: %d thumbnails, total size %I64d bytes",
                   static_cast<int32_t>(cachedImages.size()), static_cast<int64_t>(size));
}

void ThumbnailsCache::openFile()
{
    auto connection = std::make_unique<Utils::DB::Connection>();
    connection->open(_path, Utils::DB::Connection::OpenMode::Existing);
    // Hold the file for this program alone, and take the lock at once so
    // that a second user is told now rather than at its first write.
    connection->executeScript("PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=NORMAL;"
                              "BEGIN EXCLUSIVE; COMMIT;");
    // Stored last: when the script above throws, the local connection is destroyed and the cache
    // stays closed.
    _connection = std::move(connection);
}

void ThumbnailsCache::releaseFile()
{
    if (!_connection)
        return;
    // Whatever is not committed by now is given up, which is why close commits before it calls
    // this.
    while (_connection->getTransactionLevel() > 0)
        _connection->rollbackTransaction();
    _connection->close();
    _connection.reset();
}

void ThumbnailsCache::close()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::close");
    Locker lock(*this);
    if (!isOpen())
        return;
    // A failed commit is logged and does not keep the file from being released.
    try {
        commitManifest();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Committing the cache failed");
    }
    releaseFile();
}

void ThumbnailsCache::createCache()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::createCache");
    SL_ASSERT_MSG(!isOpen(), L"pStorage == NULL");
    Logging::info(category, L"Creating the cache file.");

    std::error_code ec;
    // SQLite keeps its journal, write-ahead log and shared memory beside the database under these
    // suffixes. A leftover journal or log could be applied to the new file when it is opened, so
    // they go together with the old one.
    for (const wchar_t* suffix : {L"", L"-journal", L"-wal", L"-shm"}) {
        fs::path file = _path;
        file += Utils::pathFromText(suffix);
        if (!removeFile(file, ec)) {
            const tstring message = formatted(L"Can't delete corrupted or outdated Thumbnails Cache file \"%s\": %s",
                                              Utils::pathToText(file), errorText(ec));
            Logging::critical(category, L"%s", message);
            throw SLException(message);
        }
    }

    try {
        auto connection = std::make_unique<Utils::DB::Connection>();
        connection->open(_path, Utils::DB::Connection::OpenMode::CreateIfMissing);
        connection->executeScript("PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=NORMAL;");
        connection->executeScript(SCHEMA);
        // Set before the version is written, because writeCacheVersion works on the member; if
        // that call throws, releaseFile in the handler closes the connection again.
        _connection = std::move(connection);
        writeCacheVersion(CUR_CACHE_VERSION);
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Can't create Thumbnails Cache file \"%s\"", Utils::pathToText(_path));
        releaseFile();
        throw COMException(formatted(L"Can't create Thumbnails Cache file \"%s\"", Utils::pathToText(_path)), std::nullopt);
    }
    // On the new file this empties cachedImages and stores an empty list, so that a later
    // readManifest finds its row.
    recreateManifest();
}

// Throws when the row is missing, and also when the query itself fails, for instance because there
// is no Properties table. init answers both by making the cache anew.
uint32_t ThumbnailsCache::readCacheVersion()
{
    Utils::DB::Command command(*_connection);
    command.create(L"SELECT Value FROM Properties WHERE Name = ?");
    command.addStringParameter(VERSION);
    Utils::DB::Recordset rs;
    rs.open(command);
    if (rs.isEOF())
        throw SLException(L"The cache file has no version");
    return static_cast<uint32_t>(rs.getInt64(0));
}

void ThumbnailsCache::writeCacheVersion(uint32_t version)
{
    _connection->executeScript(SCHEMA);
    Utils::DB::Command command(*_connection);
    command.create(L"INSERT OR REPLACE INTO Properties(Name, Value) VALUES(?, ?)");
    command.addStringParameter(VERSION);
    command.addInt64Parameter(version);
    command.execute();
}

// Accepts OLD_CACHE_VERSION alone and changes just the version number; the thumbnail rows stay as
// they are. For another version the exception makes init replace the file.
void ThumbnailsCache::upgradeCacheVersion(uint32_t version)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::upgradeCacheVersion");
    if (version != OLD_CACHE_VERSION)
        throw SLException(L"Unrecognized cache version: can't upgrade.");
    writeCacheVersion(CUR_CACHE_VERSION);
    Logging::info(category, L"Upgraded from version 0.3 to version 1.0");
}

void ThumbnailsCache::readManifest()
{
    cachedImages.clear();
    Utils::DB::Command command(*_connection);
    command.create(L"SELECT Data FROM Streams WHERE Name = ?");
    command.addStringParameter(MANIFEST);
    Utils::DB::Recordset rs;
    rs.open(command);
    if (rs.isEOF()) {
        rs.close();
        recreateManifest();
        return;
    }
    size_t length = 0;
    const uint8_t* data = rs.getBytes(0, length);
    // An id takes 4 bytes: 12 bytes are three ids, but 10 bytes cannot be a list, so the row names
    // are scanned instead. A length of 0 passes and means an empty cache.
    if (length % 4 != 0) {
        rs.close();
        recreateManifest();
        return;
    }
    for (size_t i = 0; i < length; i += 4)
        cachedImages.insert(getInt32(data + i));
}

// Rebuilds the set in memory from the row names and writes nothing; recreateManifest adds the
// commit. Names that are not image ids are left out.
void ThumbnailsCache::resyncManifest()
{
    cachedImages.clear();
    // Entered lowest first: the set's words then only ever go at its end.
    std::vector<int32_t> ids;
    Utils::DB::Recordset rs;
    rs.open(*_connection, L"SELECT Name FROM Streams");
    for (; !rs.isEOF(); rs.moveNext()) {
        const tstring name = rs.getString(0);
        if (name == MANIFEST)
            continue;
        if (const int32_t id = imageIdOfName(name); id != 0)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    for (const int32_t id : ids)
        cachedImages.insert(id);
}

void ThumbnailsCache::recreateManifest()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::recreateManifest");
    Logging::info(category, L"Creating thumbnails cache manifest");
    resyncManifest();
    commitManifest();
}

void ThumbnailsCache::writeManifest()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::writeManifest");
    // After one failure the list is not written again until init, or the re-creation of a damaged
    // file, clears the flag. Commits go on storing the thumbnail rows meanwhile.
    if (_manifestWriteFailed)
        return;
    // The buffer is sized from size() and filled by forEach, so the two must agree on the number
    // of ids: three ids take 12 bytes, at offsets 0, 4 and 8.
    std::vector<uint8_t> bytes(cachedImages.size() * 4);
    size_t offset = 0;
    cachedImages.forEach([&](int32_t id) {
        putInt32(bytes.data() + offset, id);
        offset += 4;
    });
    try {
        Utils::DB::Command command(*_connection);
        command.create(L"INSERT OR REPLACE INTO Streams(Name, Data) VALUES(?, ?)");
        command.addStringParameter(MANIFEST);
        command.addBinaryParameter(bytes.data(), bytes.size());
        command.execute();
    } catch (const SLException& e) {
        _manifestWriteFailed = true;
        Logging::logException(category, e, L"Writing manifest with %d items failed",
                              static_cast<int32_t>(cachedImages.size()));
        throw;
    }
}

void ThumbnailsCache::commitManifest()
{
    if (!isOpen())
        return;
    // Opens a transaction if no change has done so yet. The manifest thus lands in the same
    // transaction as the changed rows, and an interruption leaves either both or neither in the
    // file.
    beginChange();
    try {
        writeManifest();
    } catch (...) {
        // What was written before stays: the entries are valid without the
        // manifest, which is rebuilt from them when it does not match.
        _connection->commitTransaction();
        _numChanges = 0;
        throw;
    }
    _connection->commitTransaction();
    _numChanges = 0;
}

// Starts a transaction at level 0 and otherwise joins the open one. The level therefore does not
// grow with the number of changes, and the single commit in commitManifest ends it.
void ThumbnailsCache::beginChange()
{
    if (_connection->getTransactionLevel() == 0)
        _connection->beginTransaction();
}

// Call this after cachedImages has been updated, since it may write the manifest. With an interval
// of 3, the third change commits and the count starts again at 0. A failed commit is thrown on to
// the caller's handler.
void ThumbnailsCache::countChange()
{
    if (++_numChanges >= _commitInterval)
        commitManifest();
}

void ThumbnailsCache::handleFailure(const SLException& exception)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::handleFailure");
    const int32_t code = resultCode(exception);
    _numChanges = 0;
    // These two codes mean that the file's contents cannot be used, so retrying or rolling back
    // would not help: the file is replaced and its thumbnails are lost.
    if (code == RC_CORRUPT || code == RC_NOTADB) {
        Logging::error(category, L"The thumbnails cache \"%s\" is damaged: it is made again", Utils::pathToText(_path));
        try {
            releaseFile();
        } catch (const SLException&) {
            // Closing can fail on a damaged file as well; the connection is then dropped, because
            // createCache requires a closed cache.
            _connection.reset();
        }
        cachedImages.clear();
        _manifestWriteFailed = false;
        try {
            createCache();
        } catch (const SLException& e) {
            Logging::logException(category, e, L"The thumbnails cache stays closed");
            // Without a connection isOpen is false, so addThumbnail and getThumbnail return early
            // from now on and the program runs on without the cache.
            _connection.reset();
        }
        return;
    }
    // Anything else (a full disk, an unwritable file): what was not
    // committed is given up, and the manifest follows what is stored.
    try {
        while (_connection && _connection->getTransactionLevel() > 0)
            _connection->rollbackTransaction();
        // The set may differ from the rows after a rollback. If a new image 7 was added and image
        // 3 deleted since the last commit, the file again holds 3 and not 7, and the set has to
        // follow.
        if (_connection)
            resyncManifest();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Recovering from the failure failed");
    }
}

// Stores or replaces the image's row. The caller is not told of a failure: it is logged and
// handled here, and a closed cache ignores the call. Both ids must be non-zero and the data must
// not be empty.
void ThumbnailsCache::addThumbnail(int32_t imageID, int32_t revisionID, const Utils::Buffer& data)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::addThumbnail");
    Locker lock(*this);
    SL_ASSERT_MSG((imageID != 0) && (revisionID != 0), L"(imageID != INVALID_ID) && (revisionID != INVALID_ID)");
    SL_ASSERT_MSG(data.length() > 0, L"data.length() > 0");
    if (!isOpen())
        return;
    try {
        // The row is the 12-byte header followed by the encoded image: 5000 bytes of data make a
        // row of 5012. The readers compare these lengths to detect a damaged row.
        std::vector<uint8_t> bytes(HEADER_SIZE + data.length());
        putInt32(bytes.data(), imageID);
        putInt32(bytes.data() + 4, revisionID);
        putInt32(bytes.data() + 8, static_cast<int32_t>(data.length()));
        std::memcpy(bytes.data() + HEADER_SIZE, data.data(), data.length());

        beginChange();
        Utils::DB::Command command(*_connection);
        command.create(L"INSERT OR REPLACE INTO Streams(Name, Data) VALUES(?, ?)");
        command.addStringParameter(streamName(imageID));
        command.addBinaryParameter(bytes.data(), bytes.size());
        command.execute();
        // The manifest committed next holds this image.
        cachedImages.insert(imageID);
        countChange();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"addThumbnail(ImageID %d, data len %d) failed", imageID,
                              static_cast<int32_t>(data.length()));
        handleFailure(e);
    }
}

bool ThumbnailsCache::deleteThumbnail(int32_t imageID)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::deleteThumbnail");
    Locker lock(*this);
    // Done before the test for an open cache, so the set drops the id even when there is no file
    // to delete from.
    cachedImages.erase(imageID);
    if (!isOpen())
        return false;
    try {
        beginChange();
        Utils::DB::Command command(*_connection);
        command.create(L"DELETE FROM Streams WHERE Name = ?");
        command.addStringParameter(streamName(imageID));
        // No row had this name. The transaction just begun stays open and uncounted, and the next
        // change or commit uses it.
        if (command.execute() <= 0)
            return false;
        countChange();
        return true;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"deleteThumbnail(ImageID %d) failed", imageID);
        handleFailure(e);
    }
    return false;
}

bool ThumbnailsCache::readStream(int32_t imageID, Utils::Buffer& out, bool& found)
{
    Utils::DB::Command command(*_connection);
    command.create(L"SELECT Data FROM Streams WHERE Name = ?");
    command.addStringParameter(streamName(imageID));
    Utils::DB::Recordset rs;
    rs.open(command);
    found = !rs.isEOF();
    if (!found)
        return false;
    size_t length = 0;
    const uint8_t* data = rs.getBytes(0, length);
    out.release();
    // A row without bytes still counts as found: getThumbnail then sees that it is too short for a
    // header and deletes it.
    if (length == 0)
        return true;
    out.resize(length);
    std::memcpy(out.data(), data, length);
    return true;
}

bool ThumbnailsCache::validateThumbnail(int32_t imageID, int32_t revisionID)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::validateThumbnail");
    Locker lock(*this);
    if (!isOpen())
        return false;
    try {
        Utils::DB::Command command(*_connection);
        // Fetches just the header, 12 bytes like HEADER_SIZE, so the check neither loads nor
        // decodes the image. It says nothing about whether the image data are intact.
        command.create(L"SELECT substr(Data, 1, 12), length(Data) FROM Streams WHERE Name = ?");
        command.addStringParameter(streamName(imageID));
        Utils::DB::Recordset rs;
        rs.open(command);
        if (rs.isEOF())
            return false;
        // Revision 0 asks merely whether a row exists, which is what updateManifestEntry needs.
        if (revisionID == 0)
            return true;
        size_t length = 0;
        const uint8_t* data = rs.getBytes(0, length);
        if (length < HEADER_SIZE)
            return false;
        const Header header = readHeader(data);
        return header.imageID == imageID && header.revisionID == revisionID;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"validateThumbnail(ImageID %d) failed", imageID);
        handleFailure(e);
    }
    return false;
}

// Leaves the holder null when there is no usable thumbnail. The header is filled in whenever the
// row is long enough to have one, so callers should rely on it only together with a non-null
// holder.
void ThumbnailsCache::getThumbnail(int32_t imageID, ThumbnailHolder& thumbnail, Header& header)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::getThumbnail");
    Locker lock(*this);
    thumbnail.reset();
    if (!isOpen())
        return;
    try {
        Utils::Buffer stream;
        bool found = false;
        if (!readStream(imageID, stream, found))
            return;
        if (stream.length() >= HEADER_SIZE) {
            header = readHeader(stream.data());
            // The sign is tested before the cast, since a negative length would turn into a huge
            // size_t. A length of 5000 then requires a row of exactly 5012 bytes.
            if (header.imageID == imageID && header.dataLength > 0 &&
                HEADER_SIZE + static_cast<size_t>(header.dataLength) == stream.length()) {
                QImage image = GdipUtils::decodeBitmap(stream.data() + HEADER_SIZE, header.dataLength);
                if (!image.isNull())
                    thumbnail = std::make_unique<QImage>(std::move(image));
            }
        }
    } catch (const SLException& e) {
        Logging::logException(category, e, L"getThumbnail(ImageID %d) failed", imageID);
        handleFailure(e);
        return;
    }
    // A missing row and a failed query have returned above, so what gets here is a row that is
    // malformed or does not decode. Deleting it lets the thumbnail be made again.
    if (!thumbnail)
        deleteThumbnail(imageID);
}

void ThumbnailsCache::readThumbnail(int32_t imageID, int32_t revisionID, ThumbnailHolder& thumbnail)
{
    Locker lock(*this);
    thumbnail.reset();
    if (!isOpen())
        return;
    Header header;
    getThumbnail(imageID, thumbnail, header);
    // The thumbnail belongs to another revision of the image: one stored for revision 7 is deleted
    // when 8 is asked for, and the caller gets null.
    if (thumbnail && header.revisionID != revisionID) {
        deleteThumbnail(imageID);
        thumbnail.reset();
    }
}

// Hands out the encoded bytes without decoding them. Unlike readThumbnail it leaves a row of
// another revision, or a malformed one, in place. On false, data is empty.
bool ThumbnailsCache::readThumbnailData(int32_t imageID, int32_t revisionID, Utils::Buffer& data)
{
    static const auto category = Logging::getCategory("ThumbnailsCache::readThumbnailData");
    Locker lock(*this);
    data.release();
    if (!isOpen())
        return false;
    try {
        Utils::Buffer stream;
        bool found = false;
        if (!readStream(imageID, stream, found) || stream.length() < HEADER_SIZE)
            return false;
        const Header header = readHeader(stream.data());
        if (header.imageID != imageID || header.revisionID != revisionID || header.dataLength <= 0 ||
            HEADER_SIZE + static_cast<size_t>(header.dataLength) != stream.length())
            return false;
        data.resize(static_cast<size_t>(header.dataLength));
        std::memcpy(data.data(), stream.data() + HEADER_SIZE, data.length());
        return true;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"readThumbnailData(ImageID %d) failed", imageID);
        handleFailure(e);
    }
    data.release();
    return false;
}

// Stores the data and decodes them back from the stored row. Data that do not decode are stored,
// deleted again by getThumbnail, and leave the holder null.
void ThumbnailsCache::addAndGetThumbnail(int32_t imageID, int32_t revisionID, const Utils::Buffer& data,
                                         ThumbnailHolder& thumbnail)
{
    Locker lock(*this);
    addThumbnail(imageID, revisionID, data);
    Header header;
    getThumbnail(imageID, thumbnail, header);
    if (thumbnail)
        return;
    // Not stored (a failed write): the caller still gets its thumbnail.
    QImage image = GdipUtils::decodeBitmap(data.data(), data.length());
    if (!image.isNull())
        thumbnail = std::make_unique<QImage>(std::move(image));
}

// Brings the set in line with the file for one image. This changes memory alone; the stored
// manifest follows at the next commit.
void ThumbnailsCache::updateManifestEntry(int32_t imageID)
{
    Locker lock(*this);
    if (validateThumbnail(imageID, 0))
        cachedImages.insert(imageID);
    else
        cachedImages.erase(imageID);
}

// Switches the number of changes between commits. Leaving bulk mode commits at once, so that
// changes gathered under the bulk interval do not stay pending.
void ThumbnailsCache::setBulkMode(bool bulk)
{
    Locker lock(*this);
    if (bulk) {
        _commitInterval = BULK_COMMIT_INTERVAL;
        return;
    }
    _commitInterval = COMMIT_INTERVAL;
    flush();
}

// Differs from close in that the cache stays in use, so a failed commit goes through handleFailure
// to bring the set and the file together again.
void ThumbnailsCache::flush()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::flush");
    Locker lock(*this);
    if (!isOpen())
        return;
    try {
        commitManifest();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Committing the cache failed");
        handleFailure(e);
    }
}

void ThumbnailsCache::compact()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::compact");
    Locker lock(*this);
    SL_ASSERT_MSG(isOpen(), L"pStorage != NULL");
    // The connection holds the file exclusively, so it must be gone before compactFile opens the
    // file through a connection of its own and renames it.
    close();
    std::error_code ec;
    SL_ASSERT_MSG(fs::exists(_path, ec), L"ok");
    const auto start = std::chrono::steady_clock::now();
    if (compactFile()) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Logging::info(category, L"Compaction completed in %0.2f seconds", seconds);
    }
    // Reopens the cache whether or not the compaction worked; if no file is left at the path, init
    // makes an empty one. init also resets the commit interval, so bulk mode does not outlast this
    // call.
    init(_path, false);
    flush();
}

// Copies the closed file to ".compacted", moves the old one to ".original", moves the copy into
// its place and then deletes the old one. A failure before the copy is in place gives false, with
// the old file kept or moved back where possible.
bool ThumbnailsCache::compactFile()
{
    static const auto category = Logging::getCategory("ThumbnailsCache::compactFile");
    fs::path compacted = _path;
    compacted += L".compacted";
    fs::path original = _path;
    original += L".original";

    std::error_code ec;
    // Leftovers of an interrupted run have to go first, because VACUUM INTO refuses a target file
    // that already has contents.
    for (const fs::path& file : {compacted, original}) {
        if (!removeFile(file, ec)) {
            Logging::error(category, L"Can't delete %s: %s", Utils::pathToText(file), errorText(ec));
            return false;
        }
    }

    // VACUUM INTO writes a copy without the unused pages and leaves the source as it is. The
    // connection ends with this block, before the file is renamed.
    try {
        Utils::DB::Connection source;
        source.open(_path, Utils::DB::Connection::OpenMode::Existing);
        Utils::DB::Command command(source);
        command.create(L"VACUUM INTO ?");
        command.addStringParameter(Utils::pathToText(compacted));
        command.execute();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Copying \"%s\" into \"%s\" failed", Utils::pathToText(_path),
                              Utils::pathToText(compacted));
        removeFile(compacted, ec);
        return false;
    }

    // The old file is moved aside rather than deleted, so that it can be moved back if the copy
    // cannot take its place.
    fs::rename(_path, original, ec);
    if (ec) {
        Logging::error(category, L"Can't rename \"%s\" to \"%s\": %s", Utils::pathToText(_path), Utils::pathToText(original),
                       errorText(ec));
        removeFile(compacted, ec);
        return false;
    }
    fs::rename(compacted, _path, ec);
    if (ec) {
        Logging::error(category, L"Can't rename \"%s\" to \"%s\": %s", Utils::pathToText(compacted), Utils::pathToText(_path),
                       errorText(ec));
        removeFile(compacted, ec);
        fs::rename(original, _path, ec);
        if (ec) {
            // The thumbnails are only a cache: the old file stays under its
            // ".original" name and an empty cache is made in its place.
            Logging::critical(category, L"%s",
                              formatted(Utils::StringTable::get(IDS_COMPACT_RESTORE_FAILED), Utils::pathToText(original),
                                        Utils::pathToText(_path), errorText(ec)));
        }
        return false;
    }
    // The compacted file is already in place, so a leftover ".original" is logged but does not
    // count as a failure; the next compaction tries again to delete it.
    if (!removeFile(original, ec))
        Logging::error(category, L"Can't delete \"%s\": %s", Utils::pathToText(original), errorText(ec));
    return true;
}
