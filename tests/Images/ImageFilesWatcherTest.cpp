/*
 * Verifies how the files of watched images are tracked: counting watches per image, refreshing
 * images whose file changed, following a new active file or a medium that comes and goes, and
 * limiting the monitored images to ten. An in-memory catalogue supplies the image records and
 * notes each refresh with its thread. Most tests call the watcher's notice methods directly. One
 * changes a real file instead and pumps the event loop until the notice has come through the async
 * call receiver to the main thread.
 */
#include "Images/ExternalChangesMonitor.h"
#include "Images/ImageFilesWatcher.h"
#include "Images/WatchedImagesCatalogue.h"

#include "Support/TempDir.h"
#include "Utils/AsyncCallReceiver.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Images::ExternalChangesMonitor;
using Images::ImageFilesWatcher;
using Images::WatchedImagesCatalogue;

namespace {

// An upper limit, not a delay: the waits end as soon as their condition holds.
constexpr int WAIT_MS = 10000;

// Images of one medium per folder; the refresh is whatever the test makes
// of it (by default: nothing but noting the call and its thread).
class WatchedCatalogue : public WatchedImagesCatalogue {
public:
    Utils::Synchronize::Synchronized& getDataLock() override { return dataLock; }
    void registerObservers() override { ++registrations; }
    bool getImage(int32_t imageID, ImageFile& image) override
    {
        auto i = images.find(imageID);
        if (i == images.end())
            return false;
        image = i->second;
        // Worked out at each query, so a test connects or disconnects a medium just by changing
        // the set.
        image.isConnected = connected.count(image.mediaID) > 0;
        return true;
    }
    int32_t getFileMediaID(int32_t fileID) override
    {
        for (const auto& [id, image] : images)
            if (image.activeFileID == fileID)
                return image.mediaID;
        return 0;
    }
    bool isMediaConnected(int32_t mediaID) override { return connected.count(mediaID) > 0; }
    void refreshImage(int32_t imageID) override
    {
        refreshed.push_back(imageID);
        refreshThreads.push_back(std::this_thread::get_id());
        // The hook may call back into the watcher, as a real refresh does when it finds another
        // active file.
        if (onRefresh)
            onRefresh(imageID);
    }

    // Replaces an existing record with the same id, which is how tests give an image a new active
    // file. Size 10 and timestamp 1000 are the recorded values that later change notices are
    // compared with.
    void addImage(int32_t imageID, int32_t fileID, const fs::path& path, int32_t mediaID = 1)
    {
        ImageFile file;
        file.activeFileID = fileID;
        file.activeFilePath = path;
        file.mediaID = mediaID;
        file.fileSize = 10;
        file.fixedTimestamp = 1000;
        images[imageID] = file;
    }

    Utils::Synchronize::Synchronized dataLock;
    std::map<int32_t, ImageFile> images;
    // Medium 1 is also the default of addImage(), so images are reachable unless a test says
    // otherwise.
    std::set<int32_t> connected{1};
    int registrations = 0;
    std::vector<int32_t> refreshed;
    std::vector<std::thread::id> refreshThreads;
    std::function<void(int32_t)> onRefresh;
};

// Turns the event loop with the application's idle processing until done.
bool runIdleLoopUntil(Utils::AsyncCallReceiver& receiver, const std::function<bool()>& done)
{
    QEventLoop loop;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // The dispatcher signals this before it goes to sleep, which serves as the idle moment. Calls
    // queued by other threads wait in the receiver until deliverPending() runs them here, on the
    // thread that turns the loop.
    auto idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        receiver.deliverPending();
        if (done())
            loop.quit();
    });
    QTimer::singleShot(WAIT_MS, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [] {});
    loop.exec();
    QObject::disconnect(idle);
    // Asked once more, since the loop may have ended by the time limit instead of by the
    // condition.
    return done();
}

class ImageFilesWatcherTest : public ::testing::Test {
protected:
    // Returns a snapshot, so a test calls it again after each change.
    ImageFilesWatcher::WatchedImage entry(int32_t imageID)
    {
        ImageFilesWatcher::WatchedImage image;
        EXPECT_TRUE(watcher.getWatchedImage(imageID, image)) << imageID;
        return image;
    }
    bool has(int32_t imageID)
    {
        ImageFilesWatcher::WatchedImage image;
        return watcher.getWatchedImage(imageID, image);
    }

    Testing::TempDir dir;
    Utils::AsyncCallReceiver receiver;
    WatchedCatalogue catalogue;
    // Declared last and so destroyed first, while the catalogue it refers to and the watched
    // folder still exist.
    ImageFilesWatcher watcher{catalogue};
};

TEST_F(ImageFilesWatcherTest, WatchesAreCountedPerImage)
{
    catalogue.addImage(5, 50, dir / "a.jpg");
    // Id 0 names no image, yet the call registers the observers; the count is still 1 at the end,
    // after all the other watches.
    watcher.watch(0);
    EXPECT_EQ(catalogue.registrations, 1);
    watcher.watch(77); // not catalogued
    EXPECT_FALSE(has(77));

    watcher.watch(5);
    watcher.watch(5);
    watcher.unwatch(5);
    EXPECT_EQ(entry(5).watchCount, 1);
    EXPECT_TRUE(entry(5).isWatched);
    watcher.unwatch(5);
    EXPECT_FALSE(has(5));
    // A surplus unwatch finds no entry and has to pass quietly.
    watcher.unwatch(5);
    EXPECT_EQ(catalogue.registrations, 1);
}

TEST_F(ImageFilesWatcherTest, OutsideChangeOfTheFileRefreshesItsImageOnTheMainThread)
{
    const fs::path path = dir.writeFile("photo.jpg", "original");
    catalogue.addImage(3, 30, path);
    watcher.watch(3);
    // Watches are set up in the background; a write before they are in place could go unnoticed.
    ASSERT_TRUE(watcher.waitUntilWatchesDone(WAIT_MS));

    {
        // The block closes the stream, so the text is written out before the wait begins. The file
        // grows from 8 to 34 bytes while the catalogue records 10, so the notice counts as a
        // change.
        std::ofstream out(path, std::ios::app);
        out << " edited in another program";
    }
    ASSERT_TRUE(runIdleLoopUntil(receiver, [&] { return !catalogue.refreshed.empty(); }));
    EXPECT_EQ(catalogue.refreshed, std::vector<int32_t>{3});
    EXPECT_EQ(catalogue.refreshThreads[0], std::this_thread::get_id());
}

TEST_F(ImageFilesWatcherTest, OnlyChangedSizeOrTimeRefreshesEachImageOfTheFile)
{
    const fs::path path = dir / "shared.jpg";
    catalogue.addImage(1, 10, path);
    // Spelled differently but normalised to the same file as image 1, so one notice must reach
    // both images and leave the third alone.
    catalogue.addImage(2, 20, dir / "sub/../shared.jpg");
    catalogue.addImage(3, 30, dir / "other.jpg");
    for (int32_t id : {1, 2, 3})
        watcher.watch(id);

    struct Case {
        int64_t size, time;
        std::vector<int32_t> refreshed;
    };
    // The first case repeats the recorded 10 and 1000 and refreshes nothing; a difference in
    // either value is enough for a refresh.
    const Case cases[] = {
        {10, 1000, {}},
        {11, 1000, {1, 2}},
        {10, 1001, {1, 2}},
    };
    for (const Case& c : cases) {
        catalogue.refreshed.clear();
        watcher.onFileChanged(path, c.size, c.time);
        EXPECT_EQ(catalogue.refreshed, c.refreshed) << c.size << " " << c.time;
    }
}

TEST_F(ImageFilesWatcherTest, ImageFollowsItsNewActiveFile)
{
    catalogue.addImage(4, 40, dir / "old.jpg");
    watcher.watch(4);
    // The refresh finds the file replaced and the image moved to a new one.
    catalogue.onRefresh = [&](int32_t imageID) {
        catalogue.addImage(imageID, 41, dir / "new.jpg");
        // Runs while onFileChanged() is still at work, so the watcher has to cope with an entry
        // that changes in the middle of its own notice.
        watcher.onImageChanged(imageID, 41);
    };
    watcher.onFileChanged(dir / "old.jpg", 99, 1000);
    EXPECT_EQ(entry(4).activeFilePath, dir / "new.jpg");
    EXPECT_EQ(entry(4).activeFileID, 41);
    EXPECT_TRUE(entry(4).isWatched);

    // The same active file: nothing is read again.
    catalogue.images[4].fileSize = 12345;
    watcher.onImageChanged(4, 41);
    EXPECT_EQ(entry(4).fileSize, 10);
}

TEST_F(ImageFilesWatcherTest, ImageWithoutActiveFileIsWatchedOnceItGetsOne)
{
    catalogue.addImage(6, 0, {});
    watcher.watch(6);
    // The image is entered and counted although there is no file to watch yet.
    EXPECT_FALSE(entry(6).isWatched);
    catalogue.addImage(6, 60, dir / "restored.jpg");
    watcher.onImageChanged(6, 60);
    EXPECT_TRUE(entry(6).isWatched);
    EXPECT_EQ(entry(6).normalizedPath, dir / "restored.jpg");
}

TEST_F(ImageFilesWatcherTest, MediaLeavingAndComingBack)
{
    catalogue.addImage(1, 10, dir / "disc/a.jpg", 2);
    catalogue.addImage(2, 20, dir / "b.jpg", 1);
    catalogue.connected = {1, 2};
    watcher.watch(1);
    watcher.watch(2);

    // The set changes before the notice is sent, because the notice carries only the medium's id
    // and not its new state.
    catalogue.connected = {1};
    watcher.onMediaChanged(2);
    EXPECT_FALSE(entry(1).isWatched);
    EXPECT_TRUE(entry(2).isWatched);

    catalogue.connected = {1, 2};
    // Changed while the disc was away: the record is read again on return, so later notices are
    // compared with 77 and not with the old 10.
    catalogue.images[1].fileSize = 77;
    watcher.onMediaChanged(2);
    EXPECT_TRUE(entry(1).isWatched);
    EXPECT_EQ(entry(1).fileSize, 77);
}

TEST_F(ImageFilesWatcherTest, DeletedImageLeavesWhateverItsCount)
{
    catalogue.addImage(8, 80, dir / "c.jpg");
    for (int i = 0; i < 3; ++i)
        watcher.watch(8);
    watcher.onImageDeleted(8);
    EXPECT_FALSE(has(8));
    // A late unwatch from a user of the deleted image must not bring the entry back.
    watcher.unwatch(8);
    EXPECT_FALSE(has(8));
}

TEST_F(ImageFilesWatcherTest, NoticesFromAWorkerThreadDoNotRaceTheMainThread)
{
    for (int32_t id = 1; id <= 50; ++id)
        catalogue.addImage(id, id * 10, dir / ("f" + std::to_string(id) + ".jpg"));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 1000; ++round)
            for (int32_t id = 1; id <= 50; ++id) {
                // Even rounds report a new active file and odd rounds a deletion, while the main
                // thread keeps adding and dropping watches of the same ids. The catalogue's map is
                // filled before the worker starts and is only read from then on.
                if (round % 2)
                    watcher.onImageDeleted(id);
                else
                    watcher.onImageChanged(id, id * 10 + 1);
            }
        done = true;
    });
    while (!done)
        for (int32_t id = 1; id <= 50; ++id) {
            watcher.watch(id);
            watcher.unwatch(id);
        }
    worker.join();
    // Clears whatever the interleaving left, after which no entry may remain.
    for (int32_t id = 1; id <= 50; ++id)
        watcher.onImageDeleted(id);
    for (int32_t id = 1; id <= 50; ++id)
        EXPECT_FALSE(has(id));
}

// The monitor's clock: a counter the test moves.
int64_t testTime = 0;
int64_t testClock()
{
    return testTime;
}

TEST_F(ImageFilesWatcherTest, MonitorKeepsTenImagesEvictingTheLeastRecentlyActive)
{
    ExternalChangesMonitor monitor(watcher, catalogue);
    monitor.setClock(testClock);
    testTime = 100;
    for (int32_t id = 1; id <= 11; ++id)
        catalogue.addImage(id, id * 10, dir / ("g" + std::to_string(id) + ".jpg"));
    // Added in descending order, so evicting the smallest id cannot be confused with evicting the
    // first one added.
    for (int32_t id = 10; id >= 3; --id)
        monitor.addImage(id); // all at time 100
    testTime = 50;
    monitor.addImage(2); // the oldest
    monitor.addImage(1);
    testTime = 200;
    // Moves image 2 from time 50 to 200 and leaves image 1 alone at 50, which makes image 1 the
    // one to give way when the eleventh arrives.
    monitor.addImage(2); // renewed, not doubled
    EXPECT_EQ(entry(2).watchCount, 1);

    monitor.addImage(11);
    auto list = monitor.getWatchList();
    EXPECT_EQ(list.size(), 10u);
    EXPECT_FALSE(list.count(1)); // of the two oldest, the smaller id
    EXPECT_FALSE(has(1));
    EXPECT_TRUE(has(11));

    // The list is full again, so even an image without a record pushes one out: the lowest
    // remaining time is 100, shared by 3 to 10, and 3 goes.
    monitor.addImage(12); // not catalogued: kept without a file
    list = monitor.getWatchList();
    EXPECT_TRUE(list.count(12));
    EXPECT_EQ(list[12].activeFileID, 0);
    EXPECT_FALSE(list.count(3)); // the smallest of those at time 100

    // The deletion has to reach both levels, the monitor's list and the watcher's entry.
    monitor.onImageDeleted(5);
    EXPECT_FALSE(monitor.getWatchList().count(5));
    EXPECT_FALSE(has(5));
}

} // namespace
