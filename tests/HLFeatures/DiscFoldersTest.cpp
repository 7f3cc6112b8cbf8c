// Backups on a machine without a disc writer: the discs are saved as folders
// in a folder the user picked on an external disk, one folder a disc, and
// are then relied on as discs: found again where they were written without
// the user's help (after a new start too), restored from, relied on when
// freeing space, and found again where the user moved them.
#include "../BurnCD/BurnTestSupport.h"
#include "../Data/ImageCatalogueFixture.h"
#include "DamagedCopy.h"
#include "NoisyPhoto.h"

#include "BurnCD/SimulatedBurner.h"
#include "Data/Drive.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/Restore/CRestore.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

class DiscFolders : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
        fs::create_directories(disk() / "Staging");
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
        // The discs go to a folder on an external disk.
        plugStick();
        fs::create_directories(backups());
        trip = album(L"Trip");
        home = album(L"Home");
        photos[placed(trip, noisyPhoto(disk() / "photos/trip/beach.jpg", 1100, 1))] = "photos/trip/beach.jpg";
        photos[placed(trip, writePicture(disk() / "photos/trip/sunset.jpg"))] = "photos/trip/sunset.jpg";
        photos[placed(home, noisyPhoto(disk() / "photos/home/garden.jpg", 1100, 2))] = "photos/home/garden.jpg";
        photos[placed(home, writePicture(disk() / "photos/home/cat.jpg", 80, 60))] = "photos/home/cat.jpg";
        for (const auto& [imageID, name] : photos)
            originals[imageID] = Testing::readWholeFile(disk() / name);
    }
    void TearDown() override
    {
        Data::theMediasManager.setConnectPrompt(nullptr);
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        ImageCatalogueTest::TearDown();
    }

    fs::path backups() const { return stick() / "Backups"; }
    int32_t album(const tstring& name)
    {
        return Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    }
    int32_t placed(int32_t sectionID, const fs::path& path)
    {
        const int32_t imageID = addImage({path});
        Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    static fs::path noisyPhoto(const fs::path& path, int kilobytes, unsigned seed)
    {
        EXPECT_TRUE(Testing::writeNoisyJpeg(path, kilobytes, seed));
        return path;
    }

    // Backs both albums up into the folder of discs, two megabytes a disc:
    // each large photo takes a disc of its own.
    void backUp(bool deleteUnneeded)
    {
        BackupOptions options;
        options.albums.chosenAlbums.insert(trip);
        options.albums.chosenAlbums.insert(home);
        options.burnOptions.stagingAreaDrive = Utils::pathToText(disk() / "Staging");
        options.burnOptions.burnerInfo =
            BurnCD::SimulatedBurnerInfo::discFolders(Testing::rootText(backups()), 2 * 1048576);
        options.burnOptions.mediaLabel = L"Trip";
        options.burnOptions.mediaDescription = L"Full Backup of Trip and Home";
        options.burnOptions.verifyFiles = true;
        options.deleteUnneededFiles = deleteUnneeded;
        options.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
        CBackup backup;
        backup.setOptions(options);
        ASSERT_TRUE(backup.run());
        EXPECT_EQ(backup.getDiscsBurned(), 2);
        EXPECT_TRUE(scripted.dialogs.empty()) << "nobody was asked to insert or label a disc";
        EXPECT_TRUE(burnDialogs.succeeded.empty());
        progress.calls.clear();
    }
    std::vector<Data::Media> discMedia()
    {
        std::vector<Data::Media> medias, discs;
        Data::theMediasManager.getAllMedias(medias);
        for (const auto& media : medias)
            if (media.driveType == Data::Drive::DRIVE_CDROM)
                discs.push_back(media);
        return discs;
    }
    // Where a disc holds an image's file.
    fs::path onDisc(const fs::path& discFolder, int32_t imageID)
    {
        return discFolder / Data::ImageRestorer::getSectionsFolderPath(imageID) /
               fs::path(photos.at(imageID)).filename();
    }
    // The program ends and starts again: nothing but the records is kept.
    void restart()
    {
        Data::theMediasManager.uninit();
        Data::theMediasManager.init();
    }
    // Any connect prompt fails the test: the discs are found without one.
    void promptsAreAFault()
    {
        Data::theMediasManager.setConnectPrompt([this](int32_t mediaID, bool) {
            ++prompts;
            ADD_FAILURE() << "asked for medium " << mediaID;
            return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
        });
    }

    Testing::ScriptedBoxes scripted;
    Testing::FakeBurnDialogs burnDialogs;
    int32_t trip = Data::INVALID_ID;
    int32_t home = Data::INVALID_ID;
    std::map<int32_t, std::string> photos;
    std::map<int32_t, std::string> originals;
    int prompts = 0;
};

TEST_F(DiscFolders, TwoDiscsAreTwoFoldersEachAMediumOfItsOwn)
{
    backUp(false);
    // One folder a disc, named by its label; each holds its label, its
    // identification file and its share of the photos.
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(backups()))
        folders.insert(entry.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string> {"Trip", "Trip #2"}));
    const std::vector<Data::Media> discs = discMedia();
    ASSERT_EQ(discs.size(), 2u);
    std::set<tstring> roots, umis;
    int photosOnDiscs = 0;
    for (const Data::Media& disc : discs) {
        roots.insert(disc.rootPath);
        umis.insert(Data::MediasManager::readUMI(disc.rootPath));
        EXPECT_EQ(disc.umi, Data::MediasManager::readUMI(disc.rootPath));
        EXPECT_TRUE(disc.isConnected);
        EXPECT_EQ(disc.description, L"Full Backup of Trip and Home");
        int32_t type = 0, speed = 0;
        uint64_t capacity = 0;
        tstring label;
        uint32_t serial = 0;
        ASSERT_TRUE(Data::SimulatedDrive::getInfo(disc.rootPath, type, capacity, speed, label, serial));
        EXPECT_EQ(label, disc.volumeLabel);
        EXPECT_EQ(serial, disc.serialNumber);
        for (const auto& [imageID, name] : photos)
            photosOnDiscs += fs::exists(onDisc(Utils::pathFromText(disc.rootPath), imageID)) ? 1 : 0;
    }
    EXPECT_EQ(roots, (std::set<tstring> {Testing::rootText(backups() / "Trip"), Testing::rootText(backups() / "Trip #2")}));
    EXPECT_EQ(umis.size(), 2u);
    EXPECT_EQ(photosOnDiscs, 4);
}

TEST_F(DiscFolders, RestoreReadsTheDiscsWhereTheyWereWrittenWithoutAsking)
{
    backUp(true);
    for (const auto& [imageID, name] : photos)
        ASSERT_FALSE(fs::exists(disk() / name)) << "the backup freed the space of " << name;
    restart();
    for (const Data::Media& disc : discMedia())
        EXPECT_TRUE(disc.isConnected) << "found at the start: " << Utils::toUtf8(disc.rootPath);
    // Taken out meanwhile: found again when needed.
    Data::theMediasManager.markDisconnected(discMedia()[1].rootPath, true);
    promptsAreAFault();

    RestoreOptions options;
    options.albums.chosenAlbums.insert(trip);
    options.albums.chosenAlbums.insert(home);
    options.outputDestination.folder = Utils::pathToText(disk() / "Restored");
    fs::create_directories(disk() / "Restored");
    CRestore restore;
    ASSERT_TRUE(restore.run(options));
    EXPECT_EQ(progress.lines[0], L"Restore completed successfully.");
    EXPECT_EQ(prompts, 0);
    for (const auto& [imageID, name] : photos) {
        const fs::path active = image(imageID).getActiveFile().getFullPath();
        EXPECT_EQ(active.string().rfind((disk() / "Restored/").string(), 0), 0u) << active;
        EXPECT_EQ(Testing::readWholeFile(active), originals.at(imageID)) << name;
    }
}

TEST_F(DiscFolders, ADiscMovedElsewhereIsFoundWhereTheUserPointsTheProgram)
{
    backUp(true);
    const Data::Media moved = discMedia()[0];
    const fs::path elsewhere = disk() / "Old backups" / "Trip";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(Utils::pathFromText(moved.rootPath), elsewhere);
    restart();
    Data::Media disc;
    Data::theMediasManager.getMedia(moved.mediaID, disc);
    EXPECT_FALSE(disc.isConnected);

    // The connect prompt: the user points at the folder (Change Drive).
    Data::theMediasManager.setConnectPrompt([&](int32_t mediaID, bool) {
        ++prompts;
        EXPECT_EQ(mediaID, moved.mediaID);
        Data::Media media;
        Data::theMediasManager.getMedia(mediaID, media);
        media.rootPath = Testing::rootText(elsewhere);
        Data::theMediasManager.updateMedia(media, true);
        return Data::theMediasManager.detectMedia(media.rootPath) == mediaID
                   ? Data::MediasManager::CONNECT_MEDIA_CONNECTED
                   : Data::MediasManager::CONNECT_MEDIA_SKIPPED;
    });
    EXPECT_EQ(Data::theMediasManager.askToConnectMedia(moved.mediaID, true),
              Data::MediasManager::CONNECT_MEDIA_CONNECTED);
    EXPECT_EQ(prompts, 1);
    Data::theMediasManager.getMedia(moved.mediaID, disc);
    EXPECT_TRUE(disc.isConnected);
    EXPECT_EQ(disc.rootPath, Testing::rootText(elsewhere));
    // Found there at the next start, without a prompt.
    restart();
    promptsAreAFault();
    EXPECT_EQ(Data::theMediasManager.askToConnectMedia(moved.mediaID, true),
              Data::MediasManager::CONNECT_MEDIA_CONNECTED);
    EXPECT_EQ(prompts, 1);
}

// Freeing space relies on the folder discs only where their copies read back
// as catalogued: a damaged copy of the same size and time keeps its photo.
TEST_F(DiscFolders, FreeingSpaceKeepsThePhotoWhoseDiscCopyIsDamaged)
{
    backUp(false);
    const int32_t beach = std::find_if(photos.begin(), photos.end(), [](const auto& photo) {
        return photo.second == "photos/trip/beach.jpg";
    })->first;
    fs::path copy;
    for (const Data::Media& disc : discMedia())
        if (fs::exists(onDisc(Utils::pathFromText(disc.rootPath), beach)))
            copy = onDisc(Utils::pathFromText(disc.rootPath), beach);
    ASSERT_FALSE(copy.empty());
    Testing::damageKeepingSizeAndTime(copy, Testing::flipSixteenBytesInTheMiddle);
    restart();
    promptsAreAFault();

    CDeleteUnneededFiles deleter;
    DeleteUnneededFilesOptions options;
    options.whichFiles = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    deleter.setOptions(options);
    std::set<int32_t> all;
    for (const auto& [imageID, name] : photos)
        all.insert(imageID);
    ASSERT_TRUE(deleter.deleteFromImages(all));
    std::set<std::string> gone;
    for (const fs::path& path : trashed)
        gone.insert(fs::relative(path, disk()).string());
    EXPECT_EQ(gone, (std::set<std::string> {"photos/trip/sunset.jpg", "photos/home/garden.jpg", "photos/home/cat.jpg"}));
    EXPECT_EQ(Testing::readWholeFile(disk() / "photos/trip/beach.jpg"), originals.at(beach));
    EXPECT_EQ(progress.lines[0], L"Delete Unneeded Files completed.");
    EXPECT_EQ(progress.lines[1], L"Kept 1 files: 1 of their copies failed the read-back.");
    EXPECT_EQ(prompts, 0);
}

} // namespace
