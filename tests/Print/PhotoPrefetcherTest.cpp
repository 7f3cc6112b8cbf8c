// Photos read and decoded ahead on workers: pictures come back in drawing
// order at the size asked, never more than a few ahead of the taker; a
// photo that fails gives its failure to its own taker; a slow photo keeps
// the progress window answered and its cancel reaches the worker; a photo
// that was not planned, not read ahead or read from another file is left
// to the caller.
#include "../Images/PictureFixtures.h"

#include "Print/PhotoPrefetcher.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Print::PhotoPrefetcher;

struct Colour {
    uint8_t r, g, b;
};

const Colour COLOURS[] = {{220, 30, 30}, {30, 200, 40}, {40, 40, 220}, {230, 220, 40}, {40, 210, 220}, {210, 40, 200}};

// A JPEG of one colour.
fs::path solidJpeg(const fs::path& path, Colour colour, int width = 200, int height = 100)
{
    std::unique_ptr<CNBitmap> bitmap(Testing::makeBitmap(width, height, [colour](int, int) {
        return Testing::Bgra{colour.b, colour.g, colour.r, 255};
    }));
    Utils::Buffer bytes;
    bitmap->encode(FileFormatSpec(FMT_JPEG, 95), bytes, nullptr);
    Utils::writeFile(path, bytes);
    return path;
}

bool looksLike(const QImage& picture, Colour colour)
{
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(centre.red() - colour.r) < 20 && std::abs(centre.green() - colour.g) < 20 &&
           std::abs(centre.blue() - colour.b) < 20;
}

template <typename Condition>
bool waitFor(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return condition();
}

const auto goOn = [] { return true; };

class PhotoPrefetcherTest : public ::testing::Test {
protected:
    Testing::TempDir dir;
};

TEST_F(PhotoPrefetcherTest, PicturesComeInOrderAtTheirSizeNeverMoreThanTwoAhead)
{
    std::atomic<int> started{0};
    PhotoPrefetcher prefetcher(2, 2, [&](const fs::path& path, const QSize& size, Images::ProgressObserver* observer) {
        ++started;
        return PhotoPrefetcher::decode(path, size, observer);
    });
    std::vector<PhotoPrefetcher::Photo> photos;
    for (size_t i = 0; i < std::size(COLOURS); ++i) {
        const QSize size = i == 3 ? QSize(50, 25) : QSize(40, 20);
        photos.push_back({i * 2, size, solidJpeg(dir.path() / ("p" + std::to_string(i) + ".jpg"), COLOURS[i])});
        prefetcher.add(photos.back());
    }
    EXPECT_EQ(prefetcher.waiting(), photos.size());
    ASSERT_TRUE(waitFor([&] { return started >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(started.load(), 2) << "only two photos are read ahead of the taker";

    int polls = 0;
    const auto counted = [&] { return ++polls > 0; };
    for (size_t i = 0; i < photos.size(); ++i) {
        const std::optional<QImage> picture =
            prefetcher.take(photos[i].item, photos[i].decodeSize, photos[i].path, counted);
        ASSERT_TRUE(picture.has_value()) << i;
        EXPECT_EQ(picture->size(), photos[i].decodeSize) << i;
        EXPECT_TRUE(looksLike(*picture, COLOURS[i])) << i;
        EXPECT_LE(started.load(), int(i) + 3) << "after taking photo " << i;
    }
    EXPECT_EQ(prefetcher.waiting(), 0u);
    EXPECT_GE(polls, int(photos.size())) << "every photo taken answers the progress window, ready or not";
}

TEST_F(PhotoPrefetcherTest, AFailedPhotoGivesItsFailureToItsOwnTaker)
{
    PhotoPrefetcher prefetcher(2, 2);
    const fs::path good1 = solidJpeg(dir.path() / "a.jpg", COLOURS[0]);
    const fs::path bad = dir.writeFile("b.jpg", "this is no picture at all");
    const fs::path good2 = solidJpeg(dir.path() / "c.jpg", COLOURS[1]);
    const QSize size(40, 20);
    prefetcher.add({0, size, good1});
    prefetcher.add({1, size, bad});
    prefetcher.add({2, size, good2});

    EXPECT_TRUE(prefetcher.take(0, size, good1, goOn).has_value());
    EXPECT_THROW(prefetcher.take(1, size, bad, goOn), Utils::Exceptions::SLException);
    const std::optional<QImage> last = prefetcher.take(2, size, good2, goOn);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(looksLike(*last, COLOURS[1]));
}

TEST_F(PhotoPrefetcherTest, ASlowPhotoKeepsTheProgressWindowAnsweredAndItsCancelReachesTheWorker)
{
    // The photo's file is real; its worker is held back, as a slow disk or
    // a very large photo would.
    const fs::path path = solidJpeg(dir.path() / "slow.jpg", COLOURS[2]);
    const QSize size(40, 20);
    std::atomic<bool> released{false};
    std::atomic<bool> workerStopped{false};
    const auto slowDecoder = [&](const fs::path& file, const QSize& at, Images::ProgressObserver* observer) {
        // Let go after a while in any case, so that a taker that never
        // answers fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released && std::chrono::steady_clock::now() < until) {
            if (!observer->onProgress(0)) {
                workerStopped = true;
                throw Utils::Exceptions::ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return PhotoPrefetcher::decode(file, at, observer);
    };

    {
        PhotoPrefetcher prefetcher(2, 2, slowDecoder);
        prefetcher.add({0, size, path});
        int polls = 0;
        const std::optional<QImage> picture = prefetcher.take(0, size, path, [&] {
            if (++polls == 4)
                released = true;
            return true;
        });
        EXPECT_GE(polls, 4) << "the taker answered the progress window while it waited";
        ASSERT_TRUE(picture.has_value());
        EXPECT_TRUE(looksLike(*picture, COLOURS[2]));
    }

    released = false;
    PhotoPrefetcher prefetcher(2, 2, slowDecoder);
    prefetcher.add({0, size, path});
    prefetcher.add({1, size, path});
    int polls = 0;
    try {
        prefetcher.take(0, size, path, [&] { return ++polls < 3; });
        ADD_FAILURE() << "a cancel while waiting ends the take";
    } catch (const Utils::Exceptions::ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
    }
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(waitFor([&] { return workerStopped.load(); })) << "the worker inside the slow photo was stopped";
    EXPECT_EQ(prefetcher.waiting(), 0u) << "nothing is left to read ahead after a cancel";
}

TEST_F(PhotoPrefetcherTest, APhotoNotPlannedNotReadAheadOrFromAnotherFileIsLeftToTheCaller)
{
    PhotoPrefetcher prefetcher(1, 2);
    const fs::path first = solidJpeg(dir.path() / "first.jpg", COLOURS[0]);
    const fs::path second = solidJpeg(dir.path() / "second.jpg", COLOURS[1]);
    const QSize size(40, 20);
    prefetcher.add({0, size, first});
    prefetcher.add({1, size, {}});

    EXPECT_FALSE(prefetcher.take(5, size, first, goOn).has_value()) << "an item not planned";
    EXPECT_FALSE(prefetcher.take(0, QSize(41, 20), first, goOn).has_value()) << "planned at another size";
    EXPECT_EQ(prefetcher.waiting(), 2u) << "what was planned stays";
    EXPECT_FALSE(prefetcher.take(1, size, second, goOn).has_value()) << "not read ahead (its medium)";
    EXPECT_EQ(prefetcher.waiting(), 0u) << "the photos before the one taken are dropped";

    prefetcher.add({2, size, first});
    EXPECT_FALSE(prefetcher.take(2, size, second, goOn).has_value()) << "the fetch chose another file";
    prefetcher.add({3, size, second});
    EXPECT_TRUE(prefetcher.take(3, size, second, goOn).has_value());
}

} // namespace
