// A user without a disc writer keeps the backup's discs as folders in the
// home folder, beside the photos, then moves two photos outside the program
// and lets it search the whole home folder: the import, Find Missing, Find
// Unused Files and Delete Unneeded Files take the folder discs for the discs
// they are. Nothing in them is catalogued, linked or deleted, the moved
// photos are found at their new places, and nothing of the user's goes to
// the trash that no disc holds.
#include "../BurnCD/BurnTestSupport.h"
#include "ImportEngineTestSupport.h"
#include "NoisyPhoto.h"

#include "Data/Drive.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/FindMissing/FindMissingFiles.h"
#include "HLFeatures/FindUnused/FindUnusedFiles.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Data::theDataManager;

class FolderDiscsAmongPhotos : public Testing::ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"16/12/2026"); });
        fs::create_directories(disk() / "Staging");
        if (theDataManager.areBackgroundTasksSuspended())
            theDataManager.suspendBackgroundTasks(true, false);
        // Two large photos take a two-megabyte disc each.
        ASSERT_TRUE(Testing::writeNoisyJpeg(pictures() / "Trip" / "beach.jpg", 1100, 1));
        photo(pictures() / "Trip" / "sunset.jpg", 1);
        ASSERT_TRUE(Testing::writeNoisyJpeg(pictures() / "Home" / "garden.jpg", 1100, 2));
        photo(pictures() / "Home" / "cat.jpg", 2);
        photo(pictures() / "Home" / "dog.jpg", 3);
        photo(pictures() / "top.jpg", 4);
        // Any prompt for a disc is a fault: the folder discs are where the
        // backup wrote them.
        Data::theMediasManager.setConnectPrompt([](int32_t mediaID, bool) {
            ADD_FAILURE() << "asked for medium " << mediaID;
            return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
        });
    }
    void TearDown() override
    {
        Data::theMediasManager.setConnectPrompt(nullptr);
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        ImportEngineTest::TearDown();
    }

    fs::path home() const { return disk() / "home"; }
    fs::path pictures() const { return home() / "Pictures"; }
    fs::path backups() const { return home() / "BackupDisk"; }
    fs::path renamed() const { return home() / "Moved" / "evening.jpg"; }
    fs::path inSubfolder() const { return home() / "Moved" / "Pets" / "cat.jpg"; }

    std::set<int32_t> allImages()
    {
        std::vector<int32_t> ids;
        theDataManager.getAllImageIDs(ids);
        return {ids.begin(), ids.end()};
    }

    // Every album of the import, onto discs saved as folders of two
    // megabytes in the home folder.
    void backUp()
    {
        BackupOptions options;
        // All albums: every section below the root, as the album page
        // hands them over.
        std::vector<const Data::Section*> sections = {theDataManager.getSection(theDataManager.getRootSectionID())};
        while (!sections.empty()) {
            const Data::Section* section = sections.back();
            sections.pop_back();
            for (const Data::Section* album : section->getSubsections()) {
                options.albums.chosenAlbums.insert(album->getID());
                sections.push_back(album);
            }
        }
        options.burnOptions.stagingAreaDrive = Utils::pathToText(disk() / "Staging");
        options.burnOptions.burnerInfo =
            BurnCD::SimulatedBurnerInfo::discFolders(Testing::rootText(backups()), 2 * 1048576);
        options.burnOptions.mediaLabel = L"Photos";
        options.burnOptions.mediaDescription = L"Backup of Pictures";
        options.burnOptions.verifyFiles = true;
        options.deleteUnneededFiles = false;
        fs::create_directories(backups());
        CBackup backup;
        backup.setOptions(options);
        ASSERT_TRUE(backup.run());
        ASSERT_GE(backup.getDiscsBurned(), 2);
        EXPECT_TRUE(scripted.dialogs.empty());
    }
    // Every file below the folder of discs, by its path there.
    std::map<std::string, std::string> discFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(backups()))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), backups()).string()] = Testing::readWholeFile(entry.path());
        return files;
    }
    // The catalogue's files recorded on the disk (not on a disc) that lie
    // in the folder of discs.
    std::vector<fs::path> diskRecordsAmongTheDiscs()
    {
        std::vector<fs::path> found;
        for (int32_t imageID : allImages())
            for (int32_t revisionID : revisionIDs(imageID)) {
                std::vector<Data::RevisionFile> files;
                Data::theFilesManager.getRevisionFiles(revisionID, files);
                for (const Data::RevisionFile& file : files)
                    if (file.mediaID == diskID && file.getFullPath().string().rfind(backups().string(), 0) == 0)
                        found.push_back(file.getFullPath());
            }
        return found;
    }
    // Every photo has a copy on a disc, byte-equal to its file.
    void expectEveryPhotoOnADisc(const std::set<int32_t>& photos, const std::map<int32_t, std::string>& bytes)
    {
        for (int32_t imageID : photos) {
            bool onDisc = false;
            std::vector<Data::RevisionFile> files;
            Data::theFilesManager.getRevisionFiles(revisionIDs(imageID).back(), files);
            for (const Data::RevisionFile& file : files) {
                Data::Media media;
                Data::theMediasManager.getMedia(file.mediaID, media);
                if (media.driveType == Data::Drive::DRIVE_CDROM)
                    onDisc = onDisc || Testing::readWholeFile(file.getFullPath()) == bytes.at(imageID);
            }
            EXPECT_TRUE(onDisc) << "image " << imageID;
        }
    }

    // Import, backup, two photos moved, then the searches and the clean-up
    // over the whole home folder, as the user ran them.
    void runAsTheUserDid(int32_t whichFiles)
    {
        run(catalogOptions({pictures()}));
        const std::set<int32_t> photos = allImages();
        ASSERT_EQ(photos.size(), 6u);
        std::map<int32_t, std::string> bytes;
        for (int32_t imageID : photos)
            bytes[imageID] = Testing::readWholeFile(image(imageID).getActiveFile().getFullPath());
        backUp();
        expectEveryPhotoOnADisc(photos, bytes);
        const std::map<std::string, std::string> written = discFiles();

        // Importing the whole home folder (the first-time wizard's choice)
        // finds nothing new: the discs' copies are no photos of the disk.
        run(catalogOptions({home()}));
        EXPECT_EQ(allImages(), photos);
        EXPECT_TRUE(diskRecordsAmongTheDiscs().empty());

        const int32_t sunset = imageAt(pictures() / "Trip" / "sunset.jpg");
        const int32_t cat = imageAt(pictures() / "Home" / "cat.jpg");
        fs::create_directories(inSubfolder().parent_path());
        fs::rename(pictures() / "Trip" / "sunset.jpg", renamed());
        fs::rename(pictures() / "Home" / "cat.jpg", inSubfolder());

        {
            items = {};
            CFindMissingFiles finder;
            finder.importFiles(theDataManager.getRootSectionID(), Data::CATEG_USED,
                               Data::DataManager::POSITION_UNSPECIFIED, catalogOptions({home()}), items);
        }
        EXPECT_EQ(progress.lines[0], L"Find Missing Files completed: 2 files were found and linked to their images.");
        // The discs are named as left out, with why.
        std::vector<std::string> discNames;
        for (const auto& entry : fs::directory_iterator(backups()))
            discNames.push_back(entry.path().filename().string());
        std::sort(discNames.begin(), discNames.end());
        tstring leftOut = L"Left out " + std::to_wstring(discNames.size()) +
                          L" folders, each a disc saved as a folder: a backup, never imported:";
        for (const std::string& name : discNames)
            leftOut += L"\n" + Utils::pathToText(backups() / name);
        EXPECT_EQ(progress.lines[1], L"No image misses its file.\n" + leftOut);
        EXPECT_EQ(image(sunset).getActiveFile().getFullPath(), renamed());
        EXPECT_EQ(image(cat).getActiveFile().getFullPath(), inSubfolder());
        EXPECT_TRUE(diskRecordsAmongTheDiscs().empty());

        {
            items = {};
            CFindUnusedFiles finder;
            finder.importFiles(theDataManager.getRootSectionID(), Data::CATEG_USED,
                               Data::DataManager::POSITION_UNSPECIFIED, catalogOptions({home()}), items);
        }
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(allImages(), photos) << "no disc's copy became a photo of its own";
        EXPECT_EQ(subsection(theDataManager.getRootSectionID(), "Unused Files"), Data::INVALID_ID);
        EXPECT_TRUE(diskRecordsAmongTheDiscs().empty());

        // What each photo's file on the disk is now.
        std::set<fs::path> ownFiles;
        for (int32_t imageID : photos)
            ownFiles.insert(image(imageID).getActiveFile().getFullPath());
        trashed.clear();
        CDeleteUnneededFiles deleter;
        DeleteUnneededFilesOptions options;
        options.whichFiles = whichFiles;
        deleter.setOptions(options);
        ASSERT_TRUE(deleter.deleteFromImages(photos));
        EXPECT_EQ(progress.lines[0], L"Delete Unneeded Files completed.");

        EXPECT_EQ(discFiles(), written) << "the discs are as the backup wrote them";
        const std::set<fs::path> gone(trashed.begin(), trashed.end());
        if (whichFiles == DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES) {
            EXPECT_TRUE(gone.empty()) << "no photo had an old or duplicate file";
            EXPECT_EQ(image(sunset).getActiveFile().getFullPath(), renamed());
            EXPECT_EQ(image(cat).getActiveFile().getFullPath(), inSubfolder());
            for (const fs::path& own : ownFiles)
                EXPECT_TRUE(fs::exists(own)) << own;
        } else {
            // Every photo is safely on a disc: its file on the disk goes,
            // and nothing else.
            EXPECT_EQ(gone, ownFiles);
            expectEveryPhotoOnADisc(photos, bytes);
        }
    }

    Testing::ScriptedBoxes scripted;
    Testing::FakeBurnDialogs burnDialogs;
};

TEST_F(FolderDiscsAmongPhotos, OnlyOldAndDuplicateFilesLeavesTheDiscsAndEveryFileOfTheUsers)
{
    runAsTheUserDid(DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES);
}

TEST_F(FolderDiscsAmongPhotos, AllUnneededFilesTakesOnlyWhatTheDiscsHoldAndLeavesTheDiscs)
{
    runAsTheUserDid(DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
}

} // namespace
