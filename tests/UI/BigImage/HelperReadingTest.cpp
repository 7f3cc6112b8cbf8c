// The viewer helper over the real bitmaps reader and a real catalogue of
// real files: what it shows in each read state.
#include "ViewerOwners.h"

#include "../../Data/ImageCatalogueFixture.h"
#include "Data/CatalogueForViews.h"
#include "Images/ImageCmds/CmdRotate.h"

#include <QTest>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using Images::BitmapsReader;
using Images::ZoomSpec;
using Testing::PlainOwner;
using Testing::ScrollOwner;

// Puts a BitmapsReader on the catalogue that the base fixture sets up. The tests hand this reader
// to an owner widget, call showImage and then compare the helper's state, message, bitmaps and
// painted pixels with what the files on disk should give.
class HelperReadingTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the catalogue, then the reader, which is built from
        // the catalogue.
        ImageCatalogueTest::SetUp();
        catalogue = std::make_unique<Data::CatalogueForBitmaps>(Data::theDataManager);
        reader = std::make_unique<BitmapsReader>(*catalogue);
        reader->setScreenSize(QSize(1920, 1080));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the reader goes before the catalogue it was built from, and both
        // go before the base fixture takes its data down.
        reader.reset();
        catalogue.reset();
        ImageCatalogueTest::TearDown();
    }

    // A catalogued image of one picture file.
    int32_t catalogued(const std::string& name, int width = 400, int height = 300)
    {
        // The file is written before it is catalogued. The default 400 x 300 equals the size of
        // the owners in most tests here, so that a point of the widget is the same point of the
        // picture.
        return addImage({writePicture(disk() / name, width, height)});
    }

    // The colour painted at a point of the owner.
    static QColor paintedAt(QWidget& owner, QPoint at) { return owner.grab().toImage().pixelColor(at); }
    // A channel value up to 7 still passes, so (7, 7, 7) is black and (8, 0, 0) is not.
    static bool isBlack(const QColor& c) { return c.red() < 8 && c.green() < 8 && c.blue() < 8; }
    // Bytes in the middle turned over, the size and time kept.
    static void damageKeepingSizeAndTime(const fs::path& path)
    {
        // Read before the file is opened for writing, since the write below changes the time.
        const auto time = fs::last_write_time(path);
        // Opening with both in and out keeps the content; out alone would empty the file, and
        // there would be no middle left to overwrite.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const auto size = file.tellg();
        // Eight bytes are replaced from the middle on: in a file of 10000 bytes these are bytes
        // 5000 to 5007. The length stays the same as long as the file has at least 15 bytes.
        file.seekp(size / 2);
        file.write("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        file.close();
        // Set only after the close, because bytes flushed later would give the file a new time
        // again.
        fs::last_write_time(path, time);
    }

    // Declared before the reader, so that the reader is destroyed first even without TearDown.
    std::unique_ptr<Data::CatalogueForBitmaps> catalogue;
    std::unique_ptr<BitmapsReader> reader;
};

TEST_F(HelperReadingTest, EachReadStatePaintsThePictureOrItsMessage)
{
    const int32_t jpeg = catalogued("a.jpg");
    const int32_t png = catalogued("b.png");
    const int32_t damaged = catalogued("c.jpg");
    // Overwritten after it was catalogued: the record stays, but the bytes no longer make a
    // picture.
    dir.writeFile("disk/c.jpg", "\xFF\xD8\xFF\xE0 broken");
    const int32_t missing = catalogued("d.jpg");
    // The record is kept and only its file goes, which must give another state than a file that is
    // there but cannot be read.
    fs::remove(disk() / "d.jpg");
    const fs::path loose = writePicture(dir / "loose" / "e.png", 400, 300);
    // Names from an old archive, not valid UTF-8: shown with the bad byte
    // replaced.
    const fs::path looseLatin1 = writePicture(dir / "loose" / "caf\xE9.png", 400, 300);
    const fs::path damagedLatin1 = dir.writeFile("loose/th\xE9.jpg", "\xFF\xD8\xFF\xE0 broken");

    // An image is given either by its ID with an empty path, or by a path with INVALID_ID.
    struct Case {
        ViewedImage image;
        BitmapsReader::ReadState state;
        const wchar_t* message; // empty: the picture is painted
    };
    // The messages name the file without its folder, for catalogued and loose files alike.
    const Case cases[] = {
        {{jpeg, {}}, BitmapsReader::HAVE_ZOOMED_BITMAP, L""},
        {{png, {}}, BitmapsReader::HAVE_ZOOMED_BITMAP, L""},
        {{Data::INVALID_ID, loose}, BitmapsReader::HAVE_ZOOMED_BITMAP, L""},
        {{Data::INVALID_ID, looseLatin1}, BitmapsReader::HAVE_ZOOMED_BITMAP, L""},
        {{Data::INVALID_ID, damagedLatin1}, BitmapsReader::READ_FAILED, L"Invalid file: th\uFFFD.jpg"},
        {{damaged, {}}, BitmapsReader::READ_FAILED, L"Invalid file: c.jpg"},
        {{missing, {}}, BitmapsReader::IMAGE_UNAVAILABLE, L"Image not available: d.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.imageID << " " << c.image.imagePath);
        // A new owner for each case, so that no picture or message is left over from the case
        // before.
        PlainOwner owner(reader.get(), false, QSize(400, 300));
        owner.showImage(c.image, true);
        EXPECT_EQ(owner.helper.getPicture().state, c.state);
        // Top middle: the picture's colour, or the black around a message.
        const QColor painted = paintedAt(owner, QPoint(200, 20));
        // An empty literal starts with its terminating zero, which selects the branch for a
        // painted picture.
        if (*c.message) {
            EXPECT_EQ(owner.helper.getMessageText(), c.message);
            EXPECT_TRUE(isBlack(painted));
        } else {
            // JPEG does not keep colours exactly, so each channel may differ by 12: an expected
            // 100 accepts 88 to 112.
            const Testing::Bgra expected = Testing::gradient(200, 20);
            EXPECT_NEAR(painted.red(), expected.r, 12);
            EXPECT_NEAR(painted.green(), expected.g, 12);
            EXPECT_NEAR(painted.blue(), expected.b, 12);
        }
    }
}

// A photo whose current version must be rebuilt from its one copy of an
// older version, that copy damaged where it lies (its size and time kept):
// the big picture says it is damaged, in so many words, as the runs that
// leave it out do, whether or not the picture was asked for before without
// the right to rebuild it (as the photos beside the current one are).
TEST_F(HelperReadingTest, ARebuildablePhotoWhoseOnlyBaseIsDamagedSaysDamaged)
{
    // Each pass uses a file name and an image of its own, so the second pass meets nothing the
    // first one left in the reader or the catalogue.
    for (const bool askedBefore : {false, true}) {
        SCOPED_TRACE(askedBefore ? "asked for before without a rebuild" : "asked for first as the current photo");
        const std::string name = askedBefore ? "turned-before.jpg" : "turned.jpg";
        const fs::path base = writePicture(disk() / name, 400, 300);
        const int32_t imageID = addImage({base});
        Images::CmdRotate turn;
        turn.setRotation(90);
        // The turned revision is added without a file, so its picture can only come from the base
        // file.
        addRevision(imageID, &turn, {});
        // Damaged only after the image and its revision are catalogued, so the records were made
        // from the good bytes.
        damageKeepingSizeAndTime(base);

        PlainOwner owner(reader.get(), false, QSize(400, 300));
        if (askedBefore) {
            // The lock lives for this one request and is gone at the end of the block, before
            // showImage below.
            Utils::Synchronize::Locker lock(*reader);
            int32_t id = imageID;
            fs::path path;
            reader->getBitmap(&owner, id, path, owner.helper.zoomLevel, nullptr, nullptr, nullptr, false, false,
                              false);
        }
        owner.showImage({imageID, {}}, true);
        EXPECT_EQ(owner.helper.getPicture().state, BitmapsReader::IMAGE_DAMAGED);
        EXPECT_EQ(owner.helper.getMessageText(),
                  L"Damaged: " + Utils::fromUtf8(name) +
                      L". Every copy of it on the discs differs from the photo's own bytes.");
        EXPECT_TRUE(isBlack(paintedAt(owner, QPoint(200, 20)))) << "a picture was drawn";
    }
}

TEST_F(HelperReadingTest, AFileOfAnOlderRevisionNamesTheCurrentVersion)
{
    const fs::path older = writePicture(disk() / "old.jpg");
    const fs::path current = writePicture(disk() / "new.jpg");
    const int32_t imageID = addImage({older});
    const int32_t revision = addRevision(imageID, nullptr, {current});
    // The image now has two revisions, and the active file is new.jpg. The path of old.jpg still
    // leads to the image, but not to its current version.
    setActiveFile(imageID, fileAt(revision, 0));

    PlainOwner owner(reader.get(), false, QSize(400, 300));
    owner.showImage({Data::INVALID_ID, older}, true);
    EXPECT_EQ(owner.helper.getPicture().state, BitmapsReader::OLD_REVISION_FILE);
    EXPECT_EQ(owner.helper.getMessageText(), L"old.jpg: this is an old version of new.jpg");
    // Although the path belongs to a catalogued image, no ID is reported for an old version.
    EXPECT_TRUE(owner.foundIDs.empty());

    // Without a record of the path the other version is unknown.
    ImageViewerHelper::Picture picture;
    // The state is set by hand here, without a read, to reach the message for a path that the
    // catalogue does not know.
    picture.state = BitmapsReader::OLD_REVISION_FILE;
    owner.helper.reset();
    owner.helper.curImage = {Data::INVALID_ID, dir / "elsewhere" / "x.jpg"};
    owner.helper.setPicture(picture);
    EXPECT_EQ(owner.helper.getMessageText(), L"x.jpg: this is an old version of unknown");
}

TEST_F(HelperReadingTest, APlainFileOfACataloguedImageGetsItsIDOnce)
{
    const int32_t imageID = catalogued("known.jpg");
    PlainOwner owner(reader.get(), false, QSize(400, 300));
    owner.showImage({Data::INVALID_ID, disk() / "known.jpg"}, true);
    EXPECT_EQ(owner.helper.curImage.imageID, imageID);
    // Asserted, not just expected, since the next lines index the first element.
    ASSERT_EQ(owner.foundIDs.size(), 1u);
    EXPECT_EQ(owner.foundIDs[0].imageID, imageID);
    EXPECT_EQ(owner.foundIDs[0].imagePath, disk() / "known.jpg");
    // Later reads do not report it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BitmapsReader::isFinalState(owner.helper.getPicture().state); }, 5000));
    owner.helper.updateImages(false);
    EXPECT_EQ(owner.foundIDs.size(), 1u);
}

TEST_F(HelperReadingTest, SlideshowViewerKeepsOnlyThePictureAndShowsExactPixelsAt100)
{
    // 800 x 600 fits into 200 x 150 at exactly a quarter. PNG is lossless, so the pixels can be
    // compared below without a tolerance.
    const int32_t imageID = catalogued("big.png", 800, 600);
    PlainOwner owner(reader.get(), false, QSize(200, 150));
    owner.showImage({imageID, {}}, true);
    EXPECT_EQ(owner.helper.getPicture().state, BitmapsReader::HAVE_ZOOMED_BITMAP);
    EXPECT_EQ(owner.helper.getPicture().fullBitmap, nullptr);
    EXPECT_EQ(owner.helper.getPicture().zoomedBitmap->getSize(), QSize(200, 150));

    owner.helper.setZoom(100, ImageViewerHelper::ZOOM_KEY_100, QPoint(0, 0));
    // The larger bitmap may arrive later; qWaitFor keeps events running for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.helper.getPicture().state == BitmapsReader::HAVE_ZOOMED_BITMAP; }, 5000));
    EXPECT_EQ(owner.helper.getPicture().zoomedBitmap->getSize(), QSize(800, 600));
    EXPECT_EQ(owner.helper.getScrollPosition(), QPoint(0, 0));
    const QImage shown = owner.grab().toImage();
    // With the scroll position at (0, 0) a widget point is the same image point. Two opposite
    // corners of the view and a point between them would show up a shift or a scaling.
    for (QPoint at : {QPoint(0, 0), QPoint(123, 45), QPoint(199, 149)}) {
        const Testing::Bgra expected = Testing::gradient(at.x(), at.y());
        EXPECT_EQ(shown.pixelColor(at), QColor(expected.r, expected.g, expected.b)) << at.x() << "," << at.y();
    }
}

TEST_F(HelperReadingTest, TheShownBitmapIsTheReadersOwnNotACopy)
{
    const int32_t imageID = catalogued("shared.jpg");
    ScrollOwner owner(reader.get(), true, QSize(400, 300));
    owner.showImage({imageID, {}}, true);
    int32_t id = imageID;
    SharedBitmap full, drawn;
    // The same image is requested at the zoom level the helper uses, so the reader can answer with
    // the bitmaps it already holds.
    reader->getBitmap(&owner, id, {}, owner.helper.zoomLevel, nullptr, &full, &drawn, false, false);
    // Null is ruled out first, because two null pointers would pass the comparison below.
    ASSERT_NE(owner.helper.getPicture().zoomedBitmap, nullptr);
    // The addresses are compared, so a copy with equal pixels would fail.
    EXPECT_EQ(owner.helper.getPicture().zoomedBitmap.get(), drawn.get());
    EXPECT_EQ(owner.helper.getPicture().fullBitmap.get(), full.get());
}

} // namespace
