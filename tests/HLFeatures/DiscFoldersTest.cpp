// Backups on a machine without a disc writer: the discs are saved as folders
// in a folder the user picked on an external disk, one folder a disc, and
// are then relied on as discs: found again where they were written without
// the user's help (after a new start too), restored from, relied on when
// freeing space, and found again where the user moved them. A disc gets its
// folder's name only once it is whole, so that a backup killed part-way
// (run in a child process, killed with SIGKILL) leaves no half disc that the
// next run does not clear; and a disk that fills up at a disc's end lets the
// user choose another folder or stop with the discs written so far.
#include "../BurnCD/BurnTestSupport.h"
#include "../Data/ImageCatalogueFixture.h"
#include "DamagedCopy.h"
#include "DeathWatch.h"
#include "NoisyPhoto.h"

#include "BurnCD/SimulatedBurner.h"
#include "BurnCD/VolumeLabels.h"
#include "Data/CatalogueForViews.h"
#include "Data/CopyReadBack.h"
#include "Data/Drive.h"
#include "Data/FileSig.h"
#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/Export/CExport.h"
#include "HLFeatures/FindMissing/FindMissingFiles.h"
#include "HLFeatures/Import/Import.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/Restore/CRestore.h"
#include "WebAlbums/WebAlbumCreator.h"
#include "WebAlbums/WebAlbumOptions.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/FilesManager.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/SmallDisk.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

const char* const KILLED_CHILD_DIR = "ORVANEL_DISC_FOLDERS_CHILD_DIR";
const char* const KILLED_CHILD_POINT = "ORVANEL_DISC_FOLDERS_CHILD_POINT";
const char* const KILLED_CHILD_ALBUMS = "ORVANEL_DISC_FOLDERS_CHILD_ALBUMS";
const char* const KILLED_CHILD_DISCS = "ORVANEL_DISC_FOLDERS_CHILD_DISCS";
const char* const KILLED_CHILD_STAGING = "ORVANEL_DISC_FOLDERS_CHILD_STAGING";

// Both albums into the folder of discs, two megabytes a disc: each large
// photo takes a disc of its own.
BackupOptions discFoldersBackup(const std::set<int32_t>& albums, const fs::path& discs, const fs::path& staging)
{
    BackupOptions options;
    for (int32_t album : albums)
        options.albums.chosenAlbums.insert(album);
    options.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
    options.burnOptions.burnerInfo = BurnCD::SimulatedBurnerInfo::discFolders(Testing::rootText(discs), 2 * 1048576);
    options.burnOptions.mediaLabel = L"Trip";
    options.burnOptions.mediaDescription = L"Full Backup of Trip and Home";
    options.burnOptions.verifyFiles = true;
    return options;
}

// A backup run by the test below as a child process, killed at the n-th
// temporary file written into the folder of discs.
TEST(DiscFoldersChild, BacksUpUntilKilled)
{
    const char* dirText = std::getenv(KILLED_CHILD_DIR);
    if (dirText == nullptr)
        GTEST_SKIP() << "runs only as the child of the killed backup test";
    const fs::path dir = dirText;
    Testing::useFakeSystemOf(dir);
    Data::theDataManager.setDatabaseFolder(dir);
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    Testing::FakeProgress progress;
    Testing::FakeMessageBoxes boxes;
    Testing::FakeBurnDialogs dialogs;
    std::set<int32_t> albums;
    std::stringstream ids(std::getenv(KILLED_CHILD_ALBUMS));
    for (int32_t id = 0; ids >> id;)
        albums.insert(id);
    const fs::path discs = std::getenv(KILLED_CHILD_DISCS);
    Testing::DeathWatch watch(discs, false, std::stoi(std::getenv(KILLED_CHILD_POINT)));
    // The run stays within a progress call of the watch.
    progress.onCall = [&watch](const std::wstring&) { watch.catchUp(); };
    CBackup backup;
    backup.setOptions(discFoldersBackup(albums, discs, std::getenv(KILLED_CHILD_STAGING)));
    backup.run();
    watch.catchUp();
    // Not killed: the point lies past the end of the run.
    std::_Exit(3);
}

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
    void backUp(bool deleteUnneeded, const tstring& label = L"Trip")
    {
        BackupOptions options = discFoldersBackup({trip, home}, backups(), disk() / "Staging");
        options.burnOptions.mediaLabel = label;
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
    // Restores both albums into "Restored" on the hard disk.
    bool restoreBothAlbums()
    {
        RestoreOptions options;
        options.albums.chosenAlbums.insert(trip);
        options.albums.chosenAlbums.insert(home);
        options.outputDestination.folder = Utils::pathToText(disk() / "Restored");
        fs::create_directories(disk() / "Restored");
        CRestore restore;
        return restore.run(options);
    }
    // Backs up, moves the discs together into another folder (renamed
    // there, among links to nothing, when `renamed`), and restores: the
    // user points at the first disc's new folder (Change Drive) and the
    // second is found beside it.
    void restoresWithOnePromptAfterMovingTheDiscs(bool renamed)
    {
        backUp(true);
        const fs::path moved = disk() / "Old backups";
        fs::create_directories(moved);
        if (renamed) {
            for (int i = 0; i < 40; ++i)
                fs::create_symlink(disk() / ("gone " + std::to_string(i)), moved / ("link " + std::to_string(i)));
        }
        std::map<std::string, std::string> newNames;
        for (const std::string& name : foldersIn(backups())) {
            newNames[name] = renamed ? "Backup disc " + std::to_string(newNames.size() + 1) : name;
            fs::rename(backups() / name, moved / newNames[name]);
        }
        restart();
        Data::theMediasManager.setConnectPrompt([&](int32_t mediaID, bool) {
            ++prompts;
            Data::Media media;
            Data::theMediasManager.getMedia(mediaID, media);
            const std::string oldName = Utils::pathFromText(media.rootPath).parent_path().filename().string();
            media.rootPath = Testing::rootText(moved / newNames.at(oldName));
            Data::theMediasManager.updateMedia(media, true);
            return Data::theMediasManager.detectMedia(media.rootPath) == mediaID
                       ? Data::MediasManager::CONNECT_MEDIA_CONNECTED
                       : Data::MediasManager::CONNECT_MEDIA_SKIPPED;
        });

        ASSERT_TRUE(restoreBothAlbums());
        EXPECT_EQ(progress.lines[0], L"Restore completed successfully.");
        EXPECT_EQ(prompts, 1) << "the second disc is found beside the first";
        for (const auto& [imageID, name] : photos)
            EXPECT_EQ(Testing::readWholeFile(image(imageID).getActiveFile().getFullPath()), originals.at(imageID))
                << name;
        for (const Data::Media& disc : discMedia())
            EXPECT_EQ(Utils::pathFromText(disc.rootPath).parent_path().parent_path(), moved);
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

    // Every file and folder below the folder, with the files' bytes.
    static std::map<std::string, std::string> everythingBelow(const fs::path& folder)
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found[fs::relative(entry.path(), folder).string()] =
                entry.is_regular_file() ? Testing::readWholeFile(entry.path()) : "folder";
        return found;
    }
    // A folder inside the folder (empty when there is none).
    static fs::path aFolderIn(const fs::path& folder)
    {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_directory())
                return entry.path();
        return {};
    }
    // The folders in the folder of discs.
    static std::set<std::string> foldersIn(const fs::path& discs)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(discs))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Each disc is a medium of the library named by its label, whose
    // folder is whole: its label, its identification file, the photos
    // recorded on it byte-equal to theirs (at least `copiesAtLeast` of them
    // on the discs of every folder), and no temporary file.
    void expectWholeDiscsAsTheLibraryKnowsThem(const fs::path& discs, int copiesAtLeast = 0)
    {
        std::set<std::string> labels;
        for (const Data::Media& disc : discMedia()) {
            const fs::path root = Utils::pathFromText(disc.rootPath);
            if (root.parent_path().parent_path() != discs)
                continue;
            SCOPED_TRACE(Utils::toUtf8(disc.rootPath));
            labels.insert(Utils::toUtf8(disc.volumeLabel));
            EXPECT_EQ(root.parent_path().filename().string(), Utils::toUtf8(disc.volumeLabel));
            EXPECT_EQ(Data::MediasManager::readUMI(disc.rootPath), disc.umi);
            int32_t type = 0, speed = 0;
            uint64_t capacity = 0;
            tstring label;
            uint32_t serial = 0;
            EXPECT_TRUE(Data::SimulatedDrive::getInfo(disc.rootPath, type, capacity, speed, label, serial));
            EXPECT_EQ(label, disc.volumeLabel);
            for (const auto& entry : fs::recursive_directory_iterator(root))
                EXPECT_FALSE(Utils::isTemporaryFileName(entry.path())) << entry.path();
        }
        EXPECT_EQ(foldersIn(discs), labels) << "only whole discs, each in the media library";
        int copies = 0;
        for (const auto& [imageID, name] : photos) {
            Data::theRevisionsManager.visitImageRevisions(imageID, [&](const Data::Revision& revision) {
                Data::theFilesManager.visitRevisionFiles(revision.revisionID, [&](const Data::RevisionFile& file) {
                    const std::string path = file.getFullPath().string();
                    if (Data::theMediasManager.isMediaWriteable(file.mediaID) ||
                        path.rfind((discs / "").string(), 0) != 0)
                        return;
                    ++copies;
                    EXPECT_EQ(Testing::readWholeFile(file.getFullPath()), originals.at(imageID)) << file.getFullPath();
                });
            });
        }
        EXPECT_GE(copies, copiesAtLeast);
    }

    // Backs up, then makes links in "Other" into the first disc: to the
    // disc, to a folder inside it, a chain of links, a link to the folder
    // of discs (for a link in the middle of a path) and a link to one of
    // the disc's photos.
    struct LinksIntoADisc {
        fs::path disc;
        fs::path inDisc;
        fs::path other;
        fs::path throughTheMiddle;
    };
    LinksIntoADisc backUpAndLinkIntoTheFirstDisc()
    {
        backUp(false);
        LinksIntoADisc links;
        links.disc = backups() / *foldersIn(backups()).begin();
        links.inDisc = aFolderIn(links.disc);
        EXPECT_FALSE(links.inDisc.empty());
        links.other = disk() / "Other";
        fs::create_directories(links.other);
        fs::create_directory_symlink(links.disc, links.other / "linkToDisc");
        fs::create_directory_symlink(links.inDisc, links.other / "linkInDisc");
        fs::create_directory_symlink(links.other / "linkInDisc", links.other / "chain");
        fs::create_directory_symlink(backups(), links.other / "linkToBackups");
        links.throughTheMiddle = links.other / "linkToBackups" / links.disc.filename() / links.inDisc.filename();
        for (const auto& entry : fs::recursive_directory_iterator(links.inDisc)) {
            if (entry.path().extension() == ".jpg") {
                fs::create_symlink(entry.path(), links.other / "dropped.jpg");
                break;
            }
        }
        return links;
    }
    static tstring quoted(const fs::path& path) { return L"\"" + Utils::pathToText(path) + L"\""; }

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

    ASSERT_TRUE(restoreBothAlbums());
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
    tstring copyDisc;
    for (const Data::Media& disc : discMedia()) {
        if (fs::exists(onDisc(Utils::pathFromText(disc.rootPath), beach))) {
            copy = onDisc(Utils::pathFromText(disc.rootPath), beach);
            copyDisc = disc.volumeLabel;
        }
    }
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
    // The end names the photo and the disc of the copy that failed.
    EXPECT_EQ(progress.lines[1],
              L"Kept 1 photo: its copy failed the read-back.\nbeach.jpg: the copy on the disc \"" + copyDisc + L"\"");
    EXPECT_EQ(prompts, 0);
}

// Two full backups into the folder of discs, labelled D1 and D2. The beach
// photo's copy on D1 went bad (bytes changed, size and time kept) before
// the second backup freed the hard disk, relying on D2's copy; with
// `alsoOnD2` D2's copy goes bad afterwards too. Then both albums are
// restored. Gives the labels of the discs holding the beach photo.
class DiscFoldersRestore : public DiscFolders {
protected:
    int32_t beach() const
    {
        return std::find_if(photos.begin(), photos.end(), [](const auto& photo) {
            return photo.second == "photos/trip/beach.jpg";
        })->first;
    }
    // The beach photo's copy on the discs of one backup, and its disc's label.
    std::pair<fs::path, tstring> beachCopy(const tstring& backupLabel)
    {
        for (const Data::Media& disc : discMedia()) {
            const fs::path copy = onDisc(Utils::pathFromText(disc.rootPath), beach());
            if (disc.volumeLabel.rfind(backupLabel, 0) == 0 && fs::exists(copy))
                return {copy, disc.volumeLabel};
        }
        ADD_FAILURE() << "no copy on " << Utils::toUtf8(backupLabel);
        return {};
    }
    // Two backups, D1's copy of the beach photo damaged before the second
    // (and D2's too when `alsoOnD2`), the originals freed by the second:
    // every photo lives on the discs only.
    void damageBeach(bool alsoOnD2)
    {
        backUp(false, L"D1");
        const auto [onD1, d1] = beachCopy(L"D1");
        Testing::damageKeepingSizeAndTime(onD1, Testing::flipSixteenBytesInTheMiddle);
        backUp(true, L"D2");
        ASSERT_FALSE(fs::exists(disk() / "photos/trip/beach.jpg")) << "freed, D2's copy relied upon";
        const auto [onD2, d2] = beachCopy(L"D2");
        if (alsoOnD2)
            Testing::damageKeepingSizeAndTime(onD2, Testing::flipSixteenBytesInTheMiddle);
        labelD1 = d1;
        labelD2 = d2;
        beachOnD1 = onD1;
        beachOnD2 = onD2;
        restart();
        promptsAreAFault();
        activeBefore = image(beach()).activeFileID;
    }
    void restoreWithBeachDamaged(bool alsoOnD2)
    {
        ASSERT_NO_FATAL_FAILURE(damageBeach(alsoOnD2));
        ASSERT_TRUE(restoreBothAlbums());
    }
    // The closing lines of a run and the files it wrote below `folder`, by
    // file name.
    struct Taken {
        tstring line0, line1;
        std::map<std::string, std::string> written;
    };
    Taken takenInto(const fs::path& folder)
    {
        Taken taken{progress.lines[0], progress.lines[1], {}};
        if (fs::exists(folder)) {
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    taken.written[entry.path().filename().string()] = Testing::readWholeFile(entry.path());
        }
        return taken;
    }
    Taken exportBothAlbums(const fs::path& folder, bool modified)
    {
        progress.calls.clear();
        ExportOptions options;
        options.albums.chosenAlbums.insert({trip, home});
        options.destination.folder = Utils::pathToText(folder);
        options.imageModifications.modifyImages = modified;
        fs::create_directories(folder);
        CExport exporter;
        exporter.setOptions(options);
        EXPECT_TRUE(exporter.run());
        return takenInto(folder);
    }
    // The web album of the trip album: its closing lines only (its photos
    // are converted).
    Taken webAlbumOfTrip(const fs::path& base = {})
    {
        progress.calls.clear();
        WebAlbumCreator creator(
            [this, base](WebAlbums::WebAlbumOptions& options, QWidget*) {
                options.baseDirectory = base.empty() ? disk() / "Web Albums" : base;
                options.openInBrowser = false;
                options.uploadToFTP = false;
                return true;
            },
            [](const fs::path&) { return true; });
        creator.createAlbum(trip, nullptr);
        EXPECT_TRUE(creator.wasSuccessful());
        return {progress.lines[0], progress.lines[1], {}};
    }
    // The same into `base`, with what it made of the beach photo (every
    // picture of it, in the order of their paths) as "beach.jpg".
    Taken webAlbumOfTripBeach(const fs::path& base)
    {
        Taken taken = webAlbumOfTrip(base);
        std::map<fs::path, std::string> pictures;
        for (const auto& entry : fs::recursive_directory_iterator(base))
            if (entry.is_regular_file() && entry.path().filename().string().find("beach") != std::string::npos)
                pictures[entry.path().lexically_relative(base)] = Testing::readWholeFile(entry.path());
        if (!pictures.empty()) {
            std::string& all = taken.written["beach.jpg"];
            for (const auto& [relative, bytes] : pictures)
                all += relative.string() + ":" + bytes;
        }
        return taken;
    }
    Taken restoreIntoRestored()
    {
        progress.calls.clear();
        EXPECT_TRUE(restoreBothAlbums());
        return takenInto(disk() / "Restored");
    }
    // What the catalogue holds of the copies written: no new image whose
    // version differs from the bytes written for it.
    void expectNothingDamagedCatalogued()
    {
        std::vector<int32_t> all;
        Data::theDataManager.getAllImageIDs(all);
        for (int32_t imageID : all) {
            const Data::Image record = image(imageID);
            const Data::RevisionFile active = record.getActiveFile();
            if (record.activeFileID == Data::INVALID_ID || !fs::exists(active.getFullPath()))
                continue;
            const Data::Revision revision = record.getCurrentRevision();
            const std::string bytes = Testing::readWholeFile(active.getFullPath());
            const Data::FileSig sig = Data::FileSig::ofBytes(bytes.data(), bytes.size());
            EXPECT_TRUE(sig.bytes == revision.fileSig && int64_t(bytes.size()) == revision.fileSize)
                << "catalogued as its version, but not its bytes: " << active.getFullPath();
        }
    }

    tstring labelD1, labelD2;
    fs::path beachOnD1, beachOnD2;
    // Whether the photo's active file is now a restored file, byte-equal
    // to its original.
    bool restoredIntact(int32_t imageID)
    {
        const fs::path active = image(imageID).getActiveFile().getFullPath();
        return active.string().rfind((disk() / "Restored/").string(), 0) == 0 &&
               Testing::readWholeFile(active) == originals.at(imageID);
    }

    int32_t activeBefore = Data::INVALID_ID;
};

TEST_F(DiscFoldersRestore, RestoreTakesTheIntactCopyOfTheNextDiscAndNamesTheOneThatFailed)
{
    ASSERT_NO_FATAL_FAILURE(restoreWithBeachDamaged(false));
    EXPECT_EQ(progress.lines[0], L"Restore completed successfully.");
    EXPECT_EQ(progress.lines[1], L"Files written: 4. Skipped: 0.\nAlso failed, other copies served: beach.jpg: "
                                 L"the copy on the disc \"" + labelD1 + L"\"");
    for (const auto& [imageID, name] : photos)
        EXPECT_TRUE(restoredIntact(imageID)) << name;
    EXPECT_EQ(prompts, 0);
}

TEST_F(DiscFoldersRestore, APhotoWhoseEveryCopyFailedIsNamedAndNotWritten)
{
    ASSERT_NO_FATAL_FAILURE(restoreWithBeachDamaged(true));
    EXPECT_EQ(progress.lines[0], L"Restore ended, but not every file could be written.");
    EXPECT_EQ(progress.lines[1], L"Files written: 3. Skipped: 1.\n"
                                 L"1 photo could not be restored: every copy failed the read-back.\n"
                                 L"beach.jpg: the copies on the discs \"" + labelD1 + L"\", \"" + labelD2 + L"\"");
    EXPECT_EQ(image(beach()).activeFileID, activeBefore) << "its active file stays as it was";
    for (const auto& entry : fs::recursive_directory_iterator(disk() / "Restored"))
        EXPECT_EQ(entry.path().filename().string().rfind("beach", 0), std::string::npos) << entry.path();
    for (const auto& [imageID, name] : photos) {
        if (imageID != beach()) {
            EXPECT_TRUE(restoredIntact(imageID)) << name;
        }
    }
    EXPECT_EQ(prompts, 0);
}

// Every way a photo's copy leaves a disc through the image gopher, against
// the same discs: D1's copy of the beach photo damaged, D2's intact. Each
// takes D2's copy and names D1's; nothing damaged is written or catalogued.
TEST_F(DiscFoldersRestore, EveryTakerOfADiscCopyGetsTheIntactOneAndNamesTheDamagedOne)
{
    ASSERT_NO_FATAL_FAILURE(damageBeach(false));
    const tstring served =
        L"Also failed, other copies served: beach.jpg: the copy on the disc \"" + labelD1 + L"\"";
    {
        SCOPED_TRACE("image mode and the slideshow");
        Data::CatalogueForBitmaps bitmaps(Data::theDataManager);
        fs::path path;
        EXPECT_EQ(bitmaps.fetchImageFile(beach(), false, path), Data::ImageGopher::IMAGE_READY);
        EXPECT_EQ(path, beachOnD2);
        EXPECT_FALSE(bitmaps.lastFetchFoundNoIntactCopy());
    }
    // Restore last: it makes the restored files active.
    const struct {
        const char* taker;
        std::function<Taken()> run;
        bool byteForByte;
        const wchar_t* completed;
    } takers[] = {
        {"export", [&] { return exportBothAlbums(disk() / "Exported", false); }, true,
         L"Export completed successfully."},
        {"converted export", [&] { return exportBothAlbums(disk() / "Converted", true); }, false,
         L"Export completed successfully."},
        {"web album", [&] { return webAlbumOfTrip(); }, false, L"Web Album created successfully."},
        {"restore", [&] { return restoreIntoRestored(); }, true, L"Restore completed successfully."},
    };
    for (const auto& t : takers) {
        SCOPED_TRACE(t.taker);
        const Taken taken = t.run();
        EXPECT_EQ(taken.line0, t.completed);
        EXPECT_NE(taken.line1.find(served), tstring::npos) << Utils::toUtf8(taken.line1);
        if (std::string(t.taker) == "web album")
            continue;
        EXPECT_EQ(taken.written.size(), photos.size());
        for (const auto& [imageID, name] : photos) {
            const std::string file = fs::path(name).filename().string();
            ASSERT_EQ(taken.written.count(file), 1u) << file;
            if (t.byteForByte) {
                EXPECT_TRUE(taken.written.at(file) == originals.at(imageID)) << file << " is not the photo's bytes";
            }
        }
    }
    expectNothingDamagedCatalogued();
    EXPECT_EQ(prompts, 0);
}

// Both copies of the beach photo damaged: every taker leaves it out and
// names it with its discs, and no run says it completed.
TEST_F(DiscFoldersRestore, EveryTakerLeavesOutAndNamesAPhotoWithNoIntactCopy)
{
    ASSERT_NO_FATAL_FAILURE(damageBeach(true));
    const tstring named =
        L"beach.jpg: the copies on the discs \"" + labelD1 + L"\", \"" + labelD2 + L"\"";
    {
        SCOPED_TRACE("image mode and the slideshow");
        Data::CatalogueForBitmaps bitmaps(Data::theDataManager);
        fs::path path;
        EXPECT_NE(bitmaps.fetchImageFile(beach(), false, path), Data::ImageGopher::IMAGE_READY);
        EXPECT_TRUE(bitmaps.lastFetchFoundNoIntactCopy()) << "shown as damaged, not as unavailable";
    }
    const struct {
        const char* taker;
        std::function<Taken()> run;
        bool byteForByte;
        const wchar_t* leftOut;
    } takers[] = {
        {"export", [&] { return exportBothAlbums(disk() / "Exported", false); }, true,
         L"1 photo was not exported: every copy failed the read-back.\n"},
        {"converted export", [&] { return exportBothAlbums(disk() / "Converted", true); }, false,
         L"1 photo was not exported: every copy failed the read-back.\n"},
        {"web album", [&] { return webAlbumOfTrip(); }, false,
         L"1 photo has no intact copy left, and was left out: every copy failed the read-back.\n"},
        {"restore", [&] { return restoreIntoRestored(); }, true,
         L"1 photo could not be restored: every copy failed the read-back.\n"},
    };
    for (const auto& t : takers) {
        SCOPED_TRACE(t.taker);
        const Taken taken = t.run();
        EXPECT_EQ(taken.line0.find(L"completed successfully"), tstring::npos) << Utils::toUtf8(taken.line0);
        EXPECT_NE(taken.line1.find(tstring(t.leftOut) + named), tstring::npos) << Utils::toUtf8(taken.line1);
        if (std::string(t.taker) == "web album") {
            EXPECT_EQ(taken.line0, L"Web Album created, but not every photo is in it.");
            EXPECT_EQ(taken.line1.find(L"beach.jpg"), taken.line1.rfind(L"beach.jpg"))
                << "named twice: " << Utils::toUtf8(taken.line1);
            continue;
        }
        EXPECT_EQ(taken.written.size(), photos.size() - 1);
        EXPECT_EQ(taken.written.count("beach.jpg"), 0u) << "a damaged copy was written";
        for (const auto& [imageID, name] : photos) {
            const std::string file = fs::path(name).filename().string();
            if (t.byteForByte && taken.written.count(file) != 0) {
                EXPECT_TRUE(taken.written.at(file) == originals.at(imageID)) << file;
            }
        }
    }
    expectNothingDamagedCatalogued();
    EXPECT_EQ(image(beach()).activeFileID, activeBefore);
    EXPECT_EQ(prompts, 0);
}

// A copy whose first read fails (another process's lease on it, as a file
// server's oplock holds one; a drive that stumbles once) is read again:
// with D2's copy intact it is what every taker writes; with both copies
// damaged the photo is left out and named, and no run says it completed.
// Nothing that was not read back whole and matched is written or
// catalogued.
class FirstReadFails : public DiscFoldersRestore {
protected:
    void takeEveryWay(bool alsoOnD2)
    {
        ASSERT_NO_FATAL_FAILURE(damageBeach(alsoOnD2));
        std::map<fs::path, int> reads;
        Data::CopyReadBack::setCopyReaderForTests([&](const fs::path& copy, uint64_t& size,
                                                      const std::function<bool()>& keepGoing,
                                                      const Data::CopyReadBack::PieceSink& sink) {
            // Each copy of the beach photo fails its first read in each run.
            if ((copy == beachOnD1 || copy == beachOnD2) && reads[copy]++ == 0)
                throw Utils::Exceptions::SystemException(L"read() failed", uint32_t(EIO));
            return Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
        });
        struct PutBack {
            ~PutBack() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
        } putBack;
        const struct {
            const char* taker;
            std::function<Taken()> run;
            bool byteForByte;
            const wchar_t* completed;
            const wchar_t* leftOut;
        } takers[] = {
            {"export", [&] { return exportBothAlbums(disk() / "Exported", false); }, true,
             L"Export completed successfully.", L"1 photo was not exported: every copy failed the read-back.\n"},
            {"converted export", [&] { return exportBothAlbums(disk() / "Converted", true); }, false,
             L"Export completed successfully.", L"1 photo was not exported: every copy failed the read-back.\n"},
            {"restore", [&] { return restoreIntoRestored(); }, true, L"Restore completed successfully.",
             L"1 photo could not be restored: every copy failed the read-back.\n"},
        };
        for (const auto& t : takers) {
            SCOPED_TRACE(t.taker);
            reads.clear();
            const Taken taken = t.run();
            EXPECT_GE(reads[beachOnD2], 2) << "D2's copy was not read again";
            if (!alsoOnD2) {
                EXPECT_EQ(taken.line0, t.completed);
                ASSERT_EQ(taken.written.count("beach.jpg"), 1u) << Utils::toUtf8(taken.line1);
                if (t.byteForByte) {
                    EXPECT_TRUE(taken.written.at("beach.jpg") == originals.at(beach())) << "not the photo's bytes";
                }
                continue;
            }
            EXPECT_EQ(taken.line0.find(L"completed successfully"), tstring::npos) << Utils::toUtf8(taken.line0);
            EXPECT_NE(taken.line1.find(tstring(t.leftOut) + L"beach.jpg: the copies on the discs"), tstring::npos)
                << Utils::toUtf8(taken.line1);
            EXPECT_EQ(taken.written.count("beach.jpg"), 0u) << "a copy never checked was written";
        }
        expectNothingDamagedCatalogued();
        if (alsoOnD2) {
            EXPECT_EQ(image(beach()).activeFileID, activeBefore) << "no unchecked copy made the photo's file";
        }
        EXPECT_EQ(prompts, 0);
    }
};

TEST_F(FirstReadFails, AnIntactCopyIsReadAgainAndWritten)
{
    takeEveryWay(false);
}

TEST_F(FirstReadFails, WithEveryCopyDamagedThePhotoIsLeftOutAndNamed)
{
    takeEveryWay(true);
}

// A disc saved as a folder may change between two reads of a copy (another
// program writes it, a flaky drive): what is written is what was checked,
// the copy being read once.
TEST_F(DiscFoldersRestore, ACopyThatChangesAfterItsCheckIsWrittenAsItWasChecked)
{
    ASSERT_NO_FATAL_FAILURE(damageBeach(false));
    const std::string intact = Testing::readWholeFile(beachOnD2);
    // What a converted export makes of the intact copy.
    const std::string convertedIntact = exportBothAlbums(disk() / "Reference", true).written.at("beach.jpg");
    const std::string inWebAlbum = webAlbumOfTripBeach(disk() / "Reference Web Album").written.at("beach.jpg");
    // Right after the check's read, D2's copy goes bad.
    Testing::BadRightAfterItsCheck goesBad(beachOnD2);
    bool& changed = goesBad.changed;
    const struct {
        const char* taker;
        std::function<Taken()> run;
        const wchar_t* completed;
        const std::string& expected;
    } takers[] = {
        {"export", [&] { return exportBothAlbums(disk() / "Exported", false); }, L"Export completed successfully.",
         originals.at(beach())},
        {"converted export", [&] { return exportBothAlbums(disk() / "Converted", true); },
         L"Export completed successfully.", convertedIntact},
        {"web album", [&] { return webAlbumOfTripBeach(disk() / "Web Album"); }, L"Web Album created successfully.",
         inWebAlbum},
        {"restore", [&] { return restoreIntoRestored(); }, L"Restore completed successfully.",
         originals.at(beach())},
    };
    for (const auto& t : takers) {
        SCOPED_TRACE(t.taker);
        std::ofstream(beachOnD2, std::ios::binary | std::ios::trunc) << intact;
        changed = false;
        const Taken taken = t.run();
        EXPECT_TRUE(changed) << "the copy was not read back";
        EXPECT_EQ(taken.line0, t.completed);
        ASSERT_EQ(taken.written.count("beach.jpg"), 1u);
        EXPECT_TRUE(taken.written.at("beach.jpg") == t.expected) << "made from a second read";
    }
    expectNothingDamagedCatalogued();
}

} // namespace

namespace {

// A backup killed three times part-way, then run to its end: only whole
// discs remain, each a medium of the library under its own label's name;
// the discs the killed runs left unfinished are gone and took no label.
TEST_F(DiscFolders, BackupsKilledPartWayLeaveOnlyWholeDiscsOnceOneEnds)
{
    const auto runChild = [&](int point) {
        Data::theDataManager.shutdown();
        const int status = Testing::runThisProgramAsChild(
            "DiscFoldersChild.BacksUpUntilKilled", dir.path(),
            {std::string(KILLED_CHILD_DIR) + "=" + dir.path().string(), std::string(KILLED_CHILD_POINT) + "=" + std::to_string(point),
             std::string(KILLED_CHILD_ALBUMS) + "=" + std::to_string(trip) + " " + std::to_string(home),
             std::string(KILLED_CHILD_DISCS) + "=" + backups().string(),
             std::string(KILLED_CHILD_STAGING) + "=" + (disk() / "Staging").string()});
        Data::theDataManager.init(1);
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
        return status;
    };
    // The first dies in its first disc: what it wrote is an unfinished
    // disc, under no disc's name.
    ASSERT_EQ(runChild(2), SIGKILL);
    std::set<std::string> left = foldersIn(backups());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(BurnCD::SimulatedBurner::isUnfinishedDiscName(*left.begin())) << *left.begin();
    EXPECT_TRUE(discMedia().empty());
    // The next ones die further on, one perhaps after a whole disc.
    for (int point : {5, 8}) {
        const int status = runChild(point);
        EXPECT_TRUE(status == SIGKILL || status == -3) << point << ": " << status;
    }

    // The label the burn page proposes: one that no disc has yet.
    tstring label = L"Trip";
    tstring unused;
    if (BurnCD::makeUniqueVolumeLabel(label, 1, unused))
        label = unused;
    backUp(false, label);
    expectWholeDiscsAsTheLibraryKnowsThem(backups(), int(photos.size()));
}

TEST_F(DiscFolders, DiscsMovedTogetherAreFoundBesideTheFirstTheUserPointsAt)
{
    restoresWithOnePromptAfterMovingTheDiscs(false);
}

// The same with the discs renamed in a folder that also holds links to
// nothing, which the look beside the first disc passes over whatever the
// folder lists first.
TEST_F(DiscFolders, RenamedDiscsAreFoundBesideTheFirstPastLinksToNothing)
{
    restoresWithOnePromptAfterMovingTheDiscs(true);
}

// The disk that holds the folder of discs fills up at a disc's end: the
// user is told so, in the words of a disk that fills part-way through a
// disc, and chooses another folder for the remaining discs or stops; a
// stop ends the run with the number of discs written.
TEST_F(DiscFolders, AFullDiskAtADiscsEndOffersAnotherFolderOrEndsTheRun)
{
    constexpr uint32_t CHOOSE_ANOTHER_FOLDER = 13452;
    const struct {
        const char* name;
        bool anotherFolder;
    } cases[] = {{"cancel", false}, {"another folder", true}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the first disc and not for a second.
        const fs::path discs = stick() / ("Small" + std::to_string(++number));
        const Testing::SmallDisk small(discs, 5632 * 1024);
        if (!small.mounted())
            GTEST_SKIP() << small.whyNot();
        const fs::path more = disk() / ("More discs" + std::to_string(number));
        fs::create_directories(more);
        burnDialogs.discFolderAnswer = more;
        burnDialogs.discFolderQuestions.clear();
        scripted.dialogs.clear();
        scripted.script = {{c.anotherFolder ? CHOOSE_ANOTHER_FOLDER : Testing::Answers::CANCEL}};
        progress.calls.clear();

        CBackup backup;
        backup.setOptions(discFoldersBackup({trip, home}, discs, disk() / "Staging"));
        EXPECT_EQ(backup.run(), c.anotherFolder);
        ASSERT_EQ(scripted.dialogs.size(), 1u) << "asked once, never for a disc";
        EXPECT_EQ(scripted.dialogs[0].text, L"The disk holding '" + Utils::pathToText(discs) +
                                                L"' is full.\n\nChoose another folder for the remaining discs, or "
                                                L"cancel: the discs saved so far are kept.");
        EXPECT_EQ(scripted.dialogs[0].buttons, (std::vector<uint32_t>{CHOOSE_ANOTHER_FOLDER, Testing::Answers::CANCEL}));
        expectWholeDiscsAsTheLibraryKnowsThem(discs);
        EXPECT_EQ(foldersIn(discs).size(), 1u);
        if (!c.anotherFolder) {
            EXPECT_EQ(backup.getDiscsBurned(), 1);
            EXPECT_EQ(progress.lines[0], L"The backup did not complete. 1 disc(s) were burned; the images that were "
                                         L"not backed up are still counted as not backed up.");
            EXPECT_TRUE(burnDialogs.discFolderQuestions.empty());
            EXPECT_TRUE(fs::is_empty(more));
            continue;
        }
        EXPECT_EQ(backup.getDiscsBurned(), 2);
        EXPECT_EQ(burnDialogs.discFolderQuestions, std::vector<fs::path>{discs});
        expectWholeDiscsAsTheLibraryKnowsThem(more);
        EXPECT_EQ(foldersIn(more).size(), 1u);
        EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscFolder(), Utils::pathToText(more)) << "the next backup goes there";
    }
}

// A backup whose folder of discs is a disc saved as a folder, or lies in
// one (stored by an earlier version, or answered while the run asks for
// another folder), writes nothing into any disc: it says why and asks for
// another folder, or ends with no disc written.
TEST_F(DiscFolders, NoBackupWritesIntoADiscSavedAsAFolder)
{
    constexpr uint32_t CHOOSE_ANOTHER_FOLDER = 13452;
    backUp(false);
    const std::set<std::string> discs = foldersIn(backups());
    ASSERT_EQ(discs.size(), 2u);
    const fs::path first = backups() / *discs.begin();
    const fs::path second = backups() / *discs.rbegin();
    const fs::path inFirst = aFolderIn(first);
    ASSERT_FALSE(inFirst.empty());
    const std::map<std::string, std::string> before = everythingBelow(backups());
    const tstring isADisc = L"\" is a disc saved as a folder by Orvanel Photo Album (it holds the disc's "
                            L"\"Simulated Drive Info.txt\"): nothing is ever written into a disc, and nothing was "
                            L"written there.";
    const tstring ask = L"\n\nChoose another folder for the remaining discs, or cancel: the discs saved so far are "
                        L"kept.";
    const tstring insideFirst = L"The folder \"" + Utils::pathToText(inFirst) + L"\" lies inside \"" +
                                Utils::pathToText(first) + L"\", a disc saved as a folder by Orvanel Photo Album";
    const fs::path more = disk() / "More discs";
    fs::create_directories(more);

    // Into the first disc itself, cancelled.
    scripted.script = {{Testing::Answers::CANCEL}};
    {
        CBackup backup;
        backup.setOptions(discFoldersBackup({trip, home}, first, disk() / "Staging"));
        EXPECT_FALSE(backup.run());
        EXPECT_EQ(backup.getDiscsBurned(), 0);
    }
    ASSERT_EQ(scripted.dialogs.size(), 1u);
    EXPECT_EQ(scripted.dialogs[0].text, L"The folder \"" + Utils::pathToText(first) + isADisc + ask);
    EXPECT_TRUE(burnDialogs.discFolderQuestions.empty());
    EXPECT_EQ(everythingBelow(backups()), before);

    // Into a folder of the first disc; the second disc is answered for
    // another folder (refused: asked again), then a folder of its own.
    scripted.dialogs.clear();
    scripted.script = {{CHOOSE_ANOTHER_FOLDER, [&] { burnDialogs.discFolderAnswer = second; }},
                       {Testing::Answers::OK},
                       {CHOOSE_ANOTHER_FOLDER, [&] { burnDialogs.discFolderAnswer = more; }}};
    {
        CBackup backup;
        backup.setOptions(discFoldersBackup({trip, home}, inFirst, disk() / "Staging"));
        EXPECT_TRUE(backup.run());
        EXPECT_EQ(backup.getDiscsBurned(), 2);
    }
    ASSERT_EQ(scripted.dialogs.size(), 3u);
    EXPECT_EQ(scripted.dialogs[0].text.rfind(insideFirst, 0), 0u) << Utils::toUtf8(scripted.dialogs[0].text);
    EXPECT_EQ(scripted.dialogs[1].text, L"The folder \"" + Utils::pathToText(second) + isADisc);
    EXPECT_EQ(scripted.dialogs[2].text, scripted.dialogs[0].text);
    EXPECT_EQ(everythingBelow(backups()), before) << "nothing written into any disc";
    EXPECT_EQ(foldersIn(more).size(), 2u);
    expectWholeDiscsAsTheLibraryKnowsThem(more);
    EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscFolder(), Utils::pathToText(more));
}

// An export or a restore into a disc saved as a folder, or a folder inside
// one, ends before it begins: it says why, writes nothing there and
// catalogues nothing.
TEST_F(DiscFolders, NoExportOrRestoreWritesIntoADiscSavedAsAFolder)
{
    backUp(false);
    const fs::path disc = backups() / *foldersIn(backups()).begin();
    const fs::path inDisc = aFolderIn(disc);
    ASSERT_FALSE(inDisc.empty());
    const std::map<std::string, std::string> before = everythingBelow(backups());
    std::vector<int32_t> images;
    Data::theDataManager.getAllImageIDs(images);
    const struct {
        const char* what;
        bool restores;
        fs::path folder;
        tstring said;
    } cases[] = {
        {"export into the disc", false, disc, L"The folder \"" + Utils::pathToText(disc) + L"\" is a disc saved"},
        {"export into a folder of it", false, inDisc,
         L"The folder \"" + Utils::pathToText(inDisc) + L"\" lies inside \"" + Utils::pathToText(disc) + L"\""},
        {"restore into the disc", true, disc, L"The folder \"" + Utils::pathToText(disc) + L"\" is a disc saved"},
        {"restore into a folder of it", true, inDisc,
         L"The folder \"" + Utils::pathToText(inDisc) + L"\" lies inside \"" + Utils::pathToText(disc) + L"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scripted.dialogs.clear();
        progress.calls.clear();
        if (c.restores) {
            RestoreOptions options;
            options.albums.chosenAlbums.insert({trip, home});
            options.outputDestination.folder = c.folder;
            CRestore restore;
            EXPECT_FALSE(restore.run(options));
        } else {
            ExportOptions options;
            options.albums.chosenAlbums.insert({trip, home});
            options.destination.folder = c.folder;
            CExport exporter;
            exporter.setOptions(options);
            EXPECT_FALSE(exporter.run());
            EXPECT_TRUE(exporter.getExportedImages().empty());
        }
        ASSERT_EQ(scripted.dialogs.size(), 1u);
        EXPECT_EQ(scripted.dialogs[0].text.rfind(c.said, 0), 0u) << Utils::toUtf8(scripted.dialogs[0].text);
        EXPECT_NE(scripted.dialogs[0].text.find(L"nothing is ever written into a disc"), tstring::npos);
        EXPECT_TRUE(progress.calls.empty()) << "no run began";
        EXPECT_EQ(everythingBelow(backups()), before);
        std::vector<int32_t> after;
        Data::theDataManager.getAllImageIDs(after);
        EXPECT_EQ(after, images);
    }
}

// A link that leads into a disc saved as a folder (to the disc, to a folder
// inside it, a chain of links, a link in the middle of the path) is the disc
// itself to every destination check: a backup, an export, a restore or Copy
// From Folders there writes nothing and says why, naming the folder given
// and where it leads.
TEST_F(DiscFolders, ALinkIntoADiscIsRefusedAsEveryDestination)
{
    const LinksIntoADisc links = backUpAndLinkIntoTheFirstDisc();
    const fs::path& disc = links.disc;
    const fs::path& inDisc = links.inDisc;
    const fs::path& other = links.other;
    const std::map<std::string, std::string> before = everythingBelow(backups());
    std::vector<int32_t> images;
    Data::theDataManager.getAllImageIDs(images);
    const tstring why = L", a disc saved as a folder by Orvanel Photo Album (it holds the disc's \"Simulated Drive "
                        L"Info.txt\"): nothing is ever written into a disc, and nothing was written there.";
    const tstring intoDisc = L", which lies inside " + quoted(disc) + why;

    const struct {
        const char* shape;
        fs::path folder;
        tstring refusal;
    } shapes[] = {
        {"a link to the disc", other / "linkToDisc",
         L"The folder " + quoted(other / "linkToDisc") + L" leads through a link to " + quoted(disc) + why},
        {"a link to a folder inside it", other / "linkInDisc",
         L"The folder " + quoted(other / "linkInDisc") + L" leads through a link to " + quoted(inDisc) + intoDisc},
        {"a chain of links", other / "chain",
         L"The folder " + quoted(other / "chain") + L" leads through a link to " + quoted(inDisc) + intoDisc},
        {"a link in the middle of the path", links.throughTheMiddle,
         L"The folder " + quoted(links.throughTheMiddle) + L" leads through a link to " + quoted(inDisc) + intoDisc},
    };
    enum Run { BACKUP, EXPORT, RESTORE, COPY_FROM_FOLDERS };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        EXPECT_EQ(BurnCD::SimulatedBurnerProvider::refusalOfDiscFolder(Utils::pathToText(shape.folder)),
                  shape.refusal);
        for (Run run : {BACKUP, EXPORT, RESTORE, COPY_FROM_FOLDERS}) {
            SCOPED_TRACE(int(run));
            scripted.dialogs.clear();
            scripted.script = {{Testing::Answers::CANCEL}};
            Import::ImportedItems items;
            switch (run) {
            case BACKUP: {
                CBackup backup;
                backup.setOptions(discFoldersBackup({trip, home}, shape.folder, disk() / "Staging"));
                EXPECT_FALSE(backup.run());
                EXPECT_EQ(backup.getDiscsBurned(), 0);
                break;
            }
            case EXPORT: {
                ExportOptions options;
                options.albums.chosenAlbums.insert({trip, home});
                options.destination.folder = shape.folder;
                CExport exporter;
                exporter.setOptions(options);
                EXPECT_FALSE(exporter.run());
                break;
            }
            case RESTORE: {
                RestoreOptions options;
                options.albums.chosenAlbums.insert({trip, home});
                options.outputDestination.folder = shape.folder;
                EXPECT_FALSE(CRestore().run(options));
                break;
            }
            case COPY_FROM_FOLDERS: {
                Import::ImportOptions options;
                options.importType = Import::ImportOptions::COPY_FOLDERS;
                options.chooseFolders.setFromPaths({disk() / "photos"});
                options.copyDestBaseFolder = Utils::pathToText(shape.folder);
                options.copyToSubfolder = true;
                options.copyDestSubfolder = L"2026-12-17";
                Import::CImport().importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                                              Data::DataManager::POSITION_UNSPECIFIED, options, items);
                EXPECT_TRUE(items.isEmpty());
                break;
            }
            }
            ASSERT_FALSE(scripted.dialogs.empty());
            EXPECT_EQ(scripted.dialogs[0].text.rfind(shape.refusal, 0), 0u) << Utils::toUtf8(scripted.dialogs[0].text);
            EXPECT_EQ(everythingBelow(backups()), before) << "nothing written into the disc";
            std::vector<int32_t> after;
            Data::theDataManager.getAllImageIDs(after);
            EXPECT_EQ(after, images) << "nothing catalogued";
        }
    }
}

// A link into a disc saved as a folder, ticked in an import or dropped, is
// left out of the walk: nothing of the disc is catalogued, and the end names
// the disc with the path it was met as.
TEST_F(DiscFolders, ALinkIntoADiscIsLeftOutOfEveryWalk)
{
    const LinksIntoADisc links = backUpAndLinkIntoTheFirstDisc();
    const fs::path& other = links.other;
    const std::map<std::string, std::string> before = everythingBelow(backups());
    std::vector<int32_t> images;
    Data::theDataManager.getAllImageIDs(images);
    const int64_t files = queryInt(L"SELECT COUNT(*) FROM Files");
    // Ticked in an import, or dropped: left out, named with the path met.
    const struct {
        const char* shape;
        fs::path chosen;
    } walks[] = {
        {"a link to the disc ticked", other / "linkToDisc"},
        {"a link to a folder inside it ticked", other / "linkInDisc"},
        {"a chain of links ticked", other / "chain"},
        {"a link in the middle of the ticked path", links.throughTheMiddle},
        {"a link to a photo of the disc dropped", other / "dropped.jpg"},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.shape);
        scripted.dialogs.clear();
        progress.calls.clear();
        Import::ImportOptions options;
        options.importType = Import::ImportOptions::CATALOG_FOLDERS;
        options.chooseFolders.setFromPaths({walk.chosen});
        Import::ImportedItems items;
        Import::CImport().importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                                      Data::DataManager::POSITION_UNSPECIFIED, options, items);
        EXPECT_TRUE(items.isEmpty());
        EXPECT_TRUE(scripted.dialogs.empty());
        EXPECT_EQ(progress.lines[1], L"Left out " + quoted(links.disc) + L", reached through a link as " + quoted(walk.chosen) +
                                         L": a disc saved as a folder: a backup, never imported.");
        std::vector<int32_t> after;
        Data::theDataManager.getAllImageIDs(after);
        EXPECT_EQ(after, images) << "nothing of the disc catalogued";
        EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), files) << "no copy of the disc taken as a file of a photo";
    }
    EXPECT_EQ(everythingBelow(backups()), before);
}

// A link above the folder of discs ticked: each disc is named where it
// really lies, and the path the walk met it as.
TEST_F(DiscFolders, ADiscReachedThroughALinkIsNamedByItsRealPlaceAndTheLink)
{
    const LinksIntoADisc links = backUpAndLinkIntoTheFirstDisc();
    const fs::path ticked = links.other / "linkToBackups";
    Import::ImportOptions options;
    options.importType = Import::ImportOptions::CATALOG_FOLDERS;
    options.chooseFolders.setFromPaths({ticked});
    Import::ImportedItems items;
    Import::CImport().importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                                  Data::DataManager::POSITION_UNSPECIFIED, options, items);
    EXPECT_TRUE(items.isEmpty());
    const tstring said = progress.lines[0] + L"\n" + progress.lines[1];
    for (const std::string& disc : foldersIn(backups())) {
        SCOPED_TRACE(disc);
        EXPECT_NE(said.find(Utils::pathToText(backups() / disc) + L", reached through a link as " +
                            quoted(ticked / disc)),
                  tstring::npos)
            << Utils::toUtf8(said);
    }
}

// The photos' files gone, Find Missing Files with a link into a disc ticked
// links no photo to its backup copy on the disc: the photos stay missing.
TEST_F(DiscFolders, FindMissingFilesLinksNoPhotoToItsCopyThroughALinkIntoADisc)
{
    const LinksIntoADisc links = backUpAndLinkIntoTheFirstDisc();
    fs::rename(disk() / "photos", disk() / "gone");
    for (const fs::path& chosen : {links.other / "linkInDisc", links.other / "chain", links.throughTheMiddle}) {
        SCOPED_TRACE(chosen.string());
        Import::ImportOptions options;
        options.importType = Import::ImportOptions::CATALOG_FOLDERS;
        options.chooseFolders.setFromPaths({chosen});
        Import::ImportedItems items;
        CFindMissingFiles().importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                                        Data::DataManager::POSITION_UNSPECIFIED, options, items);
        EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 0 files were found and linked to their images.");
        for (const auto& [imageID, name] : photos)
            EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), disk() / name) << "left missing";
    }
}

// The folder of discs is gone when a disc is due (its disk unplugged): the
// run says the folder cannot be found, never that its disk is full, and
// offers Try Again besides another folder; Try Again looks again, and once
// the disk is back the discs go there. Cancel ends the run with no disc.
TEST_F(DiscFolders, AFolderOfDiscsThatIsGoneIsSaidToBeGoneAndTriedAgain)
{
    constexpr uint32_t TRY_AGAIN = 7347;
    constexpr uint32_t CHOOSE_ANOTHER_FOLDER = 13452;
    const tstring gone = L"The folder '" + Utils::pathToText(backups()) +
                         L"' where the discs are saved can't be found.\n\nChoose another folder for the remaining "
                         L"discs, or cancel: the discs saved so far are kept.";
    const struct {
        const char* name;
        std::vector<uint32_t> answers;
        bool pluggedAtLast;
    } cases[] = {
        {"tried again while still gone, then once back", {TRY_AGAIN, TRY_AGAIN}, true},
        {"cancelled", {Testing::Answers::CANCEL}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backups());
        scripted.dialogs.clear();
        scripted.script.clear();
        for (uint32_t answer : c.answers)
            scripted.script.push_back({answer});
        if (c.pluggedAtLast)
            scripted.script.back().action = [this] { fs::create_directories(backups()); };
        burnDialogs.discFolderQuestions.clear();

        CBackup backup;
        backup.setOptions(discFoldersBackup({trip, home}, backups(), disk() / "Staging"));
        EXPECT_EQ(backup.run(), c.pluggedAtLast);
        ASSERT_EQ(scripted.dialogs.size(), c.answers.size());
        for (const auto& shown : scripted.dialogs) {
            EXPECT_EQ(shown.text, gone);
            EXPECT_EQ(shown.buttons,
                      (std::vector<uint32_t>{TRY_AGAIN, CHOOSE_ANOTHER_FOLDER, Testing::Answers::CANCEL}));
        }
        EXPECT_TRUE(burnDialogs.discFolderQuestions.empty());
        EXPECT_EQ(backup.getDiscsBurned(), c.pluggedAtLast ? 2 : 0);
        if (c.pluggedAtLast) {
            expectWholeDiscsAsTheLibraryKnowsThem(backups());
            EXPECT_EQ(foldersIn(backups()), (std::set<std::string>{"Trip", "Trip #2"}));
        } else {
            EXPECT_FALSE(fs::exists(backups())) << "nothing made in its place";
        }
    }
}

} // namespace
