// The cache of encoded thumbnails, "Albums-Thumbnails.vlbt" beside the album
// database.
//
// The file is a small SQLite database with the logical layout of the cache:
// a "Version" value ((major << 16) | minor) in the table Properties, and in
// the table Streams one named element per entry: "Manifest", the ascending
// 32-bit little-endian ids of the cached images, and one element per image
// named by its id in decimal, holding {image id, revision id, data length N}
// (three 32-bit little-endian signed integers) followed by the N bytes of the
// encoded thumbnail.
//
// The cache is only a cache: a file that cannot be read is replaced by an
// empty one, a damaged entry is deleted when it is read, and a failed write
// (a full disk) is logged and the thumbnail simply stays uncached. Changes
// are committed together with the manifest every 10 changes (50 in bulk
// mode), when bulk mode ends, at close and after a compaction.
//
// Every operation holds the cache's own lock; callers may hold the data lock
// first, the cache never takes it.
#pragma once

#include "Thumbnails/ImageIdSet.h"
#include "Utils/Buffer.h"
#include "Utils/Synchronize.h"
#include "Utils/Utils.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Utils::DB {
class Connection;
}
namespace Utils::Exceptions {
class SLException;
}

// The decoded thumbnail handed to callers.
using ThumbnailHolder = std::unique_ptr<QImage>;

class ThumbnailsCache : public Utils::Synchronize::Synchronized {
public:
    static constexpr uint32_t CUR_CACHE_VERSION = 0x00010000; // 1.0
    static constexpr uint32_t OLD_CACHE_VERSION = 0x00000003; // 0.3, same layout
    static constexpr int32_t COMMIT_INTERVAL = 10;
    static constexpr int32_t BULK_COMMIT_INTERVAL = 50;
    static constexpr size_t HEADER_SIZE = 12;

    // The header in front of every stored thumbnail.
    struct Header {
        int32_t imageID = 0;
        int32_t revisionID = 0;
        int32_t dataLength = 0;
    };

    ThumbnailsCache();
    ~ThumbnailsCache();
    ThumbnailsCache(const ThumbnailsCache&) = delete;
    ThumbnailsCache& operator=(const ThumbnailsCache&) = delete;

    // Opens the file, or creates it when it is missing or unusable, checks
    // its version and reads (or rebuilds) its manifest. Fails with
    // AppErrorException after telling the user when another program holds
    // the file.
    void init(const std::filesystem::path& path, bool rebuildManifest);
    // Commits and closes; safe when closed.
    void close();
    bool isOpen() const;
    const std::filesystem::path& getPath() const { return _path; }

    // Stores the encoded thumbnail as the image's entry, replacing any.
    // A failed write is logged and leaves the image uncached.
    void addThumbnail(int32_t imageID, int32_t revisionID, const Utils::Buffer& data);
    // Removes the image's entry; whether there was one.
    bool deleteThumbnail(int32_t imageID);
    // Whether the image has an entry and, for a valid revision id, one made
    // from that revision.
    bool validateThumbnail(int32_t imageID, int32_t revisionID);
    // The decoded thumbnail and its header; a damaged entry is deleted and
    // the holder left empty.
    void getThumbnail(int32_t imageID, ThumbnailHolder& thumbnail, Header& header);
    // The thumbnail of the image made from that revision, or none (also when
    // the cache is closed). A thumbnail of another revision is deleted.
    void readThumbnail(int32_t imageID, int32_t revisionID, ThumbnailHolder& thumbnail);
    // The encoded thumbnail of the image made from that revision, as it is
    // stored (nothing is decoded); false when there is none.
    bool readThumbnailData(int32_t imageID, int32_t revisionID, Utils::Buffer& data);
    // addThumbnail, then the thumbnail decoded; the holder stays empty only
    // when the write failed or the data cannot be decoded.
    void addAndGetThumbnail(int32_t imageID, int32_t revisionID, const Utils::Buffer& data,
                            ThumbnailHolder& thumbnail);
    // Puts the image into the manifest when it has an entry, else removes it.
    void updateManifestEntry(int32_t imageID);
    // Bulk mode commits every 50 changes; leaving it commits at once.
    void setBulkMode(bool bulk);
    bool isInBulkMode() const { return _commitInterval != COMMIT_INTERVAL; }
    // Changes made since the last commit.
    int32_t uncommittedChanges() const { return _numChanges; }
    // Writes the manifest and commits the pending changes.
    void flush();
    // Rewrites the file without wasted space.
    void compact();

    // The in-memory manifest: the images with an entry.
    Thumbnails::ImageIdSet cachedImages;

private:
    enum class Failure { None, Write, Corrupt };

    void openFile();
    void releaseFile();
    void createCache();
    void readManifest();
    void recreateManifest();
    void writeManifest();
    void commitManifest();
    uint32_t readCacheVersion();
    void writeCacheVersion(uint32_t version);
    void upgradeCacheVersion(uint32_t version);
    bool compactFile();

    void beginChange();
    void countChange();
    bool readStream(int32_t imageID, Utils::Buffer& out, bool& found);
    // Handles a failed operation: a damaged file is replaced by an empty
    // cache, anything else (a full disk) is rolled back and survived.
    void handleFailure(const Utils::Exceptions::SLException& exception);
    void resyncManifest();

    std::filesystem::path _path;
    std::unique_ptr<Utils::DB::Connection> _connection; // null while closed
    int32_t _numChanges = 0;
    int32_t _commitInterval = COMMIT_INTERVAL;
    bool _manifestWriteFailed = false;
};
