// What an album folder already holds, as the last build left it.
//
// Each folder the web-album builder makes holds a record file,
// "fileslist.dat", that lists the files the build placed there: their size
// and modified time, and what they were made from. Reading an album folder
// gives a tree of ExistingItems: the folders of this program (those with a
// record file) and the files whose records still match them. Everything
// else in a folder is not part of the tree, so the build never deletes or
// moves it.
//
// The record file, little-endian: u32 version (FILES_LIST_VERSION), then
// records to the end of the file. A record: u8 name length n (1 to 255),
// the name in UTF-8, u32 kind, u64 size, i64 modified time (seconds); a
// copied file adds i64 source modified time; a converted image adds what it
// was made from, as the conversion read it: u32 image id, u32 revision id,
// six i32 output options (box mode, single size, box width, box height,
// file format, JPEG quality) and the 20-byte signature of the revision's
// file. An image whose source is not known has image id 0 (INVALID_ID) and
// is never reused. Record files of version 4, written before images
// recorded their source, are read too, their images as of unknown source:
// an image that an earlier build may have made from another photo is made
// again, once. Any other version reads as no records; a record that
// overruns the file or has an unknown kind ends the reading, the records
// before it stay.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace WebAlbums {

constexpr uint32_t FILES_LIST_VERSION = 5;
// Records of this version are read too (images as of unknown source).
constexpr uint32_t FILES_LIST_VERSION_WITHOUT_SOURCE = 4;
// The names of the record files; no planned file can take them.
extern const wchar_t* const FILES_LIST_NAME;     // "fileslist.dat"
extern const wchar_t* const FTP_FILES_LIST_NAME; // "ftp_files.dat"

enum FileKind : uint32_t {
    FILE_KIND_PAGE = 0,
    FILE_KIND_COPIED = 1,
    FILE_KIND_IMAGE = 2,
};

class ExistingDirectory;

class ExistingItem {
public:
    ExistingItem(const tstring& name, ExistingDirectory* parent) : name(name), parent(parent) {}
    virtual ~ExistingItem() = default;
    ExistingItem(const ExistingItem&) = delete;
    ExistingItem& operator=(const ExistingItem&) = delete;

    // Removes the item from the disk (a folder: see ExistingDirectory).
    virtual void deleteFromDisk() = 0;

    // The parent's full path and the name; the root's own path (see
    // setRootPath) for the root.
    std::filesystem::path getFullPath() const;
    void setRootPath(const std::filesystem::path& path) { rootPath = path; }
    const tstring& getName() const { return name; }
    void setName(const tstring& newName) { name = newName; }
    ExistingDirectory* getParent() const { return parent; }
    void setParent(ExistingDirectory* newParent) { parent = newParent; }
    bool isMatched() const { return matched; }
    void setMatched() { matched = true; }

private:
    tstring name;
    ExistingDirectory* parent;
    std::filesystem::path rootPath;
    bool matched = false;
};

// A file an earlier build placed.
class ExistingFile : public ExistingItem {
public:
    ExistingFile(const tstring& name, ExistingDirectory* parent, FileKind kind, uint64_t size, int64_t modified)
        : ExistingItem(name, parent), kind(kind), size(size), modified(modified)
    {
    }
    void deleteFromDisk() override;
    // Appends the record (assertion check: a name of 1 to 255 bytes).
    virtual void serialize(Utils::Buffer& buffer) const;
    // The record at `position` as a new item (advancing the position), or
    // null when no complete valid record is there. `version` is the record
    // file's.
    static std::unique_ptr<ExistingFile> deserialize(const Utils::Buffer& buffer, size_t& position,
                                                     ExistingDirectory* parent,
                                                     uint32_t version = FILES_LIST_VERSION);

    FileKind kind;
    uint64_t size;
    int64_t modified;
};

class ExistingCopiedFile : public ExistingFile {
public:
    ExistingCopiedFile(const tstring& name, ExistingDirectory* parent, uint64_t size, int64_t modified,
                       int64_t sourceModified)
        : ExistingFile(name, parent, FILE_KIND_COPIED, size, modified), sourceModified(sourceModified)
    {
    }
    void serialize(Utils::Buffer& buffer) const override;

    int64_t sourceModified;
};

// What a converted image was made from: the image and revision whose file
// the conversion read, and the signature (SHA-1) of that revision's file.
struct ImageSource {
    static constexpr size_t SIGNATURE_LENGTH = 20;
    using Signature = std::array<uint8_t, SIGNATURE_LENGTH>;

    int32_t imageID = 0; // INVALID_ID: not known
    int32_t revisionID = 0;
    Signature signature{};

    bool isKnown() const { return imageID != 0; }
    bool operator==(const ImageSource&) const = default;
};

class ExistingImageFile : public ExistingFile {
public:
    ExistingImageFile(const tstring& name, ExistingDirectory* parent, uint64_t size, int64_t modified,
                      const ImageSource& source, const ImageOutputOptions& options)
        : ExistingFile(name, parent, FILE_KIND_IMAGE, size, modified), source(source), options(options)
    {
    }
    void serialize(Utils::Buffer& buffer) const override;

    ImageSource source;
    ImageOutputOptions options;
};

// A folder of this program: it holds a record file.
class ExistingDirectory : public ExistingItem {
public:
    using Items = std::map<tstring, std::unique_ptr<ExistingItem>>;

    using ExistingItem::ExistingItem;
    // Removes what the program made in the folder (its record files), then
    // the folder when nothing else is left; otherwise the folder stays with
    // what remains, without its record file, and a WARN names it. Its items
    // must be gone already (assertion check "items.empty()").
    void deleteFromDisk() override;

    // Enters the item under its name in lower case. A second item of the
    // same name (a damaged or hand-edited record file) is logged as
    // unrecognized and dropped; the answer is then false.
    bool addItem(std::unique_ptr<ExistingItem> item);
    // Forgets the item (the disk is not touched); the position after it.
    Items::iterator removeItem(ExistingItem* item);
    // deleteFromDisk, then removeItem.
    Items::iterator deleteItem(ExistingItem* item);
    // Moves the item's file to the path (fatal 10028 on failure), then
    // removeItem. An entry at the path is replaced.
    void moveItem(ExistingItem* item, const std::filesystem::path& newFullPath);
    // Takes the item out of the folder without touching the disk.
    std::unique_ptr<ExistingItem> takeItem(ExistingItem* item);
    // Moves whatever item holds the name (in any letter case) out of the
    // way, to "TMP" or the first free "TMP-<n>" of this folder; it keeps
    // its matches under its new name.
    void moveAside(const tstring& name);
    ExistingItem* findItem(const tstring& name) const;

    Items items;
    // The record file's bytes as read (empty when the folder had none).
    Utils::Buffer recordBytes;
};

// The records of one record file by exact name (the first of a name
// counts); none when it cannot be read or has another version.
// `recordBytes` receives the file's bytes when it has the current version.
std::map<tstring, std::unique_ptr<ExistingFile>> readFilesList(const std::filesystem::path& path,
                                                              ExistingDirectory* parent,
                                                              Utils::Buffer* recordBytes = nullptr);
// The folder holds a readable record file of a version the program reads.
bool hasFilesList(const std::filesystem::path& folder);
// The bytes of a record file that lists nothing.
Utils::Buffer emptyFilesList();
// Writes a record file's bytes through a temporary file and a rename;
// false with errno set.
bool writeFilesListBytes(const std::filesystem::path& folder, const Utils::Buffer& bytes);

} // namespace WebAlbums
