/*
 * Keeps track of the files the program wrote to an album's folders, as a tree of items that
 * mirrors the disk and as a binary list file. serialize writes a record field by field and
 * deserialize reads the fields back in the same order, so the two must change together. An
 * ExistingDirectory owns its items under the key that keyOf makes of their names; its deleting and
 * moving methods change the disk first and the tree after, because the paths are built from the
 * tree. A new list is written to a temporary file and renamed over the old one.
 */
#include "WebAlbums/ExistingFiles.h"

#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/UniqueNamesManager.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace WebAlbums {

// hasFilesList and writeFilesListBytes work with the first name; removing a folder takes both
// files away, as neither is an item of the tree.
const wchar_t* const FILES_LIST_NAME = L"fileslist.dat";
const wchar_t* const FTP_FILES_LIST_NAME = L"ftp_files.dat";

namespace {

// Buffer::resize keeps the bytes only within the capacity: a larger buffer
// takes them over here, with room to grow.
void append(Utils::Buffer& buffer, const void* data, size_t length)
{
    const size_t at = buffer.length();
    if (at + length > buffer.capacity()) {
        // Asking for twice the need keeps many small appends from copying the whole buffer each
        // time. 200 bytes plus 100 in a buffer of 256 ask for 600; a first append of 4 bytes asks
        // for 256.
        Utils::Buffer larger(std::max<size_t>(2 * (at + length), 256));
        // An empty buffer may have no memory, and memcpy must not be given a null pointer even for
        // zero bytes.
        if (at > 0)
            std::memcpy(larger.data(), buffer.data(), at);
        larger.resize(at);
        buffer = std::move(larger);
    }
    buffer.resize(at + length);
    std::memcpy(buffer.data() + at, data, length);
}

// Stores an integer with its lowest byte first, whatever the machine's own order: 300 as a
// uint32_t becomes 2C 01 00 00. The width on disk is that of T, so callers name the type
// explicitly.
template <typename T>
void appendValue(Utils::Buffer& buffer, T value)
{
    static_assert(std::is_integral_v<T>);
    uint8_t bytes[sizeof(T)];
    using U = std::make_unsigned_t<T>;
    // The unsigned form gives negative values defined bits to shift.
    const U bits = U(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
    append(buffer, bytes, sizeof(T));
}

// The counterpart of appendValue. When too few bytes are left it returns false and changes neither
// position nor value.
template <typename T>
bool readValue(const Utils::Buffer& buffer, size_t& position, T& value)
{
    // The length is tested first because the subtraction is unsigned and would wrap for a short
    // buffer. With 10 bytes and a 4-byte value, positions up to 6 pass.
    if (buffer.length() < sizeof(T) || position > buffer.length() - sizeof(T))
        return false;
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= U(buffer.data()[position + i]) << (8 * i);
    value = T(bits);
    position += sizeof(T);
    return true;
}

// Six values of four bytes, 24 in all, in the order readOptions expects. A change to either needs
// a new list version, or older files would be misread.
void appendOptions(Utils::Buffer& buffer, const ImageOutputOptions& options)
{
    appendValue<int32_t>(buffer, options.useBox);
    appendValue<int32_t>(buffer, options.maxSize);
    appendValue<int32_t>(buffer, options.boxWidth);
    appendValue<int32_t>(buffer, options.boxHeight);
    appendValue<int32_t>(buffer, int32_t(options.formatSpec.fileFormat));
    appendValue<int32_t>(buffer, options.formatSpec.jpegQuality);
}

// Stops at the first value that does not fit, with the earlier ones already stored and position
// moved on; the caller has to drop both, as deserialize does.
bool readOptions(const Utils::Buffer& buffer, size_t& position, ImageOutputOptions& options)
{
    int32_t format = 0;
    const bool ok = readValue(buffer, position, options.useBox) && readValue(buffer, position, options.maxSize) &&
                    readValue(buffer, position, options.boxWidth) && readValue(buffer, position, options.boxHeight) &&
                    readValue(buffer, position, format) &&
                    readValue(buffer, position, options.formatSpec.jpegQuality);
    options.formatSpec.fileFormat = ImageFileFormat(format);
    return ok;
}

// Removes a file the program made; a missing one is no failure.
bool removeOwnFile(const fs::path& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

// ---- items ----

fs::path ExistingItem::getFullPath() const
{
    // The path is put together anew at each call by climbing to the item without a parent, which
    // supplies rootPath. A changed name or parent therefore shows at once, for the items below it
    // too.
    if (parent == nullptr)
        return rootPath;
    return parent->getFullPath() / Utils::pathFromText(name);
}

// Touches the disk only; deleteItem also takes the item out of its folder.
void ExistingFile::deleteFromDisk()
{
    const fs::path path = getFullPath();
    if (!removeOwnFile(path))
        ErrorHandler::reportSystemError(true, true, IDS_CANT_DELETE_FILE, Utils::pathToText(path));
}

void ExistingFile::serialize(Utils::Buffer& buffer) const
{
    const std::string utf8 = Utils::toUtf8(getName());
    // The length is stored in one byte and counts UTF-8 bytes, not characters: "é.jpg" counts 6.
    // Zero is ruled out because deserialize takes it for a damaged record.
    SL_ASSERT(utf8.length() > 0 && utf8.length() < 256);
    appendValue<uint8_t>(buffer, uint8_t(utf8.length()));
    append(buffer, utf8.data(), utf8.length());
    appendValue<uint32_t>(buffer, kind);
    appendValue<uint64_t>(buffer, size);
    appendValue<int64_t>(buffer, modified);
}

void ExistingCopiedFile::serialize(Utils::Buffer& buffer) const
{
    // The common part comes first, since its kind field tells the reader which tail follows.
    ExistingFile::serialize(buffer);
    appendValue<int64_t>(buffer, sourceModified);
}

void ExistingImageFile::serialize(Utils::Buffer& buffer) const
{
    ExistingFile::serialize(buffer);
    // An unknown source takes the same room as a known one, so the layout of the record does not
    // depend on it.
    const bool known = source.isKnown();
    appendValue<uint32_t>(buffer, known ? uint32_t(source.imageID) : 0);
    appendValue<uint32_t>(buffer, known ? uint32_t(source.revisionID) : 0);
    appendOptions(buffer, options);
    const ImageSource::Signature none{};
    const ImageSource::Signature& signature = known ? source.signature : none;
    append(buffer, signature.data(), signature.size());
}

std::unique_ptr<ExistingFile> ExistingFile::deserialize(const Utils::Buffer& buffer, size_t& position,
                                                        ExistingDirectory* parent, uint32_t version)
{
    // Reads with a position of its own and hands it back only at the end, so a null result leaves
    // the caller's position at the start of the record.
    size_t at = position;
    uint8_t length = 0;
    if (!readValue(buffer, at, length) || length == 0 || buffer.length() - at < length)
        return nullptr;
    const std::string utf8(reinterpret_cast<const char*>(buffer.data() + at), length);
    at += length;
    tstring name;
    if (!Utils::fromUtf8Strict(utf8, name))
        return nullptr;
    uint32_t kind = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    if (!readValue(buffer, at, kind) || !readValue(buffer, at, size) || !readValue(buffer, at, modified))
        return nullptr;
    std::unique_ptr<ExistingFile> file;
    switch (kind) {
    case FILE_KIND_PAGE:
        file = std::make_unique<ExistingFile>(name, parent, FILE_KIND_PAGE, size, modified);
        break;
    case FILE_KIND_COPIED: {
        int64_t sourceModified = 0;
        if (!readValue(buffer, at, sourceModified))
            return nullptr;
        file = std::make_unique<ExistingCopiedFile>(name, parent, size, modified, sourceModified);
        break;
    }
    case FILE_KIND_IMAGE: {
        uint32_t imageID = 0, revisionID = 0;
        ImageOutputOptions options;
        if (!readValue(buffer, at, imageID) || !readValue(buffer, at, revisionID) ||
            !readOptions(buffer, at, options))
            return nullptr;
        ImageSource source;
        if (version != FILES_LIST_VERSION_WITHOUT_SOURCE) {
            // at never passes the buffer's length, so the subtraction cannot wrap.
            if (buffer.length() - at < source.signature.size())
                return nullptr;
            std::memcpy(source.signature.data(), buffer.data() + at, source.signature.size());
            at += source.signature.size();
            source.imageID = int32_t(imageID);
            source.revisionID = int32_t(revisionID);
        }
        // A record of version 4 names the image the file was planned for,
        // not the one it was made from: its source stays unknown.
        file = std::make_unique<ExistingImageFile>(name, parent, size, modified, source, options);
        break;
    }
    // The length of an unknown kind's tail is not known either, so no later record could be found;
    // the caller stops reading.
    default:
        return nullptr;
    }
    position = at;
    return file;
}

// ---- folders ----

void ExistingDirectory::deleteFromDisk()
{
    static const auto category = Logging::getCategory("ExistingDirectory::deleteFromDisk");
    // The items must have been deleted or taken out before, since rmdir takes empty folders only.
    SL_ASSERT(items.empty());
    const fs::path path = getFullPath();
    // Leftover temporary files and the two lists are the program's own but not items of the tree;
    // left behind, they would keep the folder from being removed.
    Utils::removeLeftoverTemporaryFiles(path);
    for (const wchar_t* name : {FILES_LIST_NAME, FTP_FILES_LIST_NAME}) {
        if (!removeOwnFile(path / Utils::pathFromText(name)))
            ErrorHandler::reportSystemError(true, true, IDS_CANT_DELETE_FOLDER, Utils::pathToText(path));
    }
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
        return;
    // POSIX lets a system report a folder that is not empty with either code.
    if (errno == ENOTEMPTY || errno == EEXIST) {
        Logging::warn(category, L"The folder holds files not made by this program and stays: %s",
                      Utils::pathToText(path));
        return;
    }
    ErrorHandler::reportSystemError(true, true, IDS_CANT_DELETE_FOLDER, Utils::pathToText(path));
}

// A refused item is destroyed on return, so the caller must not go on using a pointer to it; the
// file on disk is not touched.
bool ExistingDirectory::addItem(std::unique_ptr<ExistingItem> item)
{
    static const auto category = Logging::getCategory("ExistingDirectory::addItem");
    const tstring key = ::UniqueNamesManager::keyOf(item->getName());
    if (items.count(key) != 0) {
        Logging::warn(category, L"Unrecognized file: %s", Utils::pathToText(item->getFullPath()));
        return false;
    }
    item->setParent(this);
    items.emplace(key, std::move(item));
    return true;
}

// Destroys the item but leaves the disk alone. The returned iterator points to the next item, so a
// loop over the items can delete as it goes.
ExistingDirectory::Items::iterator ExistingDirectory::removeItem(ExistingItem* item)
{
    auto i = items.find(::UniqueNamesManager::keyOf(item->getName()));
    // Looking at the pointer as well catches an item of another folder that merely has the same
    // key.
    SL_ASSERT(i != items.end() && i->second.get() == item);
    return items.erase(i);
}

std::unique_ptr<ExistingItem> ExistingDirectory::takeItem(ExistingItem* item)
{
    auto i = items.find(::UniqueNamesManager::keyOf(item->getName()));
    SL_ASSERT(i != items.end() && i->second.get() == item);
    std::unique_ptr<ExistingItem> owned = std::move(i->second);
    items.erase(i);
    // From here on the item's path no longer leads through this folder.
    owned->setParent(nullptr);
    return owned;
}

ExistingDirectory::Items::iterator ExistingDirectory::deleteItem(ExistingItem* item)
{
    // The file goes first, as removeItem destroys the item its path is built from.
    item->deleteFromDisk();
    return removeItem(item);
}

void ExistingDirectory::moveItem(ExistingItem* item, const fs::path& newFullPath)
{
    const fs::path from = item->getFullPath();
    if (::rename(from.c_str(), newFullPath.c_str()) != 0)
        ErrorHandler::reportSystemError(true, true, IDS_CANT_RENAME_FILE, Utils::pathToText(from),
                                        Utils::pathToText(newFullPath));
    // The tree forgets the file; nothing here records it at its new path.
    removeItem(item);
}

ExistingItem* ExistingDirectory::findItem(const tstring& name) const
{
    auto i = items.find(::UniqueNamesManager::keyOf(name));
    return i == items.end() ? nullptr : i->second.get();
}

// Frees a name by giving the item that holds it a temporary one, on disk and in the tree. The
// object stays the same, so pointers to it remain valid.
void ExistingDirectory::moveAside(const tstring& name)
{
    auto i = items.find(::UniqueNamesManager::keyOf(name));
    if (i == items.end())
        return;
    const fs::path folder = getFullPath();
    fs::path temporary;
    try {
        temporary = Utils::createFileWithUniqueNameIn(folder, L"TMP");
    } catch (const Utils::Exceptions::SystemException& e) {
        ErrorHandler::reportException(e, IDS_CANT_CREATE_TEMPORARY, Utils::pathToText(folder));
        return;
    }
    // The call above made a file to find an unused name. It has to go because the item may be a
    // folder, and rename cannot put a folder over a file.
    if (::unlink(temporary.c_str()) != 0)
        ErrorHandler::reportSystemError(true, true, IDS_CANT_DELETE_FILE, Utils::pathToText(temporary));
    ExistingItem* item = i->second.get();
    const fs::path from = item->getFullPath();
    if (::rename(from.c_str(), temporary.c_str()) != 0)
        ErrorHandler::reportSystemError(true, true, IDS_CANT_RENAME_FILE, Utils::pathToText(from),
                                        Utils::pathToText(temporary));
    // The key comes from the name, so the item must leave the map and go back in under its new
    // key. It is moved out first, as erase would destroy it.
    std::unique_ptr<ExistingItem> owned = std::move(i->second);
    items.erase(i);
    owned->setName(Utils::pathToText(temporary.filename()));
    items.emplace(::UniqueNamesManager::keyOf(owned->getName()), std::move(owned));
}

// ---- record files ----

std::map<tstring, std::unique_ptr<ExistingFile>> readFilesList(const fs::path& path, ExistingDirectory* parent,
                                                              Utils::Buffer* recordBytes)
{
    std::map<tstring, std::unique_ptr<ExistingFile>> records;
    Utils::Buffer bytes;
    try {
        Utils::readFile(path, bytes, nullptr);
    } catch (const Utils::Exceptions::SLException&) {
        // A list that is missing or cannot be read counts as one without records.
        return records;
    }
    size_t position = 0;
    uint32_t version = 0;
    if (!readValue(bytes, position, version) ||
        (version != FILES_LIST_VERSION && version != FILES_LIST_VERSION_WITHOUT_SOURCE))
        return records;
    while (position < bytes.length()) {
        // The records refer to parent for their paths but are not added to its items.
        std::unique_ptr<ExistingFile> file = ExistingFile::deserialize(bytes, position, parent, version);
        // The records read before a damaged one are kept; those after it are lost, since its end
        // is unknown.
        if (!file)
            break;
        const tstring name = file->getName();
        // The key is the exact name here, not the one from keyOf, and the first of two equal names
        // stays.
        records.emplace(name, std::move(file));
    }
    // A file of the older version is always written anew.
    if (recordBytes != nullptr && version == FILES_LIST_VERSION)
        *recordBytes = std::move(bytes);
    return records;
}

bool hasFilesList(const fs::path& folder)
{
    // O_NOFOLLOW makes the open fail when the name is a symbolic link.
    Utils::FileDescriptor fd(::open((folder / Utils::pathFromText(FILES_LIST_NAME)).c_str(),
                                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    uint8_t bytes[4];
    if (!fd || ::read(fd.get(), bytes, 4) != 4)
        return false;
    // Lowest byte first, as appendValue writes it: version 4 is 04 00 00 00. The records
    // themselves are not looked at.
    const uint32_t version = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                             uint32_t(bytes[3]) << 24;
    return version == FILES_LIST_VERSION || version == FILES_LIST_VERSION_WITHOUT_SOURCE;
}

// A list of the version alone: hasFilesList accepts it, and readFilesList finds no records in it.
Utils::Buffer emptyFilesList()
{
    Utils::Buffer bytes;
    appendValue<uint32_t>(bytes, FILES_LIST_VERSION);
    return bytes;
}

bool writeFilesListBytes(const fs::path& folder, const Utils::Buffer& bytes)
{
    int rawFd = -1;
    // In the same folder, because rename works only within one file system; there it replaces the
    // old list in one step.
    const fs::path temporary = Utils::createTemporaryFileIn(folder, rawFd);
    if (rawFd < 0)
        return false;
    // Removes the temporary file on each early return below, and the old list then stays as it
    // was.
    Utils::FileAutoDeleter deleter(temporary);
    Utils::FileDescriptor fd(rawFd);
    // close() is checked too, as some file systems report a failed write only then. It must
    // succeed before the rename, or a damaged list could replace a good one.
    if (!Utils::giveNewFileMode(fd.get()) || !Utils::writeAll(fd.get(), bytes.data(), bytes.length()) ||
        !fd.close())
        return false;
    if (::rename(temporary.c_str(), (folder / Utils::pathFromText(FILES_LIST_NAME)).c_str()) != 0)
        return false;
    // The temporary name is gone after the rename, so there is nothing left to remove.
    deleter.release();
    return true;
}

} // namespace WebAlbums
