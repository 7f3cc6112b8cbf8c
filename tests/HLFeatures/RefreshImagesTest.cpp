// Refresh Images over a real catalogue with real picture files: the files
// changed or deleted outside the program, files on discs left alone, the
// missing thumbnails made by the readers, a file that makes none, and the
// progress the user sees.
#include "../Data/ImageCatalogueFixture.h"

#include "Data/SimulatedDrive.h"
#include "HLFeatures/Refresh/CRefreshImages.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Synchronize.h"

#include "Data/Section.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

class RefreshImages : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        album = Data::theDataManager.createSection(L"Trip", Data::theDataManager.getRootSectionID(),
                                                   Data::INVALID_ID)
                    ->getID();
        options.albums.chosenAlbums.insert(album);
        ASSERT_TRUE(cache().isOpen());
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        Data::theMediasManager.setConnectPrompt(nullptr);
        ImageCatalogueTest::TearDown();
    }

    static ThumbnailsCache& cache() { return Data::theDataManager.getThumbnailsCache(); }
    static int32_t current(int32_t imageID) { return Data::theRevisionsManager.getCurrentRevisionID(imageID); }

    int32_t placed(const fs::path& path)
    {
        const int32_t imageID = addImage({writePicture(path, 200, 150)});
        Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    static Utils::Buffer thumbnailOf(const fs::path& path)
    {
        Utils::Buffer bytes, thumbnail;
        bool valid = false;
        EXPECT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(path, bytes, valid, thumbnail)) << path;
        return thumbnail;
    }
    static void cacheThumbnail(int32_t imageID)
    {
        cache().addThumbnail(imageID, current(imageID), thumbnailOf(image(imageID).getActiveFile().getFullPath()));
    }
    static QImage cached(int32_t imageID)
    {
        ThumbnailHolder thumbnail;
        cache().readThumbnail(imageID, current(imageID), thumbnail);
        return thumbnail ? *thumbnail : QImage();
    }
    bool thumbnailFailed(int32_t imageID)
    {
        return Testing::queryRows(db(), Utils::formatted(L"SELECT create_thumbnail_failed FROM Images WHERE image_id=%d",
                                                imageID))
                   .at(0)
                   .at(0)
            != L"0";
    }
    std::vector<std::wstring> ranges() const
    {
        std::vector<std::wstring> found;
        for (const auto& call : progress.calls) {
            if (call.rfind(L"range ", 0) == 0)
                found.push_back(call);
        }
        return found;
    }

    bool run(unsigned readers = 0)
    {
        CRefreshImages refresh;
        refresh.setReaderThreads(readers);
        return refresh.run(options);
    }

    int32_t album = Data::INVALID_ID;
    RefreshImagesOptions options;
};

TEST_F(RefreshImages, AllThumbnailsPresentEndsAtOneOfOneAfterTheFirstFifth)
{
    for (int i = 0; i < 3; ++i)
        cacheThumbnail(placed(disk() / ("p" + std::to_string(i) + ".jpg")));

    ASSERT_TRUE(run());
    const auto found = ranges();
    // Three files checked, three images looked at, nothing to make.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"range 0/3", L"range 0/15", L"range 1/1"}));
    EXPECT_EQ(progress.lines[0], L"Refresh Images completed.");
    EXPECT_EQ(progress.calls.front(), L"begin");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"caption Refreshing Images"),
              progress.calls.end());
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

TEST_F(RefreshImages, MissingThumbnailsAreTheOnesTheCatalogueWouldMake)
{
    std::vector<int32_t> images;
    for (int i = 0; i < 6; ++i)
        images.push_back(placed(disk() / ("p" + std::to_string(i) + ".jpg")));
    cacheThumbnail(images[2]);

    // With readers, and with every thumbnail made on this thread (a reader
    // count of one still reads ahead; the result must not depend on it).
    for (unsigned readers : {4u, 1u}) {
        for (int32_t imageID : images) {
            if (imageID != images[2])
                cache().deleteThumbnail(imageID);
        }
        progress.calls.clear();
        ASSERT_TRUE(run(readers));
        for (int32_t imageID : images) {
            QImage expected;
            ASSERT_TRUE(expected.loadFromData(thumbnailOf(image(imageID).getActiveFile().getFullPath()).data(),
                                              int(thumbnailOf(image(imageID).getActiveFile().getFullPath()).length())))
                << imageID;
            EXPECT_EQ(cached(imageID), expected) << "image " << imageID << " with " << readers << " readers";
            EXPECT_FALSE(thumbnailFailed(imageID));
        }
        // 6 images: 6 units looked at, then 24 spread over the 5 made.
        const auto found = ranges();
        ASSERT_GE(found.size(), 3u);
        EXPECT_EQ(found[1], L"range 0/30");
        EXPECT_EQ(found[2], L"range 6/26");
        EXPECT_EQ(progress.position, 26);
    }
}

TEST_F(RefreshImages, FilesChangedOutsideTheProgramAreFollowedBeforeTheThumbnails)
{
    const int32_t kept = placed(disk() / "kept.jpg");
    const int32_t rewritten = placed(disk() / "rewritten.jpg");
    const int32_t deleted = placed(disk() / "deleted.jpg");
    // The deleted photo has no thumbnail yet: the thumbnail pass meets it
    // without a file and says nothing.
    for (int32_t imageID : {kept, rewritten})
        cacheThumbnail(imageID);
    const int32_t deletedFile = image(deleted).activeFileID;
    const size_t revisionsBefore = revisionIDs(rewritten).size();

    fs::remove(disk() / "deleted.jpg");
    writePicture(disk() / "rewritten.jpg", 320, 200);
    fs::last_write_time(disk() / "rewritten.jpg", fs::file_time_type::clock::now() + std::chrono::seconds(5));

    ASSERT_TRUE(run());
    EXPECT_FALSE(Data::theFilesManager.fileExists(deletedFile));
    EXPECT_EQ(revisionIDs(rewritten).size(), revisionsBefore + 1);
    // The new version's thumbnail is there, made from the new file.
    EXPECT_EQ(cached(rewritten).width(), 320);
    EXPECT_EQ(revisionIDs(kept).size(), 1u);
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(RefreshImages, AnUndecodableFileIsMarkedAndTheRunGoesOn)
{
    const int32_t broken = placed(disk() / "broken.jpg");
    const int32_t good = placed(disk() / "good.jpg");
    // Same size and time as catalogued: the check leaves it alone, the
    // thumbnail cannot be made.
    const fs::path path = disk() / "broken.jpg";
    const auto time = fs::last_write_time(path);
    const std::string junk(fs::file_size(path), 'x');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << junk;
    fs::last_write_time(path, time);

    struct Announced : Data::DataManager::DataManagerObserver {
        std::vector<std::pair<int32_t, int32_t>> seen;
        void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>&, ThumbnailState state,
                            const QImage*, const std::vector<int32_t>*) override
        {
            seen.push_back({image.imageID, int32_t(state)});
        }
    } announced;
    Data::theDataManager.addObserver(&announced);
    ASSERT_TRUE(run());
    EXPECT_TRUE(thumbnailFailed(broken));
    EXPECT_FALSE(thumbnailFailed(good));
    Data::theDataManager.removeObserver(&announced);
    EXPECT_FALSE(cached(good).isNull());
    const std::vector<std::pair<int32_t, int32_t>> expected{{broken, 2}, {good, 1}};
    EXPECT_EQ(announced.seen, expected);
    EXPECT_EQ(progress.lines[0], L"Refresh Images completed.");
    EXPECT_EQ(progress.lines[1], L"Thumbnails made: 1 of 2. Images skipped: 0.");
}

// An image whose thumbnail could not be made because its file could not be
// had (on a medium the user did not insert) is counted as skipped, and the
// run does not say it completed; one whose files are all gone is shown as
// missing by the catalogue, and counts only among those not made.
TEST_F(RefreshImages, ImagesWhoseFilesCannotBeHadAreCountedAndTheRunNotCompleted)
{
    plugStick();
    const int32_t onStick = placed(stick() / "away.jpg");
    unplugStick();
    placed(disk() / "a.jpg");
    placed(disk() / "b.jpg");
    const int32_t gone = placed(disk() / "gone.jpg");
    fs::remove(disk() / "gone.jpg");
    int prompts = 0;
    Data::theMediasManager.setConnectPrompt([&](int32_t, bool) {
        ++prompts;
        return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
    });

    ASSERT_TRUE(run());
    EXPECT_GE(prompts, 1);
    EXPECT_TRUE(cached(onStick).isNull());
    EXPECT_TRUE(cached(gone).isNull());
    EXPECT_EQ(progress.lines[0], L"Refresh Images ended, but not every thumbnail could be made.");
    EXPECT_EQ(progress.lines[1], L"Thumbnails made: 2 of 4. Images skipped: 1.");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Refresh Images completed."),
              progress.calls.end());
}

// The photos are fetched by medium, those without a file last, not in the
// album's order: each one that cannot be had is judged by its own files, and
// each thumbnail is made from its own photo, wherever the ones that cannot be
// had stand in the album.
TEST_F(RefreshImages, EachPhotoThatCannotBeHadIsJudgedByItsOwnFiles)
{
    Data::theMediasManager.setConnectPrompt([](int32_t, bool) { return Data::MediasManager::CONNECT_MEDIA_SKIPPED; });
    // In album order: 'D' on the disk, 'S' on the stick (not inserted), 'G'
    // deleted from the disk.
    const struct {
        const char* kinds;
        int skipped;
    } cases[] = {
        {"GDSDG", 1},
        {"GDGDS", 1},
        {"SDGDS", 2},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kinds);
        album = Data::theDataManager.createSection(Utils::fromUtf8(c.kinds), Data::theDataManager.getRootSectionID(),
                                                   Data::INVALID_ID)
                    ->getID();
        options.albums.chosenAlbums.clear();
        options.albums.chosenAlbums.insert(album);
        std::vector<std::pair<char, int32_t>> photos;
        for (const char* kind = c.kinds; *kind != '\0'; ++kind) {
            ++number;
            const std::string name = "p" + std::to_string(number) + ".jpg";
            if (*kind == 'S')
                plugStick();
            // Each photo its own size: no two thumbnails are alike.
            const fs::path path = writePicture((*kind == 'S' ? stick() : disk()) / name, 180 + 10 * number,
                                               120 + 5 * number);
            const int32_t imageID = addImage({path});
            Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
            if (*kind == 'S')
                unplugStick();
            if (*kind == 'G')
                fs::remove(path);
            photos.emplace_back(*kind, imageID);
        }

        ASSERT_TRUE(run());
        int made = 0;
        for (const auto& [kind, imageID] : photos) {
            SCOPED_TRACE(imageID);
            if (kind != 'D') {
                EXPECT_TRUE(cached(imageID).isNull());
                continue;
            }
            ++made;
            const Utils::Buffer own = thumbnailOf(image(imageID).getActiveFile().getFullPath());
            QImage expected;
            ASSERT_TRUE(expected.loadFromData(own.data(), int(own.length())));
            EXPECT_EQ(cached(imageID), expected);
            EXPECT_FALSE(thumbnailFailed(imageID));
        }
        EXPECT_EQ(progress.lines[0], L"Refresh Images ended, but not every thumbnail could be made.");
        EXPECT_EQ(progress.lines[1], Utils::formatted(L"Thumbnails made: %d of %d. Images skipped: %d.", made,
                                                      int(photos.size()), c.skipped));
    }
}

TEST_F(RefreshImages, FilesOnDiscsAreNotChecked)
{
    const int32_t imageID = placed(disk() / "p.jpg");
    cacheThumbnail(imageID);
    const fs::path disc = disk() / "Disc";
    fs::create_directories(disc);
    dir.writeFile("disk/Disc/Simulated Drive Info.txt",
                  Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                                 L"Backup", 0x5E5E0001u)));
    const int32_t discID = Data::theMediasManager.detectMedia(Testing::rootText(disc));
    ASSERT_NE(discID, Data::INVALID_ID);
    fs::copy_file(disk() / "p.jpg", disc / "p.jpg");
    const int32_t discFile = addDiscFileRecord(disc / "p.jpg", discID, current(imageID));
    // Changed on the "disc" (it cannot be, on a real one): a check would
    // drop the record.
    fs::remove(disc / "p.jpg");

    ASSERT_TRUE(run());
    EXPECT_TRUE(Data::theFilesManager.fileExists(discFile));
    EXPECT_EQ(ranges().front(), L"range 0/1");
}

TEST_F(RefreshImages, TheWindowIsAnsweredWhileTheCacheIsSlowToStoreAThumbnail)
{
    // The cache held by another thread, as a commit waiting on a busy disk
    // holds it: the window must go on being answered until the thumbnail
    // can be stored, and it is stored all the same.
    const int32_t imageID = placed(disk() / "slow.jpg");
    cache().deleteThumbnail(imageID);
    std::atomic<uint64_t> checksWhileHeld{0};
    std::thread holder;
    progress.onCall = [&](const std::wstring& call) {
        if (call != L"line 1 slow.jpg" || holder.joinable())
            return;
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        holder = std::thread([&, holding = std::move(holding)]() mutable {
            Utils::Synchronize::Lock lock(cache());
            const uint64_t before = progress.cancelChecks;
            holding.set_value();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (progress.cancelChecks < before + 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            checksWhileHeld = progress.cancelChecks - before;
        });
        held.wait();
    };
    EXPECT_TRUE(run(1));
    progress.onCall = nullptr;
    ASSERT_TRUE(holder.joinable()) << "the thumbnail was not made";
    holder.join();
    EXPECT_GE(checksWhileHeld, 5u) << "the window was not answered while the store waited";
    EXPECT_FALSE(cached(imageID).isNull());
    EXPECT_FALSE(thumbnailFailed(imageID));
}

TEST_F(RefreshImages, NoImagesSaysSoAndCancelEndsWithoutWaiting)
{
    ASSERT_FALSE(run());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"There are no images in the selected albums.");
    EXPECT_TRUE(progress.calls.empty());

    for (int i = 0; i < 3; ++i)
        placed(disk() / ("p" + std::to_string(i) + ".jpg"));
    // Cancelled while the files are checked, or while thumbnails are made.
    for (const std::wstring stage : {L"line 0 Checking Files", L"line 0 Creating Thumbnails"}) {
        SCOPED_TRACE(stage);
        progress.calls.clear();
        progress.cancelled = false;
        progress.onCall = [this, stage](const std::wstring& call) {
            if (call == stage)
                progress.cancelled = true;
        };
        EXPECT_FALSE(run());
        EXPECT_EQ(progress.calls.back(), L"deleted");
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
        const bool reachedThumbnails =
            std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Creating Thumbnails") !=
            progress.calls.end();
        EXPECT_EQ(reachedThumbnails, stage == L"line 0 Creating Thumbnails");
        EXPECT_FALSE(Data::theDataManager.areBackgroundTasksSuspended());
    }
}

} // namespace
