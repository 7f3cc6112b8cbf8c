/*
 * Runs real database backups into a temporary folder, unpacks the archive with the unzip program
 * and compares its rows with those of the open database. The fixture stores the target folder in
 * the settings and adds two albums before each test. Faked progress and message boxes record what
 * the user would see and supply the answers. Direct backups check the archive, its replacement and
 * a cancel, while the automatic check is driven by the settings written just before it is called.
 */
#include "Data/BackupDatabase.h"

#include "Data/Section.h"
#include "DataTestSupport.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <cstdio>
#include <fstream>
#include <ctime>

namespace {

namespace fs = std::filesystem;
using Data::theDataManager;

// The value of the button that repeats a failed backup; it has to match the one the backup puts
// into its dialog.
constexpr uint32_t TRY_AGAIN = 7347;
using namespace Testing::Answers;

// The backup folder has a space in its name, so paths are quoted for the shell. The path itself
// must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Drops the output and returns the status of the command, which is 0 on success.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

Preferences backupSettings() { return Preferences::root().node(L"/Backup (Other)"); }

// Every row of every table, in a fixed order; each value in SQL's own
// literal form, so that blobs compare too.
std::map<tstring, std::vector<std::vector<tstring>>> allRows(Utils::DB::Connection& db)
{
    // Keyed by table name, so two databases compare equal only if they have the same tables with
    // the same rows.
    std::map<tstring, std::vector<std::vector<tstring>>> rows;
    for (const auto& table :
         Testing::queryRows(db, L"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        tstring columns;
        // Builds the select list column by column: for columns a and b it becomes
        // quote([a]),quote([b]).
        for (const auto& column : Testing::queryRows(db, L"SELECT name FROM pragma_table_info('" + table[0] + L"')"))
            columns += (columns.empty() ? L"quote([" : L",quote([") + column[0] + L"])";
        rows[table[0]] = Testing::queryRows(db, L"SELECT " + columns + L" FROM [" + table[0] + L"] ORDER BY 1");
    }
    return rows;
}

class BackupDatabaseTest : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        // The skip returns from SetUp at once, and the test body does not run either, so a machine
        // without unzip reports no failure.
        if (run("unzip -v") != 0)
            GTEST_SKIP() << "the unzip program is not installed";
        backupSettings().put(L"Backup Database Folder", Utils::pathToText(folder));
        theDataManager.init(1);
        theDataManager.createSection(L"Holidays", theDataManager.getRootSectionID(), Data::INVALID_ID);
        theDataManager.createSection(L"Family", theDataManager.getRootSectionID(), Data::INVALID_ID);
    }

    // The database held by an archive, as rows.
    std::map<tstring, std::vector<std::vector<tstring>>> restore(const fs::path& archive)
    {
        // One test restores twice; removing the earlier file makes sure that each result comes
        // from its own archive.
        const fs::path restored = dir / "restored.vlb";
        fs::remove(restored);
        // The -p option writes the entry to standard output, which is redirected into the file.
        // The helper run() cannot be used here, because it throws the output away.
        EXPECT_EQ(std::system(("unzip -p " + quoted(archive) + " Albums.vlb > " + quoted(restored)).c_str()), 0);
        Utils::DB::Connection file;
        file.open(restored, Utils::DB::Connection::OpenMode::Existing);
        auto rows = allRows(file);
        file.close();
        return rows;
    }

    // The folder does not exist at first, so the backup has to create it with its parent. It must
    // stay declared before archive, which is initialised from it.
    fs::path folder = dir / "backups" / "of albums";
    fs::path archive = folder / "Orvanel-Database-Backup.zip";
    Testing::FakeProgress progress;
    Testing::FakeMessageBoxes boxes;
};

TEST_F(BackupDatabaseTest, WritesAnArchiveThatUnzipAcceptsAndThatRestoresToTheSameRows)
{
    BackupDatabase backup;
    ASSERT_TRUE(backup.backup());

    EXPECT_EQ(run("unzip -tq " + quoted(archive)), 0);
    const auto live = allRows(db());
    ASSERT_TRUE(live.count(L"Sections"));
    // The root section and the two albums added by SetUp.
    EXPECT_EQ(live.at(L"Sections").size(), 3u);
    EXPECT_EQ(restore(archive), live);
    EXPECT_TRUE(fs::exists(folder / "readme.txt"));
    // The archive and the readme are all that is left in the folder, so no working file stays
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    // The user saw it end.
    EXPECT_EQ(progress.lines[0], L"Backed up the database successfully.");
    EXPECT_EQ(progress.calls.back(), L"deleted");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    EXPECT_TRUE(boxes.dialogs.empty());
    // The database is open again and takes changes.
    theDataManager.createSection(L"After", theDataManager.getRootSectionID(), Data::INVALID_ID);
}

TEST_F(BackupDatabaseTest, AReadmeOfTheUsersOwnSurvivesTheBackup)
{
    fs::create_directories(folder);
    const std::string own = "my notes about these backups\n";
    const fs::path readme = folder / "readme.txt";
    // The temporary stream is closed at the end of this statement, so the text is on the disk
    // before the backup starts.
    std::ofstream(readme, std::ios::binary) << own;
    ASSERT_TRUE(BackupDatabase().backup());
    EXPECT_EQ(Testing::readWholeFile(readme), own);
    EXPECT_TRUE(fs::exists(archive));
}

// The new archive is written under a numbered name and takes the final name only when finished, so
// a backup that stops early cannot damage the earlier one.
TEST_F(BackupDatabaseTest, ANewArchiveReplacesTheEarlierOneOnlyWhenComplete)
{
    // An earlier archive, and a numbered leftover of an interrupted run.
    Testing::TempDir scratch;
    fs::create_directories(folder);
    fs::copy_file(scratch.writeFile("old.zip", "earlier archive"), archive);
    // Number 1 is taken by the leftover, which must be neither overwritten nor removed. Number 2
    // must be gone at the end, whether the backup finishes or is cancelled.
    fs::copy_file(scratch.writeFile("left.zip", "leftover"), folder / "Orvanel-Database-Backup-1.zip");

    BackupDatabase backup;
    ASSERT_TRUE(backup.backup());
    EXPECT_EQ(run("unzip -tq " + quoted(archive)), 0);
    EXPECT_EQ(restore(archive), allRows(db()));
    EXPECT_EQ(Testing::readWholeFile(folder / "Orvanel-Database-Backup-1.zip"), "leftover");
    EXPECT_FALSE(fs::exists(folder / "Orvanel-Database-Backup-2.zip"));

    // A cancel before the new archive is in place keeps the earlier one.
    const std::string before = Testing::readWholeFile(archive);
    // Changes the database, so a backup that went through in spite of the cancel would give an
    // archive with different content.
    theDataManager.createSection(L"Later", theDataManager.getRootSectionID(), Data::INVALID_ID);
    progress.cancelled = true;
    EXPECT_FALSE(backup.backup());
    EXPECT_EQ(Testing::readWholeFile(archive), before);
    EXPECT_FALSE(fs::exists(folder / "Orvanel-Database-Backup-2.zip"));
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(BackupDatabaseTest, AFailedAttemptAsksToTryAgainAndCancelLeavesTheLastBackupTime)
{
    // A file stands where the folder should be made.
    fs::create_directories(folder.parent_path());
    // A plain file with the folder's name makes creating the folder fail on every attempt.
    dir.writeFile(fs::relative(folder, dir.path()), "not a folder");
    backupSettings().putInt(L"Last Database Backup Time", 0);
    // The answers are used in order: the first dialog repeats the backup, the second gives up,
    // hence two dialogs below.
    boxes.answers = {TRY_AGAIN, CANCEL};

    BackupDatabase backup;
    backup.checkAutomaticBackup();

    ASSERT_EQ(boxes.dialogs.size(), 2u);
    const tstring expected = L"Failed to backup the database.\n\nCan't create folder \"" +
                             Utils::pathToText(folder) + L"\".\n\nWould you like to try again?";
    EXPECT_EQ(boxes.dialogs[0].text, expected);
    EXPECT_EQ(boxes.dialogs[0].caption, L"Error");
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{TRY_AGAIN, CANCEL}));
    // A time of 0 stays 0, so the backup is still due at the next check.
    EXPECT_EQ(backupSettings().getInt(L"Last Database Backup Time", -1), 0);
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

// Drives the automatic check with different settings and looks at both the archive and the stored
// time.
TEST_F(BackupDatabaseTest, AutomaticBackupRunsWhenTheIntervalHasPassed)
{
    // Taken once in seconds, so that the table and the checks afterwards share one starting point.
    const int64_t now = std::time(nullptr);
    const int64_t day = 24 * 3600;
    struct Case {
        const char* what;
        bool autoBackup;
        int32_t interval;
        int64_t lastBackup;
        bool expectBackup;
    } cases[] = {
        {"due by days", true, 3, now - 3 * day - 60, true},
        {"not due yet", true, 3, now - 1 * day, false},
        {"switched off", false, 3, 0, false},
        {"clock set back", true, 3, now + 5 * day, true},
        {"interval out of range reads as 3", true, 99, now - 2 * day, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the archive of an earlier case, its presence afterwards tells whether this case
        // made a backup.
        fs::remove_all(folder);
        backupSettings().putBoolean(L"Auto Backup Database", c.autoBackup);
        backupSettings().putInt(L"Backup Database Interval", c.interval);
        backupSettings().putInt64(L"Last Database Backup Time", c.lastBackup);
        BackupDatabase().checkAutomaticBackup();
        EXPECT_EQ(fs::exists(archive), c.expectBackup);
        const int64_t last = backupSettings().getInt64(L"Last Database Backup Time", -1);
        // A backup stores the time at which it ran, which may be a little later than now; without
        // one the stored time must stay exactly as it was.
        if (c.expectBackup)
            EXPECT_GE(last, now);
        else
            EXPECT_EQ(last, c.lastBackup);
    }
}

} // namespace
