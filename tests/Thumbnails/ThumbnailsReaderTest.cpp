#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/GetThumbnailJobObserver.h"
#include "Thumbnails/ReaderCatalogue.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Thumbnails/ThumbnailsReader.h"

#include "Images/CNBitmap.h"
#include "Images/UnreadablePictures.h"
#include "Platform/Crypto/Sha1.h"
#include "Support/OneProcessor.h"
#include "Support/TempDir.h"
#include "Utils/Event.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <vector>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using Thumbnails::GetThumbnailJob;
using Thumbnails::ReaderCatalogue;
using Utils::Synchronize::Event;

namespace {

constexpr int WAIT_MS = 30000;

// A picture file made by our own encoder: a gradient of the given size.
void writePicture(const fs::path& path, int width, int height, ImageFileFormat format)
{
    Codecs::PixelBuffer pixels;
    pixels.allocate(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.row(y) + x * 3;
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = 128;
        }
    CNBitmap bitmap;
    bitmap.setPixels(std::move(pixels));
    Utils::Buffer bytes;
    bitmap.encode(FileFormatSpec(format, 90), bytes, nullptr);
    Utils::writeFile(path, bytes);
}

Utils::Buffer someJpeg()
{
    CNBitmap bitmap;
    Codecs::PixelBuffer pixels;
    pixels.allocate(8, 8, 3);
    std::memset(pixels.data(), 90, pixels.byteSize());
    bitmap.setPixels(std::move(pixels));
    Utils::Buffer bytes;
    bitmap.encode(FileFormatSpec(FMT_JPEG, 80), bytes, nullptr);
    return bytes;
}

bool isJpeg(const Utils::Buffer& data)
{
    return data.length() > 3 && data.data()[0] == 0xFF && data.data()[1] == 0xD8 && data.data()[2] == 0xFF;
}

QSize decodedSize(const Utils::Buffer& data)
{
    QImage image;
    image.loadFromData(data.data(), static_cast<int>(data.length()));
    return image.size();
}

// A catalogue of a few images over real files, with the answers the data
// layer would give. Media are folders: a file below `disconnected` is on a
// medium that is not connected, one below `unknownMedia` on none the media
// library knows.
class FakeCatalogue : public ReaderCatalogue {
public:
    struct FakeImage {
        FakeImage() = default;
        FakeImage(int32_t revision, fs::path file, ActiveFileState state = ACTIVE_FILE_UNCHANGED,
                  FetchStatus fetchStatus = IMAGE_READY)
            : currentRevision(revision), activeFile(std::move(file)), activeState(state), fetch(fetchStatus)
        {
        }
        int32_t currentRevision = 1;
        fs::path activeFile;  // empty: no active file
        ActiveFileState activeState = ACTIVE_FILE_UNCHANGED;
        FetchStatus fetch = IMAGE_READY;
        fs::path fetchedFile; // the gopher's answer (the active file when empty)
    };
    struct Identity {
        FileIdentity code;
        int32_t imageID = 0;
        int32_t revisionID = 0;
    };

    explicit FakeCatalogue(const fs::path& cachePath) { cache.init(cachePath, false); }

    Utils::Synchronize::Synchronized& getDataLock() override { return dataLock; }
    ThumbnailsCache& getThumbnailsCache() override { return cache; }

    MediaState getMediaState(const fs::path& path) override
    {
        checkLocked();
        if (!unknownMedia.empty() && path.native().starts_with(unknownMedia.native()))
            return MEDIA_UNKNOWN;
        if (!disconnected.empty() && path.native().starts_with(disconnected.native()))
            return MEDIA_NOT_CONNECTED;
        return MEDIA_CONNECTED;
    }
    FileIdentity identifyFile(const fs::path& path, const Utils::Buffer& contents, const Signature& signature,
                              int32_t& imageID, int32_t& revisionID) override
    {
        checkLocked();
        identified.push_back({path, contents.length(), signature});
        auto i = identities.find(path);
        if (i == identities.end())
            return FILE_UNKNOWN;
        imageID = i->second.imageID;
        revisionID = i->second.revisionID;
        return i->second.code;
    }
    bool getImage(int32_t imageID, ImageRecord& image) override
    {
        checkLocked();
        auto i = images.find(imageID);
        if (i == images.end())
            return false;
        image.currentRevisionID = i->second.currentRevision;
        image.hasActiveFile = !i->second.activeFile.empty();
        image.activeFilePath = i->second.activeFile;
        return true;
    }
    ActiveFileState getActiveFileState(int32_t imageID) override
    {
        checkLocked();
        return images.at(imageID).activeState;
    }
    FetchStatus fetchImageFile(int32_t imageID, fs::path& filePath) override
    {
        checkLocked();
        if (gateFetch) {
            fetchEntered.set();
            fetchGate.wait(WAIT_MS);
        }
        fetched.push_back(imageID);
        const FakeImage& image = images.at(imageID);
        filePath = image.fetchedFile.empty() ? image.activeFile : image.fetchedFile;
        return image.fetch;
    }
    void setCreateThumbnailFailed(int32_t imageID, bool failed) override
    {
        std::lock_guard guard(mutex);
        failedMarks[imageID] = failed;
    }

    std::map<int32_t, bool> marks()
    {
        std::lock_guard guard(mutex);
        return failedMarks;
    }

    struct Identified {
        fs::path path;
        size_t length;
        Signature signature;
    };

    Utils::Synchronize::Synchronized dataLock;
    ThumbnailsCache cache;
    std::map<int32_t, FakeImage> images;
    std::map<fs::path, Identity> identities;
    std::vector<Identified> identified;
    std::vector<int32_t> fetched; // the images whose file was asked for
    fs::path disconnected;
    fs::path unknownMedia;
    bool gateFetch = false;
    Event fetchEntered{Event::MANUAL_RESET};
    Event fetchGate{Event::MANUAL_RESET};
    bool lockMissed = false;

private:
    void checkLocked()
    {
        if (!dataLock.isHeldByCurrentThread())
            lockMissed = true;
    }

    std::mutex mutex;
    std::map<int32_t, bool> failedMarks;
};

// Collects the jobs handed to the observer.
class CollectingObserver : public Thumbnails::GetThumbnailJobObserver {
public:
    void OnJobCompleted(std::unique_ptr<GetThumbnailJob> job) override
    {
        std::lock_guard guard(mutex);
        jobs.push_back(std::move(job));
        arrived.set();
    }

    // The next finished job, waiting a bounded time for it.
    std::unique_ptr<GetThumbnailJob> next()
    {
        for (;;) {
            {
                std::lock_guard guard(mutex);
                if (!jobs.empty()) {
                    auto job = std::move(jobs.front());
                    jobs.pop_front();
                    return job;
                }
            }
            if (!arrived.wait(WAIT_MS))
                return nullptr;
        }
    }
    size_t count()
    {
        std::lock_guard guard(mutex);
        return jobs.size();
    }

private:
    std::mutex mutex;
    std::deque<std::unique_ptr<GetThumbnailJob>> jobs;
    Event arrived{Event::AUTO_RESET};
};

class ThumbnailsReaderTest : public ::testing::Test {
protected:
    int32_t requestImage(int32_t imageID, bool urgent = false)
    {
        return queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, imageID, fs::path()), urgent);
    }
    int32_t requestFile(const fs::path& path)
    {
        return queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, 0, path), false);
    }
    // Waits until the reader has drained the queue: it answers the idle
    // signal only when no job is left.
    void waitUntilIdle()
    {
        Event idle(Event::MANUAL_RESET);
        reader.signalWhenIdle(&idle);
        ASSERT_TRUE(idle.wait(WAIT_MS));
        ASSERT_TRUE(queue.isEmpty());
    }

    Testing::TempDir dir;
    FakeCatalogue catalogue{dir / "Albums-Thumbnails.vlbt"};
    CollectingObserver observer;
    Thumbnails::ThumbnailJobsQueue queue{&observer};
    Thumbnails::ThumbnailsReader reader{queue, catalogue};
};

TEST_F(ThumbnailsReaderTest, ImageThumbnailsFitTheBoxAndAreJpegWhateverTheSource)
{
    struct Case {
        int width, height;
        ImageFileFormat format;
        const char* name;
        QSize expected;
    };
    const Case cases[] = {
        {200, 100, FMT_JPEG, "small.jpg", {200, 100}},
        {4000, 3000, FMT_JPEG, "landscape.jpg", {320, 240}},
        {3000, 4000, FMT_JPEG, "portrait.jpg", {180, 240}},
        {640, 200, FMT_PNG, "wide.png", {320, 100}},
        {90, 60, FMT_PCX, "tiny.pcx", {90, 60}},
    };
    int32_t imageID = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePicture(dir / c.name, c.width, c.height, c.format);
        catalogue.images[imageID] = {10 + imageID, dir / c.name};
        requestImage(imageID);
        auto job = observer.next();
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
        EXPECT_TRUE(isJpeg(job->thumbnailFileData));
        EXPECT_EQ(decodedSize(job->thumbnailFileData), c.expected);
        ASSERT_NE(job->thumbnailBitmap, nullptr);
        EXPECT_EQ(job->thumbnailBitmap->size(), c.expected);
        EXPECT_EQ(job->foundImageID, imageID);
        EXPECT_EQ(job->foundRevisionID, 10 + imageID);
        EXPECT_EQ(job->filePath, dir / c.name);
        EXPECT_EQ(job->requestIDs.size(), 1u);
        EXPECT_FALSE(job->fileContentsIsValid); // the bytes are released
        ++imageID;
    }
    EXPECT_FALSE(catalogue.lockMissed);
}

TEST_F(ThumbnailsReaderTest, DamagedFilesFailWithoutEndingTheReader)
{
    const fs::path names[] = {"damaged.jpg", "\u00C9t\u00E9 \u2013 damaged.jpg", "empty.png"};
    dir.writeFile(names[0], "\xFF\xD8\xFF\xE0 broken");
    dir.writeFile(names[1], "not a picture at all");
    dir.writeFile(names[2], "");
    for (const fs::path& name : names) {
        SCOPED_TRACE(Utils::pathToText(name));
        requestFile(dir / name);
        auto job = observer.next();
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->thumbnailState, THUMBNAIL_FAILED_INVALID_FILE);
    }
    writePicture(dir / "fine.jpg", 40, 30, FMT_JPEG);
    requestFile(dir / "fine.jpg");
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
}

TEST_F(ThumbnailsReaderTest, CachedCurrentThumbnailMeansNothingIsRead)
{
    catalogue.images[4] = {7, dir / "never-written.jpg"};
    catalogue.cache.addThumbnail(4, 7, someJpeg());
    requestImage(4);
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, NO_THUMBNAIL_HERE);
    EXPECT_TRUE(job->filePath.empty());

    // A thumbnail of an older revision does not count.
    catalogue.images[4].currentRevision = 8;
    requestImage(4);
    job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_FAILED_INVALID_FILE);
}

TEST_F(ThumbnailsReaderTest, CreationJobsStoreTheirResultAndRecordFailures)
{
    writePicture(dir / "good.jpg", 800, 600, FMT_JPEG);
    dir.writeFile("damaged.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 26));
    catalogue.images[1] = {11, dir / "good.jpg"};
    catalogue.images[2] = {12, dir / "damaged.jpg"};
    catalogue.images[3] = {13, dir / "offline.jpg", FakeCatalogue::ACTIVE_FILE_NOT_CONNECTED,
                           ReaderCatalogue::IMAGE_MEDIA_NOT_CONNECTED};
    catalogue.images[5] = {15, dir / "not-read.jpg"};
    catalogue.cache.addThumbnail(5, 14, someJpeg()); // any revision will do
    catalogue.cache.cachedImages.erase(5);
    queue.addImagesToCreate({1, 2, 3, 5, 6}); // 6 is not catalogued

    waitUntilIdle();
    EXPECT_EQ(observer.count(), 0u);
    EXPECT_TRUE(catalogue.cache.validateThumbnail(1, 11));
    ThumbnailHolder stored;
    catalogue.cache.readThumbnail(1, 11, stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), QSize(320, 240));
    EXPECT_FALSE(catalogue.cache.validateThumbnail(2, 0));
    EXPECT_FALSE(catalogue.cache.validateThumbnail(3, 0));
    EXPECT_TRUE(catalogue.cache.validateThumbnail(5, 14));
    EXPECT_TRUE(catalogue.cache.cachedImages.contains(5)); // only the manifest was brought up to date
    EXPECT_EQ(catalogue.marks(), (std::map<int32_t, bool>{{1, false}, {2, true}, {3, true}}));
}

TEST_F(ThumbnailsReaderTest, ChangedActiveFileIsReadAgainAndAlwaysReported)
{
    writePicture(dir / "changed.jpg", 400, 300, FMT_JPEG);
    catalogue.images[9] = {3, dir / "changed.jpg", FakeCatalogue::ACTIVE_FILE_CHANGED};
    catalogue.cache.addThumbnail(9, 3, someJpeg());

    requestImage(9);
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->fileChanged);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
    EXPECT_EQ(job->foundRevisionID, 0);
    EXPECT_EQ(job->fileSize, static_cast<int64_t>(fs::file_size(dir / "changed.jpg")));
    EXPECT_TRUE(job->fileSigIsValid);
    EXPECT_TRUE(job->fileContentsIsValid);
    EXPECT_EQ(job->fileContents.length(), fs::file_size(dir / "changed.jpg"));
    EXPECT_FALSE(catalogue.cache.validateThumbnail(9, 0)); // the stale one was dropped

    // A creation job of a changed image goes to the observer too.
    queue.addImageToCreate(9);
    job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->isCreationJob());
    EXPECT_TRUE(job->fileChanged);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
}

TEST_F(ThumbnailsReaderTest, OfflineImageIsMissingWithoutAnyChange)
{
    catalogue.images[2] = {5, dir / "media/offline.jpg", FakeCatalogue::ACTIVE_FILE_NOT_CONNECTED,
                           ReaderCatalogue::IMAGE_MEDIA_NOT_CONNECTED};
    requestImage(2);
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_MISSING_NO_FILE);
    EXPECT_TRUE(job->filePath.empty());
    EXPECT_FALSE(job->fileChanged);
    EXPECT_TRUE(catalogue.marks().empty());
}

TEST_F(ThumbnailsReaderTest, PlainFilesAreIdentifiedByTheirContents)
{
    writePicture(dir / "new.png", 300, 300, FMT_PNG);
    writePicture(dir / "old-revision.jpg", 100, 100, FMT_JPEG);
    writePicture(dir / "current.jpg", 100, 100, FMT_JPEG);
    catalogue.images[3] = {31, dir / "current.jpg"};
    catalogue.identities[dir / "old-revision.jpg"] = {ReaderCatalogue::FILE_MATCHES_REVISION, 3, 30};
    catalogue.identities[dir / "current.jpg"] = {ReaderCatalogue::FILE_CATALOGUED, 3, 31};

    requestFile(dir / "new.png");
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
    EXPECT_EQ(decodedSize(job->thumbnailFileData), QSize(240, 240));
    EXPECT_EQ(job->foundImageID, 0);
    ASSERT_EQ(catalogue.identified.size(), 1u);
    const std::string bytes = Testing::readWholeFile(dir / "new.png");
    uint8_t digest[20];
    ASSERT_TRUE(Platform::Crypto::sha1(bytes.data(), bytes.size(), digest));
    EXPECT_EQ(0, std::memcmp(catalogue.identified[0].signature.data(), digest, 20));
    EXPECT_EQ(catalogue.identified[0].length, bytes.size());
    EXPECT_EQ(0, std::memcmp(job->fileSig.data(), digest, 20));
    // The bytes go with the job, for the catalogue to take on without
    // reading the file again.
    ASSERT_TRUE(job->fileContentsIsValid);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(job->fileContents.data()), job->fileContents.length()),
              bytes);

    requestFile(dir / "old-revision.jpg");
    job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_FAILED_NOT_PERMITTED);

    requestFile(dir / "current.jpg");
    job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_OK);
    EXPECT_EQ(job->foundImageID, 3);
    EXPECT_EQ(job->foundRevisionID, 31);
    EXPECT_FALSE(catalogue.lockMissed);
}

TEST_F(ThumbnailsReaderTest, PlainFileOnMissingMediaOrVanished)
{
    catalogue.disconnected = dir / "cdrom";
    catalogue.unknownMedia = dir / "forgotten";
    requestFile(dir / "cdrom/photo.jpg");
    requestFile(dir / "forgotten/photo.jpg");
    requestFile(dir / "vanished.jpg");

    // The disconnected file is identified as an empty read and reported.
    auto job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getRequestedPath(), dir / "cdrom/photo.jpg");
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_FAILED_INVALID_FILE);
    ASSERT_GE(catalogue.identified.size(), 1u);
    EXPECT_EQ(catalogue.identified[0].length, 0u);

    // The file of the forgotten medium is dropped without a word.
    job = observer.next();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getRequestedPath(), dir / "vanished.jpg");
    EXPECT_EQ(job->thumbnailState, THUMBNAIL_FAILED_INVALID_FILE);
    waitUntilIdle();
    EXPECT_EQ(observer.count(), 0u);
    // A job counts as running until its observer deletes it.
    EXPECT_EQ(queue.getRemainingCount(), 1);
    job.reset();
    EXPECT_EQ(queue.getRemainingCount(), 0);
}

TEST_F(ThumbnailsReaderTest, SuspendingWaitsForTheRunningJobAndHoldsTheRest)
{
    writePicture(dir / "a.jpg", 64, 48, FMT_JPEG);
    catalogue.images[1] = {1, dir / "a.jpg"};
    catalogue.images[2] = {2, dir / "a.jpg"};
    catalogue.gateFetch = true;
    requestImage(1);
    ASSERT_TRUE(catalogue.fetchEntered.wait(WAIT_MS));
    requestImage(2);

    queue.setPaused(true);
    Event idle(Event::MANUAL_RESET);
    reader.signalWhenIdle(&idle);
    EXPECT_FALSE(idle.isSet());
    catalogue.fetchGate.set();
    ASSERT_TRUE(idle.wait(WAIT_MS));
    // The running job ended before the reader reported itself idle; the
    // queued one waits.
    auto first = observer.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getRequestedImageID(), 1);
    first.reset();
    EXPECT_EQ(queue.getRemainingCount(), 1);
    EXPECT_EQ(observer.count(), 0u);

    queue.setPaused(false);
    auto second = observer.next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getRequestedImageID(), 2);
}

// -- a pool of readers over one queue ----------------------------------------

// Holds every finished job on its reader's thread until released, so that a
// test sees how many readers are busy at once; then keeps its answer.
class HoldingObserver : public Thumbnails::GetThumbnailJobObserver {
public:
    struct Answer {
        int32_t imageID;
        fs::path path;
        ThumbnailState state;
        std::vector<int32_t> requestIDs;
    };

    void OnJobCompleted(std::unique_ptr<GetThumbnailJob> job) override
    {
        {
            std::unique_lock guard(mutex);
            ++held;
            mostHeld = std::max(mostHeld, held);
            changed.notify_all();
            changed.wait_for(guard, std::chrono::milliseconds(WAIT_MS), [this] { return open; });
            --held;
            answers.push_back({job->getRequestedImageID(), job->getRequestedPath(), job->thumbnailState,
                               job->requestIDs});
            changed.notify_all();
        }
        job.reset(); // tells the queue, outside our lock
    }

    // Until `count` readers are held at once; false after the wait limit.
    bool waitHeld(int count)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(WAIT_MS), [&] { return held >= count; });
    }
    bool waitAnswers(size_t count)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(WAIT_MS),
                                [&] { return answers.size() >= count; });
    }
    void release()
    {
        std::lock_guard guard(mutex);
        open = true;
        changed.notify_all();
    }
    std::vector<Answer> takeAnswers()
    {
        std::lock_guard guard(mutex);
        return answers;
    }
    int getMostHeld()
    {
        std::lock_guard guard(mutex);
        return mostHeld;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int held = 0;
    int mostHeld = 0;
    std::vector<Answer> answers;
};

class ThumbnailsReaderPoolTest : public ::testing::Test {
protected:
    void startReaders(int count)
    {
        for (int i = 0; i < count; ++i)
            readers.push_back(std::make_unique<Thumbnails::ThumbnailsReader>(queue, catalogue));
    }
    void TearDown() override
    {
        observer.release();
        readers.clear();
    }
    int32_t requestImage(int32_t imageID, bool urgent = false)
    {
        return queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, imageID, fs::path()), urgent);
    }
    // Asks every reader to tell when it is idle: the events, not yet waited.
    std::vector<std::unique_ptr<Event>> askIdle()
    {
        std::vector<std::unique_ptr<Event>> events;
        for (auto& reader : readers) {
            events.push_back(std::make_unique<Event>(Event::MANUAL_RESET));
            reader->signalWhenIdle(events.back().get());
        }
        return events;
    }
    void addImages(int32_t first, int32_t last)
    {
        writePicture(dir / "pool.jpg", 640, 480, FMT_JPEG);
        for (int32_t id = first; id <= last; ++id)
            catalogue.images[id] = {100 + id, dir / "pool.jpg"};
    }

    Testing::TempDir dir;
    FakeCatalogue catalogue{dir / "Albums-Thumbnails.vlbt"};
    HoldingObserver observer;
    Thumbnails::ThumbnailJobsQueue queue{&observer};
    std::vector<std::unique_ptr<Thumbnails::ThumbnailsReader>> readers;
};

// Jobs queued while the queue is paused and every reader sleeps: the one
// wake-up of the resume reaches each free reader, so all of them run at once.
TEST_F(ThumbnailsReaderPoolTest, EveryFreeReaderTakesAJob)
{
    addImages(1, 3);
    startReaders(3);
    queue.setPaused(true);
    for (auto& idle : askIdle())
        ASSERT_TRUE(idle->wait(WAIT_MS));
    for (int32_t id = 1; id <= 3; ++id)
        requestImage(id);
    queue.setPaused(false);
    EXPECT_TRUE(observer.waitHeld(3));
    observer.release();
    ASSERT_TRUE(observer.waitAnswers(3));
    EXPECT_EQ(observer.getMostHeld(), 3);
}

// A burst of requests, urgent ones, creations and plain files: every
// request is answered once, every creation stored, nothing looked up
// without the data lock.
TEST_F(ThumbnailsReaderPoolTest, ABurstIsAnsweredOnceForEachRequest)
{
    addImages(1, 40);
    writePicture(dir / "plain.png", 300, 200, FMT_PNG);
    startReaders(4);
    observer.release();
    std::set<int32_t> requests;
    for (int32_t id = 1; id <= 24; ++id)
        requests.insert(requestImage(id, id % 5 == 0));
    for (int i = 0; i < 3; ++i)
        requests.insert(
            queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, 0, dir / "plain.png"), false));
    std::vector<int32_t> creations;
    for (int32_t id = 25; id <= 40; ++id)
        creations.push_back(id);
    queue.addImagesToCreate(creations);

    ASSERT_TRUE(observer.waitAnswers(requests.size()));
    queue.setPaused(true);
    for (auto& idle : askIdle())
        ASSERT_TRUE(idle->wait(WAIT_MS));
    std::multiset<int32_t> answered;
    for (const auto& answer : observer.takeAnswers()) {
        EXPECT_EQ(answer.state, THUMBNAIL_OK);
        answered.insert(answer.requestIDs.begin(), answer.requestIDs.end());
    }
    EXPECT_EQ(answered, std::multiset<int32_t>(requests.begin(), requests.end()));
    // Creations are stored, not answered; pausing stops at a job's end, so
    // wait for the rest with the queue running.
    queue.setPaused(false);
    for (int tries = 0; tries < 3000 && queue.getRemainingCount() > 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.setPaused(true);
    for (auto& idle : askIdle())
        ASSERT_TRUE(idle->wait(WAIT_MS));
    for (int32_t id : creations)
        EXPECT_TRUE(catalogue.cache.validateThumbnail(id, 100 + id)) << id;
    EXPECT_EQ(observer.takeAnswers().size(), requests.size());
    EXPECT_FALSE(catalogue.lockMissed);
}

// Suspending waits for the job of every reader; a request withdrawn while
// the readers were busy is never read, and the rest waits for the resume.
TEST_F(ThumbnailsReaderPoolTest, SuspendingWaitsForEveryReaderAndWithdrawnJobsAreNeverRead)
{
    addImages(1, 4);
    startReaders(2);
    requestImage(1);
    requestImage(2);
    ASSERT_TRUE(observer.waitHeld(2));
    const int32_t withdrawn = requestImage(3);
    requestImage(4);
    queue.cancelRequest({withdrawn});
    queue.setPaused(true);
    auto idle = askIdle();
    EXPECT_FALSE(idle[0]->isSet());
    EXPECT_FALSE(idle[1]->isSet());

    observer.release();
    for (auto& event : idle)
        ASSERT_TRUE(event->wait(WAIT_MS));
    EXPECT_EQ(observer.takeAnswers().size(), 2u);
    EXPECT_EQ(queue.getRemainingCount(), 1);

    queue.setPaused(false);
    ASSERT_TRUE(observer.waitAnswers(3));
    queue.setPaused(true);
    for (auto& event : askIdle())
        ASSERT_TRUE(event->wait(WAIT_MS));
    std::vector<int32_t> fetched = catalogue.fetched;
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<int32_t>{1, 2, 4}));
}

// One reader for each processor the program may run on, at most eight.
TEST(ThumbnailsReaderPoolSize, FollowsTheProcessorsTheProgramMayUse)
{
    EXPECT_EQ(Thumbnails::ThumbnailsReader::poolSize(),
              std::min(Testing::allowedProcessors(), Thumbnails::ThumbnailsReader::MAX_POOL_SIZE));
    EXPECT_EQ(Testing::onOneProcessor([] { return Thumbnails::ThumbnailsReader::poolSize(); }), 1);
}

} // namespace

namespace {

// A JPEG far above the pixel cap, written row by row so that the test never
// holds its pixels: a soft gradient, 4:2:0, quality 50.
void writePanorama(const fs::path& path, int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        row[size_t(x) * 3] = uint8_t(x * 255 / width);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t shade = uint8_t(cinfo.next_scanline * 255 / cinfo.image_height);
        for (int x = 0; x < width; ++x)
            row[size_t(x) * 3 + 1] = shade;
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    free(bytes);
}

// 300 megapixels: too many to decode whole, but the thumbnail decodes at
// 1/8 scale (3750 x 1250) and so is made (320 x 106).
TEST(ThumbnailsOfPanoramas, PictureAboveThePixelCapGetsItsThumbnail)
{
    Testing::TempDir dir;
    const fs::path path = dir / "panorama.jpg";
    writePanorama(path, 30000, 10000);
    Utils::Buffer contents, thumbnail;
    bool contentsValid = false;
    tstring error;
    ASSERT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(path, contents, contentsValid, thumbnail, &error))
        << Utils::toUtf8(error);
    QImage small;
    ASSERT_TRUE(small.loadFromData(thumbnail.data(), int(thumbnail.length())));
    EXPECT_EQ(small.size(), QSize(320, 106));
    // Left dark, right bright in red; top dark, bottom bright in green.
    EXPECT_LT(small.pixelColor(2, 53).red(), 40);
    EXPECT_GT(small.pixelColor(317, 53).red(), 215);
    EXPECT_LT(small.pixelColor(160, 2).green(), 40);
    EXPECT_GT(small.pixelColor(160, 103).green(), 215);

    // The whole picture does not fit: a clear error, no crash.
    CNBitmap full;
    try {
        full.decode(contents.data(), contents.length(), path, nullptr);
        ADD_FAILURE() << "a 300-megapixel picture was decoded whole";
    } catch (const Utils::Exceptions::AppErrorException& e) {
        EXPECT_NE(e.getFullDescription().find(L"too large"), tstring::npos) << Utils::toUtf8(e.getFullDescription());
    }
}

} // namespace

// A file renamed or deleted before its turn came is no fault of a file, so
// the log keeps its errors for files that are really damaged.
TEST(ThumbnailsOfFilesThatFail, OnlyADamagedFileIsLoggedAsAnError)
{
    Testing::TempDir dir;
    std::ofstream(dir / "damaged.jpg") << "not a picture at all";
    const struct {
        const char* name;
        bool loggedAsError;
    } cases[] = {{"gone.jpg", false}, {"damaged.jpg", true}};
    for (const auto& c : cases) {
        Logging::Logger::destroyInstance();
        Utils::Buffer contents, thumbnail;
        bool contentsValid = false;
        EXPECT_FALSE(Thumbnails::ThumbnailsReader::createThumbnail(dir / c.name, contents, contentsValid, thumbnail,
                                                                   nullptr));
        fs::path logPath;
        Logging::Logger::getInstance().getReportLogPath(0, logPath);
        const std::string log = Testing::readWholeFile(logPath);
        Logging::Logger::destroyInstance();
        bool errorLine = false;
        size_t start = 0;
        while (start < log.size()) {
            const size_t end = std::min(log.find('\n', start), log.size());
            const std::string line = log.substr(start, end - start);
            if (line.find(c.name) != std::string::npos && line.find("ERROR") != std::string::npos)
                errorLine = true;
            start = end + 1;
        }
        EXPECT_EQ(errorLine, c.loggedAsError) << c.name << "\n" << log;
    }
}

namespace {

// Counts the progress a read and decode report: none when nothing is read.
class CountingObserver : public Images::ProgressObserver {
public:
    bool onProgress(int) override
    {
        ++reports;
        return true;
    }
    int reports = 0;
};

} // namespace

// Bytes that gave no picture but are no longer the file as it stands (the
// file was replaced, or still being written, when they were read) say
// nothing of the file: it is read and tried again next time.
TEST(ThumbnailsOfFilesThatFail, AFailureOfBytesThatAreNoLongerTheFileIsNotRemembered)
{
    Testing::TempDir dir;
    struct Case {
        const char* name;
        size_t bytesRead; // of the picture's (0: other bytes, no picture at all)
    };
    const Case cases[] = {
        {"replaced.jpg", 0},
        {"being-written.jpg", 300}, // within its tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        writePicture(path, 320, 240, FMT_JPEG);
        Utils::Buffer read;
        if (c.bytesRead == 0) {
            const std::string notes = "These are notes, not a picture.\n";
            read.resize(notes.size());
            std::copy(notes.begin(), notes.end(), read.data());
        } else {
            Utils::readFile(path, read, nullptr);
            read.resize(c.bytesRead);
        }
        Utils::Buffer thumbnail;
        bool readValid = true;
        EXPECT_FALSE(Thumbnails::ThumbnailsReader::createThumbnail(path, read, readValid, thumbnail, nullptr));

        Utils::Buffer contents;
        bool contentsValid = false;
        tstring error;
        EXPECT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(path, contents, contentsValid, thumbnail, &error))
            << Utils::toUtf8(error);
    }
}

// A file that gave no picture (cut within its header, or no picture at
// all) fails at once as long as it stays as it is, without being read or
// decoded again; once it changes it is tried again.
TEST(ThumbnailsOfFilesThatFail, AFileThatGaveNoPictureIsNotReadAgainUntilItChanges)
{
    Testing::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"truncated.jpg",
         [](const fs::path& path) {
             writePicture(path, 320, 240, FMT_JPEG);
             fs::resize_file(path, 300); // within its tables
         }},
        {"text.jpg", [](const fs::path& path) { std::ofstream(path) << "These are notes, not a picture.\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        c.damage(path);
        auto attempt = [&](int& reports) {
            Utils::Buffer contents, thumbnail;
            bool contentsValid = false;
            CountingObserver observer;
            tstring error;
            const bool made = Thumbnails::ThumbnailsReader::createThumbnail(path, contents, contentsValid, thumbnail,
                                                                            &error, &observer);
            reports = observer.reports;
            return made;
        };
        int reports = 0;
        EXPECT_FALSE(attempt(reports));
        EXPECT_GT(reports, 0) << "the first attempt reads the file";
        for (int again = 0; again < 3; ++again) {
            EXPECT_FALSE(attempt(reports));
            EXPECT_EQ(reports, 0) << "the file was read again";
        }
        // Mended: a picture again.
        writePicture(path, 320, 240, FMT_JPEG);
        EXPECT_TRUE(attempt(reports));
        // Damaged once more: tried once more.
        c.damage(path);
        EXPECT_FALSE(attempt(reports));
        EXPECT_GT(reports, 0);
    }
}

namespace {

// Once the file's bytes are read, puts a good picture of the same size in
// its place, its modification time set back to the damaged file's (as the
// user who repairs a file while it is read, within the same second).
class RepairAfterTheRead : public Images::ProgressObserver {
public:
    RepairAfterTheRead(fs::path path, std::string good, const struct stat& damaged)
        : path(std::move(path)), good(std::move(good)), damaged(damaged)
    {
    }
    bool onProgress(int percent) override
    {
        if (percent == 100 && !repaired) {
            const fs::path next = path.string() + ".new";
            std::ofstream(next, std::ios::binary) << good;
            const struct timespec times[2] = {damaged.st_atim, damaged.st_mtim};
            repaired = ::utimensat(AT_FDCWD, next.c_str(), times, 0) == 0 && ::rename(next.c_str(), path.c_str()) == 0;
        }
        return true;
    }
    const fs::path path;
    const std::string good;
    const struct stat damaged;
    bool repaired = false;
};

} // namespace

// The list of files that give no picture remembers a file as its bytes were
// read: a damaged file replaced by a good one while it was decoded (the
// same size, the modification time set back to the damaged one's) is read
// again, and gives its picture.
TEST(ThumbnailsOfFilesThatFail, AFileRepairedWhileItWasReadIsTriedAgain)
{
    Testing::TempDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const fs::path goodPath = dir / "good.jpg";
    ASSERT_TRUE(picture.save(QString::fromStdString(goodPath.string()), "JPG"));
    const std::string good = Testing::readWholeFile(goodPath);
    // The damaged file: as long as the good one, no picture at all.
    const fs::path path = dir / "photo.jpg";
    std::ofstream(path, std::ios::binary) << std::string(good.size(), 'x');
    struct stat damaged {};
    ASSERT_EQ(::stat(path.c_str(), &damaged), 0);

    RepairAfterTheRead repair(path, good, damaged);
    Utils::Buffer contents, thumbnail;
    bool contentsValid = false;
    EXPECT_FALSE(Thumbnails::ThumbnailsReader::createThumbnail(path, contents, contentsValid, thumbnail, nullptr,
                                                               &repair));
    ASSERT_TRUE(repair.repaired);

    EXPECT_FALSE(Images::UnreadablePictures::isKnown(path));
    Utils::Buffer again;
    contentsValid = false;
    EXPECT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(path, again, contentsValid, thumbnail, nullptr));
}
