// Delete Unneeded Files over a real catalogue with real picture files: which
// hard-disk files each choice deletes, how a backup disc covers versions
// once it was checked, and what a skipped or damaged disc leaves in place.
#include "../Data/ImageCatalogueFixture.h"

#include "Data/SimulatedDrive.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

constexpr int32_t ONLY_OLD = DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES;
constexpr int32_t ALL = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;

class DeleteUnneeded : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", true);
        turn.setRotation(90);
        // The program runs its background tasks once its window is up.
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        Data::theMediasManager.setConnectPrompt(nullptr);
        ImageCatalogueTest::TearDown();
    }

    fs::path disc() const { return disk() / ("Disc" + std::to_string(discNumber)); }
    fs::path discAway() const { return disk() / ("Disc-away" + std::to_string(discNumber)); }

    // A backup disc holding copies of the files, known to the library.
    int32_t burnDisc(const std::vector<std::pair<fs::path, int32_t>>& copies)
    {
        ++discNumber;
        fs::create_directories(disc());
        const tstring info = Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                              L"Backup", 0x5E5E0000u + uint32_t(discNumber));
        dir.writeFile(fs::relative(disc() / "Simulated Drive Info.txt", dir.path()).string(), Utils::toUtf8(info));
        discID = Data::theMediasManager.detectMedia(Testing::rootText(disc()));
        EXPECT_NE(discID, Data::INVALID_ID);
        for (const auto& [source, revisionID] : copies) {
            const fs::path copy = disc() / source.filename();
            fs::copy_file(source, copy);
            addDiscFileRecord(copy, discID, revisionID);
        }
        return discID;
    }
    // The disc leaves the drive; the connect prompt inserts it again, or
    // skips it.
    void ejectDisc(bool insertWhenAsked)
    {
        fs::rename(disc(), discAway());
        Data::theMediasManager.markDisconnected(Testing::rootText(disc()), false);
        Data::theMediasManager.setConnectPrompt([this, insertWhenAsked](int32_t, bool) {
            ++prompts;
            if (!insertWhenAsked)
                return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
            fs::rename(discAway(), disc());
            Data::theMediasManager.detectMedia(Testing::rootText(disc()));
            return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
        });
    }

    // heavy "a.jpg" (rev 1), older light "b.jpg" (rev 2), current light
    // "c.jpg" (rev 3, the active file), in the folder.
    int32_t threeVersions(const fs::path& folder)
    {
        const int32_t imageID = addImage({writePicture(folder / "a.jpg")});
        addRevision(imageID, &turn, {writePicture(folder / "b.jpg")});
        const int32_t current = addRevision(imageID, &turn, {writePicture(folder / "c.jpg")});
        setActiveFile(imageID, fileAt(current, 0));
        return imageID;
    }
    int32_t threeVersions() { return threeVersions(disk()); }

    std::set<std::string> deletedBy(int32_t whichFiles, const std::set<int32_t>& imageIDs)
    {
        CDeleteUnneededFiles deleter;
        DeleteUnneededFilesOptions options;
        options.whichFiles = whichFiles;
        deleter.setOptions(options);
        EXPECT_TRUE(deleter.deleteFromImages(imageIDs));
        std::set<std::string> names;
        for (const fs::path& path : trashed)
            names.insert(fs::relative(path, disk()).string());
        return names;
    }
    // The files a run would delete, by name, without checking any.
    std::set<std::string> plannedBy(int32_t whichFiles, const std::set<int32_t>& imageIDs)
    {
        CDeleteUnneededFiles deleter;
        std::set<std::string> names;
        for (int32_t fileID : deleter.chooseFilesWithoutVerifying(imageIDs, whichFiles == ALL)) {
            Data::RevisionFile file;
            Data::theFilesManager.getFile(fileID, file);
            names.insert(fs::relative(file.getFullPath(), disk()).string());
        }
        return names;
    }

    Images::CmdRotate turn;
    int discNumber = 0;
    int32_t discID = Data::INVALID_ID;
    int prompts = 0;
};

TEST_F(DeleteUnneeded, TwoHardDiskCopiesOfOneVersionKeepTheActiveFile)
{
    for (int32_t which : {ONLY_OLD, ALL}) {
        const fs::path copy = writePicture(disk() / std::to_string(which) / "copy.jpg");
        const fs::path active = writePicture(disk() / std::to_string(which) / "active.jpg");
        const int32_t imageID = addImage({copy, active}, 1);
        const std::set<std::string> expected = {std::to_string(which) + "/copy.jpg"};
        EXPECT_EQ(plannedBy(which, {imageID}), expected) << which;
        trashed.clear();
        EXPECT_EQ(deletedBy(which, {imageID}), expected) << which;
        EXPECT_TRUE(fs::exists(active));
        EXPECT_EQ(filesOf(imageID).begin()->second, std::vector<fs::path> {active}) << "the record goes with the file";
    }
}

TEST_F(DeleteUnneeded, EachChoiceDeletesWhatItsVersionsDoNotNeed)
{
    const struct {
        const char* name;
        bool backup;        // the first version is on a backup disc
        bool skipDisc;      // the disc is out and the user skips it
        bool damagedDisc;   // the disc's copy is gone from it
        int32_t which;
        std::set<std::string> deleted;
    } cases[] = {
        {"no backup, only old", false, false, false, ONLY_OLD, {"b.jpg"}},
        {"no backup, all", false, false, false, ALL, {"b.jpg", "c.jpg"}},
        {"backup, only old", true, false, false, ONLY_OLD, {"a.jpg", "b.jpg"}},
        {"backup, all", true, false, false, ALL, {"a.jpg", "b.jpg", "c.jpg"}},
        {"disc skipped, all", true, true, false, ALL, {"b.jpg", "c.jpg"}},
        {"disc skipped, only old", true, true, false, ONLY_OLD, {"b.jpg"}},
        {"disc damaged, all", true, false, true, ALL, {"b.jpg", "c.jpg"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(++number);
        const int32_t imageID = threeVersions(disk() / folder);
        trashed.clear();
        prompts = 0;
        Data::theMediasManager.setConnectPrompt(nullptr);
        if (c.backup) {
            burnDisc({{disk() / folder / "a.jpg", revisionIDs(imageID)[0]}});
            if (c.damagedDisc)
                fs::remove(disc() / "a.jpg");
            if (c.skipDisc)
                ejectDisc(false);
        }
        std::set<std::string> expected;
        for (const std::string& name : c.deleted)
            expected.insert(folder + "/" + name);
        if (!c.skipDisc && !c.damagedDisc) {
            EXPECT_EQ(plannedBy(c.which, {imageID}), expected) << "the estimate's choice";
        }
        EXPECT_EQ(deletedBy(c.which, {imageID}), expected);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            EXPECT_EQ(fs::exists(disk() / folder / name), c.deleted.count(name) == 0) << name;
        EXPECT_EQ(prompts, c.skipDisc ? 1 : 0);
    }
}

TEST_F(DeleteUnneeded, AVersionWithoutAFileIsRebuiltFromTheCopyKeptBeforeIt)
{
    // Heavy "a.jpg", a light version with no file, current light "c.jpg"
    // (the active file).
    const struct {
        const char* name;
        bool backup; // the first version is on a backup disc
        int32_t which;
        std::set<std::string> deleted;
    } cases[] = {
        {"no backup, only old", false, ONLY_OLD, {}},
        {"no backup, all", false, ALL, {"c.jpg"}},
        {"backup, only old", true, ONLY_OLD, {"a.jpg"}},
        {"backup, all", true, ALL, {"a.jpg", "c.jpg"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "gap" + std::to_string(++number);
        const int32_t imageID = addImage({writePicture(disk() / folder / "a.jpg")});
        addRevision(imageID, &turn, {});
        const int32_t current = addRevision(imageID, &turn, {writePicture(disk() / folder / "c.jpg")});
        setActiveFile(imageID, fileAt(current, 0));
        if (c.backup)
            burnDisc({{disk() / folder / "a.jpg", revisionIDs(imageID)[0]}});
        std::set<std::string> expected;
        for (const std::string& name : c.deleted)
            expected.insert(folder + "/" + name);
        EXPECT_EQ(plannedBy(c.which, {imageID}), expected) << "the estimate's choice";
        trashed.clear();
        EXPECT_EQ(deletedBy(c.which, {imageID}), expected);
    }
}

TEST_F(DeleteUnneeded, ACopyChangedSinceItWasCataloguedIsNotDeletedAsADuplicate)
{
    for (int32_t which : {ONLY_OLD, ALL}) {
        const fs::path folder = disk() / ("changed" + std::to_string(which));
        const fs::path copy = writePicture(folder / "copy.jpg");
        const fs::path active = writePicture(folder / "active.jpg");
        const int32_t imageID = addImage({copy, active}, 1);
        writePicture(copy, 80, 60);
        trashed.clear();
        EXPECT_EQ(deletedBy(which, {imageID}), std::set<std::string> {}) << which;
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(active));
    }
}

TEST_F(DeleteUnneeded, ADiscThatIsOutIsAskedForAndThenRelied)
{
    const int32_t imageID = threeVersions();
    burnDisc({{disk() / "a.jpg", revisionIDs(imageID)[0]}});
    ejectDisc(true);
    EXPECT_EQ(deletedBy(ALL, {imageID}), (std::set<std::string> {"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(fs::exists(disc() / "a.jpg"));
    // The image now reads from the disc.
    EXPECT_EQ(filesOf(imageID)[revisionIDs(imageID)[0]], std::vector<fs::path> {disc() / "a.jpg"});
}

TEST_F(DeleteUnneeded, TheRunShowsItsStepsAndEndsCompleted)
{
    const int32_t imageID = threeVersions();
    deletedBy(ALL, {imageID});
    const auto& calls = progress.calls;
    auto at = [&](const std::wstring& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at(L"caption Deleting Unneeded Files"), at(L"line 0 Preparing"));
    EXPECT_LT(at(L"line 0 Preparing"), at(L"line 0 Verifying Files"));
    EXPECT_LT(at(L"line 0 Verifying Files"), at(L"line 0 Deleting Files"));
    EXPECT_LT(at(L"line 0 Deleting Files"), at(L"line 0 Delete Unneeded Files completed."));
    EXPECT_EQ(calls.back(), L"deleted");
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"wait"), calls.end()) << "waits for Close";
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

TEST_F(DeleteUnneeded, ACancelWhileVerifyingDeletesNothing)
{
    const int32_t imageID = threeVersions();
    progress.cancelled = true;
    CDeleteUnneededFiles deleter;
    DeleteUnneededFilesOptions options;
    options.whichFiles = ALL;
    deleter.setOptions(options);
    EXPECT_FALSE(deleter.deleteFromImages({imageID}));
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(progress.calls.back(), L"deleted");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
}

TEST_F(DeleteUnneeded, TheEstimatesFollowTheChoiceWithoutANewComputation)
{
    const int32_t imageID = threeVersions();
    const int32_t sectionID = Data::theDataManager.getRootSectionID();
    Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(imageID, revisions);

    CDeleteUnneededFiles deleter;
    EXPECT_EQ(deleter.getEstimatedSize(), 0) << "no albums chosen";
    DeleteUnneededFilesOptions options;
    options.albums.chosenAlbums.insert(sectionID);
    deleter.setOptions(options);
    EXPECT_EQ(deleter.getEstimatedSize(), int64_t(revisions[1].fileSize));

    // An image with a duplicate copy joins the album: another choice of
    // files only picks the other estimate, another choice of albums
    // computes both again.
    const fs::path copy = writePicture(disk() / "dup/copy.jpg", 80, 60);
    const int32_t second = addImage({copy, writePicture(disk() / "dup/active.jpg", 80, 60)}, 1);
    Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(second), Data::INVALID_ID);
    std::vector<Data::Revision> secondRevisions;
    Data::theRevisionsManager.getImageRevisions(second, secondRevisions);
    options.whichFiles = ALL;
    deleter.setOptions(options);
    const int64_t lightVersions = int64_t(revisions[1].fileSize) + revisions[2].fileSize;
    EXPECT_EQ(deleter.getEstimatedSize(), lightVersions);
    options.albums.includeShoeboxes = false;
    deleter.setOptions(options);
    EXPECT_EQ(deleter.getEstimatedSize(), lightVersions + secondRevisions[0].fileSize);
}

} // namespace
