/*
 * Checks how the option records travel between memory and the stored preferences: what a stored
 * text loads as, which values a load writes back and what a save stores. The tests put raw texts
 * through Preferences, call load or loadAll, compare the fields of the records and then read the
 * same keys again. Some tests use the global records, which outlive a test, so they load them
 * before looking at them; others work on local records of their own.
 */
#include "Data/SearchOptions.h"
#include "Options/DeletionOptions.h"
#include "Options/FileOptions.h"
#include "Options/OptionRecords.h"
#include "Options/OtherOptions.h"
#include "Options/SlideshowOptions.h"
#include "Options/StandaloneBackupOptions.h"
#include "Options/ThumbOptions.h"
#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/CRegistryKey.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace Options;

// The default that stored() asks for. It equals no text that a test stores, so an absent key
// cannot be mistaken for a stored one.
const tstring MISSING = L"<missing>";

// Reads the text through a new Preferences object, past the option records, so a test sees what is
// stored and not what a record holds in memory.
tstring stored(const tstring& node, const tstring& key) { return Preferences(node).get(key, MISSING); }

// The value names of a node of the registry file, in the order they were
// first stored.
std::vector<tstring> storedNames(const tstring& node)
{
    // The path is the profile key, a backslash and the node's section name. Going through the
    // registry key gives the order of the values, which looking up single keys would not.
    CRegistryKey key = CRegistryKey(CRegistryKey::HKEY_CURRENT_USER)
                           .createOrOpenKey(Preferences::getProfileKeyPath() + L'\\' +
                                            Preferences(node).getSectionName());
    std::vector<tstring> names;
    CRegistryKey::ValueIterator values(key);
    // The iterator must be advanced before the first name is read as well.
    while (values.next())
        names.push_back(values.getName());
    return names;
}

// Every load runs over made-up volumes: the backup record's default folder
// must never be looked for on the disks of the machine that runs the tests.
class OptionRecordsTest : public testing::Test {
protected:
    // The home folder's volume is the only one mounted here. The test of the default folders
    // depends on that, as a second volume could change where the backups go.
    void SetUp() override { volumes.mount(std::getenv("HOME"), "ext4", "/dev/sda1", "8:1"); }

    // Must stay declared before `volumes`, which is initialised from its path: members are built
    // in the order of their declaration.
    Testing::TempDir dir;
    Testing::FakeVolumes volumes {dir.path()};
};

TEST_F(OptionRecordsTest, StoredTextsLoadAsTheirValuesOrTheDefaults)
{
    // One stored text and what becomes of it: `loaded` gives the field after the load,
    // `storedAfter` the text that the key holds by then.
    struct Case {
        const wchar_t* node;
        const wchar_t* key;
        std::optional<tstring> text; // nullopt: missing
        // A function and not a value, so that the field is read after loadAll and not while the
        // table is built. A bool field comes out as 0 or 1.
        std::function<int64_t()> loaded;
        int64_t expected;
        tstring storedAfter;
    };
    // A bad value is not always replaced in the store. "10000" for the startup tip loads as 1 and
    // "1" is written back, while "lots" for the reminder threshold loads as 100 and stays as it
    // is. Of the flags, "false" is read as false, but "no" and "False" give the default, true, and
    // are left alone. A missing flag stays missing, whereas a missing filter mode is stored as
    // "1".
    const Case cases[] = {
        {L"/Other Options", L"Text Font Scaling", L"150", [] { return theOtherOptions.textFontScaling; }, 150, L"150"},
        {L"/Other Options", L"Next Startup Tip", L"10000", [] { return theOtherOptions.nextStartupTip; }, 1, L"1"},
        {L"/Other Options", L"Diagnostic Mode State", L"0", [] { return theOtherOptions.diagnosticModeState; }, 0, L"0"},
        {L"/Other Options", L"Check For Updates", L"no", [] { return theOtherOptions.checkForUpdates; }, true, L"no"},
        {L"/Deletions", L"Confirm Delete Album", L"False", [] { return theDeletionOptions.confirmDeleteAlbum; }, true, L"False"},
        {L"/Deletions", L"Delete To Recycle Bin", L"false", [] { return theDeletionOptions.deleteToRecycleBin; }, false, L"false"},
        {L"/Thumbnails", L"Size", L"3", [] { return theThumbOptions.thumbnailSize; }, 1, L"1"},
        {L"/Thumbnails", L"Show Tags", std::nullopt, [] { return theThumbOptions.showTags; }, true, MISSING},
        {L"/Files", L"Sort Key", L"3", [] { return theFileOptions.sortKey; }, 3, L"3"},
        {L"/Files", L"Show File Name", std::nullopt, [] { return theFileOptions.showFileName; }, true, MISSING},
        {L"/Search/Where", L"Include Shoeboxes", std::nullopt, [] { return theSearchOptions.includeShoeboxes; }, true, MISSING},
        {L"/Search/Text", L"In Filenames", std::nullopt, [] { return theSearchOptions.inFilenames; }, false, MISSING},
        {L"/Search/Tags", L"Filter Mode", std::nullopt, [] { return theSearchOptions.filterMode; }, 1, L"1"},
        {L"/Search", L"Max Results", L"0", [] { return theSearchOptions.maxResults; }, 1000, L"1000"},
        {L"/Search", L"Sort Key", std::nullopt, [] { return theSearchOptions.sortKey; }, 5, L"5"},
        {L"/Slideshow", L"Font Size", L"140", [] { return theSlideshowOptions.fontSize; }, 140, L"140"},
        {L"/Slideshow", L"Play Delay", L"0", [] { return theSlideshowOptions.playDelay; }, 3, L"3"},
        {L"/Backup (Other)", L"Reminder Threshold", L"lots", [] { return theStandaloneBackupOptions.reminderThreshold; }, 100, L"lots"},
        {L"/Backup (Other)", L"Backup Database Interval", L"31", [] { return theStandaloneBackupOptions.backupDatabaseInterval; }, 3, L"3"},
    };
    // All texts are stored first, so that one loadAll serves the whole table. This works because
    // no two rows share both node and key. Rows without a text store nothing and need their key to
    // be absent beforehand.
    for (const Case& c : cases) {
        if (c.text)
            Preferences(c.node).put(c.key, *c.text);
    }
    OptionRecords::loadAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Utils::toUtf8(c.node) << " " << Utils::toUtf8(c.key));
        EXPECT_EQ(c.loaded(), c.expected);
        EXPECT_EQ(stored(c.node, c.key), c.storedAfter);
    }
}

// Covers both ways to the default: a scaling of 200 is out of range and becomes 100, and the
// diagnostic mode, which this test never stores, becomes the disabled state, written as "2".
TEST_F(OptionRecordsTest, RangedValuesOutOfRangeOrMissingAreReplacedAndStored)
{
    Preferences(L"/Other Options").put(L"Text Font Scaling", L"200");
    theOtherOptions.load();
    EXPECT_EQ(theOtherOptions.textFontScaling, 100);
    EXPECT_EQ(stored(L"/Other Options", L"Text Font Scaling"), L"100");
    EXPECT_EQ(theOtherOptions.diagnosticModeState, OtherOptions::DIAGNOSTIC_MODE_DISABLED);
    EXPECT_EQ(stored(L"/Other Options", L"Diagnostic Mode State"), L"2");
}

// The current time is passed to load, so the rows can choose it freely and do not depend on the
// clock of the machine.
TEST_F(OptionRecordsTest, StoredTimesAreSixtyFourBitAndNeverLaterThanNow)
{
    // Seconds since 1970 at the start of each year, in UTC. Both exceed 2147483647, the largest
    // signed 32-bit number, so a value cut to 32 bits on the way would not compare equal.
    const int64_t year2039 = 2177452800LL;
    const int64_t year2040 = 2208988800LL;
    // The first row is 100 seconds ahead of its `now` and therefore loads as 0, as the negative
    // one does. The 2039 value is kept because its `now` lies a year later.
    struct Case {
        const char* what;
        tstring text;
        int64_t now;
        int64_t expected;
    } cases[] = {
        {"later than now", L"1700000100", 1700000000, 0},
        {"2039 read in 2040", std::to_wstring(year2039), year2040, year2039},
        {"a value of the 32-bit days", L"1600000000", year2040, 1600000000},
        {"negative", L"-1", year2040, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences(L"/Other Options").put(L"Last Check Updates Time", c.text);
        Preferences(L"/Backup (Other)").put(L"Last Database Backup Time", c.text);
        // New records for each row, so that no time loaded by an earlier row can remain in them.
        OtherOptions other;
        other.load(c.now);
        StandaloneBackupOptions backup;
        backup.load(c.now);
        EXPECT_EQ(other.lastCheckUpdatesTime, c.expected);
        EXPECT_EQ(backup.lastDatabaseBackupTime, c.expected);

        // Written back as read, all 64 bits.
        other.save();
        backup.save();
        // For the rows that load as 0 this also shows that the save replaces the rejected text by
        // "0".
        EXPECT_EQ(stored(L"/Other Options", L"Last Check Updates Time"), std::to_wstring(c.expected));
        EXPECT_EQ(stored(L"/Backup (Other)", L"Last Database Backup Time"), std::to_wstring(c.expected));
    }
}

TEST_F(OptionRecordsTest, SearchDatesMissingReadAsNowAndAreStoredOnlyBySave)
{
    const int64_t year2040 = 2208988800LL;
    // Not a number, so To is read as now, just like From, which is not stored at all. The checks
    // after the load show that neither key is touched by it.
    Preferences(L"/Search/Date").put(L"To", L"tomorrow");
    SearchOptions search;
    search.load(year2040);
    EXPECT_EQ(search.dateFrom, year2040);
    EXPECT_EQ(search.dateTo, year2040);
    EXPECT_EQ(stored(L"/Search/Date", L"From"), MISSING);
    EXPECT_EQ(stored(L"/Search/Date", L"To"), L"tomorrow");

    // One day earlier, so that the two dates differ and a mix-up of From and To would show.
    search.dateFrom = year2040 - 86400;
    search.save();
    SearchOptions again;
    // With a `now` of 1, a date that fell back to the current time would be 1. Both dates come
    // back although they are later than this `now`: they are not cut off as the times of the last
    // check and backup are.
    again.load(1);
    EXPECT_EQ(again.dateFrom, year2040 - 86400);
    EXPECT_EQ(again.dateTo, year2040);
}

TEST_F(OptionRecordsTest, SaveWritesEveryKeyInItsNodeInOrder)
{
    // Gives the records their values, but also stores some keys on the way, such as those of
    // replaced values. These would come first in the order, which is why the registry is removed
    // before the save.
    OptionRecords::loadAll();
    // A fresh registry, so that the order is that of the saves.
    fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Orvanel");
    OptionRecords::saveAll();

    // The names are compared as whole lists, so a missing, an additional or a moved key fails
    // alike. A key added to a record has to be added here at the place where its save writes it.
    const std::vector<std::pair<tstring, std::vector<tstring>>> expected = {
        {L"/Thumbnails", {L"Size", L"Show File Name", L"Show File Type", L"Show File Size", L"Show Dimensions",
                          L"Show Date Modified", L"Show Date Created", L"Show Tags", L"Sort Ascending"}},
        {L"/Files", {L"Show File Name", L"Show File Type", L"Show File Size", L"Show Dimensions",
                     L"Show Date Modified", L"Sort Key", L"Sort Ascending", L"Default Restore Folder",
                     L"Confirm Save Changes", L"Add To Album After Save As"}},
        {L"/Search/Where", {L"Which Albums", L"Include Subalbums", L"Include Shoeboxes"}},
        {L"/Search/Text", {L"In Images", L"In Albums", L"In Tags", L"In Filenames"}},
        {L"/Search/Date", {L"Search By Date", L"From", L"To"}},
        {L"/Search/Tags", {L"Filter Mode"}},
        {L"/Search", {L"Max Results", L"Sort Key", L"Sort Ascending"}},
        {L"/Slideshow", {L"Show Image Descriptions", L"Show Filenames", L"Show Album Notes", L"Font Size",
                         L"Play Delay", L"Repeat Play", L"Navigation Bar Visible", L"Play Mode Enabled"}},
        {L"/Deletions", {L"Delete To Recycle Bin", L"Confirm Delete Files Or Images",
                         L"Confirm Deleting Read-Only Files", L"Confirm Delete Album", L"Confirm Remove From Album"}},
        {L"/Backup (Other)", {L"Show Backup Reminder", L"Reminder Threshold", L"Auto Backup Database",
                              L"Backup Database Interval", L"Backup Database Folder", L"Last Database Backup Time"}},
        {L"/Other Options", {L"Text Font Scaling", L"Show Startup Tips", L"Next Startup Tip", L"Check For Updates",
                             L"Last Check Updates Time", L"Diagnostic Mode State"}},
    };
    for (const auto& [node, names] : expected) {
        SCOPED_TRACE(Utils::toUtf8(node));
        EXPECT_EQ(storedNames(node), names);
    }
}

TEST_F(OptionRecordsTest, DefaultFoldersAreStoredAndMade)
{
    OptionRecords::loadAll();
    const fs::path documents = Utils::getDocumentsFolder();
    // Loading is enough to choose this folder, store its path and make the directory; no save is
    // called.
    const fs::path restore = documents / "Restored Files";
    EXPECT_EQ(theFileOptions.defaultRestoreFolder, Utils::pathToText(restore));
    EXPECT_EQ(stored(L"/Files", L"Default Restore Folder"), Utils::pathToText(restore));
    EXPECT_TRUE(fs::is_directory(restore));

    // No other volume: the backup folder lies beside the documents folder.
    const fs::path backup = documents.parent_path() / "Orvanel Photo Album Backup";
    EXPECT_EQ(theStandaloneBackupOptions.backupDatabaseFolder, Utils::pathToText(backup));
    EXPECT_EQ(stored(L"/Backup (Other)", L"Backup Database Folder"), Utils::pathToText(backup));
    EXPECT_TRUE(fs::exists(backup / "readme.txt"));

    // A chosen folder stays as it is, even when it is gone.
    const fs::path gone = dir / "gone";
    Preferences(L"/Files").put(L"Default Restore Folder", Utils::pathToText(gone));
    theFileOptions.load();
    EXPECT_EQ(theFileOptions.defaultRestoreFolder, Utils::pathToText(gone));
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(OptionRecordsTest, AFolderThatCannotBeMadeIsLeftForTheFeatureToReport)
{
    // An ordinary file in the place of the parent folder, so that no directory can be made below
    // it.
    const fs::path blocked = dir / "a file";
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // load.
    std::ofstream(blocked) << "x";
    Preferences(L"/Backup (Other)").put(L"Backup Database Folder", Utils::pathToText(blocked / "backups"));
    StandaloneBackupOptions backup;
    EXPECT_NO_THROW(backup.load());
    // The stored path is kept and not replaced by the default folder.
    EXPECT_EQ(backup.backupDatabaseFolder, Utils::pathToText(blocked / "backups"));
}

} // namespace
