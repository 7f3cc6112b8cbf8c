// Thumbnails of JPEG files that carry a preview of themselves (an EXIF
// thumbnail, a camera's multi-picture preview). The previews made here show
// the photo with a magenta square the photo does not have, so a thumbnail
// with the square was made from the preview: the photo was never decoded
// in full.
#include "Thumbnails/ThumbnailsReader.h"

#include "Images/CNBitmap.h"
#include "Platform/Codecs/JpegTransform.h"
#include "Support/JpegPreviews.h"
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

enum class Change { NONE, UPSIDE_DOWN, MIRRORED, GREY };

// A small landscape: blue sky on the left and white cloud on the right
// above green fields, so that turning or mirroring it changes its top.
// With a mark, a magenta square whose centre lies at (markX, markY) of the
// picture's size.
QImage scene(int width, int height, Change change = Change::NONE, bool mark = false, double markX = 0.5,
             double markY = 0.5)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(40, 150, 60));
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, width / 2, height * 3 / 10, QColor(30, 80, 220));
        painter.fillRect(width / 2, 0, width - width / 2, height * 3 / 10, QColor(235, 235, 235));
        if (mark) {
            const int side = std::max(6, width / 8);
            painter.fillRect(int(markX * width) - side / 2, int(markY * height) - side / 2, side, side,
                             QColor(255, 0, 255));
        }
    }
    switch (change) {
    case Change::NONE: break;
    case Change::UPSIDE_DOWN: picture = picture.mirrored(true, true); break;
    case Change::MIRRORED: picture = picture.mirrored(true, false); break;
    case Change::GREY: picture = picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB888); break;
    }
    return picture;
}

Bytes photoOf(int width, int height, Change change = Change::NONE) { return encode(scene(width, height, change)); }

// A preview of the unchanged scene, marked.
Bytes previewOf(int width, int height, double markX = 0.5, double markY = 0.5)
{
    return encode(scene(width, height, Change::NONE, true, markX, markY));
}

// The marked scene between black bars above and below.
Bytes letterboxed(int width, int height, int bar)
{
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(Qt::black);
    QPainter(&picture).drawImage(0, bar, scene(width, height - 2 * bar, Change::NONE, true));
    return encode(picture);
}

// Numbers in a TIFF block's byte order (little-endian unless `big`).
void put16(Bytes& out, unsigned v, bool big = false)
{
    const char low = char(v & 0xFF), high = char((v >> 8) & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
}
void put32(Bytes& out, unsigned v, bool big = false)
{
    put16(out, big ? v >> 16 : v & 0xFFFF, big);
    put16(out, big ? v & 0xFFFF : v >> 16, big);
}
void putBig16(Bytes& out, unsigned v) { put16(out, v, true); }
void entry(Bytes& out, unsigned tag, unsigned type, unsigned count, unsigned value, bool big = false)
{
    put16(out, tag, big);
    put16(out, type, big);
    put32(out, count, big);
    if (type == 3) {
        put16(out, value, big);
        put16(out, 0, big);
    } else {
        put32(out, value, big);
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

// The photo with an EXIF block as cameras write it: big-endian, and the
// EXIF directory walked before the second image directory that holds the
// thumbnail.
Bytes withCameraExifThumbnail(const Bytes& photo, const Bytes& thumbnail)
{
    const bool big = true;
    Bytes tiff = "MM";
    put16(tiff, 42, big);
    put32(tiff, 8, big);
    put16(tiff, 2, big); // first directory at 8
    entry(tiff, 0x0112, 3, 1, 1, big);
    entry(tiff, 0x8769, 4, 1, 38, big); // the EXIF directory
    put32(tiff, 56, big);
    put16(tiff, 1, big); // the EXIF directory at 38
    entry(tiff, 0xA002, 4, 1, 1280, big);
    put32(tiff, 0, big);
    put16(tiff, 3, big); // second image directory at 56
    entry(tiff, 0x0103, 3, 1, 6, big);
    entry(tiff, 0x0201, 4, 1, 98, big);
    entry(tiff, 0x0202, 4, 1, unsigned(thumbnail.size()), big);
    put32(tiff, 0, big);
    EXPECT_EQ(tiff.size(), 98u);
    tiff += thumbnail;
    return photo.substr(0, 2) + segment(0xE1, Bytes("Exif\0\0", 6) + tiff) + photo.substr(2);
}

using Testing::withMultiPicturePreview;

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

bool isMark(const QColor& c) { return c.red() > 190 && c.green() < 80 && c.blue() > 190; }
bool isField(const QColor& c) { return c.red() < 90 && c.green() > 110 && c.blue() < 110; }

} // namespace

TEST(EmbeddedPreviews, ALargeEnoughPreviewOfThePicturesShapeStandsForIt)
{
    Testing::TempDir dir;
    const Bytes photo = photoOf(1280, 960);
    const Bytes exact = previewOf(320, 240);
    const Bytes vga = previewOf(640, 480);
    struct Case {
        const char* what;
        Bytes file;
        bool fromPreview;
    };
    const Case cases[] = {
        {"an EXIF thumbnail of the thumbnail's size", withExifThumbnail(photo, exact), true},
        {"a camera's big-endian EXIF block with an EXIF directory", withCameraExifThumbnail(photo, exact), true},
        {"a camera's VGA preview after the picture", withMultiPicturePreview(photo, vga), true},
        {"both: either will do", withMultiPicturePreview(withExifThumbnail(photo, exact), vga), true},
        {"an EXIF thumbnail smaller than the thumbnail", withExifThumbnail(photo, previewOf(160, 120)), false},
        {"a preview of another shape", withExifThumbnail(photo, previewOf(640, 360)), false},
        {"a preview a little narrower than the picture", withExifThumbnail(photo, previewOf(320, 248)), false},
        {"a preview with black bars", withExifThumbnail(photo, letterboxed(320, 240, 20)), false},
        {"a preview cut short", withExifThumbnail(photo, exact.substr(0, exact.size() / 2)), false},
        {"a thumbnail whose length reaches past its block", withExifThumbnail(photo, exact, 1, 100000), false},
        {"a preview larger than the picture", withMultiPicturePreview(photo, previewOf(1600, 1200)), false},
        {"a multi-picture entry that is no preview (a panorama frame)",
         withMultiPicturePreview(photo, vga, 0x020001), false},
        {"a multi-picture offset not just after the picture's end",
         withMultiPicturePreview(photo, vga, 0x010001, 16), false},
        // Changed by a program that kept the EXIF block and its thumbnail.
        {"a photo since turned upside down", withExifThumbnail(photoOf(1280, 960, Change::UPSIDE_DOWN), exact),
         false},
        {"a photo since mirrored", withExifThumbnail(photoOf(1280, 960, Change::MIRRORED), exact), false},
        {"a photo since made grey", withExifThumbnail(photoOf(1280, 960, Change::GREY), exact), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made made = thumbnailOf(dir.path(), c.file);
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.thumbnail.size(), QSize(320, 240));
        const QColor centre = made.thumbnail.pixelColor(160, 120);
        EXPECT_TRUE(c.fromPreview ? isMark(centre) : !isMark(centre)) << centre.name().toStdString();
    }
}

// The preview is stored as the photo's rows are; the file's orientation
// turns it as it turns the photo. The mark, at the centre of the stored
// bottom-right quarter, ends in the quarter the turn takes it to.
TEST(EmbeddedPreviews, ThePreviewIsTurnedByThePhotosOrientation)
{
    Testing::TempDir dir;
    const Bytes photo = photoOf(1280, 960);
    const Bytes preview = previewOf(320, 240, 0.75, 0.75);
    struct Case {
        int orientation;
        QSize size;
        QPointF mark; // of the thumbnail's size
    };
    const Case cases[] = {
        {1, {320, 240}, {0.75, 0.75}},
        {3, {320, 240}, {0.25, 0.25}},
        {6, {180, 240}, {0.25, 0.75}},
        {8, {180, 240}, {0.75, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Made made = thumbnailOf(dir.path(), withExifThumbnail(photo, preview, c.orientation));
        ASSERT_TRUE(made.ok);
        ASSERT_EQ(made.thumbnail.size(), c.size);
        for (const QPointF quarter : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
            const QColor colour = made.thumbnail.pixelColor(int(quarter.x() * c.size.width()),
                                                            int(quarter.y() * c.size.height()));
            EXPECT_EQ(isMark(colour), quarter == c.mark)
                << quarter.x() << "," << quarter.y() << ": " << colour.name().toStdString();
        }
    }
}

// A photo turned without decoding keeps its EXIF block; its thumbnail
// would show the photo as it was, so the turned file's thumbnail comes from
// the photo.
TEST(EmbeddedPreviews, APhotoTurnedInPlaceNoLongerUsesItsOldThumbnail)
{
    Testing::TempDir dir;
    const Bytes photo = photoOf(1280, 960), preview = previewOf(320, 240, 0.75, 0.75);
    for (const Bytes& original : {withExifThumbnail(photo, preview), withCameraExifThumbnail(photo, preview)}) {
        SCOPED_TRACE(original[12] == 'M' ? "big-endian" : "little-endian");
        ASSERT_TRUE(isMark(thumbnailOf(dir.path(), original).thumbnail.pixelColor(240, 180)));
        for (const auto op : {Codecs::JpegTransform::Operation::Rotate180,
                              Codecs::JpegTransform::Operation::FlipHorizontal,
                              Codecs::JpegTransform::Operation::Rotate90}) {
            SCOPED_TRACE(int(op));
            Codecs::ByteBlock turned;
            ASSERT_TRUE(Codecs::JpegTransform::transform(reinterpret_cast<const uint8_t*>(original.data()),
                                                         original.size(), op, turned)
                            .ok());
            const Made made =
                thumbnailOf(dir.path(), Bytes(reinterpret_cast<const char*>(turned.data()), turned.size()));
            ASSERT_TRUE(made.ok);
            const int w = made.thumbnail.width(), h = made.thumbnail.height();
            for (const QPoint at : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                                    QPoint(3 * w / 4, 3 * h / 4)})
                EXPECT_FALSE(isMark(made.thumbnail.pixelColor(at))) << at.x() << "," << at.y();
            EXPECT_TRUE(isField(made.thumbnail.pixelColor(w / 2, h - 3)) ||
                        isField(made.thumbnail.pixelColor(w / 2, 2)));
        }
    }
}
