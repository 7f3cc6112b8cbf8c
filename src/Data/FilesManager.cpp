#include "Data/FilesManager.h"

#include "Data/DataManager.h"
#include "Platform/Crypto/Crc32.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace Data {

FilesManager theFilesManager;

namespace {

using Utils::Synchronize::Lock;

Utils::DB::Connection& connection()
{
    Utils::DB::ConnectionPtr db = DataManager::getConnection();
    SL_ASSERT(db != nullptr);
    return *db;
}

// Whether an ASCII relative path is in normal form already: no empty, "."
// or ".." part and no slash at either end (what normalizing leaves alone).
bool isNormalAsciiPath(const tstring& path)
{
    if (path.empty() || path.front() == L'/' || path.back() == L'/')
        return false;
    size_t partStart = 0;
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
        put(0xD800 + ((code - 0x10000) >> 10));
        put(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return bytes;
}

} // namespace

uint32_t FilesManager::hashPath(const tstring& path)
{
    if (path.empty())
        return 0;
    if (!isNormalAsciiPath(path)) {
        const std::vector<uint8_t> bytes = utf16Bytes(normalizedPath(path));
        return Utils::crc32(bytes.data(), bytes.size());
    }
    // The common case without a copy: ASCII, one UTF-16 unit a character.
    uint8_t bytes[512];
    uint32_t crc = 0;
    size_t used = 0;
    for (wchar_t c : path) {
        bytes[used++] = uint8_t(c);
        bytes[used++] = 0;
        if (used == sizeof bytes) {
            crc = Platform::Crypto::crc32(crc, bytes, used);
            used = 0;
        }
    }
    return Platform::Crypto::crc32(crc, bytes, used);
}

void FilesManager::load(Utils::DB::Connection& db)
{
    SL_ASSERT(allFiles.empty() && revision2file.empty() && hash2file.empty());
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT * FROM Files");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        RevisionFile file;
        file.readRow(recSet);
        if (allFiles.count(file.fileID) != 0)
            continue;
        enter(file);
    }
}

void FilesManager::clear()
{
    Lock lock(theDataManager);
    allFiles.clear();
    revision2file.clear();
    hash2file.clear();
}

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

void FilesManager::enter(const RevisionFile& file)
{
    StoredFile stored{file.revisionID, file.mediaID, file.timeModified, file.fixedTimestamp,
                      Utils::toUtf8(file.path)};
    // The path indexed is the one kept, which is what the row holds too.
    const uint32_t hash = hashPath(Utils::fromUtf8(stored.path));
    allFiles.emplace(file.fileID, std::move(stored));
    revision2file.emplace(file.revisionID, file.fileID);
    hash2file.emplace(hash, file.fileID);
}

void FilesManager::getFile(int32_t fileID, RevisionFile& file)
{
    if (fileID == INVALID_ID) {
        file = RevisionFile::NO_FILE;
        return;
    }
    Lock lock(theDataManager);
    auto i = allFiles.find(fileID);
    SL_ASSERT(i != allFiles.end());
    file = recordOf(fileID, i->second);
}

bool FilesManager::fileExists(int32_t fileID)
{
    Lock lock(theDataManager);
    return allFiles.count(fileID) != 0;
}

int32_t FilesManager::findFile(int32_t mediaID, const tstring& path)
{
    Lock lock(theDataManager);
    auto range = hash2file.equal_range(hashPath(path));
    if (range.first == range.second)
        return INVALID_ID;
    const bool normal = isNormalAsciiPath(path);
    const tstring wanted = normal ? tstring() : normalizedPath(path);
    const tstring& wantedForm = normal ? path : wanted;
    int32_t found = INVALID_ID;
    for (auto i = range.first; i != range.second; ++i) {
        const StoredFile& stored = allFiles.at(i->second);
        if (stored.mediaID != mediaID)
            continue;
        const tstring filePath = Utils::fromUtf8(stored.path);
        if (isNormalAsciiPath(filePath) ? filePath != wantedForm : normalizedPath(filePath) != wantedForm)
            continue;
        SL_ASSERT_MSG(found == INVALID_ID, L"Multiple Files in the database have the same path!");
        found = i->second;
    }
    return found;
}

void FilesManager::getRevisionFiles(int32_t revisionID, std::vector<RevisionFile>& files)
{
    Lock lock(theDataManager);
    files.clear();
    auto range = revision2file.equal_range(revisionID);
    for (auto i = range.first; i != range.second; ++i)
        files.push_back(recordOf(i->second, allFiles.at(i->second)));
}

size_t FilesManager::visitRevisionFiles(int32_t revisionID,
                                        const std::function<void(const RevisionFile&)>& visit)
{
    Lock lock(theDataManager);
    size_t count = 0;
    auto range = revision2file.equal_range(revisionID);
    for (auto i = range.first; i != range.second; ++i, ++count)
        visit(recordOf(i->second, allFiles.at(i->second)));
    return count;
}

void FilesManager::deleteFileRow(int32_t fileID)
{
    Lock lock(theDataManager);
    Utils::DB::Command command(connection());
    command.create(L"DELETE FROM Files WHERE file_id=?");
    command.addIntParameter(fileID);
    const int32_t numRecsAffected = command.execute();
    SL_ASSERT(numRecsAffected == 1);
}

void FilesManager::enterFile(const RevisionFile& file)
{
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
    auto r = revision2file.equal_range(file.revisionID);
    auto i = r.first;
    while (i != r.second && i->second != file.fileID)
        ++i;
    SL_ASSERT(i != r.second);
    const auto stored = allFiles.find(file.fileID);
    SL_ASSERT(stored != allFiles.end());
    auto range = hash2file.equal_range(hashPath(Utils::fromUtf8(stored->second.path)));
    auto j = range.first;
    while (j != range.second && j->second != file.fileID)
        ++j;
    SL_ASSERT(j != range.second);
    // Checked before anything is erased, so a failed check leaves the
    // indexes whole.
    allFiles.erase(stored);
    revision2file.erase(i);
    hash2file.erase(j);
    theDataManager.notifyFileRemoved(file.getFullPath(), file);
}

void FilesManager::removeRevisionFiles(int32_t revisionID)
{
    DataManager::afterCommit([this, revisionID] {
        Lock lock(theDataManager);
        std::vector<RevisionFile> files;
        getRevisionFiles(revisionID, files);
        for (const RevisionFile& file : files)
            forget(file);
    });
}

} // namespace Data
