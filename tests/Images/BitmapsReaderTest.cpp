/*
 * Checks how a bitmap reader orders its requests, which state and bitmap it hands each client, and
 * how it treats files it cannot read. The fixture writes real JPEG files to a temporary directory
 * and describes them in an in-memory catalogue, which the reader asks for paths, sizes and
 * previews. Requests go through ask, which returns at once by default, through waitFor, which
 * blocks for the outcome, or straight to getBitmap where a test needs the outputs. Tests change
 * the catalogue's map or the file between requests to steer the next answer.
 */
#include "Images/BitmapsCatalogue.h"
#include "Images/BitmapsReader.h"
#include "Images/CNBitmap.h"
#include "Images/UnreadablePictures.h"
#include "Images/ZoomSpec.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using Images::BitmapsCatalogue;
using Images::BitmapsReader;
using Images::ZoomSpec;

namespace {

// Encodes in memory and then writes the finished bytes. Calling it for a path that exists replaces
// the picture there, which the test of changed files uses.
void writeJpeg(const fs::path& path, int width, int height)
{
    std::unique_ptr<CNBitmap> bitmap(Testing::makeBitmap(width, height, Testing::gradient));
    Utils::Buffer bytes;
    bitmap->encode(FileFormatSpec(FMT_JPEG, 90), bytes, nullptr);
    Utils::writeFile(path, bytes);
}

// Answers from a map the test fills and edits, and records what it was asked. The lookups by ID
// use at(), so an image that was never added throws std::out_of_range instead of getting a default
// answer; only the thumbnail lookup accepts an unknown ID.
class ReaderCatalogue : public BitmapsCatalogue {
public:
    struct FakeImage {
        fs::path file;
        FetchStatus status = IMAGE_READY;
        QSize dimensions;
        // Compared with 1 exactly: with another value the file still belongs to the image, but is
        // reported as not current.
        int32_t currentRevisionFile = 1; // 1: the file is of the current revision
        bool thumbnail = false;
    };

    FetchStatus fetchImageFile(int32_t imageID, bool allowPrompt, fs::path& filePath) override
    {
        prompts.push_back(allowPrompt);
        const FakeImage& image = images.at(imageID);
        // The path is filled in whatever the status is, so a test that sets IMAGE_MISSING shows
        // that the reader goes by the status and not by the file, which still exists.
        filePath = image.file;
        return image.status;
    }
    void resetFetching() override { ++resets; }
    bool findImageOfFile(const fs::path& path, int32_t& imageID, bool& isCurrent) override
    {
        // Walks the map in ascending ID order and stops at the first match, so when two images
        // share a file, the lower ID is the answer.
        for (const auto& [id, image] : images)
            if (image.file == path) {
                imageID = id;
                isCurrent = image.currentRevisionFile == 1;
                return true;
            }
        return false;
    }
    QSize getImageDimensions(int32_t imageID) override { return images.at(imageID).dimensions; }
    std::unique_ptr<QImage> getThumbnailNow(int32_t imageID, const fs::path&) override
    {
        thumbnailRequests.push_back(imageID);
        // The count comes first because at() would throw for an unknown ID; here that case means
        // no preview.
        if (!images.count(imageID) || !images.at(imageID).thumbnail)
            return nullptr;
        auto thumbnail = std::make_unique<QImage>(32, 24, QImage::Format_RGB32);
        thumbnail->fill(Qt::darkGreen);
        return thumbnail;
    }

    std::map<int32_t, FakeImage> images;
    std::vector<bool> prompts;
    std::vector<int32_t> thumbnailRequests;
    int resets = 0;
};

// Larger pictures shrink to fit 800 x 600 and smaller ones keep their size. The 100 has no effect
// on a fit: two fits that differ in percent alone compare equal.
const ZoomSpec FIT_800x600(ZoomSpec::ZOOM_FIT, QSize(800, 600), 100);

class BitmapsReaderTest : public ::testing::Test {
protected:
    // The screen bounds the zoomed bitmaps: a zoom whose result exceeds 1024 x 768 ends with the
    // full bitmap instead. The sizes in the zoom tests are chosen around this limit.
    BitmapsReaderTest() { reader.setScreenSize(QSize(1024, 768)); }

    // Tests that damage a file rely on the name built here: image 4 is image4.jpg. The entry is
    // assigned whole, so revision and thumbnail return to their defaults when an ID is added
    // again.
    void addImage(int32_t imageID, int width, int height)
    {
        const fs::path path = dir / ("image" + std::to_string(imageID) + ".jpg");
        writeJpeg(path, width, height);
        catalogue.images[imageID] = {path, BitmapsCatalogue::IMAGE_READY, QSize(width, height)};
    }
    // Puts in a request and, by default, returns without waiting for the read. getBitmap can write
    // to the ID it is given; here that is the local copy, so the caller doesn't see a change.
    BitmapsReader::ReadState ask(int32_t imageID, const ZoomSpec& zoom = FIT_800x600, const void* client = &mode,
                                 bool wait = false)
    {
        return reader.getBitmap(client, imageID, {}, zoom, nullptr, nullptr, nullptr, true, wait);
    }
    // Same request with waiting switched on, so the result is the state the read ended in. The
    // bitmap to draw goes to the caller if a pointer is given.
    BitmapsReader::ReadState waitFor(int32_t imageID, SharedBitmap* draw = nullptr,
                                     const ZoomSpec& zoom = FIT_800x600, const void* client = &mode)
    {
        return reader.getBitmap(client, imageID, {}, zoom, nullptr, nullptr, draw, true, true);
    }

    // Clients are told apart by address, so the value is never used. It must be static, because a
    // default argument of a member function cannot name a non-static member.
    static inline int mode = 0;      // image mode's identity
    static inline int slideshow = 0; // the slideshow's
    // Declaration order matters: the reader is built last, on a catalogue that exists, and
    // destroyed first, while the catalogue and the directory with its files are still there.
    Testing::TempDir dir;
    ReaderCatalogue catalogue;
    BitmapsReader reader{catalogue};
};

TEST(ZoomSpecTest, ZoomedSizesAndPercents)
{
    struct Case {
        ZoomSpec zoom;
        QSize full;
        QSize zoomed;
        int32_t percent;
    };
    // Worked sizes: 10 pixels at 33 % are 3.3 and give 3, and one pixel at 50 % stays 1 instead of
    // vanishing. For 3000 x 4000 in 800 x 600 the height decides: 600 / 4000 is 15 %, so the width
    // is 450. A picture of 300 x 200 is not enlarged to fill the box.
    const Case cases[] = {
        {{ZoomSpec::ZOOM_PERCENT, {}, 50}, {1, 1}, {1, 1}, 50},
        {{ZoomSpec::ZOOM_PERCENT, {}, 1600}, {4000, 3000}, {64000, 48000}, 1600},
        {{ZoomSpec::ZOOM_PERCENT, {}, 33}, {100, 10}, {33, 3}, 33},
        {{ZoomSpec::ZOOM_FIT, {800, 600}, 100}, {4000, 3000}, {800, 600}, 20},
        {{ZoomSpec::ZOOM_FIT, {800, 600}, 100}, {300, 200}, {300, 200}, 100},
        {{ZoomSpec::ZOOM_FIT, {800, 600}, 100}, {3000, 4000}, {450, 600}, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.zoom.getZoomedSize(c.full), c.zoomed);
        EXPECT_EQ(c.zoom.getPercent(c.full), c.percent);
    }
    // A fit needs a box with an area; an empty one fails the assertion instead of giving a size of
    // zero.
    EXPECT_THROW(ZoomSpec(ZoomSpec::ZOOM_FIT, QSize(0, 0), 100).getZoomedSize({10, 10}),
                 Utils::Exceptions::AssertException);

    // Equality looks at the percent for ZOOM_PERCENT but ignores it for ZOOM_FIT, where it doesn't
    // influence the result.
    EXPECT_EQ(ZoomSpec(ZoomSpec::ZOOM_FIT, {10, 10}, 30), ZoomSpec(ZoomSpec::ZOOM_FIT, {10, 10}, 70));
    EXPECT_NE(ZoomSpec(ZoomSpec::ZOOM_PERCENT, {10, 10}, 30), ZoomSpec(ZoomSpec::ZOOM_PERCENT, {10, 10}, 70));
}

TEST(ZoomSpecTest, StoredUnderTheCallersNode)
{
    const Preferences node = Preferences::root().node(L"Slideshow");
    ZoomSpec loaded;
    // Loading from a node that holds no zoom must give the defaults, so nothing may have been
    // stored under this node before.
    loaded.load(node);
    EXPECT_EQ(loaded.type, ZoomSpec::ZOOM_FIT);
    EXPECT_EQ(loaded.percent, 100);
    ZoomSpec(ZoomSpec::ZOOM_PERCENT, {5, 5}, 250).save(node);
    // Writing the key directly pins both its name and the number 1 for ZOOM_PERCENT in stored
    // preferences. The 250 read back next can only come from save, since the percent isn't written
    // here.
    node.putInt(L"Zoom Type", 1);
    loaded.load(node);
    EXPECT_EQ(loaded.type, ZoomSpec::ZOOM_PERCENT);
    EXPECT_EQ(loaded.percent, 250);
    // A stored percent out of range falls back to 100; it is neither clamped to the largest zoom
    // nor left at the 250 loaded before.
    node.putInt(L"Zoom Percent", 5000);
    loaded.load(node);
    EXPECT_EQ(loaded.percent, 100);
}

TEST_F(BitmapsReaderTest, ShownImageIsReadFirstThenItsNeighboursLastAskedFirst)
{
    for (int32_t id : {1, 2, 3})
        addImage(id, 640, 480);
    {
        // Held over the three requests and the check, so that to other users of the reader's lock
        // they are one step. The block ends before the waiting begins.
        Utils::Synchronize::Lock lock(reader);
        ask(3); // next
        ask(1); // previous
        ask(2); // shown
        // The latest request goes to the front: asking for 3, 1, 2 gives 2, 1, 3. That's why a
        // client asks for the shown image last.
        EXPECT_EQ(reader.getWantedImages(), (std::vector<int32_t>{2, 1, 3}));
    }
    SharedBitmap draw;
    EXPECT_EQ(waitFor(2, &draw), BitmapsReader::HAVE_ZOOMED_BITMAP);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getSize(), QSize(640, 480));
    EXPECT_EQ(waitFor(1), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(waitFor(3), BitmapsReader::HAVE_ZOOMED_BITMAP);
}

TEST_F(BitmapsReaderTest, FifthImageEvictsTheLeastWantedButNeverTheCurrentOne)
{
    for (int32_t id = 1; id <= 6; ++id)
        addImage(id, 16, 16);
    // Four images fill the list. The fifth then pushes out image 1, which was asked for longest
    // ago.
    for (int32_t id = 1; id <= 4; ++id)
        ask(id);
    EXPECT_EQ(reader.getWantedImages(), (std::vector<int32_t>{4, 3, 2, 1}));
    ask(5);
    EXPECT_EQ(reader.getWantedImages(), (std::vector<int32_t>{5, 4, 3, 2}));

    // Image 2 is last in 5, 4, 3, 2 and would be the next to go. Being current protects it, so
    // asking for 6 drops image 3 instead.
    reader.setCurImage(2);
    ask(6);
    EXPECT_EQ(reader.getWantedImages(), (std::vector<int32_t>{6, 5, 4, 2}));
    // Only an image in the list can become the current one, and 3 has just been evicted.
    EXPECT_THROW(reader.setCurImage(3), Utils::Exceptions::AssertException);
}

TEST_F(BitmapsReaderTest, PreferredClientAloneOrdersTheListAndSetsTheZoom)
{
    addImage(1, 400, 300);
    addImage(2, 400, 300);
    // From here on the slideshow's requests decide order and zoom; other clients get what happens
    // to be there.
    reader.setPreferredClient(&slideshow);
    const ZoomSpec half(ZoomSpec::ZOOM_PERCENT, {}, 50);
    EXPECT_EQ(waitFor(1, nullptr, half, &slideshow), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(waitFor(2, nullptr, half, &slideshow), BitmapsReader::HAVE_ZOOMED_BITMAP);

    // Image mode asks for image 1 with another zoom: no reordering, no new
    // zoom, and the slideshow's zoomed bitmap is not offered to it.
    SharedBitmap draw;
    int32_t id = 1;
    EXPECT_EQ(reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, nullptr, &draw, true, false),
              BitmapsReader::HAVE_FULL_BITMAP);
    EXPECT_EQ(reader.getWantedImages(), (std::vector<int32_t>{2, 1}));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getSize(), QSize(400, 300));
    SharedBitmap zoomed;
    // The slideshow's 50 % bitmap is still 200 x 150, which shows that the request from image mode
    // did not replace the zoom.
    EXPECT_EQ(waitFor(1, &zoomed, half, &slideshow), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(zoomed->getSize(), QSize(200, 150));

    // A second client cannot take over the preference while one holds it; passing null gives it
    // up.
    EXPECT_THROW(reader.setPreferredClient(&mode), Utils::Exceptions::AssertException);
    reader.setPreferredClient(nullptr);
}

TEST_F(BitmapsReaderTest, ZoomBeyondTheScreenLeavesTheFullBitmapToTheClient)
{
    addImage(1, 100, 80);
    SharedBitmap draw;
    // 1600 % of 100 x 80 would be 1600 x 1280, more than the screen, so the client gets the
    // unscaled bitmap and has to enlarge it itself.
    EXPECT_EQ(waitFor(1, &draw, ZoomSpec(ZoomSpec::ZOOM_PERCENT, {}, 1600)), BitmapsReader::HAVE_FULL_BITMAP);
    EXPECT_EQ(draw->getSize(), QSize(100, 80));
    // A zoom that fits again makes the zoomed bitmap.
    EXPECT_EQ(waitFor(1, &draw, ZoomSpec(ZoomSpec::ZOOM_PERCENT, {}, 200)), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(draw->getSize(), QSize(200, 160));
}

// A zoom to half the size or less that the screen cannot hold is drawn from
// the full picture, read once: the reader does not decode the scaled
// picture again and again while the client waits on its preview.
TEST_F(BitmapsReaderTest, AScaledZoomBeyondTheScreenEndsWithTheFullBitmap)
{
    addImage(1, 2400, 1800); // at 50 %: 1200 x 900, beyond the 1024 x 768 screen
    const ZoomSpec half(ZoomSpec::ZOOM_PERCENT, {}, 50);
    struct Case {
        const char* who;
        const void* client;
        bool wantsFullBitmap;
    } cases[] = {{"the slideshow", &slideshow, false}, {"image mode", &mode, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Drops what the previous case read, so that image mode doesn't find the slideshow's full
        // bitmap waiting.
        reader.reset();
        SharedBitmap draw;
        BitmapsReader::ReadState state = BitmapsReader::HAVE_NOTHING;
        // Bounds the polling: a reader that never reaches a final state fails the assertion after
        // ten seconds instead of hanging the run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!BitmapsReader::isFinalState(state) && std::chrono::steady_clock::now() < until) {
            int32_t id = 1;
            state = reader.getBitmap(c.client, id, {}, half, nullptr, nullptr, &draw, true, false, c.wantsFullBitmap);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(state, BitmapsReader::HAVE_FULL_BITMAP);
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getSize(), QSize(2400, 1800));
    }
}

TEST_F(BitmapsReaderTest, BeforeReadingThePreviewAndTheRecordedSizeAreOffered)
{
    addImage(1, 640, 480);
    addImage(2, 640, 480);
    catalogue.images[1].thumbnail = true;
    // With no recorded size and no thumbnail, image 2 has nothing to offer before its file is
    // read, and the full size comes back as 0 x 0.
    catalogue.images[2].dimensions = QSize(0, 0);

    struct Case {
        int32_t imageID;
        BitmapsReader::ReadState state;
        QSize fullSize;
    };
    const Case cases[] = {
        {1, BitmapsReader::HAVE_PREVIEW, {640, 480}},
        {2, BitmapsReader::HAVE_NOTHING, {0, 0}},
    };
    for (const Case& c : cases) {
        // One call: the worker cannot have read the file in between.
        int32_t id = c.imageID;
        QSize fullSize;
        SharedBitmap draw;
        EXPECT_EQ(reader.getBitmap(&mode, id, {}, FIT_800x600, &fullSize, nullptr, &draw, true, false), c.state);
        EXPECT_EQ(fullSize, c.fullSize);
        EXPECT_EQ(draw != nullptr, c.state == BitmapsReader::HAVE_PREVIEW);
    }
}

TEST_F(BitmapsReaderTest, PlainFilesOfCatalogedImages)
{
    addImage(7, 64, 48);
    addImage(8, 64, 48);
    catalogue.images[8].currentRevisionFile = 0;
    writeJpeg(dir / "loose.jpg", 32, 32);

    // An ID of 0 with a path asks for a plain file. The reader looks the path up in the catalogue
    // and writes the ID back if the file is the current revision.
    int32_t id = 0;
    reader.getBitmap(&mode, id, catalogue.images[7].file, FIT_800x600, nullptr, nullptr, nullptr, true, false);
    EXPECT_EQ(id, 7); // the current revision's file: the image is known

    id = 0;
    SharedBitmap draw;
    // A file of an older revision is a final answer of its own: no bitmap is given and the ID
    // stays 0, so the client can't take it for the image.
    EXPECT_EQ(reader.getBitmap(&mode, id, catalogue.images[8].file, FIT_800x600, nullptr, nullptr, &draw, true,
                               true),
              BitmapsReader::OLD_REVISION_FILE);
    EXPECT_EQ(draw, nullptr);
    EXPECT_EQ(id, 0);

    id = 0;
    // The catalogue doesn't know this path, so the file is read like an ordinary picture.
    EXPECT_EQ(reader.getBitmap(&mode, id, dir / "loose.jpg", FIT_800x600, nullptr, nullptr, &draw, true, true),
              BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(draw->getSize(), QSize(32, 32));
}

TEST_F(BitmapsReaderTest, MissingMediaAndBrokenFilesAreStatesNotFailures)
{
    addImage(1, 64, 48);
    catalogue.images[1].status = BitmapsCatalogue::IMAGE_MEDIA_NOT_CONNECTED;
    EXPECT_EQ(waitFor(1), BitmapsReader::MEDIA_NOT_CONNECTED);
    // Connecting the medium is enough: the same image is asked for again and read, so the earlier
    // state must not stick.
    catalogue.images[1].status = BitmapsCatalogue::IMAGE_READY;
    EXPECT_EQ(waitFor(1), BitmapsReader::HAVE_ZOOMED_BITMAP);

    addImage(2, 64, 48);
    catalogue.images[2].status = BitmapsCatalogue::IMAGE_MISSING;
    EXPECT_EQ(waitFor(2), BitmapsReader::IMAGE_UNAVAILABLE);

    addImage(3, 64, 48);
    // The catalogue still reports the image as ready, so this failure comes from the reading and
    // not from the fetch.
    fs::remove(catalogue.images[3].file); // vanished before it was read
    EXPECT_EQ(waitFor(3), BitmapsReader::READ_FAILED);

    addImage(4, 64, 48);
    dir.writeFile("image4.jpg", "\xFF\xD8\xFF\xE0 broken");
    EXPECT_EQ(waitFor(4), BitmapsReader::READ_FAILED);
    // Ready means that there is nothing left to wait for; a failed read counts as well.
    EXPECT_TRUE(reader.isImageReady(4, {}));

    const fs::path accented = dir.writeFile("\u00C9t\u00E9.jpg", "not a picture");
    int32_t id = 0;
    EXPECT_EQ(reader.getBitmap(&mode, id, accented, FIT_800x600, nullptr, nullptr, nullptr, true, true),
              BitmapsReader::READ_FAILED);
}

TEST_F(BitmapsReaderTest, EditedBitmapReplacesTheCurrentImage)
{
    addImage(1, 200, 100);
    EXPECT_EQ(waitFor(1), BitmapsReader::HAVE_ZOOMED_BITMAP);
    // replaceFullBitmap takes no ID and works on the current image, so that must be set first.
    reader.setCurImage(1);
    // Sides are swapped against the file: half of the edited 100 x 200 is 50 x 100, while the file
    // would give 100 x 50.
    reader.replaceFullBitmap(std::unique_ptr<CNBitmap>(Testing::makeBitmap(100, 200, Testing::gradient)));
    SharedBitmap draw;
    const ZoomSpec half(ZoomSpec::ZOOM_PERCENT, {}, 50);
    EXPECT_EQ(waitFor(1, &draw, half), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(draw->getSize(), QSize(50, 100));

    reader.reset();
    EXPECT_TRUE(reader.getWantedImages().empty());
    EXPECT_EQ(catalogue.resets, 1);
}

TEST_F(BitmapsReaderTest, WaitEndsWhenTheReaderHasStopped)
{
    addImage(1, 64, 48);
    reader.stop();
    // With the reader stopped nobody will complete the read, so the wait has to return with what
    // there is instead of blocking for good.
    EXPECT_EQ(waitFor(1), BitmapsReader::HAVE_NOTHING);
}

TEST_F(BitmapsReaderTest, PromptsFollowTheCallerAndTheSuppression)
{
    addImage(1, 16, 16);
    int32_t id = 1;
    reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, nullptr, nullptr, false, false);
    reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, nullptr, nullptr, true, false);
    reader.setPromptsSuppressed(true);
    reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, nullptr, nullptr, true, false);
    // Suppression overrides the caller's true in the third call. The exact list also demands one
    // fetch for each of the three requests.
    EXPECT_EQ(catalogue.prompts, (std::vector<bool>{false, true, false}));
}

} // namespace

namespace {

TEST_F(BitmapsReaderTest, FetchesShareTheReadersBitmapsWithoutCopying)
{
    addImage(1, 400, 300);
    const ZoomSpec actual(ZoomSpec::ZOOM_PERCENT, {}, 100);
    ASSERT_EQ(waitFor(1, nullptr, actual), BitmapsReader::HAVE_ZOOMED_BITMAP);

    int32_t id = 1;
    SharedBitmap full, first, second;
    reader.getBitmap(&mode, id, {}, actual, nullptr, &full, &first, true, false);
    reader.getBitmap(&mode, id, {}, actual, nullptr, nullptr, &second, true, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), second.get());
    // At 100 % the zoomed bitmap is the full bitmap itself.
    EXPECT_EQ(full.get(), first.get());

    // A bitmap a client holds outlives the reader's reset.
    reader.reset();
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(first->getSize(), QSize(400, 300));
}

} // namespace

namespace {

TEST_F(BitmapsReaderTest, ASlideshowGetsTheScaledPictureAndNoFullSizeUntilAZoomNeedsIt)
{
    addImage(1, 1600, 1200);
    int32_t id = 1;
    QSize fullSize;
    SharedBitmap full, draw;
    // The last argument says that this client doesn't need the full bitmap, so a decode at reduced
    // scale will do: 1600 x 1200 fits 800 x 600 at exactly one half.
    ASSERT_EQ(reader.getBitmap(&slideshow, id, {}, FIT_800x600, nullptr, nullptr, nullptr, true, true, false),
              BitmapsReader::HAVE_ZOOMED_BITMAP);
    reader.getBitmap(&slideshow, id, {}, FIT_800x600, &fullSize, &full, &draw, true, false, false);
    EXPECT_EQ(full, nullptr);
    // The full size is known although no full bitmap was kept.
    EXPECT_EQ(fullSize, QSize(1600, 1200));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getSize(), QSize(800, 600));
    // The scaled decode looks like the full picture made smaller.
    std::unique_ptr<CNBitmap> reference(Testing::makeBitmap(1600, 1200, Testing::gradient));
    CNBitmap smaller;
    reference->resize(800, 600, smaller);
    // The bound leaves room for JPEG loss and for the two ways of scaling, while a wrong picture
    // would exceed it.
    EXPECT_LT(Testing::meanDifference(draw->pixels(), smaller.pixels()), 12.0);

    // 100 % needs every pixel: now the full size is read.
    const ZoomSpec actual(ZoomSpec::ZOOM_PERCENT, {}, 100);
    // At 100 % the picture is larger than the 1024 x 768 screen, so the state is HAVE_FULL_BITMAP
    // and the bitmap to draw is the full one.
    ASSERT_EQ(reader.getBitmap(&slideshow, id, {}, actual, &fullSize, &full, &draw, true, true, false),
              BitmapsReader::HAVE_FULL_BITMAP);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getSize(), QSize(1600, 1200));
    EXPECT_EQ(draw.get(), full.get());
}

TEST_F(BitmapsReaderTest, AnEditingClientAlwaysEndsWithTheFullSize)
{
    addImage(1, 1600, 1200);
    int32_t id = 1;
    SharedBitmap full, draw;
    // Without the last argument a client counts as wanting the full bitmap, so waiting yields both
    // that and the zoomed one.
    ASSERT_EQ(reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, &full, &draw, true, true),
              BitmapsReader::HAVE_ZOOMED_BITMAP);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getSize(), QSize(1600, 1200));
    EXPECT_EQ(draw->getSize(), QSize(800, 600));

    // A picture read for the slideshow alone is read whole once image mode asks.
    addImage(2, 1600, 1200);
    id = 2;
    ASSERT_EQ(reader.getBitmap(&slideshow, id, {}, FIT_800x600, nullptr, nullptr, nullptr, true, true, false),
              BitmapsReader::HAVE_ZOOMED_BITMAP);
    ASSERT_EQ(reader.getBitmap(&mode, id, {}, FIT_800x600, nullptr, &full, &draw, true, true),
              BitmapsReader::HAVE_ZOOMED_BITMAP);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getSize(), QSize(1600, 1200));
}

} // namespace

// A file that gave no picture is known to the other views from then on, and
// one known so is not read again while it stays as it is; once it changes
// it is read again.
TEST_F(BitmapsReaderTest, AFileThatGaveNoPictureIsNotReadAgainUntilItChanges)
{
    addImage(1, 64, 48);
    dir.writeFile("image1.jpg", "These are notes, not a picture.");
    EXPECT_EQ(waitFor(1), BitmapsReader::READ_FAILED);
    EXPECT_TRUE(Images::UnreadablePictures::isKnown(catalogue.images[1].file));

    // A good picture held for one that failed: not read.
    addImage(2, 64, 48);
    // The failure is remembered together with the file's present stamp, which makes an intact file
    // count as unreadable for as long as the stamp matches.
    Utils::FileStamp stamp;
    ASSERT_TRUE(Utils::getFileStamp(catalogue.images[2].file, stamp));
    Images::UnreadablePictures::remember(catalogue.images[2].file, stamp,
                                         Utils::Exceptions::AppErrorException(L"damaged picture"));
    EXPECT_EQ(waitFor(2), BitmapsReader::READ_FAILED);
    // Written again (another picture), it is read.
    writeJpeg(catalogue.images[2].file, 80, 60);
    // The rewritten file is asked for under a new ID, so the failure the reader met for image 2
    // can't answer the request.
    catalogue.images[3] = catalogue.images[2];
    catalogue.images[3].dimensions = QSize(80, 60);
    EXPECT_EQ(waitFor(3), BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_FALSE(Images::UnreadablePictures::isKnown(catalogue.images[2].file));
}
