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
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Print::PhotoPrefetcher;

struct Colour {
    uint8_t r, g, b;
};

// Any two of these differ by at least 170 in some channel, far more than looksLike tolerates, so a
// picture handed to the wrong taker is noticed.
const Colour COLOURS[] = {{220, 30, 30}, {30, 200, 40}, {40, 40, 220}, {230, 220, 40}, {40, 210, 220}, {210, 40, 200}};

// A JPEG of one colour.
fs::path solidJpeg(const fs::path& path, Colour colour, int width = 200, int height = 100)
{
    std::unique_ptr<CNBitmap> bitmap(Testing::makeBitmap(width, height, [colour](int, int) {
        // Bgra takes blue first, so the channels are given in reverse.
        return Testing::Bgra{colour.b, colour.g, colour.r, 255};
    }));
    Utils::Buffer bytes;
    bitmap->encode(FileFormatSpec(FMT_JPEG, 95), bytes, nullptr);
    Utils::writeFile(path, bytes);
    return path;
}

// JPEG does not keep colours exactly, so each channel may be off by up to 19. The centre pixel
// stands for the whole picture, which has one colour.
bool looksLike(const QImage& picture, Colour colour)
{
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(centre.red() - colour.r) < 20 && std::abs(centre.green() - colour.g) < 20 &&
           std::abs(centre.blue() - colour.b) < 20;
}

// Checks every 2 milliseconds for at most 10 seconds, so a condition that never comes true fails
// the test instead of hanging it. The last call decides the result, which also counts a condition
// met right at the deadline.
template <typename Condition>
bool waitFor(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return condition();
}

// Answers a progress question with "continue". A take is cancelled by returning false, the
// opposite of the callback used when a PDF is submitted.
const auto goOn = [] { return true; };

class PhotoPrefetcherTest : public ::testing::Test {
protected:
    Testing::TempDir dir;
};

TEST_F(PhotoPrefetcherTest, PicturesComeInOrderAtTheirSizeNeverMoreThanTwoAhead)
{
    // Workers count from their own threads while the test reads, hence the atomic.
    std::atomic<int> started{0};
    PhotoPrefetcher prefetcher(2, 2, [&](const PhotoPrefetcher::Photo& photo, Images::ProgressObserver* observer) {
        ++started;
        return PhotoPrefetcher::decode(photo, observer);
    });
    std::vector<PhotoPrefetcher::Photo> photos;
    for (size_t i = 0; i < std::size(COLOURS); ++i) {
        // One photo has another size than the rest, so that a size taken from the wrong entry
        // shows. Item numbers go up in steps of two, as items need not follow each other directly.
        const QSize size = i == 3 ? QSize(50, 25) : QSize(40, 20);
        photos.push_back({i * 2, size, solidJpeg(dir.path() / ("p" + std::to_string(i) + ".jpg"), COLOURS[i])});
        prefetcher.add(photos.back());
    }
    EXPECT_EQ(prefetcher.waiting(), photos.size());
    ASSERT_TRUE(waitFor([&] { return started >= 2; }));
    // Reaching two is not the whole check: the workers get time to start a third photo, which they
    // must not do before one is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(started.load(), 2) << "only two photos are read ahead of the taker";

    int polls = 0;
    // Counts how often a take asks whether to go on, and always says yes.
    const auto counted = [&] { return ++polls > 0; };
    for (size_t i = 0; i < photos.size(); ++i) {
        const std::optional<QImage> picture =
            prefetcher.take(photos[i], counted);
        ASSERT_TRUE(picture.has_value()) << i;
        EXPECT_EQ(picture->size(), photos[i].decodeSize) << i;
        EXPECT_TRUE(looksLike(*picture, COLOURS[i])) << i;
        // After photo i, i + 1 photos have been taken and two more may be under way: at most 3
        // after the first one and 4 after the second.
        EXPECT_LE(started.load(), int(i) + 3) << "after taking photo " << i;
    }
    EXPECT_EQ(prefetcher.waiting(), 0u);
    EXPECT_GE(polls, int(photos.size())) << "every photo taken answers the progress window, ready or not";
}

TEST_F(PhotoPrefetcherTest, PhotosComeTurnedAndCutAsTheyAreDrawn)
{
    // Lossless files of distinct pixels, one opaque and one with alpha,
    // decoded at their own size: every pixel can be checked.
    const auto fill = [](int x, int y) {
        // Blue and green change with one coordinate each and red with both, so a picture that is
        // shifted, mirrored or turned the wrong way differs. Pixel (6, 4) has blue 130, green 80
        // and red 86.
        return Testing::Bgra{uint8_t(10 + x * 20), uint8_t(200 - y * 30), uint8_t(x * 7 + y * 11), uint8_t(255)};
    };
    const auto fillAlpha = [&](int x, int y) {
        Testing::Bgra pixel = fill(x, y);
        // Alpha runs from 40 at the first pixel to 202 at the last, so none of them is fully clear
        // or fully opaque.
        pixel.a = uint8_t(40 + x * 25 + y * 3);
        return pixel;
    };
    const int width = 7, height = 5;
    for (const int channels : {3, 4}) {
        // The two lambdas have different types, so one is converted explicitly to give the
        // conditional expression a common type.
        const std::function<Testing::Bgra(int, int)> pixels = channels == 4 ? std::function<Testing::Bgra(int, int)>(fillAlpha) : fill;
        CNBitmap bitmap;
        bitmap.setPixels(Testing::makePicture(width, height, channels, pixels));
        Utils::Buffer bytes;
        bitmap.encode(FileFormatSpec(FMT_PNG, 0), bytes, nullptr);
        const fs::path path = dir.path() / ("shape" + std::to_string(channels) + ".png");
        Utils::writeFile(path, bytes);
        const QSize size(width, height);

        // The plain picture is compared with the source pixels first, because it then serves as
        // the reference for the turned and cut ones.
        const QImage plain = PhotoPrefetcher::decode({0, size, path}, nullptr);
        ASSERT_EQ(plain.size(), size);
        EXPECT_EQ(plain.format(), channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            << "the page's painter takes it without a conversion of its own";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Testing::Bgra want = pixels(x, y);
                ASSERT_EQ(plain.pixel(x, y), qRgba(want.r, want.g, want.b, want.a)) << channels << ": " << x << "," << y;
            }

        // Parts are given in the coordinates of the turned picture. The 7 by 5 picture becomes 5
        // by 7, so (0, 2, 5, 3) is a full-width strip and (2, 0, 1, 7) a full-height column.
        const struct {
            bool rotate;
            QRect part;
        } cases[] = {
            {false, QRect()},          {false, QRect(1, 1, 4, 3)}, {false, QRect(0, 2, 7, 1)},
            {true, QRect()},           {true, QRect(0, 2, 5, 3)},  {true, QRect(2, 0, 1, 7)},
            {true, QRect(1, 1, 3, 5)},
        };
        for (const auto& shape : cases) {
            // The expected order is turn first, then cut. Qt's rotation by 90 degrees is clockwise
            // on a picture whose y axis points down.
            QImage expected = shape.rotate ? plain.transformed(QTransform().rotate(90)) : plain;
            // An empty part stands for the whole picture.
            if (!shape.part.isEmpty())
                expected = expected.copy(shape.part);
            const QImage picture = PhotoPrefetcher::decode({0, size, path, shape.rotate, shape.part}, nullptr);
            ASSERT_EQ(picture.size(), expected.size()) << channels << " " << shape.rotate << " " << shape.part.x();
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    ASSERT_EQ(picture.pixel(x, y), expected.pixel(x, y))
                        << channels << " channels, turned " << shape.rotate << ", part at " << shape.part.x() << ","
                        << shape.part.y() << ": pixel " << x << "," << y;
        }
    }
}

// The bad photo lies between two good ones, so the test shows that its error neither reaches the
// photo before it nor stops the one after it.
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

    EXPECT_TRUE(prefetcher.take({0, size, good1}, goOn).has_value());
    // The error arises on a worker but has to be thrown in the take that asks for this photo.
    EXPECT_THROW(prefetcher.take({1, size, bad}, goOn), Utils::Exceptions::SLException);
    const std::optional<QImage> last = prefetcher.take({2, size, good2}, goOn);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(looksLike(*last, COLOURS[1]));
}

TEST_F(PhotoPrefetcherTest, ASlowPhotoKeepsTheProgressWindowAnsweredAndItsCancelReachesTheWorker)
{
    // The photo's file is real; its worker is held back, as a slow disk or
    // a very large photo would.
    const fs::path path = solidJpeg(dir.path() / "slow.jpg", COLOURS[2]);
    const QSize size(40, 20);
    // These flags are declared before the prefetchers and so outlive them, as the decoder running
    // on the workers refers to them.
    std::atomic<bool> released{false};
    std::atomic<bool> workerStopped{false};
    const auto slowDecoder = [&](const PhotoPrefetcher::Photo& photo, Images::ProgressObserver* observer) {
        // Let go after a while in any case, so that a taker that never
        // answers fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released && std::chrono::steady_clock::now() < until) {
            // The observer carries the taker's cancel to the worker: false means stop, and the
            // decoder leaves with an exception as a real one would.
            if (!observer->onProgress(0)) {
                workerStopped = true;
                throw Utils::Exceptions::ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return PhotoPrefetcher::decode(photo, observer);
    };

    {
        PhotoPrefetcher prefetcher(2, 2, slowDecoder);
        prefetcher.add({0, size, path});
        int polls = 0;
        const std::optional<QImage> picture = prefetcher.take({0, size, path}, [&] {
            // The worker is held until the fourth question, so the take can only finish if it
            // keeps asking while it waits.
            if (++polls == 4)
                released = true;
            return true;
        });
        EXPECT_GE(polls, 4) << "the taker answered the progress window while it waited";
        ASSERT_TRUE(picture.has_value());
        EXPECT_TRUE(looksLike(*picture, COLOURS[2]));
    }

    // The first prefetcher has ended with its block, so holding the workers back again affects
    // only the new one.
    released = false;
    PhotoPrefetcher prefetcher(2, 2, slowDecoder);
    prefetcher.add({0, size, path});
    // The second photo is there to show that a cancel also drops what was planned after the one
    // being taken.
    prefetcher.add({1, size, path});
    int polls = 0;
    try {
        // The first two questions are answered with true and the third with false, which cancels
        // the take. The count of exactly 3 below shows that nothing is asked after that.
        prefetcher.take({0, size, path}, [&] { return ++polls < 3; });
        ADD_FAILURE() << "a cancel while waiting ends the take";
    } catch (const Utils::Exceptions::ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
    }
    EXPECT_EQ(polls, 3);
    // The worker sees the cancel at its next progress call, which may come after take has thrown,
    // so this is waited for.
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
    // An empty path plans a photo that is not to be read ahead. It still holds its place in the
    // order and counts as waiting.
    prefetcher.add({1, size, {}});

    EXPECT_FALSE(prefetcher.take({5, size, first}, goOn).has_value()) << "an item not planned";
    // A planned photo is handed out only if size, turning and part agree as well. These takes
    // differ in one of them each, get nothing and leave the plan as it was.
    EXPECT_FALSE(prefetcher.take({0, QSize(41, 20), first}, goOn).has_value()) << "planned at another size";
    EXPECT_FALSE(prefetcher.take({0, size, first, true}, goOn).has_value()) << "planned unturned";
    EXPECT_FALSE(prefetcher.take({0, size, first, false, QRect(0, 0, 20, 20)}, goOn).has_value())
        << "planned whole";
    EXPECT_EQ(prefetcher.waiting(), 2u) << "what was planned stays";
    // Taking item 1 passes over item 0, which is dropped because photos are taken in drawing
    // order. Item 1 goes too, though it gives no picture.
    EXPECT_FALSE(prefetcher.take({1, size, second}, goOn).has_value()) << "not read ahead (its medium)";
    EXPECT_EQ(prefetcher.waiting(), 0u) << "the photos before the one taken are dropped";

    // The prefetcher still works after those misses: a picture read from another file is not
    // handed out, and the next matching photo is.
    prefetcher.add({2, size, first});
    EXPECT_FALSE(prefetcher.take({2, size, second}, goOn).has_value()) << "the fetch chose another file";
    prefetcher.add({3, size, second});
    EXPECT_TRUE(prefetcher.take({3, size, second}, goOn).has_value());
}

} // namespace
