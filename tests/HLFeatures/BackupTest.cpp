// Backups over a real catalogue with real picture files, burned onto
// simulated drives (folders that play discs): what each kind of backup
// selects, how discs are filled and recorded, and that a run counts as done
// only when every disc was burned.
#include "../BurnCD/BurnTestSupport.h"
#include "../Data/ImageCatalogueFixture.h"
#include "DeathWatch.h"
#include "NoisyPhoto.h"

#include "BurnCD/BurnController.h"
#include "BurnCD/CDBurnerHelper.h"
#include "BurnCD/FileStreams.h"
#include "Data/FileSig.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Preferences.h"
#include "Utils/RemovalsAside.h"
#include "Utils/StringTable.h"
#include "Support/FakeMessageBoxes.h"

#include <QImage>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <random>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

using namespace Testing::Answers;

const char* const CHILD_CATALOGUE = "ORVANEL_BACKUP_CHILD_CATALOGUE";
const char* const CHILD_SYSTEM = "ORVANEL_BACKUP_CHILD_SYSTEM";
const char* const CHILD_STAGING = "ORVANEL_BACKUP_CHILD_STAGING";
const char* const CHILD_DRIVE = "ORVANEL_BACKUP_CHILD_DRIVE";
const char* const CHILD_PIPE = "ORVANEL_BACKUP_CHILD_PIPE";

// The folders of backup runs in the folder set for staging: staging
// folders and copies of the catalogue.
std::set<std::string> runFoldersIn(const fs::path& staging)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(staging, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && BurnCD::CDBurnerHelper::isStagingLeftoverName(name))
            names.insert(name);
    }
    return names;
}

// A second instance of the program backing up into the same staging folder,
// run by the test below as a child process with a catalogue of its own: once
// its staging folder and its copy of the catalogue are made, it says so on
// the pipe and stays there until it is killed.
TEST(BackupChild, HoldsItsRunFolders)
{
    const char* catalogue = std::getenv(CHILD_CATALOGUE);
    if (catalogue == nullptr)
        GTEST_SKIP() << "runs only as the child of the staging leftovers test";
    Testing::useFakeSystemOf(std::getenv(CHILD_SYSTEM));
    const fs::path staging = std::getenv(CHILD_STAGING);
    const int pipe = std::stoi(std::getenv(CHILD_PIPE));
    BurnCD::BurnOptions::preferences().put(L"Staging Area Drive", Utils::pathToText(staging));
    Data::theDataManager.setDatabaseFolder(catalogue);
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    Testing::FakeProgress progress;
    Testing::FakeMessageBoxes boxes;
    Testing::FakeBurnDialogs dialogs;
    BackupOptions options;
    options.albums.chosenAlbums.insert(Data::theDataManager.getRootSectionID());
    options.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
    options.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(
        Utils::pathToText(fs::path(std::getenv(CHILD_DRIVE))));
    options.burnOptions.mediaLabel = L"Second";
    progress.onCall = [&](const std::wstring&) {
        bool copied = false;
        for (const std::string& name : runFoldersIn(staging))
            copied = copied || fs::exists(staging / name / "Albums.vlb");
        if (!copied || runFoldersIn(staging).size() < 2)
            return;
        const char held[] = "held\n";
        if (::write(pipe, held, sizeof(held) - 1) < 0)
            std::_Exit(4);
        for (;;)
            ::pause();
    };
    CBackup backup;
    backup.setOptions(options);
    backup.run();
    // Never held: the test fails on the missing word; what the run said
    // goes to the test's output.
    for (const auto& dialog : boxes.dialogs)
        std::fprintf(stderr, "second instance's dialog: %ls\n", dialog.text.c_str());
    std::fprintf(stderr, "second instance's last lines: %ls / %ls\n", progress.lines[0].c_str(),
                 progress.lines[1].c_str());
    std::_Exit(3);
}

class Backup : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        turn.setRotation(90);
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
        fs::create_directories(disk() / "Staging");
        options.burnOptions.stagingAreaDrive = Utils::pathToText(disk() / "Staging");
        options.albums.chosenAlbums.insert(Data::theDataManager.getRootSectionID());
        // The program runs its background tasks once its window is up.
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        BurnCD::FileStreams::setFlushForTests(nullptr);
        Utils::waitForRemovalsAside();
        Data::theMediasManager.setConnectPrompt(nullptr);
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        ImageCatalogueTest::TearDown();
    }

    // A blank simulated drive of that many kilobytes in the disk's folder.
    fs::path makeDrive(int32_t kilobytes, int32_t type = Data::SimulatedDrive::TYPE_CD_R)
    {
        drive = disk() / "Burner";
        fs::create_directories(drive);
        driveKilobytes = kilobytes;
        driveType = type;
        writeInfo();
        options.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
        options.burnOptions.mediaLabel = L"Trip";
        options.burnOptions.mediaDescription = L"Full Backup of all the albums";
        return drive;
    }
    void writeInfo()
    {
        std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
            << Utils::toUtf8(Data::SimulatedDrive::formatInfo(driveType, uint64_t(driveKilobytes) * 1024, 16 * 150,
                                                              L"(none)", 0));
    }
    // The burned disc goes to the shelf, a blank one goes in.
    void insertBlankDisc()
    {
        const fs::path shelf = dir / ("disc " + std::to_string(++discsTakenOut));
        fs::create_directories(shelf);
        for (const auto& entry : fs::directory_iterator(drive)) {
            if (entry.path().filename() != Data::SimulatedDrive::INFO_FILE_NAME)
                fs::rename(entry.path(), shelf / entry.path().filename());
        }
        writeInfo();
    }
    fs::path shelf(int n) const { return dir / ("disc " + std::to_string(n)); }
    // The insert prompt of the next disc: a blank disc goes in.
    void answerNextDiscPrompt()
    {
        scripted.script.push_back({OK, [this] { insertBlankDisc(); }});
    }

    // An image placed in the album "name" below the root.
    int32_t placedImage(const std::vector<fs::path>& files, int32_t sectionID)
    {
        const int32_t imageID = addImage(files);
        Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    int32_t album(const tstring& name)
    {
        return Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    }

    bool run()
    {
        CBackup backup;
        backup.setOptions(options);
        const bool done = backup.run();
        backedUp = backup.getBackedUpImages();
        discs = backup.getDiscsBurned();
        return done;
    }
    // The catalogue's files of the medium, by path.
    std::map<tstring, int32_t> filesOn(int32_t mediaID)
    {
        std::map<tstring, int32_t> files;
        for (const auto& row : Testing::queryRows(
                 db(), Utils::formatted(L"SELECT file_path, revision_id FROM Files WHERE media_id=%d", mediaID)))
            files[row[0]] = std::stoi(row[1]);
        return files;
    }
    std::vector<int32_t> discMedia()
    {
        std::vector<int32_t> ids;
        std::vector<Data::Media> medias;
        Data::theMediasManager.getAllMedias(medias);
        for (const auto& media : medias) {
            if (media.driveType == 5)
                ids.push_back(media.mediaID);
        }
        return ids;
    }
    std::wstring lastLine() const { return progress.lines[0]; }

    // A JPEG of noise that compresses poorly: about `kilobytes` on disk
    // (about a byte a pixel, the colours at half resolution).
    static fs::path noisyPhoto(const fs::path& path, int kilobytes, unsigned seed)
    {
        EXPECT_TRUE(Testing::writeNoisyJpeg(path, kilobytes, seed));
        const double size = double(fs::file_size(path)) / 1024;
        EXPECT_TRUE(size > kilobytes * 0.9 && size < kilobytes * 1.2) << path << " " << size << " KB";
        return path;
    }
    // Where a backup puts an image's file: the folders of its album.
    static fs::path onDisc(int32_t imageID, const std::string& name)
    {
        return Data::ImageRestorer::getSectionsFolderPath(imageID) / name;
    }
    static tstring onDiscText(int32_t imageID, const std::string& name)
    {
        return Utils::pathToText(onDisc(imageID, name));
    }
    bool shown(uint32_t stringId) const
    {
        const tstring text = Utils::StringTable::load(stringId);
        const tstring start = text.substr(0, text.find(L'%'));
        return std::any_of(scripted.dialogs.begin(), scripted.dialogs.end(),
                           [&](const auto& d) { return d.text.find(start) != tstring::npos; });
    }
    // Two photos of about 1 MB in the album "Trip", each alone on a 2 MB
    // disc once the catalogue is on the first.
    std::pair<int32_t, int32_t> twoLargePhotos()
    {
        const int32_t trip = album(L"Trip");
        const int32_t first = placedImage({noisyPhoto(disk() / "photos/first.jpg", 1100, 1)}, trip);
        const int32_t second = placedImage({noisyPhoto(disk() / "photos/second.jpg", 1100, 2)}, trip);
        options.albums.chosenAlbums.insert(trip);
        makeDrive(2048);
        return {first, second};
    }

    Testing::ScriptedBoxes scripted;
    Testing::FakeBurnDialogs burnDialogs;
    Images::CmdRotate turn;
    BackupOptions options;
    fs::path drive;
    int32_t driveKilobytes = 0;
    int32_t driveType = 0;
    int discsTakenOut = 0;
    std::set<int32_t> backedUp;
    int discs = 0;
};

TEST_F(Backup, TypeAndTremvarSelectTheirVersions)
{
    // 1: heavy base with a file, light current without one.
    const int32_t one = placedImage({writePicture(disk() / "one.jpg")}, Data::theDataManager.getRootSectionID());
    const int32_t oneBase = revisionIDs(one)[0];
    const int32_t oneLight = addRevision(one, &turn, {});
    // 2: heavy base and a heavy external edit, both with files.
    const int32_t two = placedImage({writePicture(disk() / "two.jpg")}, Data::theDataManager.getRootSectionID());
    const int32_t twoBase = revisionIDs(two)[0];
    const int32_t twoEdit = addRevision(two, nullptr, {writePicture(disk() / "two-edited.jpg", 80, 60)});
    // 3: already on a backup disc.
    const int32_t three = placedImage({writePicture(disk() / "three.jpg")}, Data::theDataManager.getRootSectionID());
    const int32_t threeBase = revisionIDs(three)[0];
    fs::create_directories(disk() / "Old disc");
    std::ofstream(disk() / "Old disc" / Data::SimulatedDrive::INFO_FILE_NAME)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 1 << 20, 16, L"Old", 7));
    const int32_t oldDisc = Data::theMediasManager.detectMedia(Testing::rootText(disk() / "Old disc"));
    ASSERT_NE(oldDisc, Data::INVALID_ID);
    fs::copy_file(disk() / "three.jpg", disk() / "Old disc/three.jpg");
    addDiscFileRecord(disk() / "Old disc/three.jpg", oldDisc, threeBase);

    // 4: heavy base with a file, a heavy edit whose file is gone, light current.
    const int32_t four = placedImage({writePicture(disk() / "four.jpg")}, Data::theDataManager.getRootSectionID());
    const int32_t fourBase = revisionIDs(four)[0];
    addRevision(four, nullptr, {});
    const int32_t fourLight = addRevision(four, &turn, {});

    auto size = [](int32_t revisionID) {
        Data::Revision revision;
        Data::theRevisionsManager.getRevision(revisionID, revision);
        return int64_t(revision.fileSize);
    };
    const struct {
        int32_t type;
        bool tremvar;
        std::set<int32_t> revisions;
    } cases[] = {
        {BackupOptions::BACKUP_FULL, false, {oneBase, oneLight, twoBase, twoEdit, threeBase, fourBase, fourLight}},
        {BackupOptions::BACKUP_FULL, true, {oneBase, twoBase, twoEdit, threeBase, fourBase}},
        {BackupOptions::BACKUP_INCREMENTAL, false, {oneBase, oneLight, twoBase, twoEdit, fourBase, fourLight}},
        {BackupOptions::BACKUP_INCREMENTAL, true, {oneBase, twoBase, twoEdit, fourBase}},
    };
    CBackup backup;
    backup.setOptions(options);
    for (const auto& c : cases) {
        options.backupType = c.type;
        options.useTremvarBackup = c.tremvar;
        backup.setOptions(options);
        const auto& selected = backup.getRevisionsToBackup();
        EXPECT_EQ(std::set<int32_t>(selected.revisions.begin(), selected.revisions.end()), c.revisions)
            << c.type << c.tremvar;
        EXPECT_TRUE(std::is_sorted(selected.revisions.begin(), selected.revisions.end()));
        EXPECT_EQ(selected.revisions.size(), c.revisions.size()) << "each revision once";
        int64_t total = 0;
        for (int32_t id : c.revisions)
            total += size(id);
        EXPECT_EQ(selected.totalSize, total);
        EXPECT_GT(backup.getBackupSize(), total) << "the catalogue counts too";
    }
}

TEST_F(Backup, NothingNewBurnsOneDiscWithTheCatalogueAlone)
{
    makeDrive(1024);
    options.backupType = BackupOptions::BACKUP_INCREMENTAL;
    ASSERT_TRUE(run());
    EXPECT_EQ(discs, 1);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> {"Albums.vlb", "Orvanel Media Information.txt",
                                             "Simulated Drive Info.txt"}));
    EXPECT_EQ(lastLine(), L"Backup completed successfully.");
}

TEST_F(Backup, AFileThatDoesNotFitGoesFirstOnTheNextDiscAndEachDiscIsRecorded)
{
    const auto [first, second] = twoLargePhotos();
    const int64_t imagesBefore = queryInt(L"SELECT COUNT(*) FROM Images");
    answerNextDiscPrompt();
    ASSERT_TRUE(run());
    EXPECT_EQ(discs, 2);
    EXPECT_EQ(backedUp, (std::set<int32_t> {first, second}));
    EXPECT_EQ(lastLine(), L"Backup completed successfully.");

    // Disc 1 (on the shelf): the catalogue and the first photo; disc 2 (in
    // the drive): the second photo alone.
    EXPECT_TRUE(fs::exists(shelf(1) / "Albums.vlb"));
    EXPECT_TRUE(fs::exists(shelf(1) / onDisc(first, "first.jpg")));
    EXPECT_FALSE(fs::exists(drive / "Albums.vlb"));
    EXPECT_EQ(Testing::readWholeFile(drive / onDisc(second, "second.jpg")), Testing::readWholeFile(disk() / "photos/second.jpg"));

    // The burned catalogue opens and holds what the catalogue held.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QString::fromStdString((shelf(1) / "Albums.vlb").string()),
                                             QStringLiteral("SELECT COUNT(*) FROM Images;")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed().toLongLong(), imagesBefore);

    // Each disc is a medium holding its photo as a further file of the
    // photo's revision, with the time the disc gives it.
    const std::vector<int32_t> media = discMedia();
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(filesOn(media[0]), (std::map<tstring, int32_t> {{onDiscText(first, "first.jpg"), revisionIDs(first)[0]}}));
    EXPECT_EQ(filesOn(media[1]), (std::map<tstring, int32_t> {{onDiscText(second, "second.jpg"), revisionIDs(second)[0]}}));
    Data::Media disc;
    Data::theMediasManager.getMedia(media[1], disc);
    EXPECT_EQ(disc.description, L"Full Backup of all the albums");
    int64_t burnedTime = 0;
    ASSERT_TRUE(Utils::getFileSizeAndTime(drive / onDisc(second, "second.jpg"), nullptr, &burnedTime, nullptr));
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT time_modified FROM Files WHERE media_id=%d", media[1])), burnedTime);
    EXPECT_EQ(burnDialogs.succeeded.size(), 2u);
}

// Disc 2 fails verification (its source changed after it was placed) and
// the user cancels the retry.
class FailingSecondDisc : public CBackup {
public:
    explicit FailingSecondDisc(fs::path changed) : changed(std::move(changed)) {}
    bool addFilesToDisc(BurnCD::CDBurner& burner) override
    {
        const bool done = CBackup::addFilesToDisc(burner);
        if (++discs == 2)
            std::ofstream(changed, std::ios::app) << "changed";
        return done;
    }
    fs::path changed;
    int discs = 0;
};

TEST_F(Backup, AFailedDiscIsNotBackedUpAndNothingIsDeleted)
{
    const auto [first, second] = twoLargePhotos();
    options.deleteUnneededFiles = true;
    options.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    answerNextDiscPrompt();
    scripted.script.push_back({CANCEL}); // "Would you like to try burning again?"
    FailingSecondDisc backup(disk() / "photos/second.jpg");
    backup.setOptions(options);
    EXPECT_FALSE(backup.run());

    EXPECT_EQ(backup.getDiscsBurned(), 1);
    EXPECT_EQ(backup.getBackedUpImages(), std::set<int32_t> {first});
    const std::vector<int32_t> media = discMedia();
    ASSERT_EQ(media.size(), 1u) << "only the first disc is a medium";
    EXPECT_EQ(filesOn(media[0]).size(), 1u);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(lastLine(), L"The backup did not complete. 1 disc(s) were burned; the images that were not backed up "
                          L"are still counted as not backed up.");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

TEST_F(Backup, ABackupThenDeletesOnlyWhatTheNewDiscsHold)
{
    const auto [first, second] = twoLargePhotos();
    // A third photo of the album's neighbour is not chosen.
    const int32_t other = placedImage({writePicture(disk() / "elsewhere/other.jpg")}, album(L"Home"));
    options.deleteUnneededFiles = true;
    options.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    answerNextDiscPrompt();
    // Verifying the first disc asks for it: it is on the shelf.
    Data::theMediasManager.setConnectPrompt([this](int32_t, bool) {
        return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
    });
    ASSERT_TRUE(run());
    // The first disc was skipped while verifying: its photo keeps its file;
    // the second disc is in the drive and covers the second photo.
    EXPECT_TRUE(fs::exists(disk() / "photos/first.jpg"));
    EXPECT_FALSE(fs::exists(disk() / "photos/second.jpg"));
    EXPECT_TRUE(fs::exists(disk() / "elsewhere/other.jpg"));
    EXPECT_EQ(trashed.size(), 1u);
    EXPECT_EQ(lastLine(), L"Delete Unneeded Files completed.");
    (void)first;
    (void)other;
}

TEST_F(Backup, ALightCurrentVersionIsRebuiltUnderTheImagesName)
{
    const int32_t imageID = placedImage({writePicture(disk() / "one.jpg", 64, 48)}, Data::theDataManager.getRootSectionID());
    const int32_t light = addRevision(imageID, &turn, {});
    makeDrive(4096);
    ASSERT_TRUE(run());
    // The rebuilt current version takes the image's name, the first
    // version a name of its own beside it.
    const fs::path rebuilt = drive / onDisc(imageID, "one.jpg");
    ASSERT_TRUE(fs::exists(rebuilt));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(rebuilt.parent_path()))
        files += entry.path().extension() == ".jpg" ? 1 : 0;
    EXPECT_EQ(files, 2);
    Data::Revision facts;
    Data::theRevisionsManager.getRevision(light, facts);
    EXPECT_EQ(facts.fileSize, int32_t(fs::file_size(rebuilt)));
    const std::string bytes = Testing::readWholeFile(rebuilt);
    EXPECT_EQ(facts.fileSig, Data::FileSig::ofBytes(bytes.data(), bytes.size()).bytes);
    EXPECT_EQ(std::pair(facts.width, facts.height), std::pair(48, 64)) << "turned a quarter";
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT width FROM Revisions WHERE revision_id=%d", light)), 48)
        << "stored in the row too";
}

TEST_F(Backup, AnOlderVersionNeverTakesTheCurrentName)
{
    const int32_t imageID = placedImage({writePicture(disk() / "a/x.jpg", 64, 48)}, Data::theDataManager.getRootSectionID());
    const fs::path edited = writePicture(disk() / "b/x.jpg", 80, 60);
    addRevision(imageID, nullptr, {edited});
    makeDrive(4096);
    ASSERT_TRUE(run());
    EXPECT_EQ(Testing::readWholeFile(drive / onDisc(imageID, "x.jpg")), Testing::readWholeFile(edited));
    int files = 0;
    for (const auto& entry : fs::directory_iterator((drive / onDisc(imageID, "x.jpg")).parent_path()))
        files += entry.path().extension() == ".jpg" ? 1 : 0;
    EXPECT_EQ(files, 2) << "the older version under a name of its own";
}

TEST_F(Backup, MissingFilesAreAskedAboutWithIgnoreIgnoreAllAndAbort)
{
    std::vector<int32_t> images;
    for (int i = 0; i < 3; ++i) {
        const fs::path path = writePicture(disk() / ("gone" + std::to_string(i) + ".jpg"));
        images.push_back(placedImage({path}, Data::theDataManager.getRootSectionID()));
        fs::remove(path);
    }
    makeDrive(4096);
    scripted.script = {{IGNORE}, {IGNORE_ALL}};
    EXPECT_TRUE(run());
    EXPECT_EQ(std::count_if(scripted.dialogs.begin(), scripted.dialogs.end(),
                            [](const auto& d) { return d.text.find(L"is missing") != tstring::npos; }),
              2)
        << "Ignore All silences the third";
    EXPECT_TRUE(backedUp.empty());

    scripted.dialogs.clear();
    scripted.script = {{ABORT}};
    insertBlankDisc();
    EXPECT_FALSE(run());
    EXPECT_EQ(discs, 0);
}

TEST_F(Backup, AFileLargerThanAnyDiscIsReportedAndSkipped)
{
    const int32_t trip = album(L"Trip");
    placedImage({noisyPhoto(disk() / "photos/huge.jpg", 2200, 3)}, trip);
    const int32_t small = placedImage({writePicture(disk() / "photos/small.jpg")}, trip);
    options.albums.chosenAlbums.insert(trip);
    makeDrive(2048);
    // Disc 1 holds the catalogue; on disc 2, empty, the file is refused.
    answerNextDiscPrompt();
    scripted.script.push_back({IGNORE});
    ASSERT_TRUE(run());
    EXPECT_TRUE(shown(11300));
    EXPECT_EQ(discs, 2);
    EXPECT_EQ(backedUp, std::set<int32_t> {small});
}

TEST_F(Backup, ADatabaseErrorIsReportedOnceAndLeavesNothingRunning)
{
    twoLargePhotos();
    failNext("Files", "INSERT");
    EXPECT_FALSE(run());
    EXPECT_EQ(std::count_if(scripted.dialogs.begin(), scripted.dialogs.end(),
                            [](const auto& d) { return d.text.find(L"Unexpected error") != tstring::npos; }),
              1);
    EXPECT_EQ(progress.calls.back(), L"deleted");
    EXPECT_EQ(Utils::UI::ProgressThread::getInstance(), nullptr);
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

// The catalogue moved away while the program runs: the backup stops with
// a message that says what happened and what to do, burns nothing and
// leaves the moved file with every change.
TEST_F(Backup, ACatalogueThatLeftItsPlaceIsToldPlainlyAndNothingBurns)
{
    makeDrive(1024);
    const fs::path catalogue = Data::theDataManager.getDatabasePath();
    const fs::path moved = catalogue.parent_path() / "Moved away.vlb";
    fs::rename(catalogue, moved);
    EXPECT_FALSE(run());
    EXPECT_EQ(discs, 0);
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    const std::string text = Utils::toUtf8(scripted.dialogs[0].text);
    EXPECT_EQ(text.find("Unexpected error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Exception"), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + catalogue.string() + "\" is no longer in its place"), std::string::npos) << text;
    EXPECT_NE(text.find("put the catalogue back at \"" + catalogue.string() + "\""), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(drive / "Albums.vlb"));
    EXPECT_EQ(Utils::UI::ProgressThread::getInstance(), nullptr);
    fs::rename(moved, catalogue);
}

TEST_F(Backup, ACancelDuringTheSecondDiscKeepsTheFirstRecorded)
{
    const auto [first, second] = twoLargePhotos();
    options.deleteUnneededFiles = true;
    scripted.script.push_back({CANCEL}); // the insert prompt of disc 2
    EXPECT_FALSE(run());
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(backedUp, std::set<int32_t> {first});
    EXPECT_EQ(discMedia().size(), 1u);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end())
        << "a cancelled run closes at once";
    (void)second;
}

// The second disc's final flush is held (a disk busy writing) and the user
// presses Cancel meanwhile: the run returns without waiting for it, and the
// disc whose burn was cancelled is not recorded.
TEST_F(Backup, ACancelDuringTheFinalFlushReturnsAndLeavesTheDiscUnrecorded)
{
    const auto [first, second] = twoLargePhotos();
    options.deleteUnneededFiles = true;
    options.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    answerNextDiscPrompt();
    struct HeldFlush {
        std::mutex lock;
        std::condition_variable changed;
        int flushes = 0;
        bool released = false;
        bool ended = false;
    };
    auto held = std::make_shared<HeldFlush>();
    BurnCD::FileStreams::setFlushForTests([held, this](const fs::path& path) {
        std::unique_lock guard(held->lock);
        const int flush = ++held->flushes;
        if (flush == 2) {
            progress.cancelled = true;
            held->changed.wait_for(guard, std::chrono::seconds(10), [&] { return held->released; });
        }
        // The flush ends before the test is told so: once the test has
        // gone on, nothing here may use the program's sync any more.
        guard.unlock();
        const bool flushed = Utils::syncFileSystem(path);
        guard.lock();
        held->ended = held->ended || flush >= 2;
        held->changed.notify_all();
        return flushed;
    });

    EXPECT_FALSE(run());
    {
        std::unique_lock guard(held->lock);
        EXPECT_EQ(held->flushes, 2);
        EXPECT_FALSE(held->ended) << "the run returned only once the flush had ended";
        held->released = true;
        held->changed.notify_all();
        held->changed.wait(guard, [&] { return held->ended; });
    }

    EXPECT_EQ(discs, 1);
    EXPECT_EQ(backedUp, std::set<int32_t> {first});
    const std::vector<int32_t> media = discMedia();
    ASSERT_EQ(media.size(), 1u) << "the cancelled disc is no medium";
    EXPECT_EQ(filesOn(media[0]), (std::map<tstring, int32_t> {{onDiscText(first, "first.jpg"), revisionIDs(first)[0]}}));
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Files WHERE media_id<>%d", media[0])), 2)
        << "the hard-disk files stay catalogued";
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(fs::exists(disk() / "photos/first.jpg"));
    EXPECT_TRUE(fs::exists(disk() / "photos/second.jpg"));
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end())
        << "a cancelled run closes at once";
    // What the run made for its discs goes too, in its own time.
    Utils::waitForRemovalsAside();
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(disk() / "Staging"))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{});
    (void)second;
}

// A backup killed (SIGKILL) in the middle leaves its staging folder and
// its copy of the catalogue behind; the next backup removes them, and
// nothing else in or beside the staging folder. While another instance's
// backup is under way there, its folders stay.
TEST_F(Backup, AKilledBackupsLeftoversGoWithTheNextAndALiveOnesStay)
{
    const int32_t trip = album(L"Trip");
    placedImage({writePicture(disk() / "photos/a.jpg")}, trip);
    placedImage({writePicture(disk() / "photos/b.jpg", 80, 60)}, trip);
    const fs::path staging = disk() / "Staging";
    BurnCD::BurnOptions::preferences().put(L"Staging Area Drive", Utils::pathToText(staging));
    // The user's own things, in the staging folder and beside it.
    fs::create_directories(staging / "Orvanel Staging Area old");
    std::ofstream(staging / "notes.txt") << "mine";
    fs::create_directories(disk() / "Orvanel Staging Area-7");

    // The second instance: a copy of the catalogue and a drive of its own.
    Data::theDataManager.shutdown();
    const fs::path second = dir / "second";
    fs::create_directories(second);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind("Albums", 0) == 0)
            fs::copy_file(entry.path(), second / entry.path().filename());
    }
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    const fs::path secondDrive = disk() / "Second Burner";
    fs::create_directories(secondDrive);
    std::ofstream(secondDrive / Data::SimulatedDrive::INFO_FILE_NAME)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 4096 * 1024, 16 * 150,
                                                          L"(none)", 0));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = Testing::startThisProgramAsChild(
        "BackupChild.HoldsItsRunFolders", dir.path(),
        {std::string(CHILD_CATALOGUE) + "=" + second.string(), std::string(CHILD_SYSTEM) + "=" + dir.path().string(),
         std::string(CHILD_STAGING) + "=" + staging.string(), std::string(CHILD_DRIVE) + "=" + secondDrive.string(),
         std::string(CHILD_PIPE) + "=" + std::to_string(fds[1])});
    ::close(fds[1]);
    ASSERT_GT(child, 0);
    struct Reaper {
        pid_t pid;
        int fd;
        ~Reaper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                Testing::waitForChild(pid);
            }
            ::close(fd);
        }
    } reaper{child, fds[0]};
    pollfd heard{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&heard, 1, 60000), 1) << "the second instance never got under way";
    char word[5] = {};
    if (::read(fds[0], word, 4) != 4) {
        reaper.pid = -1;
        FAIL() << "the second instance ended before it got under way: " << Testing::waitForChild(child);
    }
    ASSERT_STREQ(word, "held");
    const std::set<std::string> live = runFoldersIn(staging);
    ASSERT_EQ(live.size(), 2u);

    // A backup meanwhile leaves the live run's folders alone.
    makeDrive(4096);
    ASSERT_TRUE(run());
    Utils::waitForRemovalsAside();
    EXPECT_EQ(runFoldersIn(staging), live);
    for (const std::string& name : live) {
        if (name.rfind(BurnCD::CDBurnerHelper::DATABASE_COPY_PREFIX, 0) == 0) {
            EXPECT_GT(fs::file_size(staging / name / "Albums.vlb"), 0u);
        }
    }

    // Killed, it leaves them behind; the next backup removes them.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_EQ(Testing::waitForChild(child), SIGKILL);
    reaper.pid = -1;
    EXPECT_EQ(runFoldersIn(staging), live);
    insertBlankDisc();
    ASSERT_TRUE(run());
    Utils::waitForRemovalsAside();
    EXPECT_EQ(runFoldersIn(staging), std::set<std::string>{});
    EXPECT_TRUE(fs::is_directory(staging / "Orvanel Staging Area old"));
    EXPECT_EQ(Testing::readWholeFile(staging / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(disk() / "Orvanel Staging Area-7"));
}

} // namespace
