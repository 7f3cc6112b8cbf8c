// A picture written from a photo keeps the photo's EXIF block (date taken,
// camera, place), made to describe the new picture: upright (orientation
// 1), its own pixel dimensions, no thumbnail of the old picture. Read back
// with exiftool where it is installed, and with our own reader.
#include "Images/CNBitmap.h"
#include "Images/ImageMetadata.h"
#include "Platform/Codecs/ExifBlock.h"
#include "Platform/Codecs/ExifWalker.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using Images::ImageMetadata;
using Images::TagValue;

constexpr uint32_t TAG_PIXEL_X_DIMENSION = 0xA002;
constexpr uint32_t TAG_PIXEL_Y_DIMENSION = 0xA003;

// What exiftool reads from files, one JSON object per file, by path.
std::map<std::string, QJsonObject> exiftoolRead(const std::vector<fs::path>& files)
{
    std::map<std::string, QJsonObject> out;
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        return out;
    QStringList args{"-j", "-n", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal", "-EXIF:ExposureTime",
                     "-GPS:GPSLatitude", "-GPS:GPSLongitude", "-EXIF:Orientation", "-EXIF:ExifImageWidth",
                     "-EXIF:ExifImageHeight", "-EXIF:ThumbnailLength"};
    for (const fs::path& f : files)
        args << QString::fromStdString(f.string());
    QProcess process;
    process.start(exiftool, args);
    if (!process.waitForFinished(60000))
        return out;
    for (const QJsonValue& item : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        const QJsonObject o = item.toObject();
        out[o["SourceFile"].toString().toStdString()] = o;
    }
    return out;
}

ImageMetadata readTags(const fs::path& path)
{
    const std::string bytes = Testing::readWholeFile(path);
    ImageMetadata md;
    md.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return md;
}

std::optional<int64_t> numberTag(const ImageMetadata& md, uint32_t tag)
{
    TagValue v;
    if (!md.getTag(tag, v))
        return std::nullopt;
    return v.getInteger();
}

std::string tagBytes(const ImageMetadata& md, uint32_t tag)
{
    TagValue v;
    if (!md.getTag(tag, v))
        return {};
    return std::string(reinterpret_cast<const char*>(v.getBytes()), v.getLength());
}

bool hasExifThumbnail(const std::string& jpeg)
{
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.data());
    const auto blocks = Codecs::ExifWalker::findJpegBlocks(data, jpeg.size());
    bool second = false;
    Codecs::ExifWalker::walkTiff(blocks.exif, blocks.exifSize, [&](const Codecs::ExifWalker::ExifEntry& e) {
        second = second || e.chainIndex == 1;
    });
    return second;
}

} // namespace

// Crop and save, as image mode, batch processing and a restored revision
// write a photo's own file: a camera photo with GPS, a phone portrait stored
// turned (orientation 6), a photo with a thumbnail and maker notes.
TEST(ImageCodecs, AReEncodedPhotoKeepsItsExifDescribingTheNewPicture)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    struct Case {
        const char* photo;
        QRect crop; // of the upright picture
    } cases[] = {{"photos/gps/DSCN0010.jpg", {16, 8, 320, 200}},
                 {"photos/orientation/portrait_6.jpg", {10, 20, 400, 300}},
                 {"photos/Canon_40D.jpg", {0, 0, 64, 40}},
                 {"photos/mobile/HMD_Nokia_8.3_5G.jpg", {100, 50, 1200, 900}}};
    Testing::TempDir dir;
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        const fs::path source = samples / c.photo;
        CNBitmap picture, cropped;
        picture.decodeFile(source);
        ASSERT_TRUE(picture.crop(c.crop.x(), c.crop.y(), c.crop.width(), c.crop.height(), cropped));
        Utils::Buffer out;
        cropped.encode(FileFormatSpec(FMT_JPEG, 85), out, nullptr, CNBitmap::readExifBlock(source));
        const fs::path written = dir / source.filename();
        Utils::writeFile(written, out);
        files.push_back(source);
        files.push_back(written);

        const ImageMetadata before = readTags(source);
        const ImageMetadata after = readTags(written);
        ASSERT_TRUE(after.hasExif());
        for (uint32_t tag : {271u, 272u, 0x9003u, 0x829Au, 2u, 4u})
            EXPECT_EQ(tagBytes(after, tag), tagBytes(before, tag)) << "tag " << tag;
        // The new size where the photo told its own (no stale size is left).
        const bool sized = numberTag(before, TAG_PIXEL_X_DIMENSION).has_value();
        EXPECT_EQ(numberTag(after, TAG_PIXEL_X_DIMENSION), sized ? std::optional<int64_t>(c.crop.width()) : std::nullopt);
        EXPECT_EQ(numberTag(after, TAG_PIXEL_Y_DIMENSION), sized ? std::optional<int64_t>(c.crop.height()) : std::nullopt);
        if (numberTag(before, ImageMetadata::TAG_ORIENTATION)) {
            EXPECT_EQ(numberTag(after, ImageMetadata::TAG_ORIENTATION), 1);
        }
        EXPECT_FALSE(hasExifThumbnail(Testing::readWholeFile(written)));
        // Read back as any viewer does: the picture as it was saved, not
        // turned a second time by a stale orientation.
        CNBitmap back;
        back.decodeFile(written);
        EXPECT_EQ(back.getSize(), c.crop.size());
    }

    const auto tool = exiftoolRead(files);
    if (tool.empty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl): checked by our reader only";
    for (size_t i = 0; i < files.size(); i += 2) {
        SCOPED_TRACE(files[i].string());
        const QJsonObject source = tool.at(files[i].string());
        const QJsonObject written = tool.at(files[i + 1].string());
        for (const char* key : {"Make", "Model", "DateTimeOriginal", "ExposureTime", "GPSLatitude", "GPSLongitude"})
            EXPECT_EQ(written[key], source[key]) << key;
        if (source.contains("ExifImageWidth")) {
            EXPECT_EQ(written["ExifImageWidth"].toInt(), cases[i / 2].crop.width());
            EXPECT_EQ(written["ExifImageHeight"].toInt(), cases[i / 2].crop.height());
        }
        if (source.contains("Orientation")) {
            EXPECT_EQ(written["Orientation"].toInt(), 1);
        }
        EXPECT_FALSE(written.contains("ThumbnailLength"));
    }
}

// A block the written file cannot carry is left out; the picture is still
// written whole.
TEST(ImageCodecs, AnExifBlockAJpegCannotHoldIsLeftOut)
{
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(40, 30, Testing::gradient));
    std::vector<uint8_t> tooLarge(Codecs::ExifBlock::MAX_BLOCK_SIZE + 1, 0);
    std::memcpy(tooLarge.data(), "II*\0\x08\0\0\0", 8);
    const std::vector<uint8_t> noTiff{'n', 'o', ' ', 't', 'i', 'f', 'f', ' ', 'h', 'e', 'r', 'e'};
    struct Case {
        const char* name;
        const std::vector<uint8_t>& block;
    } cases[] = {{"larger than an APP1 segment holds", tooLarge}, {"no TIFF structure", noTiff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Utils::Buffer out;
        ASSERT_NO_THROW(picture->encode(FileFormatSpec(FMT_JPEG, 90), out, nullptr, c.block));
        EXPECT_EQ(Codecs::ExifWalker::findJpegBlocks(out.data(), out.length()).exif, nullptr);
        CNBitmap back;
        back.decode(out.data(), out.length(), "back.jpg", nullptr);
        EXPECT_EQ(back.getSize(), QSize(40, 30));
    }
}

// A dimension stored as a SHORT takes a size above 65535 as a LONG in the
// same entry.
TEST(ImageCodecs, ExifDimensionTooLargeForAShortBecomesALong)
{
    // Big-endian: IFD0 with one entry pointing at the EXIF directory, which
    // holds PixelXDimension and PixelYDimension as SHORTs.
    const uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,
                            0, 1, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0,
                            0, 2, 0xA0, 0x02, 0, 3, 0, 0, 0, 1, 0x02, 0x80, 0, 0,
                            0xA0, 0x03, 0, 3, 0, 0, 0, 1, 0x01, 0xE0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> block(std::begin(tiff), std::end(tiff));
    ASSERT_TRUE(Codecs::ExifBlock::fitToPicture(block, 70000, 300));
    std::map<uint16_t, std::pair<uint16_t, uint32_t>> seen;
    Codecs::ExifWalker::walkTiff(block.data(), block.size(), [&](const Codecs::ExifWalker::ExifEntry& e) {
        uint32_t value = 0;
        if (Codecs::ExifWalker::singleNumber(e, value))
            seen[e.tag] = {e.type, value};
    });
    EXPECT_EQ(seen[0xA002], std::make_pair(uint16_t(4), 70000u));
    EXPECT_EQ(seen[0xA003], std::make_pair(uint16_t(3), 300u));
}
