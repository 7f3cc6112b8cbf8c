// Restore over a real catalogue with real picture files: from a backup
// burned onto a simulated drive (a folder that plays a disc) whose
// hard-disk files were deleted, and from other drives; which images are
// passed over, the files written and the catalogue's records of them.
#include "../BurnCD/BurnTestSupport.h"
#include "../Data/ImageCatalogueFixture.h"
#include "NoisyPhoto.h"

#include "Data/CopyReadBack.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/Restore/CRestore.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Support/DiskThatLosesWrites.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/PermissionsEnforced.h"
#include "Support/SmallDisk.h"
#include "Utils/Preferences.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;
using namespace Testing::Answers;

class Restore : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        turn.setRotation(90);
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
        trip = Data::theDataManager.createSection(L"Trip", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
                   ->getID();
        options.albums.chosenAlbums.insert(trip);
        options.outputDestination.folder = restored();
        fs::create_directories(restored());
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        Data::theMediasManager.setConnectPrompt(nullptr);
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        ImageCatalogueTest::TearDown();
    }

    fs::path restored() const { return disk() / "Restored"; }
    // An empty destination, and nothing asked or reported yet: a second run
    // of the same test starts as the first did.
    void startOver()
    {
        fs::remove_all(restored());
        fs::create_directories(restored());
        scripted.dialogs.clear();
        progress.calls.clear();
    }
    // Every file restored, named from the folder given.
    std::set<std::string> filesRestored(const fs::path& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(restored()))
            if (entry.is_regular_file())
                names.insert(fs::relative(entry.path(), folder).string());
        return names;
    }
    int32_t placed(const fs::path& path, int width = 64, int height = 48)
    {
        const int32_t imageID = addImage({writePicture(path, width, height)});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    bool run()
    {
        CRestore restore;
        return restore.run(options);
    }
    fs::path activePath(int32_t imageID) { return image(imageID).getActiveFile().getFullPath(); }
    int32_t filesOf(int32_t imageID)
    {
        return int32_t(queryInt(Utils::formatted(
            L"SELECT COUNT(*) FROM Files f JOIN Revisions r ON f.revision_id=r.revision_id WHERE r.image_id=%d",
            imageID)));
    }

    // Backs the album up onto one simulated disc (only the versions that
    // cannot be rebuilt), deletes the hard-disk files it made unneeded and
    // takes the disc out of the drive.
    void backUpAndDeleteTheFiles()
    {
        drive = disk() / "Burner";
        fs::create_directories(drive);
        std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
            << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 4096 * 1024, 16 * 150,
                                                              L"(none)", 0));
        BackupOptions backupOptions;
        backupOptions.albums.chosenAlbums.insert(trip);
        backupOptions.useTremvarBackup = true;
        backupOptions.deleteUnneededFiles = true;
        backupOptions.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
        fs::create_directories(disk() / "Staging");
        backupOptions.burnOptions.stagingAreaDrive = Utils::pathToText(disk() / "Staging");
        backupOptions.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
        backupOptions.burnOptions.mediaLabel = L"Trip";
        CBackup backup;
        backup.setOptions(backupOptions);
        ASSERT_TRUE(backup.run());
        progress.calls.clear();
        // Out of the drive, onto the shelf.
        fs::rename(drive, dir / "shelf");
        fs::create_directories(drive);
        Data::theMediasManager.markDisconnected(Testing::rootText(drive), false);
    }
    // The prompt for the disc: it goes back into the drive.
    void answerDiscPrompts()
    {
        Data::theMediasManager.setConnectPrompt([this](int32_t, bool) {
            ++discPrompts;
            if (fs::exists(dir / "shelf")) {
                fs::remove_all(drive);
                fs::rename(dir / "shelf", drive);
            }
            return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
        });
    }

    Testing::ScriptedBoxes scripted;
    Testing::FakeBurnDialogs burnDialogs;
    Images::CmdRotate turn;
    RestoreOptions options;
    int32_t trip = Data::INVALID_ID;
    fs::path drive;
    int discPrompts = 0;
};

// A photo placed in two albums, a third shown in the window: its file comes
// back under the album being restored.
TEST_F(Restore, APhotoInTwoAlbumsIsRestoredUnderTheAlbumRestored)
{
    const auto album = [](const tstring& name) {
        return Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    };
    const int32_t home = album(L"Home");
    const int32_t shown = album(L"Shown");
    const int32_t photo = placed(disk() / "photos/p.jpg");
    Data::theDataManager.addImageToSection(home, Data::CATEG_USED, image(photo), Data::INVALID_ID);
    Data::ImageRestorer::setCurrentSectionSource([shown] { return shown; });
    options.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
    for (const auto& [restoredAlbum, folder] : {std::pair {home, "Albums/Home/p.jpg"}, {trip, "Albums/Trip/p.jpg"}}) {
        SCOPED_TRACE(folder);
        startOver();
        options.albums.chosenAlbums.clear();
        options.albums.chosenAlbums.insert(restoredAlbum);
        ASSERT_TRUE(run());
        EXPECT_EQ(filesRestored(restored()), std::set<std::string> {folder});
    }
    Data::ImageRestorer::setCurrentSectionSource({});
}

TEST_F(Restore, FromABackupDiscEveryImageGetsAFileOnTheHardDiskAgain)
{
    const int32_t one = placed(disk() / "photos/one.jpg");
    const int32_t first = placed(disk() / "photos/a/same.jpg", 80, 60);
    const int32_t second = placed(disk() / "photos/b/same.jpg", 40, 30);
    // Its current version exists only as an edit of the first.
    const int32_t turned = placed(disk() / "photos/turned.jpg", 64, 48);
    addRevision(turned, &turn, {});
    const std::string oneBytes = Testing::readWholeFile(disk() / "photos/one.jpg");
    backUpAndDeleteTheFiles();
    ASSERT_FALSE(fs::exists(disk() / "photos/one.jpg")) << "the backup deleted the hard-disk files";
    ASSERT_FALSE(fs::exists(disk() / "photos/turned.jpg"));

    answerDiscPrompts();
    ASSERT_TRUE(run());
    EXPECT_EQ(discPrompts, 1) << "the disc is asked for once";
    EXPECT_EQ(progress.lines[0], L"Restore completed successfully.");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());

    // The album's folders end with "/".
    const fs::path folder = (restored() / Data::ImageRestorer::getSectionsFolderPath(one)).parent_path();
    for (int32_t imageID : {one, first, second, turned}) {
        const Data::RevisionFile active = image(imageID).getActiveFile();
        EXPECT_TRUE(active.isConnected()) << imageID;
        EXPECT_EQ(activePath(imageID).parent_path(), folder) << imageID;
        EXPECT_TRUE(fs::exists(activePath(imageID))) << imageID;
        EXPECT_EQ(active.revisionID, Data::theRevisionsManager.getCurrentRevisionID(imageID));
    }
    EXPECT_EQ(Testing::readWholeFile(activePath(one)), oneBytes);
    // Same names: the second takes a free one.
    EXPECT_EQ(activePath(first).filename(), "same.jpg");
    EXPECT_NE(activePath(second), activePath(first));
    EXPECT_EQ(QImage(QString::fromStdString(activePath(second).string())).size(), QSize(40, 30));
    // The edited version was rebuilt at its target, turned, and not copied
    // a second time.
    EXPECT_EQ(activePath(turned).filename(), "turned.jpg");
    EXPECT_EQ(QImage(QString::fromStdString(activePath(turned).string())).size(), QSize(48, 64));
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        copies += entry.path().filename().string().rfind("turned", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, 1);
    // No temporary file is left.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(Restore, OnlyAnUnchangedCopyOnTheDestinationDriveCounts)
{
    // Both images live on the stick, with a copy on the hard disk.
    plugStick();
    const fs::path kept = writePicture(disk() / "copies/kept.jpg", 64, 48);
    const fs::path lost = writePicture(disk() / "copies/lost.jpg", 80, 60);
    fs::create_directories(stick() / "photos");
    fs::copy_file(kept, stick() / "photos/kept.jpg");
    fs::copy_file(lost, stick() / "photos/lost.jpg");
    const int32_t keptID = addImage({stick() / "photos/kept.jpg", kept});
    const int32_t lostID = addImage({stick() / "photos/lost.jpg", lost});
    for (int32_t imageID : {keptID, lostID})
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    ASSERT_EQ(activePath(keptID), stick() / "photos/kept.jpg");
    // The hard-disk copy of one was deleted by hand.
    fs::remove(lost);

    options.restoreType = RestoreOptions::RESTORE_NOT_ON_DESTINATION;
    ASSERT_TRUE(run());
    // The copy there becomes the active file; nothing is copied.
    EXPECT_EQ(activePath(keptID), kept);
    EXPECT_EQ(filesOf(keptID), 2);
    // The deleted copy does not count: the image is restored again.
    const fs::path again = activePath(lostID);
    EXPECT_EQ(again.parent_path(), (restored() / Data::ImageRestorer::getSectionsFolderPath(lostID)).parent_path());
    EXPECT_EQ(Testing::readWholeFile(again), Testing::readWholeFile(stick() / "photos/lost.jpg"));

    // All images: a copy is made even of the one already there.
    options.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
    ASSERT_TRUE(run());
    EXPECT_NE(activePath(keptID), kept);
    EXPECT_EQ(Testing::readWholeFile(activePath(keptID)), Testing::readWholeFile(kept));
}

TEST_F(Restore, NoImagesSaysSoAndACancelKeepsWhatWasRestored)
{
    ASSERT_FALSE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, L"There are no images in the selected albums.");
    EXPECT_TRUE(progress.calls.empty());

    plugStick();
    fs::create_directories(stick() / "photos");
    std::vector<int32_t> images;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const int32_t imageID = addImage({writePicture(stick() / "photos" / name)});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        images.push_back(imageID);
    }
    int shown = 0;
    progress.onCall = [&](const std::wstring& call) {
        if (call.rfind(L"line 1 ", 0) == 0 && call.find(L"b.jpg") != std::wstring::npos && ++shown == 1)
            progress.cancelled = true;
    };
    EXPECT_FALSE(run());
    EXPECT_EQ(progress.calls.back(), L"deleted");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    // The first image was restored; nothing else, and no temporary file.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(restored()))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg"}));
    EXPECT_EQ(activePath(images[0]).filename(), "a.jpg");
    EXPECT_TRUE(activePath(images[0]).string().rfind(restored().string(), 0) == 0);
    EXPECT_EQ(activePath(images[1]), stick() / "photos/b.jpg");
}

// A disk that could not store the restored files, found once they are
// written: the run says so instead of "completed"; the files stay, and the
// catalogue keeps them as the images' files.
TEST_F(Restore, ADiskThatCouldNotStoreTheFilesIsReportedAndTheRunNotCompleted)
{
    plugStick();
    fs::create_directories(stick() / "photos");
    std::vector<int32_t> images;
    for (const char* name : {"a.jpg", "b.jpg"})
        images.push_back(placed(stick() / "photos" / name));
    const Testing::DiskThatLosesWrites failing(restored());
    scripted.script = {{OK}};
    EXPECT_FALSE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, L"The disk could not store all the files written to '" +
                                            Utils::pathToText(restored()) +
                                            L"': it may be full, removed or failing. Check those files before you "
                                            L"rely on them.");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    EXPECT_NE(progress.lines[0], L"Restore completed successfully.");
    for (const int32_t imageID : images) {
        EXPECT_TRUE(activePath(imageID).string().rfind(restored().string(), 0) == 0);
        EXPECT_TRUE(fs::exists(activePath(imageID)));
    }
}

TEST_F(Restore, AFolderThatCannotBeMadeIsReportedWithIgnoreAndAbort)
{
    plugStick();
    fs::create_directories(stick() / "photos");
    for (const char* name : {"a.jpg", "b.jpg"}) {
        const int32_t imageID = addImage({writePicture(stick() / "photos" / name)});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    // The destination lies below a file.
    std::ofstream(disk() / "file") << "x";
    options.outputDestination.folder = disk() / "file" / "below";
    const tstring message = L"Can't write 'a.jpg' into the destination folder. Try using a different folder.";

    scripted.script = {{IGNORE}, {IGNORE}};
    EXPECT_TRUE(run()) << "every image was handled";
    ASSERT_EQ(scripted.dialogs.size(), 2u);
    EXPECT_EQ(scripted.dialogs[0].text, message);

    scripted.dialogs.clear();
    progress.calls.clear();
    scripted.script = {{ABORT}};
    EXPECT_FALSE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, message);
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

TEST_F(Restore, AFileThatFailsHalfWayIsReportedWithIgnoreAndAbort)
{
    plugStick();
    // The large photo is copied as it is, or its current version exists only
    // as an edit and is rebuilt from the stick's file of the first: written
    // by the copier or by the image restorer.
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "rebuilt" : "copied");
        trip = Data::theDataManager
                   .createSection(rebuilt ? L"Rebuilt" : L"Copied", Data::theDataManager.getRootSectionID(),
                                  Data::INVALID_ID)
                   ->getID();
        options.albums.chosenAlbums.clear();
        options.albums.chosenAlbums.insert(trip);
        options.restoreType = RestoreOptions::RESTORE_NOT_ON_DESTINATION;
        startOver();
        const fs::path photos = stick() / (rebuilt ? "rebuilt" : "copied");
        // The large one in the middle, by name too, catalogued as it is.
        const fs::path large = writePicture(photos / "b.jpg", 2400, 1800);
        ASSERT_TRUE(Testing::writeNoisyPhoto(large, 2400, 1800));
        const int32_t largeID = addImage({large});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(largeID), Data::INVALID_ID);
        const std::vector<int32_t> images{placed(photos / "a.jpg"), largeID, placed(photos / "c.jpg")};
        if (rebuilt)
            addRevision(images[1], &turn, {});
        const uintmax_t limit = fs::file_size(large) / 2;
        ASSERT_GT(limit, 1u << 20);
        const fs::path folder =
            (restored() / Data::ImageRestorer::getSectionsFolderPath(images[0])).parent_path();
        const tstring message = Utils::formatted(L"Can't write file '%s'.", Utils::pathToText(folder / "b.jpg"));
        // Files may grow only to half the large photo, as on a full disk.
        const auto restoreWithLimit = [&] { return Testing::withFileSizeLimit(limit, [&] { return run(); }); };
        const auto filesBelow = [&] { return filesRestored(folder); };

        // Ignore: the others are restored; of the large one nothing is left,
        // not even a temporary file, and its file on the stick stays the
        // active one.
        scripted.script = {{IGNORE}};
        EXPECT_TRUE(restoreWithLimit());
        ASSERT_EQ(scripted.dialogs.size(), 1u);
        EXPECT_EQ(scripted.dialogs[0].text, message);
        EXPECT_EQ(filesBelow(), (std::set<std::string>{"a.jpg", "c.jpg"}));
        EXPECT_EQ(activePath(images[0]), folder / "a.jpg");
        EXPECT_EQ(activePath(images[1]), large);

        // Abort: the run ends there, without waiting for Close.
        startOver();
        options.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
        scripted.script = {{ABORT}};
        EXPECT_FALSE(restoreWithLimit());
        ASSERT_EQ(scripted.dialogs.size(), 1u);
        EXPECT_EQ(scripted.dialogs[0].text, message);
        // What came before it in the run's order stays; nothing of it.
        for (const std::string& name : filesBelow())
            EXPECT_TRUE(name == "a.jpg" || name == "c.jpg") << name;
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());

        // With room on the disk the large one arrives whole, under its name.
        startOver();
        ASSERT_TRUE(run());
        EXPECT_EQ(filesBelow(), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
        EXPECT_EQ(activePath(images[1]), folder / "b.jpg");
        QImageReader reader(QString::fromStdString(activePath(images[1]).string()));
        const QImage whole = reader.read();
        EXPECT_FALSE(whole.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(whole.size(), rebuilt ? QSize(1800, 2400) : QSize(2400, 1800));
        const std::string bytes = Testing::readWholeFile(activePath(images[1]));
        ASSERT_GT(bytes.size(), size_t(limit));
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << "the JPEG ends with its end marker";
        if (!rebuilt) {
            EXPECT_EQ(bytes, Testing::readWholeFile(large));
        }
    }
}

// A real destination disk that fills up half way: the files that no longer
// fit are reported as the disk being full (Ignore All skips the rest), and
// the run ends with how many files were written, how many were on the
// destination already and how many were skipped, instead of saying it
// completed.
TEST_F(Restore, AFullDiskIsSaidAndTheRunCountsWhatItWroteAndSkipped)
{
    plugStick();
    std::vector<fs::path> photos;
    for (int i = 0; i < 5; ++i) {
        photos.push_back(stick() / "photos" / ("p" + std::to_string(i) + ".jpg"));
        placed(photos.back(), 320, 240);
        ASSERT_TRUE(Testing::writeNoisyPhoto(photos.back(), 320, 240));
    }
    // One lies on the destination's drive already.
    placed(disk() / "here.jpg");
    // Room for two copies, not for three.
    ASSERT_GT(fs::file_size(photos[0]), 8192u);
    const Testing::SmallDisk small(restored(), Testing::SmallDisk::roomFor(2, fs::file_size(photos[0])));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();

    options.restoreType = RestoreOptions::RESTORE_NOT_ON_DESTINATION;
    scripted.script = {{IGNORE_ALL}};
    EXPECT_TRUE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, L"The disk holding '" + Utils::pathToText(restored()) + L"' is full.");
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(restored())) {
        if (entry.is_regular_file())
            written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written.size(), 2u);
    for (const std::string& name : written)
        EXPECT_FALSE(Utils::isTemporaryFileName(name)) << name;
    EXPECT_EQ(progress.lines[0], L"Restore ended, but not every file could be written.");
    EXPECT_EQ(progress.lines[1], L"Files written: 2. Already on the destination: 1. Skipped: 3.");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Restore completed successfully."),
              progress.calls.end());
}

TEST_F(Restore, AFileThatCannotBeReadIsReportedWithIgnoreAndAbort)
{
    const Testing::PermissionsEnforced enforced;
    if (!Testing::PermissionsEnforced::holdFor(dir / "probe"))
        GTEST_SKIP() << "this process reads whatever the permissions say";
    plugStick();
    std::vector<int32_t> images;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        images.push_back(placed(stick() / "photos" / name));
    // Its size and time stay as catalogued: only reading it fails.
    const fs::path locked = stick() / "photos" / "b.jpg";
    fs::permissions(locked, fs::perms::none);
    // The copy is read on a thread that runs since before the permissions
    // were enforced: it is refused there too, as it is to any user.
    Data::CopyReadBack::setCopyReaderForTests(
        [locked](const fs::path& copy, uint64_t& size, const std::function<bool()>& keepGoing, const Data::CopyReadBack::PieceSink& sink) {
            if (copy == locked)
                throw Utils::Exceptions::SystemException(L"open() failed", uint32_t(EACCES));
            return Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
        });
    struct PutBack {
        ~PutBack() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
    } putBack;
    const fs::path folder = (restored() / Data::ImageRestorer::getSectionsFolderPath(images[0])).parent_path();
    const tstring message = L"Invalid or missing file: '" + Utils::pathToText(locked) + L"'";
    const auto filesBelow = [&] { return filesRestored(folder); };

    // Ignore: the others are restored, nothing is written for it and its
    // file stays the active one.
    scripted.script = {{IGNORE}};
    EXPECT_TRUE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, message);
    EXPECT_EQ(filesBelow(), (std::set<std::string>{"a.jpg", "c.jpg"}));
    EXPECT_EQ(activePath(images[1]), locked);

    // Abort: the run ends there, without waiting for Close.
    startOver();
    options.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
    scripted.script = {{ABORT}};
    EXPECT_FALSE(run());
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, message);
    EXPECT_EQ(filesBelow().count("b.jpg"), 0u);
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
