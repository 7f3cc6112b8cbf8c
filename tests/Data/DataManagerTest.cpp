#include "DataTestSupport.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/Section.h"
#include "Data/WritesPageCache.h"
#include "Platform/Database/Connection.h"
#include "Platform/Trash/Trash.h"
#include "Utils/Logging.h"
#include "Utils/Buffer.h"
#include "Utils/DBUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/GUID.h"
#include "Utils/Preferences.h"
#include "Utils/FileUtils.h"
#include "Support/SmallDisk.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

using Data::theDataManager;
using Testing::AlbumDatabaseTest;
using Testing::queryRows;
using Utils::Exceptions::SLException;

namespace {

// Every file in a folder with its bytes.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = Testing::readWholeFile(entry.path());
        else
            files[entry.path().filename().string()] = "<folder>";
    }
    return files;
}

// The images the open catalogue's thumbnails cache holds.
std::set<int32_t> heldThumbnails()
{
    std::set<int32_t> held;
    theDataManager.getThumbnailsCache().cachedImages.forEach([&held](int32_t id) { held.insert(id); });
    return held;
}

using DataManagerStartUp = AlbumDatabaseTest;

TEST_F(DataManagerStartUp, FirstStartCreatesTheDatabaseWithItsFirstRows)
{
    dir.writeFile("Albums-Thumbnails.vlbt", "an old cache");
    const int64_t before = std::time(nullptr);

    theDataManager.init(1);

    EXPECT_TRUE(std::filesystem::is_regular_file(databasePath()));
    // The old cache went; the one there now is new and empty.
    EXPECT_NE(Testing::readWholeFile(dir / "Albums-Thumbnails.vlbt"), "an old cache");
    EXPECT_TRUE(theDataManager.getThumbnailsCache().cachedImages.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "Albums.vlb.new"));

    auto info = queryRows(db(), L"SELECT * FROM Info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0][0], L"2");
    EXPECT_EQ(info[0][1], L"0");
    EXPECT_TRUE(Utils::OLE::isGUIDValid(info[0][2]));
    EXPECT_EQ(info[0][2], theDataManager.getDatabaseGUID());
    const std::vector<tstring> lastIDs(info[0].begin() + 3, info[0].end());
    EXPECT_EQ(lastIDs, (std::vector<tstring>{L"0", L"0", L"0", L"1", L"999", L"0", L"0", L"0"}));

    EXPECT_EQ(queryRows(db(), L"SELECT * FROM Sections"),
              (std::vector<std::vector<tstring>>{{L"1", L"Albums", L"NULL", L"NULL", L"NULL", L"NULL"}}));
    EXPECT_EQ(queryRows(db(), L"SELECT * FROM Tags ORDER BY tag_id"),
              (std::vector<std::vector<tstring>>{{L"100", L"NULL", L"1", L"Favorites"},
                                                 {L"101", L"NULL", L"2", L"People"},
                                                 {L"102", L"NULL", L"3", L"Places"},
                                                 {L"103", L"NULL", L"4", L"Events"},
                                                 {L"104", L"NULL", L"5", L"Other"}}));
    for (const wchar_t* table : {L"Images", L"Sections2Sections", L"ImageInstances", L"InlineNotes",
                                 L"ImageTags", L"Revisions", L"Medias", L"Files"})
        EXPECT_EQ(queryInt(Utils::formatted(L"SELECT count(*) FROM %s", table)), 0) << table;

    const int32_t backupTime = Preferences::root()
                                   .node(L"/Backup (Other)")
                                   .getInt(L"Last Database Backup Time", 0);
    EXPECT_GE(backupTime, before);

    EXPECT_TRUE(theDataManager.getThumbnailsCache().isOpen());
    EXPECT_TRUE(std::filesystem::exists(dir / "Albums-Thumbnails.vlbt"));
    EXPECT_EQ(theDataManager.getRootSectionID(), 1);
    EXPECT_EQ(Data::theTagsManager.getRootTag().children.size(), 5u);
}

TEST_F(DataManagerStartUp, FirstIdsOfANewDatabase)
{
    theDataManager.init(1);
    EXPECT_EQ(theDataManager.allocateImageID(), 1);
    EXPECT_EQ(theDataManager.allocateImageInstanceID(), 1);
    EXPECT_EQ(theDataManager.allocateNoteID(), 1);
    EXPECT_EQ(theDataManager.allocateSectionID(), 2);
    EXPECT_EQ(theDataManager.allocateTagID(), 1000);
    EXPECT_EQ(theDataManager.allocateRevisionID(), 1);
    EXPECT_EQ(theDataManager.allocateFileID(), 1);
    EXPECT_EQ(theDataManager.allocateMediaID(), 1);
    EXPECT_EQ(queryInt(L"SELECT last_tag_id FROM Info"), 1000);
}

TEST_F(DataManagerStartUp, ASecondStartOpensTheSameDatabase)
{
    createDatabase();
    const std::string bytes = Testing::readWholeFile(databasePath());
    theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections"), 1);
    EXPECT_TRUE(theDataManager.getThumbnailsCache().isOpen());
    theDataManager.shutdown();
    EXPECT_FALSE(theDataManager.getThumbnailsCache().isOpen());
}

// Start-up queues a thumbnail for every placed image the cache lacks, except
// those whose making failed before (all of them again when the cache is
// new), and drops the cached thumbnails of images that are gone.
TEST_F(DataManagerStartUp, QueuesTheMissingThumbnailsAndDropsThoseOfNoImage)
{
    createDatabase();
    std::string sql;
    for (int i = 1; i <= 5; ++i)
        sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename)"
               " VALUES (" + std::to_string(i) + ",0,0,'img.jpg');";
    editFile(sql);
    theDataManager.init(1);
    const int32_t album =
        theDataManager.createSection(L"Album", theDataManager.getRootSectionID(), Data::INVALID_ID)->getID();
    for (int32_t imageID : {1, 2, 4, 5}) { // 3 is in no album
        Data::Image image;
        theDataManager.getImage(imageID, image);
        theDataManager.addImageToSection(album, Data::CATEG_USED, image, Data::INVALID_ID);
    }
    theDataManager.shutdown();

    {
        ThumbnailsCache cache;
        cache.init(theDataManager.getThumbnailsCachePath(), false);
        Utils::Buffer bytes(16);
        std::memset(bytes.data(), 0x5A, bytes.length());
        cache.addThumbnail(4, 4, bytes);
        cache.addThumbnail(99, 99, bytes); // an image the catalogue lacks
        cache.close();
    }
    editFile("UPDATE Images SET create_thumbnail_failed=1 WHERE image_id=2;");
    struct Case {
        const char* what;
        bool newCache;
        int32_t queued;
        std::set<int32_t> cached;
        int64_t stillFailed;
    } cases[] = {
        {"a cache of one thumbnail and one of no image", false, 2, {4}, 1},
        {"a new cache: the failed image is tried again", true, 4, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.newCache)
            std::filesystem::remove(theDataManager.getThumbnailsCachePath());
        int32_t queued = -1;
        theDataManager.setThumbnailsRemainingListener([&queued](int32_t remaining) { queued = remaining; });
        theDataManager.init(1);
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(heldThumbnails(), c.cached);
        EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images WHERE create_thumbnail_failed<>0"), c.stillFailed);
        theDataManager.shutdown();
        theDataManager.setThumbnailsRemainingListener(nullptr);
    }
}

// A new cache gives every image another try, however many were marked:
// all the marks go, and nothing else of the rows changes.
TEST_F(DataManagerStartUp, ANewCacheClearsEveryMarkOfAFailedThumbnail)
{
    createDatabase();
    constexpr int images = 1203;
    std::string sql = "BEGIN;";
    for (int i = 1; i <= images; ++i)
        sql += "INSERT INTO Images (image_id,time_created,create_thumbnail_failed,last_filename) VALUES (" +
               std::to_string(i) + "," + std::to_string(i) + "," + (i % 3 == 0 ? "0" : "1") + ",'img.jpg');";
    editFile(sql + "COMMIT;");
    std::filesystem::remove(theDataManager.getThumbnailsCachePath());
    theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images WHERE create_thumbnail_failed<>0"), 0);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images WHERE time_created=image_id"), images);
    theDataManager.shutdown();
}

TEST_F(DataManagerStartUp, AReadOnlyDatabaseFileOpens)
{
    createDatabase();
    chmod(databasePath().c_str(), 0444);
    theDataManager.init(1);
    EXPECT_EQ(theDataManager.allocateImageID(), 1);
    EXPECT_FALSE(Utils::isReadOnly(databasePath())) << "a catalogue of ours is made writeable";
}

TEST_F(DataManagerStartUp, AFolderAtTheDatabasePathFailsAndStays)
{
    std::filesystem::create_directory(databasePath());
    try {
        theDataManager.init(1);
        FAIL() << "init succeeded";
    } catch (const SLException& e) {
        EXPECT_EQ(e.getMessage(), Utils::formatted(L"Database file isn't a regular file: \"%s\"",
                                                   Utils::pathToText(databasePath())));
    }
    EXPECT_TRUE(std::filesystem::is_directory(databasePath()));
    EXPECT_EQ(Data::DataManager::getConnection(), nullptr);
}

// Files at the database path that are not a database of ours: start-up
// fails and every file of the folder stays as it was.
struct ForeignFile {
    const char* name;
    std::function<void(const std::filesystem::path&, AlbumDatabaseTest&)> make;
};

void PrintTo(const ForeignFile& file, std::ostream* out)
{
    *out << file.name;
}

class DataManagerRefusal : public AlbumDatabaseTest,
                           public testing::WithParamInterface<ForeignFile> {
public:
    using AlbumDatabaseTest::editFile;
    void makeVersion(int major, int minor)
    {
        createDatabase();
        editFile("UPDATE Info SET db_version_major=" + std::to_string(major) +
                 ", db_version_minor=" + std::to_string(minor) + ";");
    }
};

TEST_P(DataManagerRefusal, StartUpFailsAndTheFileStaysByteForByte)
{
    GetParam().make(databasePath(), *this);
    const auto before = folderContents(dir.path());
    struct stat modeBefore {};
    ::stat(databasePath().c_str(), &modeBefore);

    EXPECT_THROW(theDataManager.init(1), SLException);

    EXPECT_EQ(folderContents(dir.path()), before);
    struct stat modeAfter {};
    ::stat(databasePath().c_str(), &modeAfter);
    EXPECT_EQ(modeAfter.st_mode, modeBefore.st_mode) << "the file's mode was changed";
    EXPECT_EQ(Data::DataManager::getConnection(), nullptr);
    // A later start over the same file fails the same way.
    EXPECT_THROW(theDataManager.init(1), SLException);
    EXPECT_EQ(folderContents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DataManagerRefusal,
    testing::Values(
        ForeignFile{"Empty", [](auto& path, auto&) { std::ofstream(path).flush(); }},
        ForeignFile{"Text",
                    [](auto& path, auto&) { std::ofstream(path) << "my holiday notes\n"; }},
        ForeignFile{"ReadOnlyText",
                    [](auto& path, auto&) {
                        std::ofstream(path) << "my holiday notes\n";
                        ::chmod(path.c_str(), 0444);
                    }},
        ForeignFile{"DamagedHeader",
                    [](auto& path, auto& test) {
                        static_cast<DataManagerRefusal&>(test).makeVersion(2, 0);
                        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
                        f.write("garbage garbage!", 16);
                    }},
        ForeignFile{"OtherSQLiteDatabase",
                    [](auto& path, auto&) {
                        Utils::DB::Connection other;
                        other.open(path, Utils::DB::Connection::OpenMode::CreateIfMissing);
                        other.executeScript("CREATE TABLE Recipes (name TEXT);"
                                            "INSERT INTO Recipes VALUES ('soup');");
                    }},
        ForeignFile{"Version3_0",
                    [](auto&, auto& test) { static_cast<DataManagerRefusal&>(test).makeVersion(3, 0); }},
        ForeignFile{"Version1_1",
                    [](auto&, auto& test) { static_cast<DataManagerRefusal&>(test).makeVersion(1, 1); }},
        // A 1.0 file whose upgrade fails half-way (the column it adds is
        // there already): the copy is dropped and the file stays.
        ForeignFile{"Version1_0FailingUpgrade",
                    [](auto&, auto& test) { static_cast<DataManagerRefusal&>(test).makeVersion(1, 0); }},
        ForeignFile{"DamagedGuid",
                    [](auto&, auto& test) {
                        auto& t = static_cast<DataManagerRefusal&>(test);
                        t.makeVersion(2, 0);
                        t.editFile("UPDATE Info SET guid='not a guid';");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataManagerStartUp, Version2_3OpensWithoutUpgrade)
{
    createDatabase();
    editFile("UPDATE Info SET db_version_minor=3;");
    theDataManager.init(1);
    EXPECT_EQ(theDataManager.readDatabaseVersion(), 0x20003u);
}

TEST_F(DataManagerStartUp, Version1_0IsUpgradedInPlace)
{
    createDatabase();
    // The 1.0 layout: Files without fixed_timestamp.
    editFile("PRAGMA foreign_keys=OFF;"
             "INSERT INTO Medias VALUES (1, 'A1B2C3D4-0000-0000-0000-000000000001', '/media/usb/',"
             " 2, 'USB', 7, 'USB', 'Disk', '', 0);"
             "INSERT INTO Images VALUES (1, 0, NULL, NULL, NULL, 0, 1, 'a.jpg', NULL);"
             "INSERT INTO Revisions VALUES (1, 1, 0, 0, 0, NULL, 0, 0, 1, 1, 10, zeroblob(20));"
             "ALTER TABLE Files DROP COLUMN fixed_timestamp;"
             "INSERT INTO Files VALUES (1, 1, 1, 'a.jpg', 1000000000);"
             "INSERT INTO Files VALUES (2, 1, 1, 'b.jpg', 1100000000);"
             "UPDATE Info SET db_version_major=1, db_version_minor=0;");

    theDataManager.init(1);

    EXPECT_EQ(theDataManager.readDatabaseVersion(), Data::DataManager::CUR_DB_VERSION);
    EXPECT_EQ(queryRows(db(), L"SELECT file_id, time_modified, fixed_timestamp FROM Files ORDER BY file_id"),
              (std::vector<std::vector<tstring>>{{L"1", L"1000000000", L"1000000000"},
                                                 {L"2", L"1100000000", L"1100000000"}}));
    for (const char* leftover : {"Albums.vlb.upgraded", "Albums.vlb.original"})
        EXPECT_FALSE(std::filesystem::exists(dir / leftover)) << leftover;
    // The upgrade looked at the media library and let it load afresh.
    std::vector<Data::Media> medias;
    Data::theMediasManager.getAllMedias(medias);
    ASSERT_EQ(medias.size(), 1u);
    EXPECT_EQ(medias[0].rootPath, L"/media/usb/");
    // Ids after the upgrade still come from Info and the tables.
    EXPECT_EQ(theDataManager.allocateFileID(), 3);
}

TEST_F(DataManagerStartUp, SchemaRefusesEmptyNamesAndOrphaningDeletes)
{
    theDataManager.init(1);
    exec("INSERT INTO Images VALUES (1, 0, NULL, NULL, NULL, 0, NULL, 'a.jpg', NULL);"
         "INSERT INTO Sections (section_id, name) VALUES (2, 'Trip');"
         "INSERT INTO Sections (section_id, name) VALUES (3, 'Day 1');"
         "INSERT INTO Sections (section_id, name) VALUES (4, 'Day 2');"
         "INSERT INTO Sections (section_id, name) VALUES (5, 'Day 3');"
         "INSERT INTO Sections2Sections VALUES (1, 2, NULL);"
         "INSERT INTO ImageInstances VALUES (1, 1, 3);"
         "INSERT INTO InlineNotes VALUES (1, 4, 'a note');"
         "INSERT INTO ImageInstances VALUES (2, 1, 5);"
         "UPDATE Sections SET title_image_id=2 WHERE section_id=5;"
         "INSERT INTO Medias VALUES (1, 'A1B2C3D4-0000-0000-0000-000000000001', '/', 2, '', 0,"
         " '', '', '', 0);");

    const char* refused[] = {
        "INSERT INTO Sections (section_id, name) VALUES (9, '');",
        "INSERT INTO Tags VALUES (1000, NULL, 6, '');",
        "INSERT INTO Medias VALUES (2, '', '/x', 2, '', 0, '', '', '', 0);",
        "INSERT INTO Medias VALUES (2, 'B1B2C3D4-0000-0000-0000-000000000001', '', 2, '', 0,"
        " '', '', '', 0);",
        "INSERT INTO Files VALUES (1, 1, 1, '', 0, 0);",
        "INSERT INTO Tags VALUES (1000, 999, 1, 'no parent');",
        "DELETE FROM Sections WHERE section_id=2;", // a Sections2Sections row
        "DELETE FROM Sections WHERE section_id=3;", // an image instance
        "DELETE FROM Sections WHERE section_id=4;", // a note
        "DELETE FROM Sections WHERE section_id=5;", // its title image
        "INSERT INTO Medias VALUES (3, 'A1B2C3D4-0000-0000-0000-000000000001', '/y', 2, '', 0,"
        " '', '', '', 0);", // a second medium with the same unique id
    };
    for (const char* sql : refused)
        EXPECT_THROW(exec(sql), Utils::Exceptions::COMException) << sql;
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Sections"), 5);
}

// -- the lookup indexes ---------------------------------------------------------

// Catalogues made before the lookup indexes existed (one at each version a
// start-up accepts): opening one adds the indexes and keeps every row and
// its version; then removing a file row or an image reads no table whole,
// the engine's key checks included.
TEST_F(DataManagerStartUp, AnOlderCatalogueGainsTheLookupIndexesAndKeepsItsRows)
{
    const char* const oldLayout = "DROP INDEX Index_Images_active_file_id;"
                                  "DROP INDEX Index_Revisions_image_id;"
                                  "DROP INDEX Index_Files_revision_id;"
                                  "DROP INDEX Index_Sections2Sections_next_section;";
    // Image i has revisions 2i-1 and 2i with one file each; the second is
    // the active one.
    const char* const rows =
        "PRAGMA foreign_keys=OFF;"
        "INSERT INTO Medias VALUES (1, 'A1B2C3D4-0000-0000-0000-000000000001', '/media/usb/',"
        " 2, 'USB', 7, 'USB', 'Disk', '', 0);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
        " INSERT INTO Images SELECT i, 0, 'photo ' || i, NULL, NULL, 0, 2 * i, 'p' || i || '.jpg', NULL"
        " FROM n;"
        "INSERT INTO Revisions SELECT 2 * image_id - 1 + r, image_id, 0, 0, 0, NULL, 0, 0, 1, 1, 10,"
        " zeroblob(20) FROM Images, (SELECT 0 AS r UNION ALL SELECT 1);"
        "INSERT INTO ImageTags SELECT image_id, 100 FROM Images;";
    const char* const files1_0 = "INSERT INTO Files SELECT revision_id, revision_id, 1,"
                                 " 'p' || revision_id || '.jpg', 1000000000 FROM Revisions;";
    const char* const files2_0 = "INSERT INTO Files SELECT revision_id, revision_id, 1,"
                                 " 'p' || revision_id || '.jpg', 1000000000, 1000000000 FROM Revisions;";
    const std::string version1_0 = "ALTER TABLE Files DROP COLUMN fixed_timestamp;"
                                   "UPDATE Info SET db_version_major=1, db_version_minor=0;";
    struct Case {
        const char* what;
        std::string edit;
        uint32_t versionAfter;
    } cases[] = {
        {"version 2.0 as made before", std::string(oldLayout) + rows + files2_0, 0x20000},
        {"version 2.3", std::string(oldLayout) + rows + files2_0 + "UPDATE Info SET db_version_minor=3;",
         0x20003},
        {"version 1.0, upgraded", std::string(oldLayout) + version1_0 + rows + files1_0, 0x20000},
    };
    const tstring dumps[] = {
        L"SELECT * FROM Images ORDER BY image_id",
        L"SELECT revision_id, image_id, heavy, file_size, hex(file_sig) FROM Revisions ORDER BY revision_id",
        L"SELECT file_id, revision_id, media_id, file_path, time_modified FROM Files ORDER BY file_id",
        L"SELECT * FROM ImageTags ORDER BY image_id",
        L"SELECT * FROM Medias",
    };
    const std::set<tstring> lookupIndexes = {L"Index_Images_active_file_id", L"Index_Revisions_image_id",
                                             L"Index_Files_revision_id", L"Index_Sections2Sections_next_section"};
    auto indexesOf = [&lookupIndexes](Utils::DB::Connection& file) {
        std::set<tstring> found;
        for (const auto& row : queryRows(file, L"SELECT name FROM sqlite_master WHERE type='index'"))
            if (lookupIndexes.count(row[0]))
                found.insert(row[0]);
        return found;
    };
    // A file row that no image shows, then an image as the catalogue
    // removes one.
    const struct {
        const char* sql;
        int changes;
    } removals[] = {
        {"DELETE FROM Files WHERE file_id=1", 1},
        {"UPDATE Images SET active_file_id=NULL WHERE image_id=3", 1},
        {"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE image_id=3)", 2},
        {"DELETE FROM Revisions WHERE image_id=3", 2},
        {"DELETE FROM ImageTags WHERE image_id=3", 1},
        {"DELETE FROM Images WHERE image_id=3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(databasePath());
        createDatabase();
        editFile(c.edit);
        std::vector<std::vector<std::vector<tstring>>> before;
        {
            Utils::DB::Connection file;
            file.open(databasePath(), Utils::DB::Connection::OpenMode::ReadOnly);
            for (const tstring& dump : dumps)
                before.push_back(queryRows(file, dump));
            EXPECT_TRUE(indexesOf(file).empty());
        }
        ASSERT_EQ(before[0].size(), 40u);

        theDataManager.init(1);
        EXPECT_EQ(theDataManager.readDatabaseVersion(), c.versionAfter);
        for (size_t i = 0; i < std::size(dumps); ++i)
            EXPECT_EQ(queryRows(db(), dumps[i]), before[i]) << dumps[i];
        EXPECT_EQ(indexesOf(db()), lookupIndexes);
        Data::Image image;
        theDataManager.getImage(40, image);
        EXPECT_EQ(image.activeFileID, 80);
        theDataManager.shutdown();

        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath().c_str(), &file), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(file, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr), SQLITE_OK);
        for (const auto& removal : removals) {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(file, removal.sql, -1, &statement, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << removal.sql << ": " << sqlite3_errmsg(file);
            EXPECT_EQ(sqlite3_changes(file), removal.changes) << removal.sql;
            EXPECT_EQ(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0), 0)
                << removal.sql << " read a table whole";
            sqlite3_finalize(statement);
        }
        sqlite3_close(file);
    }
}

TEST(DataManagerFolder, PathsFollowTheDocumentsFolderUnlessSet)
{
    Testing::TempDir home;
    setenv("XDG_DOCUMENTS_DIR", (home / "Docs").c_str(), 1);
    theDataManager.setDatabaseFolder({});
    EXPECT_EQ(theDataManager.getDatabasePath().filename(), "Albums.vlb");
    EXPECT_EQ(theDataManager.getDatabasePath().parent_path().filename(), "Orvanel Photo Album");
    EXPECT_EQ(theDataManager.getThumbnailsCachePath().filename(), "Albums-Thumbnails.vlbt");
    theDataManager.setDatabaseFolder(home.path());
    EXPECT_EQ(theDataManager.getDatabasePath(), home / "Albums.vlb");
    unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(DataManagerFolder, AShutdownForgetsTheDocumentsFolderButNotAChosenOne)
{
    // A later start in this process (a new session, other tests) finds the
    // documents folder of its own time; a folder set by the caller stays.
    const std::string home = std::getenv("HOME");
    Testing::TempDir otherHome;
    theDataManager.setDatabaseFolder({});
    const auto before = theDataManager.getDatabasePath();
    theDataManager.shutdown();
    setenv("HOME", otherHome.path().c_str(), 1);
    const auto after = theDataManager.getDatabasePath();
    EXPECT_NE(after, before);
    EXPECT_EQ(after.string().rfind(otherHome.path().string(), 0), 0u) << after;

    theDataManager.setDatabaseFolder(otherHome.path());
    theDataManager.shutdown();
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(theDataManager.getDatabasePath(), otherHome / "Albums.vlb");
    theDataManager.setDatabaseFolder({});
}

// -- shut-down and compaction -------------------------------------------------

class DataManagerCompaction : public AlbumDatabaseTest {
protected:
    // Leaves free pages behind: rows with large values, then deleted.
    int64_t makeWaste()
    {
        theDataManager.init(1);
        exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 40)"
             " INSERT INTO Images SELECT v, 0, NULL, NULL, zeroblob(20000), 0, NULL, 'x.jpg', NULL"
             " FROM n;"
             "DELETE FROM Images;");
        int64_t size = 0;
        int64_t waste = 0;
        Utils::DB::getCompactReclaimedSpace(databasePath(), db(), size, waste);
        EXPECT_GT(waste, 0);
        return waste;
    }

    int64_t freePagesAfterShutdown()
    {
        theDataManager.shutdown();
        Utils::DB::Connection file;
        file.open(databasePath(), Utils::DB::Connection::OpenMode::ReadOnly);
        return Testing::queryInt(file, L"PRAGMA freelist_count");
    }

    void setThreshold(int64_t threshold)
    {
        Preferences::root().node(L"/Settings").putInt(L"Database Compaction Threshold",
                                                      int32_t(threshold));
    }
};

TEST_F(DataManagerCompaction, WasteBelowTheThresholdIsKept)
{
    const int64_t waste = makeWaste();
    setThreshold(waste + 1);
    EXPECT_GT(freePagesAfterShutdown(), 0);
}

TEST_F(DataManagerCompaction, WasteAtTheThresholdIsCompacted)
{
    const int64_t waste = makeWaste();
    setThreshold(waste);
    EXPECT_EQ(freePagesAfterShutdown(), 0);
    theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 5);
}

TEST_F(DataManagerCompaction, ThresholdZeroSwitchesCompactionOff)
{
    makeWaste();
    setThreshold(0);
    EXPECT_GT(freePagesAfterShutdown(), 0);
}

TEST_F(DataManagerCompaction, BackupContentsAreAlwaysCompacted)
{
    makeWaste();
    setThreshold(0);
    Utils::Buffer contents;
    theDataManager.getDatabaseContents(contents);
    // The bytes are a whole database of their own, without free pages.
    const auto copy = dir.writeFile("backup/Albums.vlb",
                                    std::string(reinterpret_cast<const char*>(contents.data()),
                                                contents.length()));
    Utils::DB::Connection backup;
    backup.open(copy, Utils::DB::Connection::OpenMode::ReadOnly);
    EXPECT_EQ(Testing::queryInt(backup, L"SELECT count(*) FROM Tags"), 5);
    EXPECT_EQ(Testing::queryInt(backup, L"PRAGMA freelist_count"), 0);
    // The database is open again and usable.
    EXPECT_EQ(queryInt(L"PRAGMA freelist_count"), 0);
    EXPECT_EQ(theDataManager.allocateImageID(), 1);
}

// A long run of writes (an import) keeps the catalogue's page cache small:
// the pages it writes are not kept by the thousand. The searches' large
// cache comes back when the outermost run ends.
using DataManagerPageCache = AlbumDatabaseTest;

int64_t cachedPageBytes(Utils::DB::Connection& db)
{
    int current = 0, highest = 0;
    sqlite3_db_status(db.engine().handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

TEST_F(DataManagerPageCache, ARunOfWritesKeepsFewPagesUntilItsOutermostEnd)
{
    theDataManager.init(1);
    int64_t nextID = 1;
    // About 8 MB of image rows, each a transaction of its own as an
    // import's are.
    const auto writeRows = [&] {
        for (int i = 0; i < 400; ++i, ++nextID)
            exec("INSERT INTO Images VALUES(" + std::to_string(nextID) +
                 ", 0, NULL, NULL, zeroblob(20000), 0, NULL, 'x.jpg', NULL)");
    };
    constexpr int64_t SMALL_CACHE = int64_t(3) << 20;
    {
        Data::WritesPageCache outer;
        {
            Data::WritesPageCache inner;
            writeRows();
            EXPECT_LT(cachedPageBytes(db()), SMALL_CACHE);
        }
        // The inner run's end is not the outer one's.
        writeRows();
        EXPECT_LT(cachedPageBytes(db()), SMALL_CACHE);
    }
    writeRows();
    EXPECT_GT(cachedPageBytes(db()), int64_t(6) << 20);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images"), 1200);
}

// -- the catalogue file leaving its place ---------------------------------------

class DataManagerFileGone : public AlbumDatabaseTest {
protected:
    // A log of this test's own home.
    void SetUp() override
    {
        Logging::Logger::destroyInstance();
        AlbumDatabaseTest::SetUp();
    }
    // The log with the part a rollover moved aside.
    static std::string logText()
    {
        std::string text;
        for (int n : {1, 0}) {
            std::filesystem::path path;
            Logging::Logger::getInstance().getReportLogPath(n, path);
            if (std::filesystem::exists(path))
                text += Testing::readWholeFile(path);
        }
        return text;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    static int64_t tagsIn(const std::filesystem::path& file)
    {
        Utils::DB::Connection db;
        db.open(file, Utils::DB::Connection::OpenMode::ReadOnly);
        return Testing::queryInt(db, L"SELECT count(*) FROM Tags");
    }
    // A catalogue in a folder of its own, with pages a compaction would win.
    void openWithWaste(const std::filesystem::path& folder)
    {
        theDataManager.shutdown();
        std::filesystem::create_directories(folder);
        theDataManager.setDatabaseFolder(folder);
        theDataManager.init(1);
        exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 40)"
             " INSERT INTO Images SELECT v, 0, NULL, NULL, zeroblob(20000), 0, NULL, 'x.jpg', NULL"
             " FROM n;"
             "DELETE FROM Images;");
        Preferences::root().node(L"/Settings").putInt(L"Database Compaction Threshold", 1);
    }
};

TEST_F(DataManagerFileGone, EveryChangeReachesTheFileWhereverItWentAndNoLogIsLeftBehind)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Takes the catalogue away; where it is now (empty: it has no name
        // any more).
        std::function<fs::path(const fs::path& folder)> takeAway;
        // What the message says (besides the catalogue's place).
        std::vector<std::string> says;
        // What was put in its place, left byte for byte.
        bool replaced = false;
    };
    const auto trash = [](const fs::path& file) {
        std::string error;
        EXPECT_EQ(Platform::Trash::moveToTrash(file, error), Platform::Trash::TrashResult::Trashed) << error;
        return Platform::Trash::findTrashedCopy(file);
    };
    // Another catalogue of its own, closed, with no log.
    const fs::path other = dir / "other" / "Albums.vlb";
    {
        fs::create_directories(other.parent_path());
        Utils::DB::Connection db;
        db.open(other, Utils::DB::Connection::OpenMode::CreateIfMissing);
        db.executeScript("CREATE TABLE Images(image_id INTEGER PRIMARY KEY); INSERT INTO Images VALUES(7);");
    }
    const Case cases[] = {
        {"moved",
         [](const fs::path& folder) {
             fs::create_directories(folder.parent_path() / "elsewhere");
             fs::rename(folder / "Albums.vlb", folder.parent_path() / "elsewhere" / "Albums.vlb");
             return folder.parent_path() / "elsewhere" / "Albums.vlb";
         },
         {"left its place", "holds every change made while it was open"}},
        {"trashed", [&](const fs::path& folder) { return trash(folder / "Albums.vlb"); },
         {"left its place", "holds every change made while it was open"}},
        {"renamed within its folder",
         [](const fs::path& folder) {
             fs::rename(folder / "Albums.vlb", folder / "Old.vlb");
             return folder / "Old.vlb";
         },
         {"left its place", "holds every change made while it was open"}},
        // The log files went with it.
        {"its folder moved",
         [](const fs::path& folder) {
             fs::rename(folder, folder.parent_path() / "moved");
             return folder.parent_path() / "moved" / "Albums.vlb";
         },
         {"left its place", "holds every change made while it was open"}},
        // As a sync tool does: a copy of the file alone, put over it.
        {"replaced by a copy",
         [](const fs::path& folder) {
             fs::copy_file(folder / "Albums.vlb", folder / "x");
             fs::rename(folder / "x", folder / "Albums.vlb");
             return fs::path();
         },
         {"was replaced by another file", "was saved as"},
         true},
        {"replaced by another catalogue",
         [&](const fs::path& folder) {
             fs::copy_file(other, folder / "x");
             fs::rename(folder / "x", folder / "Albums.vlb");
             return fs::path();
         },
         {"was replaced by another file", "was saved as"},
         true},
        {"deleted",
         [](const fs::path& folder) {
             fs::remove(folder / "Albums.vlb");
             return fs::path();
         },
         {"was deleted, or moved to another disk, while", "lacks the changes of this session", "was saved as"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name / "Orvanel Photo Album";
        openWithWaste(folder);
        exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(100), 0, NULL, 'before.jpg', NULL)");
        ASSERT_TRUE(fs::exists(folder / "Albums.vlb-wal"));
        const fs::path now = c.takeAway(folder);
        exec("INSERT INTO Images VALUES(1002, 0, NULL, NULL, zeroblob(100), 0, NULL, 'after.jpg', NULL)");
        const std::string putThere = c.replaced ? Testing::readWholeFile(folder / "Albums.vlb") : std::string();

        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(theDataManager.shutdown());
        EXPECT_NO_THROW(theDataManager.shutdown());
        const std::string terminal = testing::internal::GetCapturedStderr();
        const std::string place = "The catalogue file \"" + (folder / "Albums.vlb").string() + "\"";
        EXPECT_EQ(count(terminal, place), 1u) << terminal;
        EXPECT_EQ(count(logText(), place), 1u);
        for (const std::string& said : c.says)
            EXPECT_NE(terminal.find(said), std::string::npos) << said << "\n" << terminal;
        EXPECT_EQ(Utils::toUtf8(theDataManager.takeShutdownNotice()), terminal.substr(0, terminal.find('\n')));

        // Where the catalogue is now: named, whole, with both changes.
        fs::path holder = now;
        if (holder.empty()) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().starts_with("Albums (saved "))
                    holder = entry.path();
            ASSERT_FALSE(holder.empty());
            EXPECT_EQ(holder.extension(), ".vlb");
        }
        EXPECT_NE(terminal.find("\"" + holder.string() + "\""), std::string::npos) << terminal;
        for (const char* log : {"-wal", "-shm"}) {
            EXPECT_FALSE(fs::exists(folder / (std::string("Albums.vlb") + log))) << log;
            EXPECT_FALSE(fs::exists(holder.string() + log)) << log;
        }
        {
            Utils::DB::Connection held;
            held.open(holder, Utils::DB::Connection::OpenMode::ReadOnly);
            EXPECT_EQ(Testing::queryInt(held, L"SELECT count(*) FROM Images WHERE image_id IN (1001, 1002)"), 2);
            EXPECT_EQ(Testing::queryInt(held, L"SELECT count(*) FROM Tags"), 5);
            EXPECT_EQ(Testing::queryRows(held, L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
        }
        // Nothing was compacted anywhere; what took its place is as it was.
        EXPECT_FALSE(fs::exists(folder / "Albums.vlb.compacted"));
        if (c.replaced) {
            EXPECT_EQ(Testing::readWholeFile(folder / "Albums.vlb"), putThere);
        }
    }
}

TEST_F(DataManagerFileGone, TheNextStartMakesAnEmptyCatalogueAndSaysWhereTheOldOneIs)
{
    namespace fs = std::filesystem;
    const fs::path folder = dir / "Docs";
    openWithWaste(folder);
    // An older catalogue of this place lies in the trash.
    theDataManager.shutdown();
    std::string error;
    ASSERT_EQ(Platform::Trash::moveToTrash(folder / "Albums.vlb", error), Platform::Trash::TrashResult::Trashed) << error;
    theDataManager.init(1);
    theDataManager.takeStartupNotice();
    exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(100), 0, NULL, 'before.jpg', NULL)");
    fs::create_directories(dir / "elsewhere");
    fs::rename(folder / "Albums.vlb", dir / "elsewhere" / "Albums.vlb");
    testing::internal::CaptureStderr();
    theDataManager.shutdown();
    testing::internal::GetCapturedStderr();

    theDataManager.init(1);
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Images"), 0);
    const std::string text = Utils::toUtf8(theDataManager.takeStartupNotice());
    EXPECT_NE(text.find("\"" + (dir / "elsewhere" / "Albums.vlb").string() + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("trash"), std::string::npos) << text;
    EXPECT_NE(text.find("A new, empty catalogue was made in its place."), std::string::npos) << text;
    // Told once: the start after this one has nothing to say.
    theDataManager.shutdown();
    theDataManager.init(1);
    EXPECT_TRUE(theDataManager.takeStartupNotice().empty());
}

TEST_F(DataManagerFileGone, ABackupOfAFileThatLeftItsPlaceFailsClearlyAndTheCatalogueStaysOpen)
{
    const std::filesystem::path folder = dir / "Docs";
    openWithWaste(folder);
    exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(100), 0, NULL, 'before.jpg', NULL)");
    std::filesystem::rename(folder / "Albums.vlb", folder / "Aside.vlb");
    Utils::Buffer contents;
    try {
        theDataManager.getDatabaseContents(contents);
        FAIL() << "no error";
    } catch (const SLException& e) {
        EXPECT_NE(e.getMessage().find(L"is no longer in its place"), tstring::npos) << Utils::toUtf8(e.getMessage());
    }
    EXPECT_EQ(contents.length(), 0u);
    // The copy for a backup disc is refused the same way, and never taken
    // from a file put at the catalogue's name.
    {
        Utils::DB::Connection other;
        other.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::CreateIfMissing);
        other.executeScript("CREATE TABLE Other(x INTEGER);");
    }
    const std::string otherFile = Testing::readWholeFile(folder / "Albums.vlb");
    try {
        theDataManager.writeDatabaseCopy(dir / "snapshot.vlb");
        FAIL() << "no error";
    } catch (const SLException& e) {
        EXPECT_NE(e.getMessage().find(L"is no longer in its place"), tstring::npos) << Utils::toUtf8(e.getMessage());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "snapshot.vlb"));
    EXPECT_EQ(Testing::readWholeFile(folder / "Albums.vlb"), otherFile);
    // Before the refusal, the changes went into the file where it is now.
    {
        Utils::DB::Connection aside;
        aside.open(folder / "Aside.vlb", Utils::DB::Connection::OpenMode::ReadOnly);
        EXPECT_EQ(Testing::queryInt(aside, L"SELECT count(*) FROM Images WHERE image_id = 1001"), 1);
    }
    EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 5);
}

// The exit after a critical error closes the catalogue as every other end
// of a run does: a file that left its place gets every change, and no log
// is left at the old name.
TEST_F(DataManagerFileGone, TheCriticalErrorExitKeepsEveryChangeOfAMovedCatalogue)
{
    namespace fs = std::filesystem;
    const fs::path folder = dir / "Docs";
    openWithWaste(folder);
    exec("INSERT INTO Images VALUES(1001, 0, NULL, NULL, zeroblob(100), 0, NULL, 'before.jpg', NULL)");
    fs::rename(folder / "Albums.vlb", folder / "Aside.vlb");
    exec("INSERT INTO Images VALUES(1002, 0, NULL, NULL, zeroblob(100), 0, NULL, 'after.jpg', NULL)");
    testing::internal::CaptureStderr();
    static_cast<Utils::CriticalErrorNotifier::CriticalErrorObserver&>(theDataManager).onCriticalError();
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_NE(terminal.find("\"" + (folder / "Aside.vlb").string() + "\" and holds every change"), std::string::npos)
        << terminal;
    for (const char* log : {"Albums.vlb-wal", "Albums.vlb-shm", "Aside.vlb-wal"})
        EXPECT_FALSE(fs::exists(folder / log)) << log;
    Utils::DB::Connection aside;
    aside.open(folder / "Aside.vlb", Utils::DB::Connection::OpenMode::ReadOnly);
    EXPECT_EQ(Testing::queryInt(aside, L"SELECT count(*) FROM Images WHERE image_id IN (1001, 1002)"), 2);
    EXPECT_EQ(Testing::queryRows(aside, L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
}

TEST_F(DataManagerFileGone, AStartWithoutTheCatalogueSaysWhereItWentBeforeMakingANewOne)
{
    namespace fs = std::filesystem;
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> takeAway;
        // What the message names besides the catalogue; empty: no message.
        std::function<fs::path(const fs::path& folder)> names;
    };
    auto trashed = [](const fs::path& path) {
        std::string error;
        ASSERT_EQ(Platform::Trash::moveToTrash(path, error), Platform::Trash::TrashResult::Trashed) << error;
    };
    const Case cases[] = {
        {"first start", [](const fs::path&) {}, nullptr},
        {"file trashed", [&](const fs::path& folder) { trashed(folder / "Albums.vlb"); },
         [&](const fs::path&) { return trash / "Albums.vlb"; }},
        // The folder is made again at the start, empty.
        {"folder trashed",
         [&](const fs::path& folder) {
             trashed(folder.parent_path());
             fs::create_directories(folder);
         },
         [&](const fs::path&) { return trash / "folder trashed" / "Orvanel Photo Album" / "Albums.vlb"; }},
        {"file moved away",
         [](const fs::path& folder) { fs::rename(folder / "Albums.vlb", folder.parent_path() / "elsewhere.vlb"); },
         [](const fs::path& folder) { return folder; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name / "Orvanel Photo Album";
        theDataManager.shutdown();
        fs::create_directories(folder);
        theDataManager.setDatabaseFolder(folder);
        if (c.names) {
            theDataManager.init(1);
            theDataManager.shutdown();
            ASSERT_TRUE(fs::exists(folder / "Albums-Thumbnails.vlbt"));
        }
        c.takeAway(folder);
        theDataManager.init(1);
        EXPECT_TRUE(fs::exists(folder / "Albums.vlb"));
        EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 5);
        const std::string text = Utils::toUtf8(theDataManager.takeStartupNotice());
        // Told once.
        EXPECT_TRUE(theDataManager.takeStartupNotice().empty());
        if (!c.names) {
            EXPECT_TRUE(text.empty()) << text;
            continue;
        }
        EXPECT_NE(logText().find(text.substr(0, text.find('\n'))), std::string::npos);
        EXPECT_NE(text.find("The catalogue \"" + (folder / "Albums.vlb").string() + "\" is missing"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\"" + c.names(folder).string() + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("A new, empty catalogue was made in its place."), std::string::npos) << text;
    }
}

// The files a run leaves when it ends without closing (a crash, a power
// cut, the machine switched off): the catalogue, its log with the rows not
// yet in the file, and the record beside the log, as they are while it runs.
class DataManagerCrashedRun : public DataManagerFileGone {
protected:
    using Files = std::map<std::string, std::string>;

    static Files filesOf(const std::filesystem::path& folder)
    {
        Files files;
        for (const char* name : {"Albums.vlb", "Albums.vlb-wal", "Albums.vlb-shm", "Albums.vlb-log-owner"})
            if (std::filesystem::exists(folder / name))
                files[name] = Testing::readWholeFile(folder / name);
        return files;
    }
    // Each file's name, size and hash: two sets of files told apart in a
    // line.
    static std::string summary(const Files& files)
    {
        std::string text;
        for (const auto& [name, bytes] : files)
            text += name + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>()(bytes)) + "; ";
        return text;
    }
    // A run in the folder that adds images of the name, then "crashes": what
    // it leaves is what the folder held while it ran.
    Files crashedRun(const std::filesystem::path& folder, const std::string& name, int count,
                     const std::string& lastChange = "")
    {
        theDataManager.shutdown();
        std::filesystem::create_directories(folder);
        theDataManager.setDatabaseFolder(folder);
        theDataManager.init(1);
        theDataManager.takeStartupNotice();
        addImages(name, count);
        if (!lastChange.empty())
            exec(lastChange);
        const Files files = filesOf(folder);
        theDataManager.shutdown();
        return files;
    }
    void addImages(const std::string& name, int count)
    {
        const int first = int(queryInt(L"SELECT ifnull(max(image_id), 1000) FROM Images")) + 1;
        for (int id = first; id < first + count; ++id)
            exec("INSERT INTO Images VALUES(" + std::to_string(id) + ", 0, NULL, NULL, zeroblob(3000), 0, NULL, '" +
                 name + "', NULL)");
    }
    int64_t imagesNamed(const std::string& name)
    {
        return queryInt(Utils::fromUtf8("SELECT count(*) FROM Images WHERE last_filename = '" + name + "'"));
    }
    static std::filesystem::path setAside(const std::filesystem::path& folder, const std::string& ending)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("Albums (log set aside ")
                && entry.path().extension() == ending)
                return entry.path();
        return {};
    }
};

// A log at the catalogue's name is applied only to the file it was written
// for, whatever the files' times say; any other is set aside, kept whole
// and named, and the file there opens as it is.
TEST_F(DataManagerCrashedRun, ALogJoinsOnlyTheCatalogueItWasWrittenFor)
{
    namespace fs = std::filesystem;
    // One catalogue closed with 5 images (its older copy), then run again,
    // adding 20 more that reach only its log before the crash.
    const fs::path home = dir / "home";
    crashedRun(home, "old.jpg", 5);
    const Files olderCopy = filesOf(home);
    const Files crashed = crashedRun(home, "crashed.jpg", 20);
    // Another catalogue's crashed run: the new, empty catalogue a start made
    // while the old one was away.
    const Files another = crashedRun(dir / "another", "another.jpg", 7);
    ASSERT_TRUE(crashed.contains("Albums.vlb-wal") && crashed.contains("Albums.vlb-log-owner"));

    struct Case {
        const char* name;
        // The files put in the folder, in this order (a file made later has
        // the later birth time).
        std::vector<std::pair<std::string, std::string>> put;
        // Why the log is set aside; empty: it is the catalogue's own and
        // applied.
        std::string why;
        int64_t old, crashedImages;
    };
    const auto from = [](const Files& files, const char* name) { return std::make_pair(std::string(name), files.at(name)); };
    const Case cases[] = {
        {"the old catalogue put back after another's crash",
         {from(another, "Albums.vlb-wal"), from(another, "Albums.vlb-log-owner"), from(olderCopy, "Albums.vlb")},
         "it was written for another catalogue", 5, 0},
        {"an older copy moved in after a crash",
         {from(crashed, "Albums.vlb-wal"), from(crashed, "Albums.vlb-log-owner"), from(olderCopy, "Albums.vlb")},
         "it was written for another copy of this catalogue", 5, 0},
        // Restored with the times kept: the log looks older than a file
        // made after it.
        {"the folder copy restored",
         {from(crashed, "Albums.vlb-wal"), from(crashed, "Albums.vlb-log-owner"), from(crashed, "Albums.vlb")},
         "", 5, 20},
        {"the catalogue missing", {from(crashed, "Albums.vlb-wal"), from(crashed, "Albums.vlb-log-owner")},
         "the catalogue is missing; the log holds the last changes of the catalogue that was there", 0, 0},
        {"a log without its record", {from(crashed, "Albums.vlb-wal"), from(crashed, "Albums.vlb")},
         "nothing says which catalogue it was written for", 5, 0},
        // A log emptied into its file just before the crash applies
        // nothing: no notice about it.
        {"an empty log of another catalogue",
         {{"Albums.vlb-wal", ""}, from(another, "Albums.vlb-log-owner"), from(olderCopy, "Albums.vlb")}, "", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "cases" / c.name;
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.put)
            dir.writeFile(folder / name, bytes);
        // As a copy that keeps times: the log older than the catalogue.
        const auto then = fs::last_write_time(folder / "Albums.vlb-wal");
        if (fs::exists(folder / "Albums.vlb"))
            fs::last_write_time(folder / "Albums.vlb", then + std::chrono::seconds(5));
        theDataManager.shutdown();
        theDataManager.setDatabaseFolder(folder);
        theDataManager.init(1);
        EXPECT_EQ(imagesNamed("old.jpg"), c.old);
        EXPECT_EQ(imagesNamed("crashed.jpg"), c.crashedImages);
        EXPECT_EQ(imagesNamed("another.jpg"), 0);
        EXPECT_EQ(queryInt(L"SELECT count(*) FROM Tags"), 5);
        EXPECT_EQ(Testing::queryRows(db(), L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
        EXPECT_TRUE(Testing::queryRows(db(), L"PRAGMA foreign_key_check").empty());
        const std::string text = Utils::toUtf8(theDataManager.takeStartupNotice());
        theDataManager.shutdown();
        if (c.why.empty()) {
            EXPECT_TRUE(text.empty()) << text;
            EXPECT_TRUE(setAside(folder, ".vlb-wal").empty());
            continue;
        }
        // Kept whole under a name of its own, and named.
        const fs::path aside = setAside(folder, ".vlb-wal");
        ASSERT_FALSE(aside.empty());
        const auto put = std::find_if(c.put.begin(), c.put.end(), [](const auto& p) { return p.first == "Albums.vlb-wal"; });
        EXPECT_EQ(Testing::readWholeFile(aside), put->second);
        EXPECT_NE(text.find("\"" + (folder / "Albums.vlb-wal").string() + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"" + aside.string() + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        EXPECT_NE(logText().find(aside.string()), std::string::npos);
    }
}

// A crash after the catalogue left its place (renamed in its folder, sent
// to the trash): the next start finds the file the log was written for and
// writes the log into it there; a file that is not that state of the
// catalogue (an older copy) is left as it is and the log is set aside.
TEST_F(DataManagerCrashedRun, AfterACrashTheLogJoinsItsCatalogueWhereItWent)
{
    namespace fs = std::filesystem;
    const fs::path home = dir / "home";
    crashedRun(home, "old.jpg", 5);
    const Files olderCopy = filesOf(home);
    const Files crashed = crashedRun(home, "crashed.jpg", 20);
    struct Case {
        const char* name;
        // Puts the catalogue file where it went; where that is.
        std::function<fs::path(const fs::path& folder)> put;
        // Whether the log joins it (else it is set aside).
        bool joins;
    };
    const auto trashed = [&](const fs::path& folder) {
        dir.writeFile(folder / "Albums.vlb", crashed.at("Albums.vlb"));
        std::string error;
        EXPECT_EQ(Platform::Trash::moveToTrash(folder / "Albums.vlb", error), Platform::Trash::TrashResult::Trashed)
            << error;
        return Platform::Trash::findTrashedCopy(folder / "Albums.vlb");
    };
    const Case cases[] = {
        {"renamed in its folder",
         [&](const fs::path& folder) { return dir.writeFile(folder / "Old.vlb", crashed.at("Albums.vlb")); }, true},
        {"sent to the trash", trashed, true},
        {"an older copy renamed in its folder",
         [&](const fs::path& folder) { return dir.writeFile(folder / "Old.vlb", olderCopy.at("Albums.vlb")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "cases" / c.name;
        fs::create_directories(folder);
        const fs::path place = c.put(folder);
        ASSERT_FALSE(place.empty());
        const std::string placedBytes = Testing::readWholeFile(place);
        for (const char* name : {"Albums.vlb-wal", "Albums.vlb-shm", "Albums.vlb-log-owner"})
            dir.writeFile(folder / name, crashed.at(name));
        theDataManager.shutdown();
        theDataManager.setDatabaseFolder(folder);
        theDataManager.init(1);
        // A new, empty catalogue at the name either way.
        EXPECT_EQ(imagesNamed("crashed.jpg"), 0);
        const std::string text = Utils::toUtf8(theDataManager.takeStartupNotice());
        theDataManager.shutdown();
        // Nothing of it left beside the file it joined.
        EXPECT_FALSE(fs::exists(place.string() + "-wal"));
        Utils::DB::Connection there;
        there.open(place, Utils::DB::Connection::OpenMode::ReadOnly);
        EXPECT_EQ(Testing::queryRows(there, L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
        EXPECT_EQ(Testing::queryInt(there, L"SELECT count(*) FROM Images WHERE last_filename = 'old.jpg'"), 5);
        const int64_t crashedThere =
            Testing::queryInt(there, L"SELECT count(*) FROM Images WHERE last_filename = 'crashed.jpg'");
        there.close();
        if (!c.joins) {
            EXPECT_EQ(crashedThere, 0);
            EXPECT_EQ(Testing::readWholeFile(place), placedBytes);
            EXPECT_FALSE(setAside(folder, ".vlb-wal").empty()) << text;
            continue;
        }
        EXPECT_EQ(crashedThere, 20);
        EXPECT_NE(text.find("They belong to the catalogue now at \"" + place.string() + "\""), std::string::npos)
            << text;
        EXPECT_NE(text.find("written into it there"), std::string::npos) << text;
        EXPECT_TRUE(setAside(folder, ".vlb-wal").empty());
    }
}

// An open that fails after the engine has read a log (here the log holds
// a version this program does not know) writes nothing of it into the file:
// both stay byte for byte, and the next start meets them as they were.
TEST_F(DataManagerCrashedRun, AFailedOpenLeavesTheFileAndItsLogAsTheyWere)
{
    namespace fs = std::filesystem;
    const Files crashed =
        crashedRun(dir / "home", "crashed.jpg", 20, "UPDATE Info SET db_version_major = 3, db_version_minor = 0");
    const fs::path folder = dir / "restored";
    for (const auto& [name, bytes] : crashed)
        dir.writeFile(folder / name, bytes);
    theDataManager.setDatabaseFolder(folder);
    // The shared memory only indexes the log: the engine rebuilds it.
    const auto withoutIndex = [](Files files) {
        files.erase("Albums.vlb-shm");
        return files;
    };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        try {
            theDataManager.init(1);
            ADD_FAILURE() << "the start did not fail";
        } catch (const SLException& e) {
            // Says what was kept where.
            const std::string text = Utils::toUtf8(e.getMessage());
            EXPECT_NE(text.find("\"" + (folder / "Albums.vlb").string() + "\" and its log of changes \"" +
                                (folder / "Albums.vlb-wal").string() + "\" were left as they were"),
                      std::string::npos)
                << text;
        }
        const Files now = withoutIndex(filesOf(folder));
        EXPECT_TRUE(now == withoutIndex(crashed)) << summary(now) << "\nnot\n" << summary(withoutIndex(crashed));
    }
}

// The catalogue left its place on a disk that is now full: the changes
// that could not be written into it stay whole with it, and nothing of
// them is left where it would be applied to another file.
TEST_F(DataManagerCrashedRun, ALogThatCannotBeWrittenIntoItsFileStaysWithIt)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Takes the catalogue away; where it is now (empty: no name).
        std::function<fs::path(const fs::path& folder)> takeAway;
        // What the message says.
        std::vector<std::string> says;
        // Where the log is kept (from the folder and the file now).
        std::function<fs::path(const fs::path& folder, const fs::path& now)> keptAt;
    };
    // Another catalogue, closed, to replace this one.
    crashedRun(dir / "other", "other.jpg", 3);
    const Files other = filesOf(dir / "other");
    const Case cases[] = {
        {"moved within its disk, the checkpoint failing",
         [](const fs::path& folder) {
             fs::rename(folder / "Albums.vlb", folder / "Moved.vlb");
             return folder / "Moved.vlb";
         },
         {"left its place", "not every change could be written into it there (", "database or disk is full",
          "beside it: keep the two together"},
         [](const fs::path&, const fs::path& now) { return fs::path(now.string() + "-wal"); }},
        {"replaced, the save failing",
         [&](const fs::path& folder) {
             dir.writeFile(folder / "x", other.at("Albums.vlb"));
             fs::rename(folder / "x", folder / "Albums.vlb");
             return fs::path();
         },
         {"was replaced by another file", "could not be saved (", "are applied to no other catalogue"},
         [this](const fs::path& folder, const fs::path&) { return setAside(folder, ".vlb-wal"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "disks" / c.name;
        const Testing::SmallDisk disk(folder, 3u << 20);
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot();
        theDataManager.shutdown();
        theDataManager.setDatabaseFolder(folder);
        theDataManager.init(1);
        addImages("kept.jpg", 60);
        const fs::path now = c.takeAway(folder);
        const std::string putThere = fs::exists(folder / "Albums.vlb") ? Testing::readWholeFile(folder / "Albums.vlb") : "";
        // The disk fills up.
        {
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(theDataManager.shutdown());
        const std::string terminal = testing::internal::GetCapturedStderr();
        for (const std::string& said : c.says)
            EXPECT_NE(terminal.find(said), std::string::npos) << said << "\n" << terminal;
        const fs::path kept = c.keptAt(folder, now);
        ASSERT_FALSE(kept.empty()) << terminal;
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_NE(terminal.find("\"" + kept.string() + "\""), std::string::npos) << terminal;
        // Nothing at the old name would be applied to what is there now.
        EXPECT_FALSE(fs::exists(folder / "Albums.vlb-wal"));
        if (!putThere.empty()) {
            EXPECT_EQ(Testing::readWholeFile(folder / "Albums.vlb"), putThere);
        }
        fs::remove(folder / "filler");

        // The catalogue with the log that was kept: whole, every change in it.
        const fs::path joined = dir / "joined" / c.name / "Albums.vlb";
        fs::create_directories(joined.parent_path());
        if (now.empty()) {
            // The replacement opens with its own rows, nothing of this run.
            theDataManager.init(1);
            EXPECT_EQ(imagesNamed("other.jpg"), 3);
            EXPECT_EQ(imagesNamed("kept.jpg"), 0);
            EXPECT_EQ(Testing::queryRows(db(), L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
            EXPECT_TRUE(theDataManager.takeStartupNotice().empty());
            theDataManager.shutdown();
            continue;
        }
        fs::copy_file(now, joined);
        fs::copy_file(kept, joined.string() + "-wal");
        {
            Utils::DB::Connection whole;
            whole.open(joined, Utils::DB::Connection::OpenMode::Existing);
            EXPECT_EQ(Testing::queryInt(whole, L"SELECT count(*) FROM Images WHERE last_filename = 'kept.jpg'"), 60);
            EXPECT_EQ(Testing::queryRows(whole, L"PRAGMA integrity_check"), (std::vector<std::vector<tstring>>{{L"ok"}}));
        }
    }
}
} // namespace
