// Thumbnails of JPEG files that carry a preview of themselves (an EXIF
// thumbnail, a camera's multi-picture preview). The previews made here are
// red while the photos are blue, so the colour of a thumbnail tells which of
// the two it was made from: red means the photo was never decoded.
#include "Thumbnails/ThumbnailsReader.h"

#include "Images/CNBitmap.h"
#include "Platform/Codecs/JpegTransform.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

Bytes encode(const QImage& picture, int quality = 90)
{
    CNBitmap bitmap;
    bitmap.convertFromGdipBitmap(picture);
    Utils::Buffer out;
    bitmap.encode(FileFormatSpec(FMT_JPEG, quality), out, nullptr);
    return Bytes(reinterpret_cast<const char*>(out.data()), out.length());
}

Bytes plain(int width, int height, Qt::GlobalColor colour)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(colour);
    return encode(picture);
}

// Red with black bars above and below (a 3:2 picture's preview in 4:3).
Bytes letterboxed(int width, int height, int bar)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(Qt::black);
    QPainter(&picture).fillRect(0, bar, width, height - 2 * bar, Qt::red);
    return encode(picture);
}

// Red in its stored top half, yellow in its bottom half.
Bytes twoToned(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(Qt::yellow);
    QPainter(&picture).fillRect(0, 0, width, height / 2, Qt::red);
    return encode(picture);
}

void put16(Bytes& out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(Bytes& out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putBig16(Bytes& out, unsigned v)
{
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}
void putBig32(Bytes& out, unsigned v)
{
    putBig16(out, v >> 16);
    putBig16(out, v & 0xFFFF);
}
void entry(Bytes& out, unsigned tag, unsigned type, unsigned count, unsigned value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    if (type == 3) {
        put16(out, value);
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

Bytes segment(unsigned marker, const Bytes& body)
{
    Bytes out;
    out += char(0xFF);
    out += char(marker);
    putBig16(out, unsigned(body.size() + 2));
    return out + body;
}

// The photo with an EXIF block (little-endian) in front: the orientation
// in the first directory, the thumbnail in the second. `claimedLength`
// other than 0 replaces the thumbnail's true length in its directory.
Bytes withExifThumbnail(const Bytes& photo, const Bytes& thumbnail, int orientation = 1,
                        unsigned claimedLength = 0)
{
    Bytes tiff = "II";
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 1); // first directory at 8: one entry, then the link
    entry(tiff, 0x0112, 3, 1, unsigned(orientation));
    put32(tiff, 26);
    put16(tiff, 3); // second directory at 26
    entry(tiff, 0x0103, 3, 1, 6);
    entry(tiff, 0x0201, 4, 1, 68);
    entry(tiff, 0x0202, 4, 1, claimedLength ? claimedLength : unsigned(thumbnail.size()));
    put32(tiff, 0);
    EXPECT_EQ(tiff.size(), 68u);
    tiff += thumbnail;
    return photo.substr(0, 2) + segment(0xE1, Bytes("Exif\0\0", 6) + tiff) + photo.substr(2);
}

// The photo as the first picture of a multi-picture file (big-endian
// block) whose second picture is a preview of type `type`, appended after
// it; `gap` bytes of padding lie between the two.
Bytes withMultiPicturePreview(const Bytes& photo, const Bytes& preview, unsigned type = 0x010001, int gap = 0)
{
    auto build = [&](unsigned previewOffset) {
        Bytes tiff = "MM";
        putBig16(tiff, 42);
        putBig32(tiff, 8);
        putBig16(tiff, 2);
        putBig16(tiff, 0xB001); // the number of pictures
        putBig16(tiff, 4);
        putBig32(tiff, 1);
        putBig32(tiff, 2);
        putBig16(tiff, 0xB002); // their entries, after the directory
        putBig16(tiff, 7);
        putBig32(tiff, 32);
        putBig32(tiff, 8 + 2 + 24 + 4);
        putBig32(tiff, 0);
        putBig32(tiff, 0x20030000); // the main picture
        putBig32(tiff, unsigned(photo.size()));
        putBig32(tiff, 0);
        putBig32(tiff, 0);
        putBig32(tiff, type);
        putBig32(tiff, unsigned(preview.size()));
        putBig32(tiff, previewOffset);
        putBig32(tiff, 0);
        return photo.substr(0, 2) + segment(0xE2, Bytes("MPF\0", 4) + tiff) + photo.substr(2);
    };
    // Offsets count from the block's header, 10 bytes into the file.
    const size_t firstLength = build(0).size();
    return build(unsigned(firstLength + size_t(gap) - 10)) + Bytes(size_t(gap), '\0') + preview;
}

struct Made {
    bool ok = false;
    QImage thumbnail;
};

Made thumbnailOf(const fs::path& folder, const Bytes& file)
{
    static int counter = 0;
    const fs::path path = folder / ("photo" + std::to_string(++counter) + ".jpg");
    Utils::Buffer bytes(file.size());
    std::memcpy(bytes.data(), file.data(), file.size());
    Utils::writeFile(path, bytes);
    Utils::Buffer contents, thumbnail;
    bool contentsValid = false;
    Made made;
    made.ok = Thumbnails::ThumbnailsReader::createThumbnail(path, contents, contentsValid, thumbnail);
    if (made.ok)
        made.ok = made.thumbnail.loadFromData(thumbnail.data(), int(thumbnail.length()));
    return made;
}

bool isRed(const QColor& c) { return c.red() > 190 && c.green() < 70 && c.blue() < 70; }
bool isBlue(const QColor& c) { return c.blue() > 190 && c.red() < 70 && c.green() < 70; }
bool isYellow(const QColor& c) { return c.red() > 190 && c.green() > 190 && c.blue() < 70; }

} // namespace

TEST(EmbeddedPreviews, ALargeEnoughPreviewOfThePicturesShapeStandsForIt)
{
    Testing::TempDir dir;
    const Bytes photo = plain(1280, 960, Qt::blue);
    const Bytes exact = plain(320, 240, Qt::red);
    struct Case {
        const char* what;
        Bytes file;
        bool fromPreview;
    };
    const Bytes truncated = exact.substr(0, exact.size() / 2);
    const Case cases[] = {
        {"an EXIF thumbnail of the thumbnail's size", withExifThumbnail(photo, exact), true},
        {"a camera's VGA preview after the picture", withMultiPicturePreview(photo, plain(640, 480, Qt::red)), true},
        {"both: either will do", withMultiPicturePreview(withExifThumbnail(photo, exact), plain(640, 480, Qt::red)),
         true},
        {"an EXIF thumbnail smaller than the thumbnail", withExifThumbnail(photo, plain(160, 120, Qt::red)), false},
        {"a preview of another shape", withExifThumbnail(photo, plain(640, 360, Qt::red)), false},
        {"a preview a little narrower than the picture", withExifThumbnail(photo, plain(320, 248, Qt::red)), false},
        {"a preview with black bars", withExifThumbnail(photo, letterboxed(320, 240, 20)), false},
        {"a preview cut short", withExifThumbnail(photo, truncated), false},
        {"a thumbnail whose length reaches past its block", withExifThumbnail(photo, exact, 1, 100000), false},
        {"a preview larger than the picture", withMultiPicturePreview(photo, plain(1600, 1200, Qt::red)), false},
        {"a multi-picture entry that is no preview (a panorama frame)",
         withMultiPicturePreview(photo, plain(640, 480, Qt::red), 0x020001), false},
        {"a multi-picture offset not just after the picture's end",
         withMultiPicturePreview(photo, plain(640, 480, Qt::red), 0x010001, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made made = thumbnailOf(dir.path(), c.file);
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.thumbnail.size(), QSize(320, 240));
        for (const QPoint at : {QPoint(3, 3), QPoint(160, 120), QPoint(316, 236)}) {
            const QColor colour = made.thumbnail.pixelColor(at);
            EXPECT_TRUE(c.fromPreview ? isRed(colour) : isBlue(colour))
                << at.x() << "," << at.y() << ": " << colour.name().toStdString();
        }
    }
}

// The preview is stored as the photo's rows are; the file's orientation
// turns it as it turns the photo. Red (stored top) ends on the right of a
// picture turned right, on the left of one turned left.
TEST(EmbeddedPreviews, ThePreviewIsTurnedByThePhotosOrientation)
{
    Testing::TempDir dir;
    const Bytes photo = plain(1280, 960, Qt::blue);
    const Bytes preview = twoToned(320, 240);
    struct Case {
        int orientation;
        QSize size;
        QPoint red, yellow;
    };
    const Case cases[] = {
        {1, {320, 240}, {160, 20}, {160, 220}},
        {3, {320, 240}, {160, 220}, {160, 20}},
        {6, {180, 240}, {170, 120}, {10, 120}},
        {8, {180, 240}, {10, 120}, {170, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Made made = thumbnailOf(dir.path(), withExifThumbnail(photo, preview, c.orientation));
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.thumbnail.size(), c.size);
        EXPECT_TRUE(isRed(made.thumbnail.pixelColor(c.red))) << made.thumbnail.pixelColor(c.red).name().toStdString();
        EXPECT_TRUE(isYellow(made.thumbnail.pixelColor(c.yellow)))
            << made.thumbnail.pixelColor(c.yellow).name().toStdString();
    }
}

// A photo turned without decoding keeps its EXIF block; its thumbnail
// would show the photo as it was, so the turned file's thumbnail comes from
// the photo.
TEST(EmbeddedPreviews, APhotoTurnedInPlaceNoLongerUsesItsOldThumbnail)
{
    Testing::TempDir dir;
    const Bytes original = withExifThumbnail(plain(1280, 960, Qt::blue), plain(320, 240, Qt::red));
    ASSERT_TRUE(isRed(thumbnailOf(dir.path(), original).thumbnail.pixelColor(160, 120)));
    for (const auto op : {Codecs::JpegTransform::Operation::Rotate180, Codecs::JpegTransform::Operation::FlipHorizontal,
                          Codecs::JpegTransform::Operation::Rotate90}) {
        SCOPED_TRACE(int(op));
        Codecs::ByteBlock turned;
        ASSERT_TRUE(Codecs::JpegTransform::transform(reinterpret_cast<const uint8_t*>(original.data()),
                                                     original.size(), op, turned)
                        .ok());
        const Made made =
            thumbnailOf(dir.path(), Bytes(reinterpret_cast<const char*>(turned.data()), turned.size()));
        ASSERT_TRUE(made.ok);
        EXPECT_TRUE(isBlue(made.thumbnail.pixelColor(made.thumbnail.width() / 2, made.thumbnail.height() / 2)));
    }
}
