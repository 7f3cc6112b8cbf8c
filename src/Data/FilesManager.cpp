/*
 * Keeps the Files table in memory and finds files by id, by revision and by path. allFiles holds
 * the records, hash2file leads from a path's CRC to file ids, and firstOfRevision together with
 * each record's nextOfRevision chains the files of a revision. The three have to change together:
 * load and enter add to them through store, and forget takes a file out of them. Different paths
 * can share a CRC, so a lookup by path also compares medium and path. Entries and removals wait
 * for DataManager::afterCommit, so the maps follow only committed changes.
 */
#include "Data/FilesManager.h"

#include "Data/DataManager.h"
#include "Platform/Crypto/Crc32.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <algorithm>

namespace Data {

FilesManager theFilesManager;

namespace {

using Utils::Synchronize::Lock;

// Whether an ASCII relative path is in normal form already: no empty, "."
// or ".." part and no slash at either end (what normalizing leaves alone).
bool isNormalAsciiPath(const tstring& path)
{
    if (path.empty() || path.front() == L'/' || path.back() == L'/')
        return false;
    size_t partStart = 0;
    // Runs one step past the end so that the last part is tested like the others. In "a/../b" the
    // part starting at 2 has length 2 and is "..", which fails; "a//b" fails on a part of length
    // 0.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'/') {
            if (uint32_t(path[i]) >= 0x80)
                return false;
            continue;
        }
        const size_t length = i - partStart;
        if (length == 0 || (length == 1 && path[partStart] == L'.')
            || (length == 2 && path[partStart] == L'.' && path[partStart + 1] == L'.'))
            return false;
        partStart = i + 1;
    }
    return true;
}

tstring normalizedPath(const tstring& path)
{
    // Normal paths come back unchanged, which saves the conversion to a filesystem path and back.
    if (path.empty() || isNormalAsciiPath(path))
        return path;
    return Utils::pathToText(Utils::normalizePath(Utils::pathFromText(path)));
}

// The UTF-16 little-endian bytes of a text.
std::vector<uint8_t> utf16Bytes(const tstring& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    auto put = [&](uint32_t unit) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    };
    for (wchar_t c : text) {
        const uint32_t code = uint32_t(c);
        if (code < 0x10000) {
            put(code);
            continue;
        }
        // A code beyond 16 bits becomes a surrogate pair. For 0x1F600 the remainder is 0xF600,
        // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        put(0xD800 + ((code - 0x10000) >> 10));
        put(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return bytes;
}

// Feeds ASCII text (narrow or wide) to a running CRC-32 as UTF-16
// little-endian bytes, without a copy of the text.
template <typename Text>
uint32_t crcAsUtf16(uint32_t crc, const Text& text)
{
    // Each character adds two bytes, its code and a zero, so "ab" goes in as 61 00 62 00. The size
    // must stay even: the full-buffer test comes only after a whole pair.
    uint8_t bytes[512];
    size_t used = 0;
    for (auto c : text) {
        bytes[used++] = uint8_t(c);
        bytes[used++] = 0;
        if (used == sizeof bytes) {
            crc = Platform::Crypto::crc32(crc, bytes, used);
            used = 0;
        }
    }
    return Platform::Crypto::crc32(crc, bytes, used);
}

bool isAscii(const std::string& text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// Whether the first `length` bytes of a UTF-8 path are ASCII and in normal
// form (as isNormalAsciiPath).
bool isNormalAsciiPath(const std::string& path, size_t length)
{
    // The length lets makeFolderKey leave out a trailing slash: "photos/" is checked with length
    // 6. It must not exceed the size of the path.
    if (length == 0 || path.front() == '/' || path[length - 1] == '/')
        return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && path[i] != '/') {
            if (uint8_t(path[i]) >= 0x80)
                return false;
            continue;
        }
        const size_t part = i - partStart;
        if (part == 0 || (part == 1 && path[partStart] == '.')
            || (part == 2 && path[partStart] == '.' && path[partStart + 1] == '.'))
            return false;
        partStart = i + 1;
    }
    return true;
}

} // namespace

// Equivalent paths must get the same key whichever branch they take: "a/./b" is normalized to
// "a/b" and hashed from a copy, while "a/b" itself is hashed directly. Both branches therefore
// have to feed the same UTF-16 bytes to the same CRC.
uint32_t FilesManager::hashPath(const tstring& path)
{
    if (path.empty())
        return 0;
    if (!isNormalAsciiPath(path)) {
        const std::vector<uint8_t> bytes = utf16Bytes(normalizedPath(path));
        return Utils::crc32(bytes.data(), bytes.size());
    }
    // The common case without a copy: ASCII, one UTF-16 unit a character.
    return crcAsUtf16(0, path);
}

void FilesManager::load(Utils::DB::Connection& db)
{
    // Loading works on empty maps only; clear has to come before another load.
    SL_ASSERT(allFiles.empty() && firstOfRevision.empty() && hash2file.empty());
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT count(*) FROM Files");
    const size_t count = recSet.isEOF() ? 0 : size_t(std::max<int64_t>(recSet.getInt64(0), 0));
    recSet.close();
    // With room for the files this session adds: growing the table moves
    // every record at once, a pause in the middle of whatever adds one.
    const size_t room = count + count / 16 + 256;
    // For 1600 rows the room is 1600 + 100 + 256 = 1956 records.
    allFiles.reserve(room);
    hash2file.reserve(room);
    // Each file's revision, to chain them once all are in.
    std::vector<std::pair<int32_t, int32_t>> byRevision;
    byRevision.reserve(count);
    recSet.open(db, L"SELECT * FROM Files ORDER BY file_id");
    RevisionFile file;
    for (; !recSet.isEOF(); recSet.moveNext()) {
        file.readRow(recSet);
        // The first row of an id wins. A repeated id in byRevision would be sorted next to itself
        // and chained to itself, and walking that chain would never end.
        if (allFiles.contains(file.fileID))
            continue;
        store(file);
        byRevision.emplace_back(file.revisionID, file.fileID);
    }
    recSet.close();
    // A revision's files in the order of their ids, which is the order
    // they were entered in.
    std::sort(byRevision.begin(), byRevision.end());
    // Neighbours of the same revision are linked. From (5,10), (5,12), (7,11), file 10 points to
    // 12, files 12 and 11 get no successor, and the chains start at 10 for revision 5 and at 11
    // for revision 7.
    for (size_t i = 0; i < byRevision.size(); ++i) {
        const auto [revisionID, fileID] = byRevision[i];
        if (i + 1 < byRevision.size() && byRevision[i + 1].first == revisionID)
            allFiles.find(fileID)->nextOfRevision = byRevision[i + 1].second;
        if (i == 0 || byRevision[i - 1].first != revisionID)
            firstOfRevision.set(revisionID, fileID);
    }
}

void FilesManager::clear()
{
    // One lock around all three, so no other thread that takes it sees some maps emptied and
    // others not.
    Lock lock(theDataManager);
    allFiles.clear();
    firstOfRevision.clear();
    hash2file.clear();
}

// Builds a separate record with the path converted back to wide text, so callers can keep it after
// the lock is released.
RevisionFile FilesManager::recordOf(int32_t fileID, const StoredFile& stored)
{
    RevisionFile file;
    file.fileID = fileID;
    file.revisionID = stored.revisionID;
    file.mediaID = stored.mediaID;
    file.path = Utils::fromUtf8(stored.path);
    file.timeModified = stored.timeModified;
    file.fixedTimestamp = stored.fixedTimestamp;
    return file;
}

// Adds the record and its path key but no revision link, which load and enter make afterwards. The
// id must be new: a known one would get a second entry in hash2file.
FilesManager::StoredFile& FilesManager::store(const RevisionFile& file)
{
    StoredFile stored{file.revisionID, file.mediaID, file.timeModified, file.fixedTimestamp,
                      Utils::toUtf8(file.path)};
    // The path indexed is the one kept, which is what the row holds too.
    const uint32_t hash = hashPath(Utils::fromUtf8(stored.path));
    hash2file.emplace(hash, file.fileID);
    return allFiles.set(file.fileID, std::move(stored));
}

void FilesManager::enter(const RevisionFile& file)
{
    // A file known already keeps its record (only a faulty caller enters
    // one twice).
    if (allFiles.contains(file.fileID))
        return;
    // Growing the table can move the records, so pointers into allFiles must be looked up after
    // this call, not before.
    store(file);
    // Last in its revision's chain.
    int32_t* first = firstOfRevision.find(file.revisionID);
    if (first == nullptr) {
        firstOfRevision.set(file.revisionID, file.fileID);
        return;
    }
    // Follows the chain to its end: with 10 pointing to 12, entering 15 stops at 12 and makes 15
    // its successor.
    StoredFile* last = allFiles.find(*first);
    while (last->nextOfRevision != INVALID_ID)
        last = allFiles.find(last->nextOfRevision);
    last->nextOfRevision = file.fileID;
}

void FilesManager::getFile(int32_t fileID, RevisionFile& file)
{
    // INVALID_ID is a valid question and yields NO_FILE; any other id must be known, or the
    // assertion below fails.
    if (fileID == INVALID_ID) {
        file = RevisionFile::NO_FILE;
        return;
    }
    Lock lock(theDataManager);
    const StoredFile* stored = allFiles.find(fileID);
    SL_ASSERT(stored != nullptr);
    file = recordOf(fileID, *stored);
}

bool FilesManager::fileExists(int32_t fileID)
{
    Lock lock(theDataManager);
    return allFiles.contains(fileID);
}

int32_t FilesManager::findFile(int32_t mediaID, const tstring& path)
{
    Lock lock(theDataManager);
    auto range = hash2file.equal_range(hashPath(path));
    if (range.first == range.second)
        return INVALID_ID;
    // The wanted path is normalized at most once, before the loop, and not at all when it is
    // normal already.
    const bool normal = isNormalAsciiPath(path);
    const tstring wanted = normal ? tstring() : normalizedPath(path);
    const tstring& wantedForm = normal ? path : wanted;
    int32_t found = INVALID_ID;
    for (auto i = range.first; i != range.second; ++i) {
        const StoredFile& stored = *allFiles.find(i->second);
        // The key covers the path only, so the same relative path on another medium lands in the
        // same range.
        if (stored.mediaID != mediaID)
            continue;
        const tstring filePath = Utils::fromUtf8(stored.path);
        if (isNormalAsciiPath(filePath) ? filePath != wantedForm : normalizedPath(filePath) != wantedForm)
            continue;
        // The search goes on after a match so that a second file with the same medium and path is
        // noticed.
        SL_ASSERT_MSG(found == INVALID_ID, L"Multiple Files in the database have the same path!");
        found = i->second;
    }
    return found;
}

FilesManager::FolderKey FilesManager::makeFolderKey(std::string folder)
{
    FolderKey key;
    // The folder must be empty or end in a slash, since the name is appended to it directly.
    // Otherwise the key is not normalAscii and lookups with it go through findFile.
    key.normalAscii = folder.empty() || (folder.back() == '/' && isNormalAsciiPath(folder, folder.size() - 1));
    if (key.normalAscii)
        key.crc = crcAsUtf16(0, folder);
    // Moved only now, because the check and the CRC above still read the folder.
    key.path = std::move(folder);
    return key;
}

int32_t FilesManager::findFileInFolder(int32_t mediaID, const std::string& folder, const std::string& name)
{
    return findFileInFolder(mediaID, makeFolderKey(folder), name);
}

int32_t FilesManager::findFileInFolder(int32_t mediaID, const FolderKey& folderKey, const std::string& name)
{
    const std::string& folder = folderKey.path;
    // An empty name, a dot name or one with a slash could leave the joined path out of normal
    // form, so such names take the slower way, which normalizes.
    const bool plainName = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    if (!plainName || !folderKey.normalAscii || !isAscii(name))
        return findFile(mediaID, Utils::fromUtf8(folder + name));
    // An ASCII path in normal form: its key, and each candidate kept in
    // normal form, compared as they are.
    Lock lock(theDataManager);
    // A CRC can be continued: starting from that of "photos/" and adding "a.jpg" gives that of
    // "photos/a.jpg", the key store entered. Many names in one folder thus share the work on the
    // folder.
    const uint32_t hash = crcAsUtf16(folderKey.crc, name);
    auto range = hash2file.equal_range(hash);
    int32_t found = INVALID_ID;
    for (auto i = range.first; i != range.second; ++i) {
        const StoredFile& stored = *allFiles.find(i->second);
        if (stored.mediaID != mediaID)
            continue;
        bool same = false;
        // Compared in two pieces in place, with no joined string. The sizes must match first, or a
        // longer stored path could pass on its beginning.
        if (isNormalAsciiPath(stored.path, stored.path.size())) {
            same = stored.path.size() == folder.size() + name.size()
                   && stored.path.compare(0, folder.size(), folder) == 0
                   && stored.path.compare(folder.size(), name.size(), name) == 0;
        } else {
            // A stored path such as "photos/./a.jpg" has the same key as its normal form, so it
            // must be normalized before it is compared.
            same = normalizedPath(Utils::fromUtf8(stored.path)) == Utils::fromUtf8(folder + name);
        }
        if (!same)
            continue;
        SL_ASSERT_MSG(found == INVALID_ID, L"Multiple Files in the database have the same path!");
        found = i->second;
    }
    return found;
}

// Reads the fields without building a RevisionFile, which spares the conversion of the path. The
// id must be known.
void FilesManager::getFileStamp(int32_t fileID, int32_t& revisionID, int32_t& mediaID, int64_t& fixedTimestamp)
{
    Lock lock(theDataManager);
    const StoredFile* stored = allFiles.find(fileID);
    SL_ASSERT(stored != nullptr);
    revisionID = stored->revisionID;
    mediaID = stored->mediaID;
    fixedTimestamp = stored->fixedTimestamp;
}

void FilesManager::getRevisionFiles(int32_t revisionID, std::vector<RevisionFile>& files)
{
    Lock lock(theDataManager);
    files.clear();
    const int32_t* first = firstOfRevision.find(revisionID);
    // A revision with no files has no chain start, so the loop does not run and the list stays
    // empty.
    for (int32_t id = first ? *first : INVALID_ID; id != INVALID_ID;) {
        const StoredFile& stored = *allFiles.find(id);
        files.push_back(recordOf(id, stored));
        id = stored.nextOfRevision;
    }
}

size_t FilesManager::visitRevisionFiles(int32_t revisionID,
                                        const std::function<void(const RevisionFile&)>& visit)
{
    Lock lock(theDataManager);
    size_t count = 0;
    const int32_t* first = firstOfRevision.find(revisionID);
    for (int32_t id = first ? *first : INVALID_ID; id != INVALID_ID; ++count) {
        const StoredFile& stored = *allFiles.find(id);
        // Called with the lock held and in the middle of the chain: stored is read again
        // afterwards for the next id, so visit must not add or remove files.
        visit(recordOf(id, stored));
        id = stored.nextOfRevision;
    }
    return count;
}

// Deletes the database row alone; the maps change through removeFile or removeRevisionFiles.
// Exactly one row must be affected.
void FilesManager::deleteFileRow(int32_t fileID)
{
    Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"DELETE FROM Files WHERE file_id=?");
    command.addIntParameter(fileID);
    const int32_t numRecsAffected = command.execute();
    SL_ASSERT(numRecsAffected == 1);
}

void FilesManager::enterFile(const RevisionFile& file)
{
    // The record is captured by value, as the caller's own may be gone by the time of the commit.
    // It is entered before the notification, so listeners can already find it.
    DataManager::afterCommit([this, file] {
        Lock lock(theDataManager);
        enter(file);
        theDataManager.notifyFileAdded(file);
    });
}

void FilesManager::removeFile(const RevisionFile& file)
{
    DataManager::afterCommit([this, file] { forget(file); });
}

void FilesManager::forget(const RevisionFile& file)
{
    Lock lock(theDataManager);
    StoredFile* const stored = allFiles.find(file.fileID);
    SL_ASSERT(stored != nullptr && stored->revisionID == file.revisionID);
    int32_t* const first = firstOfRevision.find(file.revisionID);
    SL_ASSERT(first != nullptr);
    // Stays null when the file is first in its chain; otherwise it becomes the record that points
    // to this file, so the link can be led around it.
    StoredFile* before = nullptr;
    if (*first != file.fileID) {
        before = allFiles.find(*first);
        while (before->nextOfRevision != file.fileID) {
            SL_ASSERT(before->nextOfRevision != INVALID_ID);
            before = allFiles.find(before->nextOfRevision);
        }
    }
    // The key is computed from the stored path exactly as store did. Files with the same key share
    // the range, so the entry is picked by its id.
    auto range = hash2file.equal_range(hashPath(Utils::fromUtf8(stored->path)));
    auto j = range.first;
    while (j != range.second && j->second != file.fileID)
        ++j;
    SL_ASSERT(j != range.second);
    // Checked before anything is changed, so a failed check leaves the
    // indexes whole.
    if (before != nullptr)
        before->nextOfRevision = stored->nextOfRevision;
    else if (stored->nextOfRevision != INVALID_ID)
        *first = stored->nextOfRevision;
    else
        firstOfRevision.erase(file.revisionID);
    hash2file.erase(j);
    // Comes after the relinking, because stored points into allFiles and its nextOfRevision is
    // needed until then.
    allFiles.erase(file.fileID);
    // Uses the caller's record, as the stored one no longer exists.
    theDataManager.notifyFileRemoved(file.getFullPath(), file);
}

void FilesManager::removeRevisionFiles(int32_t revisionID)
{
    DataManager::afterCommit([this, revisionID] {
        // Covers the listing and all removals as one step; getRevisionFiles and forget take the
        // same lock again inside it.
        Lock lock(theDataManager);
        std::vector<RevisionFile> files;
        // Copied out first, since forget takes the chain apart while the loop runs.
        getRevisionFiles(revisionID, files);
        for (const RevisionFile& file : files)
            forget(file);
    });
}

} // namespace Data
