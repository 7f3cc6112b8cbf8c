/*
 * Checks the thumbnail cache, a database file with a table of properties and a table of named
 * streams. A stream named after an image id holds that image's thumbnail behind a small header,
 * and the stream Manifest lists the ids held. Tests drive the cache through its own methods, or
 * prepare a file by hand before the cache opens it and inspect it after the cache has let go. The
 * cache holds its file exclusively, which is why caches sit in inner scopes and an open one is
 * inspected through a copy.
 */
#include "Thumbnails/ThumbnailsCache.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Encodes a plain coloured picture in memory. The same arguments give the same bytes within a run,
// which the test of readThumbnailData uses when it encodes the green picture a second time for
// comparison.
Utils::Buffer pngThumbnail(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    Utils::Buffer out(bytes.size());
    std::memcpy(out.data(), bytes.constData(), bytes.size());
    return out;
}

std::vector<uint8_t> int32s(std::initializer_list<int32_t> values)
{
    // Writes each value low byte first, whatever the byte order of the machine: 258 becomes 2, 1,
    // 0, 0. The cast to unsigned keeps negative values well defined while shifting.
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// Direct access to a closed cache file (or a copy of an open one).
class RawCacheFile {
public:
    explicit RawCacheFile(const fs::path& path, bool create = false)
    {
        // A file made here has both tables but no version and no manifest, so each test decides
        // whether to add them.
        connection.open(path, create ? Utils::DB::Connection::OpenMode::CreateIfMissing
                                     : Utils::DB::Connection::OpenMode::Existing);
        if (create)
            connection.executeScript("CREATE TABLE Properties(Name TEXT PRIMARY KEY NOT NULL, Value INTEGER NOT NULL);"
                                     "CREATE TABLE Streams(Name TEXT PRIMARY KEY NOT NULL, Data BLOB NOT NULL);");
    }
    void setVersion(int64_t version)
    {
        Utils::DB::Command c(connection);
        // Name is the primary key, so a second call replaces the version instead of adding a row.
        c.create(L"INSERT OR REPLACE INTO Properties VALUES('Version', ?)");
        c.addInt64Parameter(version);
        c.execute();
    }
    int64_t version()
    {
        Utils::DB::Recordset rs;
        rs.open(connection, L"SELECT Value FROM Properties WHERE Name = 'Version'");
        // -1 stands for a missing version row, which no version used in these tests can be
        // mistaken for.
        return rs.isEOF() ? -1 : rs.getInt64(0);
    }
    void putStream(const tstring& name, const std::vector<uint8_t>& data)
    {
        Utils::DB::Command c(connection);
        c.create(L"INSERT OR REPLACE INTO Streams VALUES(?, ?)");
        c.addStringParameter(name);
        c.addBinaryParameter(data.data(), data.size());
        c.execute();
    }
    // The manifest's ids, or {-1} when there is none.
    std::vector<int32_t> manifest()
    {
        Utils::DB::Recordset rs;
        rs.open(connection, L"SELECT Data FROM Streams WHERE Name = 'Manifest'");
        // An empty list means a manifest without ids, so the missing manifest needs a value of its
        // own.
        if (rs.isEOF())
            return {-1};
        size_t length = 0;
        const uint8_t* d = rs.getBytes(0, length);
        std::vector<int32_t> ids;
        // Stops at the last whole group of four bytes, so a remainder is ignored. The top byte is
        // made unsigned before its shift by 24, since from 128 up it would reach the sign bit of
        // an int.
        for (size_t i = 0; i + 4 <= length; i += 4)
            ids.push_back(static_cast<int32_t>(d[i] | d[i + 1] << 8 | d[i + 2] << 16 | uint32_t(d[i + 3]) << 24));
        return ids;
    }
    // Stays open as long as the object lives, so a RawCacheFile has to leave its scope before a
    // cache may open the same file.
    Utils::DB::Connection connection;
};

std::vector<uint8_t> entry(int32_t imageID, int32_t revisionID, const Utils::Buffer& data)
{
    // The header is twelve bytes: image id, revision and length, four bytes each. The length
    // counts the picture alone, without the header; the damaged entries below break one of these
    // parts or the picture itself.
    std::vector<uint8_t> out = int32s({imageID, revisionID, static_cast<int32_t>(data.length())});
    out.insert(out.end(), data.data(), data.data() + data.length());
    return out;
}

// The manifest as committed to the disk right now, read from a copy of the
// file (the cache holds the file itself exclusively).
std::vector<int32_t> committedManifest(const Testing::TempDir& dir, const fs::path& cacheFile)
{
    const fs::path copy = dir / "copy.vlbt";
    // copy_file fails when the target exists, and this function is called several times in one
    // test.
    fs::remove(copy);
    fs::copy_file(cacheFile, copy);
    // Closed again on return, so the next call can remove the copy.
    RawCacheFile raw(copy);
    return raw.manifest();
}

std::vector<int32_t> ids(const ThumbnailsCache& cache)
{
    // Reads the open cache's own list of ids, not the file, so it also shows changes whose
    // manifest is not yet committed.
    std::vector<int32_t> held;
    cache.cachedImages.forEach([&](int32_t id) { held.push_back(id); });
    return held;
}

class ThumbnailsCacheTest : public ::testing::Test {
protected:
    Testing::TempDir dir;
    fs::path file = dir / "Albums-Thumbnails.vlbt";
};

} // namespace

TEST_F(ThumbnailsCacheTest, MissingFileBecomesEmptyCacheOfCurrentVersion)
{
    {
        ThumbnailsCache cache;
        cache.init(file, false);
        EXPECT_TRUE(cache.isOpen());
        EXPECT_TRUE(cache.cachedImages.empty());
    }
    RawCacheFile raw(file);
    // Read after the inner scope has closed the cache. The manifest must exist and be empty; a
    // missing one would give {-1}.
    EXPECT_EQ(raw.version(), 0x00010000);
    EXPECT_EQ(raw.manifest(), std::vector<int32_t>{});
}

TEST_F(ThumbnailsCacheTest, StoresReadsValidatesAndDeletesThumbnails)
{
    ThumbnailsCache cache;
    cache.init(file, false);
    cache.addThumbnail(7, 70, pngThumbnail(32, 24, Qt::red));
    cache.addThumbnail(3, 30, pngThumbnail(20, 10, Qt::blue));
    cache.addThumbnail(7, 71, pngThumbnail(40, 30, Qt::green)); // replaces the first
    EXPECT_EQ(ids(cache), (std::vector<int32_t>{3, 7}));

    EXPECT_TRUE(cache.validateThumbnail(7, 71));
    EXPECT_FALSE(cache.validateThumbnail(7, 70));
    // Revision 0 accepts whichever revision is stored, so it only asks whether the image has an
    // entry: 7 has one, 8 has none.
    EXPECT_TRUE(cache.validateThumbnail(7, 0));
    EXPECT_FALSE(cache.validateThumbnail(8, 0));

    ThumbnailHolder thumb;
    cache.readThumbnail(7, 71, thumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(40, 30));
    EXPECT_EQ(thumb->pixelColor(1, 1), QColor(Qt::green));

    // The stored bytes as they are, for that revision only; asking about
    // another revision leaves the entry alone.
    const Utils::Buffer green = pngThumbnail(40, 30, Qt::green);
    Utils::Buffer data;
    ASSERT_TRUE(cache.readThumbnailData(7, 71, data));
    EXPECT_EQ(std::vector<uint8_t>(data.data(), data.data() + data.length()),
              std::vector<uint8_t>(green.data(), green.data() + green.length()));
    // A miss also empties the buffer, which still held the green picture's bytes from the call
    // before.
    EXPECT_FALSE(cache.readThumbnailData(7, 70, data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(cache.readThumbnailData(8, 80, data));
    EXPECT_TRUE(cache.validateThumbnail(7, 71));

    // Another revision: the stored thumbnail is out of date and goes.
    cache.readThumbnail(3, 31, thumb);
    EXPECT_FALSE(thumb);
    EXPECT_FALSE(cache.validateThumbnail(3, 0));
    EXPECT_EQ(ids(cache), std::vector<int32_t>{7});

    // True only when an entry was really removed, so the second try and the unknown id give false.
    EXPECT_TRUE(cache.deleteThumbnail(7));
    EXPECT_FALSE(cache.deleteThumbnail(7));
    EXPECT_FALSE(cache.deleteThumbnail(12345));
    EXPECT_TRUE(cache.cachedImages.empty());

    ThumbnailHolder added;
    cache.addAndGetThumbnail(9, 90, pngThumbnail(16, 12, Qt::white), added);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->size(), QSize(16, 12));

    cache.close();
    ThumbnailHolder closed;
    // Reading from a closed cache must quietly give nothing instead of throwing.
    cache.readThumbnail(9, 90, closed);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(cache.readThumbnailData(9, 90, data));

    ThumbnailsCache reopened;
    reopened.init(file, false);
    // The test made six changes, too few to commit the manifest by count, so closing has to write
    // it for 9 to be listed.
    EXPECT_EQ(ids(reopened), std::vector<int32_t>{9});
    reopened.readThumbnail(9, 90, closed);
    EXPECT_TRUE(closed);
}

TEST_F(ThumbnailsCacheTest, DamagedEntriesAreDeletedWhenRead)
{
    const Utils::Buffer good = pngThumbnail(8, 8, Qt::red);
    {
        RawCacheFile raw(file, true);
        raw.setVersion(0x00010000);
        raw.putStream(L"1", entry(1, 10, good));
        raw.putStream(L"2", entry(99, 10, good));                  // names another image
        raw.putStream(L"3", int32s({3, 10}));                      // shorter than its header
        std::vector<uint8_t> truncated = entry(4, 10, good);
        truncated.pop_back();                                       // length does not match
        raw.putStream(L"4", truncated);
        Utils::Buffer junk(20);
        std::memset(junk.data(), 0xAB, junk.length());
        raw.putStream(L"5", entry(5, 10, junk));                   // not a picture
        // Lists the damaged entries too, so they count as held until something reads them.
        raw.putStream(L"Manifest", int32s({1, 2, 3, 4, 5}));
    }
    ThumbnailsCache cache;
    cache.init(file, false);
    // Opening takes a well-formed manifest as it stands and does not look into the entries.
    EXPECT_EQ(ids(cache), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // Existence alone counts without a revision, even for a damaged entry.
    EXPECT_TRUE(cache.validateThumbnail(3, 0));
    EXPECT_FALSE(cache.validateThumbnail(3, 10));

    for (int32_t id : {2, 3, 4, 5}) {
        SCOPED_TRACE(id);
        ThumbnailHolder thumb;
        cache.readThumbnail(id, 10, thumb);
        EXPECT_FALSE(thumb);
        // With revision 0 even a damaged entry would count, so false here proves that the failed
        // read deleted it.
        EXPECT_FALSE(cache.validateThumbnail(id, 0));
    }
    ThumbnailHolder thumb;
    cache.readThumbnail(1, 10, thumb);
    EXPECT_TRUE(thumb);
    EXPECT_EQ(ids(cache), std::vector<int32_t>{1});
}

TEST_F(ThumbnailsCacheTest, VersionsAreUpgradedKeptOrReplaced)
{
    struct Case {
        const char* name;
        int64_t version; // -1: no version at all
        bool thumbnailsKept;
        int64_t versionAfter;
    };
    // The upper 16 bits hold the major version and the lower 16 the minor one: 0x00010007 is 1.7.
    // A higher minor of major 1 is used and keeps its number, 0.3 is raised to 1.0 with its
    // thumbnails, and the others start over as an empty 1.0.
    const Case cases[] = {
        {"0.3 upgraded", 0x00000003, true, 0x00010000},
        {"1.0 kept", 0x00010000, true, 0x00010000},
        {"1.7 used unchanged", 0x00010007, true, 0x00010007},
        {"2.0 replaced", 0x00020000, false, 0x00010000},
        {"0.2 replaced", 0x00000002, false, 0x00010000},
        {"unversioned replaced", -1, false, 0x00010000},
    };
    const Utils::Buffer data = pngThumbnail(8, 8, Qt::red);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go, or creating the tables again would fail.
        // Removing a missing file is no error, which covers the first pass.
        fs::remove(file);
        {
            RawCacheFile raw(file, true);
            // For -1 the Properties table stays empty, which makes the file unversioned.
            if (c.version >= 0)
                raw.setVersion(c.version);
            raw.putStream(L"5", entry(5, 50, data));
            raw.putStream(L"Manifest", int32s({5}));
        }
        {
            ThumbnailsCache cache;
            cache.init(file, false);
            EXPECT_EQ(cache.validateThumbnail(5, 50), c.thumbnailsKept);
            EXPECT_EQ(cache.cachedImages.contains(5), c.thumbnailsKept);
        }
        RawCacheFile raw(file);
        EXPECT_EQ(raw.version(), c.versionAfter);
    }
}

TEST_F(ThumbnailsCacheTest, UnreadableFileIsReplacedByEmptyCache)
{
    dir.writeFile("Albums-Thumbnails.vlbt", std::string(5000, 'x'));
    ThumbnailsCache cache;
    cache.init(file, false);
    EXPECT_TRUE(cache.isOpen());
    EXPECT_TRUE(cache.cachedImages.empty());
    // The replacement must be a working cache, not merely an open one, so a thumbnail is stored
    // and found again.
    cache.addThumbnail(1, 1, pngThumbnail(4, 4, Qt::red));
    EXPECT_TRUE(cache.validateThumbnail(1, 1));
}

TEST_F(ThumbnailsCacheTest, FolderInPlaceOfTheFileIsRefused)
{
    fs::create_directory(file);
    ThumbnailsCache cache;
    // A folder is not swapped for a new file as unreadable content is: init throws and the cache
    // stays closed.
    EXPECT_THROW(cache.init(file, false), Utils::Exceptions::SLException);
    EXPECT_FALSE(cache.isOpen());
}

TEST_F(ThumbnailsCacheTest, DamagedManifestIsRebuiltFromTheEntries)
{
    const Utils::Buffer data = pngThumbnail(8, 8, Qt::red);
    // Two reasons to rebuild: first a manifest of ten bytes, which is no whole number of four-byte
    // ids, then a well-formed one that lacks 12 and is corrected only because a rebuild was asked
    // for.
    for (bool rebuildAsked : {false, true}) {
        SCOPED_TRACE(rebuildAsked);
        fs::remove(file);
        {
            RawCacheFile raw(file, true);
            raw.setVersion(0x00010000);
            raw.putStream(L"12", entry(12, 1, data));
            raw.putStream(L"4", entry(4, 1, data));
            // Neither "0" nor "notes" names a usable image id, so the rebuild leaves both out,
            // even though "notes" has a header naming image 1.
            raw.putStream(L"0", entry(0, 1, data));
            raw.putStream(L"notes", entry(1, 1, data));
            raw.putStream(L"Manifest", rebuildAsked ? int32s({4}) : std::vector<uint8_t>(10, 1));
        }
        {
            ThumbnailsCache cache;
            cache.init(file, rebuildAsked);
            EXPECT_EQ(ids(cache), (std::vector<int32_t>{4, 12}));
        }
        RawCacheFile raw(file);
        // The rebuilt list is in numeric order; sorted as text, "12" would come before "4". It
        // must also have reached the file.
        EXPECT_EQ(raw.manifest(), (std::vector<int32_t>{4, 12}));
    }
}

TEST_F(ThumbnailsCacheTest, ManifestIsCommittedEveryTenChangesOrFiftyInBulk)
{
    const Utils::Buffer data = pngThumbnail(4, 4, Qt::red);
    ThumbnailsCache cache;
    cache.init(file, false);
    for (int32_t id = 1; id <= 9; ++id)
        cache.addThumbnail(id, 1, data);
    // Nine changes stay below the limit of ten, so the disk still has the empty manifest written
    // when the cache was made.
    EXPECT_EQ(committedManifest(dir, file), std::vector<int32_t>{});
    cache.addThumbnail(10, 1, data);
    // The committed manifest holds the image whose addition committed it.
    EXPECT_EQ(committedManifest(dir, file).size(), 10u);
    EXPECT_EQ(committedManifest(dir, file).back(), 10);

    // A deletion of nothing is no change.
    for (int32_t id = 100; id < 120; ++id)
        cache.deleteThumbnail(id);
    EXPECT_EQ(committedManifest(dir, file).size(), 10u);

    cache.setBulkMode(true);
    for (int32_t id = 11; id <= 59; ++id)
        cache.addThumbnail(id, 1, data);
    // 11 to 59 are 49 additions, one short of the bulk limit; image 60 is the fiftieth and commits
    // them all.
    EXPECT_EQ(committedManifest(dir, file).size(), 10u);
    cache.addThumbnail(60, 1, data);
    EXPECT_EQ(committedManifest(dir, file).size(), 60u);

    cache.addThumbnail(61, 1, data);
    // Leaving bulk mode commits at once, although image 61 is the only change since the last
    // commit.
    cache.setBulkMode(false);
    EXPECT_EQ(committedManifest(dir, file).size(), 61u);

    cache.deleteThumbnail(61);
    // One deletion is far from the limit, so only the flush can bring the committed count down to
    // 60.
    cache.flush();
    EXPECT_EQ(committedManifest(dir, file).size(), 60u);
}

TEST_F(ThumbnailsCacheTest, FullDiskLeavesThumbnailUncachedAndProgramRunning)
{
    ThumbnailsCache cache;
    cache.init(file, false);
    cache.addThumbnail(1, 1, pngThumbnail(8, 8, Qt::red));
    cache.flush();

    // The file may not grow any more: the next large write fails as on a
    // full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Leaves 4096 bytes of room, far too little for the two megabytes below. With SIGXFSZ ignored,
    // a write past the limit returns an error instead of ending the process. The hard limit stays
    // as it was, so the old soft limit can be set again.
    limited.rlim_cur = fs::file_size(file) + 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    Utils::Buffer big(2 * 1024 * 1024);
    std::memset(big.data(), 0x5A, big.length());
    EXPECT_NO_THROW(cache.addThumbnail(2, 1, big));
    EXPECT_NO_THROW(cache.flush());

    // The limit applies to the whole process, so it is lifted before the cache is used further.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    // The failed addition must leave neither an entry nor an id behind, or the manifest would list
    // an image that is not there.
    EXPECT_FALSE(cache.validateThumbnail(2, 0));
    EXPECT_EQ(ids(cache), std::vector<int32_t>{1});
    ThumbnailHolder thumb;
    cache.readThumbnail(1, 1, thumb);
    EXPECT_TRUE(thumb);

    // With room again, the cache goes on working.
    cache.addThumbnail(3, 1, pngThumbnail(8, 8, Qt::blue));
    EXPECT_TRUE(cache.validateThumbnail(3, 1));
    cache.close();
    ThumbnailsCache reopened;
    reopened.init(file, false);
    // Read from the disk by a new cache: image 3 was stored after the failure, and the manifest
    // written on closing names just 1 and 3.
    EXPECT_EQ(ids(reopened), (std::vector<int32_t>{1, 3}));
}

TEST_F(ThumbnailsCacheTest, CompactionShrinksTheFileAndKeepsItsThumbnails)
{
    ThumbnailsCache cache;
    cache.init(file, false);
    // 35 entries of 50000 bytes make about 1.75 million bytes to delete, against five tiny
    // pictures that stay, so the gain in size is unmistakable.
    Utils::Buffer data(50000);
    for (size_t i = 0; i < data.length(); ++i)
        data.data()[i] = static_cast<uint8_t>(i * 7);
    const Utils::Buffer picture = pngThumbnail(10, 10, Qt::red);
    for (int32_t id = 1; id <= 40; ++id)
        cache.addThumbnail(id, 2, id <= 5 ? picture : data);
    for (int32_t id = 6; id <= 40; ++id)
        cache.deleteThumbnail(id);
    // Commits the deletions, so the size taken next is that of a settled file still carrying the
    // freed space.
    cache.flush();
    const auto before = fs::file_size(file);
    // Left over from an earlier run.
    dir.writeFile("Albums-Thumbnails.vlbt.original", "old");

    // Runs on an open cache and must leave it open. The old ".original" file may neither stop it
    // nor survive, and no ".compacted" file may remain.
    cache.compact();

    EXPECT_TRUE(cache.isOpen());
    EXPECT_LT(fs::file_size(file), before / 4);
    EXPECT_FALSE(fs::exists(dir / "Albums-Thumbnails.vlbt.original"));
    EXPECT_FALSE(fs::exists(dir / "Albums-Thumbnails.vlbt.compacted"));
    EXPECT_EQ(ids(cache), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    ThumbnailHolder thumb;
    // The ids could be right while the entries were lost, so one kept picture is really read and
    // decoded.
    cache.readThumbnail(4, 2, thumb);
    EXPECT_TRUE(thumb);
}

TEST_F(ThumbnailsCacheTest, FileHeldByAnotherUserStopsTheStartWithMessage)
{
    // Has to exist before the second init, whose message is looked up in its dialogs below.
    Testing::FakeMessageBoxes boxes;
    ThumbnailsCache first;
    first.init(file, false);
    ThumbnailsCache second;
    // A file in use must not be treated like an unreadable one, which would be replaced; init
    // shows one message and throws, leaving the first cache working.
    EXPECT_THROW(second.init(file, false), Utils::Exceptions::AppErrorException);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"is currently in use"), tstring::npos);
    // The first user's thumbnails are untouched.
    first.addThumbnail(1, 1, pngThumbnail(4, 4, Qt::red));
    EXPECT_TRUE(first.validateThumbnail(1, 1));
}
