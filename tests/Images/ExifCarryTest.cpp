// A picture written from a photo keeps the photo's EXIF block (date taken,
// camera, place), made to describe the new picture: upright (orientation
// 1), its own pixel dimensions, no thumbnail of the old picture. Read back
// with exiftool where it is installed, and with our own reader.
#include "Images/CNBitmap.h"
#include "Images/ImageMetadata.h"
#include "Images/ImageUtils.h"
#include "Platform/Codecs/ExifBlock.h"
#include "Platform/Codecs/ExifWalker.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Platform/Codecs/JpegMetadata.h"
#include "Platform/Codecs/JpegStream.h"
#include "Platform/Codecs/JpegTransform.h"
#include "Platform/Codecs/XmpPacket.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include "PictureFixtures.h"
#include "TiffBuilder.h"
#include "Support/TempDir.h"

#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using Images::ImageMetadata;
using Images::TagValue;

constexpr uint32_t TAG_PIXEL_X_DIMENSION = 0xA002;
constexpr uint32_t TAG_PIXEL_Y_DIMENSION = 0xA003;

const QStringList CARRIED_TAGS{"-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal", "-EXIF:ExposureTime",
                               "-GPS:GPSLatitude", "-GPS:GPSLongitude", "-EXIF:Orientation", "-EXIF:ExifImageWidth",
                               "-EXIF:ExifImageHeight", "-EXIF:ImageWidth", "-EXIF:ImageHeight",
                               "-EXIF:ThumbnailLength", "-ICC_Profile:ProfileDescription", "-XMP-dc:Subject"};
// The XMP packet's own orientation and size (as keys of their own; exiftool
// names exif:PixelXDimension "ExifImageWidth", and asked for it by the XMP
// name gives nothing).
const QStringList XMP_PICTURE_TAGS{"-XMP-tiff:Orientation", "-XMP-exif:ExifImageWidth"};

// What exiftool reads from files, one JSON object per file, by path (the
// numbers as numbers).
std::map<std::string, QJsonObject> exiftoolRead(const std::vector<fs::path>& files,
                                                const QStringList& tags = CARRIED_TAGS)
{
    std::map<std::string, QJsonObject> out;
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        return out;
    QStringList args = QStringList{"-j", "-n"} + tags;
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
                 {"photos/mobile/HMD_Nokia_8.3_5G.jpg", {100, 50, 1200, 900}},
                 // Sizes stored as two SHORTs ("100 0").
                 {"photos/Kodak_CX7530.jpg", {10, 10, 64, 40}},
                 // A preview JPEG inside the maker note.
                 {"photos/Samsung_Digimax_i50_MP3.jpg", {0, 0, 80, 60}},
                 // A colour profile and an XMP packet.
                 {"photos/Nikon_D70.jpg", {5, 5, 90, 50}},
                 // Big-endian, a colour profile, stored turned (orientation 6).
                 {"photos/orientation/landscape_6.jpg", {20, 20, 300, 200}}};
    Testing::TempDir dir;
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        const fs::path source = samples / c.photo;
        CNBitmap picture, cropped;
        picture.decodeFile(source);
        ASSERT_TRUE(picture.crop(c.crop.x(), c.crop.y(), c.crop.width(), c.crop.height(), cropped));
        Utils::Buffer out;
        const Codecs::JpegMetadata::Blocks carried = CNBitmap::readMetadataBlocks(source);
        cropped.encode(FileFormatSpec(FMT_JPEG, 85), out, nullptr, carried);
        const fs::path written = dir / source.filename();
        Utils::writeFile(written, out);
        files.push_back(source);
        files.push_back(written);
        // No picture but the new one: no thumbnail or preview of the photo
        // as it was, anywhere in the file.
        const std::string bytes = Testing::readWholeFile(written);
        EXPECT_EQ(bytes.find("\xFF\xD8\xFF", 1), std::string::npos);
        // The colour profile, whole.
        const auto writtenBlocks = Codecs::JpegMetadata::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(writtenBlocks.iccProfile, carried.iccProfile);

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
    const auto xmp = exiftoolRead(files, XMP_PICTURE_TAGS);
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
        if (source.contains("ImageWidth")) {
            EXPECT_EQ(written["ImageWidth"].toInt(), cases[i / 2].crop.width());
            EXPECT_EQ(written["ImageHeight"].toInt(), cases[i / 2].crop.height());
        }
        if (source.contains("Orientation")) {
            EXPECT_EQ(written["Orientation"].toInt(), 1);
        }
        EXPECT_FALSE(written.contains("ThumbnailLength"));
        EXPECT_EQ(written["ProfileDescription"], source["ProfileDescription"]);
        EXPECT_EQ(written["Subject"], source["Subject"]);
        if (xmp.at(files[i].string()).contains("Orientation")) {
            EXPECT_EQ(xmp.at(files[i + 1].string())["Orientation"].toInt(), 1);
        }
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
        Codecs::JpegMetadata::Blocks carried;
        carried.exif = c.block;
        ASSERT_NO_THROW(picture->encode(FileFormatSpec(FMT_JPEG, 90), out, nullptr, carried));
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

namespace {

// The shape of a photo's head, for the table below.
struct PhotoHead {
    const char* name;
    bool little;
    enum Thumbnail { NONE, JPEG_AT_END, JPEG_IN_THE_MIDDLE, STRIPS } thumbnail;
    uint16_t sizeType;  // of the sizes: 3 SHORT, 4 LONG
    uint32_t sizeCount; // 2: stored as "100 0", as some cameras do
    bool ifd0Size;      // ImageWidth and ImageLength in the first directory too
    bool makerPreview;  // a JPEG inside the maker note
    int iccPieces;      // the colour profile in that many APP2 segments (0: none)
    bool piecesReversed;
    const char* xmp; // the XMP packet, or null
    bool iccPieceRepeated = false; // the first piece of the profile twice
    bool mpf = false;              // a multi-picture block (APP2 "MPF")
};

constexpr uint16_t TYPE_ASCII = 2;
constexpr uint16_t TYPE_RATIONAL = 5;
constexpr uint16_t TYPE_UNDEFINED = 7;

const char* const XMP_ORIENTATION_ATTRIBUTE =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " <rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "   xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "   tiff:Orientation=\"6\" exif:PixelXDimension=\"160\" exif:PixelYDimension=\"120\" xmp:Rating=\"4\">\n"
    "  <dc:subject xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Bag><rdf:li>harbour</rdf:li>"
    "<rdf:li>boats</rdf:li></rdf:Bag></dc:subject>\n"
    " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// The same as elements, with another prefix, and an old thumbnail.
const char* const XMP_ORIENTATION_ELEMENT =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " <rdf:Description rdf:about=\"\" xmlns:t=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "   xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xmlns:xapGImg=\"http://ns.adobe.com/xap/1.0/g/img/\">\n"
    "  <t:Orientation>8</t:Orientation>\n"
    "  <xap:Rating>2</xap:Rating>\n"
    "  <xap:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xapGImg:format>JPEG</xapGImg:format>"
    "<xapGImg:image>/9j/4AAQSkZJRgABAgEASABIAAD/OLD+PICTURE</xapGImg:image></rdf:li></rdf:Alt></xap:Thumbnails>\n"
    "  <dc:subject xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Bag><rdf:li>harbour</rdf:li></rdf:Bag>"
    "</dc:subject>\n"
    " </rdf:Description>\n</rdf:RDF></x:xmpmeta>";

// A multi-picture block: its header, then a TIFF structure whose one
// directory says there are two pictures (the second, a preview, would lie
// after the first's end).
const std::string MPF_SEGMENT = std::string("MPF\0II*\0\x08\0\0\0\x02\0", 14) +
                                std::string("\x00\xB0\x07\0\x04\0\0\0" "0100", 12) +
                                std::string("\x01\xB0\x04\0\x01\0\0\0\x02\0\0\0", 12) + std::string(4, '\0');

// The pixels of a strip of the thumbnail.
const std::string STRIP = [] {
    std::string strip(48, '\0');
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = char(0xA0 + i);
    return strip;
}();

std::vector<uint8_t> asBytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string asString(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

std::string jpegOf(int width, int height)
{
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(width, height, Testing::gradient));
    Utils::Buffer out;
    picture->encode(FileFormatSpec(FMT_JPEG, 90), out, nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

// The EXIF block of a head: the first directory (sizes where asked, the
// camera, orientation 6), the EXIF directory (date taken, maker note,
// sizes), the GPS directory, and the thumbnail's directory and bytes.
std::vector<uint8_t> exifBlockOf(const PhotoHead& head, const std::string& thumbnail)
{
    using Testing::TiffBuilder;
    TiffBuilder b(head.little);
    const std::vector<uint32_t> width = head.sizeCount == 2 ? std::vector<uint32_t>{640, 0} : std::vector<uint32_t>{640};
    const std::vector<uint32_t> height = head.sizeCount == 2 ? std::vector<uint32_t>{480, 0} : std::vector<uint32_t>{480};
    std::vector<TiffBuilder::Entry> ifd0;
    if (head.ifd0Size) {
        ifd0.push_back(b.bytesEntry(0x0100, head.sizeType, b.numbers(head.sizeType, width)));
        ifd0.push_back(b.bytesEntry(0x0101, head.sizeType, b.numbers(head.sizeType, height)));
        ifd0.back().count = ifd0.front().count = head.sizeCount;
    }
    ifd0.push_back(b.asciiEntry(0x010F, "TestCam"));
    ifd0.push_back(b.asciiEntry(0x0110, "Model 7"));
    ifd0.push_back(b.shortEntry(0x0112, 6));
    ifd0.push_back(b.longEntry(0x8769, 0));
    ifd0.push_back(b.longEntry(0x8825, 0));
    const uint32_t first = b.addDirectory(ifd0);
    b.setFirstDirectory(first);
    const uint32_t entryAt = first + 2 + 12 * uint32_t(ifd0.size());
    const std::vector<uint8_t> thumbnailBytes = asBytes(thumbnail);
    uint32_t thumbnailAt = 0;
    if (head.thumbnail == PhotoHead::JPEG_IN_THE_MIDDLE)
        thumbnailAt = b.appendBytes(thumbnailBytes);

    std::string maker = "MAKER-NOTE:";
    if (head.makerPreview)
        maker += thumbnail;
    maker += ":TAIL";
    TiffBuilder::Entry pixelX = b.bytesEntry(0xA002, head.sizeType, b.numbers(head.sizeType, width));
    TiffBuilder::Entry pixelY = b.bytesEntry(0xA003, head.sizeType, b.numbers(head.sizeType, height));
    pixelX.count = pixelY.count = head.sizeCount;
    const uint32_t exif = b.addDirectory({b.asciiEntry(0x9003, "2021:06:01 12:34:56"),
                                          b.bytesEntry(0x927C, TYPE_UNDEFINED, asBytes(maker)), pixelX, pixelY});
    b.patch32(entryAt - 24 + 8, exif);
    TiffBuilder::Entry latitude{2, TYPE_RATIONAL, 3, b.numbers(4, {52, 1, 22, 1, 3000, 100})};
    TiffBuilder::Entry longitude{4, TYPE_RATIONAL, 3, b.numbers(4, {4, 1, 53, 1, 1200, 100})};
    const uint32_t gps = b.addDirectory(
        {b.bytesEntry(1, TYPE_ASCII, {'N', 0}), latitude, b.bytesEntry(3, TYPE_ASCII, {'E', 0}), longitude});
    b.patch32(entryAt - 12 + 8, gps);

    if (head.thumbnail == PhotoHead::NONE)
        return b.bytes();
    std::vector<TiffBuilder::Entry> ifd1;
    if (head.thumbnail == PhotoHead::STRIPS) {
        // 8 x 4 RGB pixels in two strips.
        ifd1 = {b.shortEntry(0x0100, 8), b.shortEntry(0x0101, 4), b.shortEntry(0x0103, 1),
                b.bytesEntry(0x0111, 4, b.numbers(4, {0, 0})), b.bytesEntry(0x0117, 4, b.numbers(4, {48, 48}))};
        ifd1[3].count = ifd1[4].count = 2;
    } else {
        ifd1 = {b.shortEntry(0x0103, 6), b.longEntry(0x0201, thumbnailAt),
                b.longEntry(0x0202, uint32_t(thumbnailBytes.size()))};
    }
    const uint32_t second = b.addDirectory(ifd1);
    b.patch32(entryAt, second);
    if (head.thumbnail == PhotoHead::STRIPS) {
        // The strips' offsets lie after the directory, in its value area.
        const std::vector<uint8_t> strip = asBytes(STRIP);
        const uint32_t one = b.appendBytes(strip), two = b.appendBytes(strip);
        const uint32_t offsetsAt = second + 2 + 12 * uint32_t(ifd1.size()) + 4;
        b.patch32(offsetsAt, one);
        b.patch32(offsetsAt + 4, two);
    } else if (head.thumbnail == PhotoHead::JPEG_AT_END) {
        b.patch32(second + 2 + 12 + 8, b.appendBytes(thumbnailBytes));
    }
    return b.bytes();
}

// A JPEG file with that head: its segments put after the picture's SOI.
std::string photoWithHead(const PhotoHead& head, const std::string& picture, const std::string& thumbnail,
                          const std::vector<uint8_t>& profile)
{
    auto segment = [](uint8_t marker, const std::string& body) {
        const size_t length = body.size() + 2;
        return std::string{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)} + body;
    };
    std::string segments = segment(0xE1, std::string("Exif\0\0", 6) + asString(exifBlockOf(head, thumbnail)));
    std::vector<std::string> pieces;
    for (int i = 0; i < head.iccPieces; ++i) {
        const size_t part = (profile.size() + size_t(head.iccPieces) - 1) / size_t(head.iccPieces);
        const size_t from = size_t(i) * part, to = std::min(profile.size(), from + part);
        pieces.push_back(segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(head.iccPieces) +
                                           std::string(profile.begin() + long(from), profile.begin() + long(to))));
    }
    if (head.piecesReversed)
        std::reverse(pieces.begin(), pieces.end());
    if (head.iccPieceRepeated)
        pieces.push_back(pieces.front());
    if (head.mpf)
        segments += segment(0xE2, MPF_SEGMENT);
    for (const std::string& p : pieces)
        segments += p;
    if (head.xmp)
        segments += segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + head.xmp);
    return picture.substr(0, 2) + segments + picture.substr(2);
}

} // namespace

// A photo's head of every shape, cropped and saved: the new file carries
// its EXIF data, colour profile and XMP packet, describing the new picture,
// and no byte of the picture as it was.
TEST(ImageCodecs, ASavedCropCarriesEveryShapeOfHeadWithoutTheOldPicture)
{
    const PhotoHead heads[] = {
        {"little-endian, thumbnail at the end, SHORT sizes", true, PhotoHead::JPEG_AT_END, 3, 1, true, false, 0, false,
         nullptr},
        {"big-endian, thumbnail at the end, LONG sizes", false, PhotoHead::JPEG_AT_END, 4, 1, true, false, 0, false,
         nullptr},
        {"little-endian, no thumbnail, SHORT[2] sizes", true, PhotoHead::NONE, 3, 2, false, false, 0, false, nullptr},
        {"big-endian, SHORT[2] sizes in both directories, thumbnail in the middle", false,
         PhotoHead::JPEG_IN_THE_MIDDLE, 3, 2, true, false, 0, false, nullptr},
        {"big-endian, thumbnail in strips, LONG[2] sizes", false, PhotoHead::STRIPS, 4, 2, false, false, 0, false,
         nullptr},
        {"little-endian, preview in the maker note", true, PhotoHead::JPEG_AT_END, 3, 1, false, true, 0, false,
         nullptr},
        {"colour profile in three pieces, XMP orientation as an attribute", true, PhotoHead::JPEG_AT_END, 3, 1, false,
         false, 3, false, XMP_ORIENTATION_ATTRIBUTE},
        {"colour profile in pieces stored in reverse, XMP orientation as an element", false, PhotoHead::NONE, 4, 1,
         false, false, 4, true, XMP_ORIENTATION_ELEMENT},
        {"a piece of the colour profile twice, a multi-picture block", true, PhotoHead::JPEG_AT_END, 3, 1, false,
         false, 3, false, XMP_ORIENTATION_ATTRIBUTE, true, true},
    };
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const std::vector<uint8_t> profile(srgb.begin(), srgb.end());
    ASSERT_TRUE(Codecs::JpegMetadata::isRgbProfile(profile));
    const std::string picture = jpegOf(640, 480), thumbnail = jpegOf(160, 120);
    const QRect crop(40, 30, 320, 200);
    Testing::TempDir dir;
    std::vector<fs::path> files;
    for (const PhotoHead& head : heads) {
        SCOPED_TRACE(head.name);
        const fs::path source = dir.writeFile(std::to_string(files.size()) + ".jpg",
                                              photoWithHead(head, picture, thumbnail, profile));
        CNBitmap decoded, cropped;
        decoded.decodeFile(source);
        ASSERT_TRUE(decoded.crop(crop.x(), crop.y(), crop.width(), crop.height(), cropped));
        Utils::Buffer out;
        cropped.encode(FileFormatSpec(FMT_JPEG, 85), out, nullptr, CNBitmap::readMetadataBlocks(source));
        const fs::path written = dir / ("saved-" + source.filename().string());
        Utils::writeFile(written, out);
        files.push_back(source);
        files.push_back(written);

        const std::string bytes = Testing::readWholeFile(written);
        EXPECT_EQ(bytes.find("\xFF\xD8\xFF", 1), std::string::npos) << "a picture besides the new one";
        EXPECT_EQ(bytes.find(STRIP), std::string::npos) << "the thumbnail's pixels";
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const auto blocks = Codecs::ExifWalker::findJpegBlocks(data, bytes.size());
        std::map<std::pair<int, uint16_t>, uint32_t> numbers; // by (first image directory or not, tag)
        auto number = [&](int firstDirectory, uint16_t tag) { return numbers[{firstDirectory, tag}]; };
        bool second = false;
        std::string makerNote;
        ASSERT_TRUE(Codecs::ExifWalker::walkTiff(blocks.exif, blocks.exifSize, [&](const auto& e) {
            second = second || e.chainIndex >= 1;
            uint32_t value = 0;
            if (Codecs::ExifWalker::singleNumber(e, value))
                numbers[{e.chainIndex == 0 ? 0 : 1, e.tag}] = value;
            if (e.tag == 0x927C)
                makerNote.assign(reinterpret_cast<const char*>(e.value), e.length);
        }));
        EXPECT_FALSE(second) << "the thumbnail's directory is still linked";
        EXPECT_EQ(number(1, 0xA002), 320u);
        EXPECT_EQ(number(1, 0xA003), 200u);
        EXPECT_EQ(number(0, 0x0112), 1u);
        if (head.ifd0Size) {
            EXPECT_EQ(number(0, 0x0100), 320u);
            EXPECT_EQ(number(0, 0x0101), 200u);
        }
        // The maker note keeps its own bytes around the preview it loses.
        EXPECT_EQ(makerNote.substr(0, 11), "MAKER-NOTE:");
        EXPECT_EQ(makerNote.substr(makerNote.size() - 5), ":TAIL");
        Testing::expectCarriedTags(readTags(source), readTags(written));
        const auto back = Codecs::JpegMetadata::read(data, bytes.size());
        // A profile whose pieces repeat is damaged: left out, not joined.
        EXPECT_EQ(back.iccProfile, head.iccPieces && !head.iccPieceRepeated ? profile : std::vector<uint8_t>());
        EXPECT_EQ(bytes.find("MPF"), std::string::npos) << "the multi-picture block describes the old pictures";
        if (head.xmp) {
            const std::string packet = asString(back.xmp);
            EXPECT_EQ(packet.find("OLD+PICTURE"), std::string::npos);
            EXPECT_NE(packet.find("harbour"), std::string::npos);
        }
    }

    const auto tool = exiftoolRead(files);
    const auto xmp = exiftoolRead(files, XMP_PICTURE_TAGS + QStringList{"-XMP-xmp:Rating"});
    if (tool.empty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl): checked by our reader only";
    for (size_t i = 0; i < files.size(); i += 2) {
        const PhotoHead& head = heads[i / 2];
        SCOPED_TRACE(head.name);
        const QJsonObject source = tool.at(files[i].string());
        const QJsonObject written = tool.at(files[i + 1].string());
        for (const char* key : {"Make", "DateTimeOriginal", "GPSLatitude", "Subject"})
            EXPECT_EQ(written[key], source[key]) << key;
        if (!head.iccPieceRepeated) {
            EXPECT_EQ(written["ProfileDescription"], source["ProfileDescription"]);
        }
        EXPECT_EQ(written["ExifImageWidth"].toInt(), 320);
        EXPECT_EQ(written["ExifImageHeight"].toInt(), 200);
        EXPECT_EQ(written["Orientation"].toInt(), 1);
        EXPECT_FALSE(written.contains("ThumbnailLength"));
        if (head.iccPieces) {
            EXPECT_EQ(written["ProfileDescription"].toString().isEmpty(), head.iccPieceRepeated);
        }
        if (head.xmp) {
            const QJsonObject packet = xmp.at(files[i + 1].string());
            EXPECT_EQ(packet["Orientation"].toInt(), 1);
            // The packet's own size, where it told one, is the new one.
            ASSERT_EQ(xmp.at(files[i].string()).contains("ExifImageWidth"), head.xmp == XMP_ORIENTATION_ATTRIBUTE);
            if (head.xmp == XMP_ORIENTATION_ATTRIBUTE) {
                EXPECT_EQ(packet["ExifImageWidth"].toInt(), 320);
            }
            EXPECT_EQ(packet["Rating"], xmp.at(files[i].string())["Rating"]);
        }
    }
}

// A photo with a colour profile written as PNG or TIFF (a change of
// format) keeps its profile there, and a PNG saved again keeps its own; a
// profile that is no RGB one is not carried into RGB pixels.
TEST(ImageCodecs, PngAndTiffOutputKeepTheColourProfile)
{
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const std::vector<uint8_t> profile(srgb.begin(), srgb.end());
    std::vector<uint8_t> grey = profile;
    std::memcpy(grey.data() + 16, "GRAY", 4);
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(60, 40, Testing::gradient));
    Testing::TempDir dir;
    std::vector<fs::path> files;
    for (ImageFileFormat format : {FMT_PNG, FMT_TIFF, FMT_JPEG}) {
        for (const std::vector<uint8_t>* carried : std::initializer_list<const std::vector<uint8_t>*>{&profile, &grey}) {
            Codecs::JpegMetadata::Blocks blocks;
            blocks.iccProfile = *carried;
            Utils::Buffer out;
            picture->encode(FileFormatSpec(format, 90), out, nullptr, blocks);
            fs::path file = dir / (std::string(carried == &profile ? "rgb" : "grey") + std::to_string(int(format)));
            file += Utils::pathFromText(L"." + ImageUtils::getFileFormatExtension(format));
            Utils::writeFile(file, out);
            files.push_back(file);
            CNBitmap back;
            back.decodeFile(file);
            EXPECT_EQ(back.getSize(), QSize(60, 40));
            // A PNG saved again keeps its profile: it is read from its head.
            if (format == FMT_PNG) {
                EXPECT_EQ(CNBitmap::readMetadataBlocks(file).iccProfile,
                          carried == &profile ? profile : std::vector<uint8_t>());
            }
        }
    }
    const auto tool = exiftoolRead(files, {"-ICC_Profile:ProfileDescription", "-ICC_Profile:ColorSpaceData"});
    if (tool.empty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl)";
    for (size_t i = 0; i < files.size(); i += 2) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(tool.at(files[i].string())["ColorSpaceData"].toString(), "RGB ");
        EXPECT_FALSE(tool.at(files[i].string())["ProfileDescription"].toString().isEmpty());
        EXPECT_FALSE(tool.at(files[i + 1].string()).contains("ColorSpaceData"));
    }
}

// A PNG or TIFF version of a photo holds what the photo carries beside its
// picture, in the format's own places: PNG's eXIf and iTXt chunks, TIFF's
// tags (the camera's texts in its first directory, its EXIF and GPS
// directories, its XMP tag). Read back by exiftool, and the PNG's by our
// reader for the next save.
TEST(ImageCodecs, PngAndTiffVersionsCarryTheExifBlockAndXmpPacket)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    Testing::TempDir dir;
    std::vector<fs::path> files;
    for (const char* photo : {"photos/gps/DSCN0010.jpg", "photos/Nikon_D70.jpg", "photos/orientation/landscape_6.jpg"}) {
        SCOPED_TRACE(photo);
        const fs::path source = samples / photo;
        CNBitmap picture;
        picture.decodeFile(source);
        const Codecs::JpegMetadata::Blocks carried = CNBitmap::readMetadataBlocks(source);
        for (ImageFileFormat format : {FMT_PNG, FMT_TIFF}) {
            Utils::Buffer out;
            picture.encode(FileFormatSpec(format, 90), out, nullptr, carried);
            fs::path written = dir / source.stem();
            written += Utils::pathFromText(L"." + ImageUtils::getFileFormatExtension(format));
            Utils::writeFile(written, out);
            files.push_back(source);
            files.push_back(written);
        }
        const fs::path png = files[files.size() - 3];
        const Codecs::JpegMetadata::Blocks back = CNBitmap::readMetadataBlocks(png);
        const ImageMetadata before = readTags(source);
        ImageMetadata after;
        after.read(back.exif);
        for (uint32_t tag : {271u, 272u, 0x9003u, 2u, 4u})
            EXPECT_EQ(tagBytes(after, tag), tagBytes(before, tag)) << "tag " << tag;
        EXPECT_EQ(numberTag(after, ImageMetadata::TAG_ORIENTATION),
                  numberTag(before, ImageMetadata::TAG_ORIENTATION) ? std::optional<int64_t>(1) : std::nullopt);
        EXPECT_EQ(back.xmp.empty(), carried.xmp.empty());
        EXPECT_EQ(back.iccProfile.empty(), carried.iccProfile.empty());
    }
    const auto tool = exiftoolRead(files);
    if (tool.empty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl): checked by our reader only";
    for (size_t i = 0; i < files.size(); i += 2) {
        SCOPED_TRACE(files[i + 1].string());
        const QJsonObject source = tool.at(files[i].string());
        const QJsonObject written = tool.at(files[i + 1].string());
        EXPECT_EQ(written["Subject"], source["Subject"]);
        for (const char* key : {"Make", "Model", "DateTimeOriginal", "ExposureTime", "GPSLatitude", "GPSLongitude"})
            EXPECT_EQ(written[key], source[key]) << key;
        EXPECT_FALSE(written.contains("ThumbnailLength"));
    }
}

// A packet near the one-segment limit whose sizes take more digits in the
// new picture (PixelXDimension 160 becoming 10000) gives up padding for
// them; one with too little padding is left out, whole, not cut.
TEST(ImageCodecs, AnXmpPacketAtTheSegmentLimitGivesUpPaddingForLongerSizes)
{
    const std::string packet = XMP_ORIENTATION_ATTRIBUTE;
    const size_t trailer = packet.rfind("<?xpacket end");
    // Filled so that the fitted packet is 4 bytes over the limit (the
    // sizes 160 and 120 become 10000 and 10: one byte more).
    const auto padded = [&](size_t paddingBytes) {
        std::string p = packet;
        p.insert(trailer, std::string(paddingBytes, ' '));
        return p;
    };
    const size_t filler = Codecs::JpegMetadata::MAX_XMP_SIZE - packet.size() + 3;
    struct Case {
        const char* name;
        std::string packet;
        bool kept;
    } cases[] = {
        {"padding enough", padded(filler), true},
        {"padding a byte short", [&] {
             // The same size, but 3 bytes of padding: the rest is a
             // comment, which is the packet's own.
             std::string p = packet;
             p.insert(trailer, "<!--" + std::string(filler - 7 - 3, 'c') + "-->" + "   ");
             return p;
         }(), false},
    };
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(10000, 10, Testing::gradient));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(Codecs::XmpPacket::fitToPicture(c.packet, 10000, 10).size(), Codecs::JpegMetadata::MAX_XMP_SIZE);
        Codecs::JpegMetadata::Blocks blocks;
        blocks.xmp.assign(c.packet.begin(), c.packet.end());
        Utils::Buffer out;
        picture->encode(FileFormatSpec(FMT_JPEG, 50), out, nullptr, blocks);
        const auto back = Codecs::JpegMetadata::read(out.data(), out.length());
        if (!c.kept) {
            EXPECT_TRUE(back.xmp.empty());
            continue;
        }
        const std::string written(back.xmp.begin(), back.xmp.end());
        EXPECT_EQ(written.size(), Codecs::JpegMetadata::MAX_XMP_SIZE);
        EXPECT_NE(written.find("exif:PixelXDimension=\"10000\""), std::string::npos);
        EXPECT_NE(written.find("<rdf:li>boats</rdf:li>"), std::string::npos);
        EXPECT_EQ(written.substr(written.size() - 19), "<?xpacket end=\"w\"?>");
    }
}

// A JPEG turned without decoding is made to describe the turned picture:
// its sizes swapped, orientation 1 in the EXIF block and the XMP packet,
// no thumbnail of the picture as it was stored, its colour profile kept.
TEST(ImageCodecs, AJpegTurnedWithoutDecodingDescribesTheTurnedPicture)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    Testing::TempDir dir;
    std::vector<fs::path> files;
    // A turn takes whole blocks only: the heads of camera photos (EXIF
    // block and thumbnail, colour profile, XMP packet) over a picture of
    // whole blocks.
    const std::string picture = jpegOf(640, 480);
    for (const char* photo : {"photos/Nikon_D70.jpg", "photos/gps/DSCN0010.jpg", "photos/Canon_PowerShot_S40.jpg"}) {
        SCOPED_TRACE(photo);
        const std::string camera = Testing::readWholeFile(samples / photo);
        const auto head = Codecs::JpegStream::readHead(reinterpret_cast<const uint8_t*>(camera.data()), camera.size());
        std::string original = picture.substr(0, 2);
        for (const auto& segment : head.segments)
            if (segment.marker >= 0xE1 && segment.marker <= 0xEF)
                original += camera.substr(segment.start, segment.end - segment.start);
        // A multi-picture block, whose pictures the turn does not turn.
        const size_t mpfLength = MPF_SEGMENT.size() + 2;
        original += std::string{'\xFF', '\xE2', char(mpfLength >> 8), char(mpfLength & 0xFF)} + MPF_SEGMENT;
        original += picture.substr(2);
        const fs::path source = dir.writeFile("camera-" + fs::path(photo).filename().string(), original);
        const auto* data = reinterpret_cast<const uint8_t*>(original.data());
        Codecs::ImageInfo before;
        ASSERT_TRUE(Codecs::readInfo(Codecs::Format::Jpeg, data, original.size(), before).ok());
        Codecs::ByteBlock turned;
        ASSERT_TRUE(Codecs::JpegTransform::transform(data, original.size(), Codecs::JpegTransform::Operation::Rotate90,
                                                     turned)
                        .ok());
        const std::string bytes(reinterpret_cast<const char*>(turned.data()), turned.size());
        EXPECT_EQ(bytes.find("\xFF\xD8\xFF", 1), std::string::npos);
        EXPECT_EQ(bytes.find("MPF"), std::string::npos) << "the multi-picture block describes the old pictures";
        const fs::path written = dir.writeFile(fs::path(photo).filename(), bytes);
        files.push_back(source);
        files.push_back(written);
        const ImageMetadata after = readTags(written);
        for (uint32_t tag : {271u, 272u, 0x9003u, 0x829Au, 2u, 4u})
            EXPECT_EQ(tagBytes(after, tag), tagBytes(readTags(source), tag)) << "tag " << tag;
        if (numberTag(readTags(source), TAG_PIXEL_X_DIMENSION)) {
            EXPECT_EQ(numberTag(after, TAG_PIXEL_X_DIMENSION), before.height);
            EXPECT_EQ(numberTag(after, TAG_PIXEL_Y_DIMENSION), before.width);
        }
        EXPECT_EQ(Codecs::JpegMetadata::read(turned.data(), turned.size()).iccProfile,
                  Codecs::JpegMetadata::read(data, original.size()).iccProfile);
    }
    const auto xmp = exiftoolRead(files, XMP_PICTURE_TAGS + QStringList{"-EXIF:ThumbnailLength"});
    if (xmp.empty())
        GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl)";
    for (size_t i = 0; i < files.size(); i += 2) {
        SCOPED_TRACE(files[i].string());
        EXPECT_FALSE(xmp.at(files[i + 1].string()).contains("ThumbnailLength"));
        if (xmp.at(files[i].string()).contains("Orientation")) {
            EXPECT_EQ(xmp.at(files[i + 1].string())["Orientation"].toInt(), 1);
        }
    }
}

// The blocks are taken from the head of the file: a photo whose picture
// data runs on far beyond what could be read whole still gives them.
TEST(CNBitmapMetadata, OnlyTheHeadOfAPhotoIsRead)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path source = samples / "photos/Nikon_D70.jpg";
    Testing::TempDir dir;
    const fs::path huge = dir.writeFile("huge.jpg", Testing::readWholeFile(source));
    // A terabyte, sparse: no memory holds it, no disk holds it written.
    std::error_code error;
    fs::resize_file(huge, uint64_t(1) << 40, error);
    if (error)
        GTEST_SKIP() << "this file system cannot hold a sparse file of a terabyte: " << error.message();
    const Codecs::JpegMetadata::Blocks expected = CNBitmap::readMetadataBlocks(source);
    ASSERT_FALSE(expected.exif.empty());
    ASSERT_FALSE(expected.iccProfile.empty());
    ASSERT_FALSE(expected.xmp.empty());
    const Codecs::JpegMetadata::Blocks read = CNBitmap::readMetadataBlocks(huge);
    EXPECT_EQ(read.exif, expected.exif);
    EXPECT_EQ(read.iccProfile, expected.iccProfile);
    EXPECT_EQ(read.xmp, expected.xmp);
}

// A head longer than the first read (a colour profile of many pieces)
// is read whole; one cut short by the end of the file gives what it holds.
TEST(CNBitmapMetadata, AHeadLongerThanTheFirstReadIsReadWhole)
{
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    std::vector<uint8_t> profile(srgb.begin(), srgb.end());
    // Padded to 200 KB, its size field saying so: four pieces of 50 KB.
    profile.resize(200 * 1024, 0);
    const uint32_t size = uint32_t(profile.size());
    profile[0] = uint8_t(size >> 24), profile[1] = uint8_t(size >> 16), profile[2] = uint8_t(size >> 8),
    profile[3] = uint8_t(size);
    const PhotoHead head{"long", true, PhotoHead::JPEG_AT_END, 3, 1, false, false, 4, false, XMP_ORIENTATION_ATTRIBUTE};
    const std::string photo = photoWithHead(head, jpegOf(64, 48), jpegOf(16, 12), profile);
    Testing::TempDir dir;
    const Codecs::JpegMetadata::Blocks blocks = CNBitmap::readMetadataBlocks(dir.writeFile("long.jpg", photo));
    EXPECT_EQ(blocks.iccProfile, profile);
    EXPECT_NE(asString(blocks.xmp).find("harbour"), std::string::npos);
    EXPECT_FALSE(blocks.exif.empty());

    // Cut in the third piece: the profile is incomplete and left out; the
    // EXIF block before it is still carried.
    const Codecs::JpegMetadata::Blocks cut =
        CNBitmap::readMetadataBlocks(dir.writeFile("cut.jpg", photo.substr(0, 150 * 1024)));
    EXPECT_TRUE(cut.iccProfile.empty());
    EXPECT_EQ(cut.exif, blocks.exif);
}

// Every sample photo saved holds no picture but the new one. Damaged
// heads of real camera photos (bytes flipped in their first
// segments, segments cut short): what can be read is carried, a save, a PNG
// or TIFF version and a turn without decoding still write a whole picture,
// and nothing outside the bytes is read (the sanitizer run holds it to
// that).
TEST(ImageCodecs, SavedSamplesHoldNoOtherPictureAndDamagedHeadsAreCarriedSafely)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(48, 32, Testing::gradient));
    std::mt19937 random(109);
    int photos = 0;
    for (const auto& entry : fs::recursive_directory_iterator(samples / "photos")) {
        if (entry.path().extension() != ".jpg")
            continue;
        ++photos;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string original = Testing::readWholeFile(entry.path());
        // Undamaged, every sample saved holds no picture but the new one.
        const Codecs::JpegMetadata::Blocks whole =
            Codecs::JpegMetadata::read(reinterpret_cast<const uint8_t*>(original.data()), original.size());
        Utils::Buffer saved;
        picture->encode(FileFormatSpec(FMT_JPEG, 80), saved, nullptr, whole);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data()), saved.length()).find("\xFF\xD8\xFF", 1),
                  std::string::npos);
        const size_t head = std::min<size_t>(original.size(), 4096);
        for (int round = 0; round < 16; ++round) {
            std::string bytes = original;
            if (round % 4 == 3) {
                bytes.resize(2 + random() % head);
            } else {
                for (int i = 1 + int(random() % 6); i > 0; --i)
                    bytes[2 + random() % (head - 2)] ^= char(1 << (random() % 8));
            }
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            const Codecs::JpegMetadata::Blocks carried = Codecs::JpegMetadata::read(data, bytes.size());
            Utils::Buffer out;
            ASSERT_NO_THROW(picture->encode(FileFormatSpec(FMT_JPEG, 80), out, nullptr, carried));
            CNBitmap back;
            back.decode(out.data(), out.length(), "saved.jpg", nullptr);
            EXPECT_EQ(back.getSize(), QSize(48, 32));
            // A PNG or TIFF version of it (a change of format) likewise.
            for (const char* name : {"version.png", "version.tif"}) {
                Utils::Buffer version;
                const ImageFileFormat format = std::string(name) == "version.png" ? FMT_PNG : FMT_TIFF;
                ASSERT_NO_THROW(picture->encode(FileFormatSpec(format, 80), version, nullptr, carried)) << name;
                CNBitmap versionBack;
                versionBack.decode(version.data(), version.length(), name, nullptr);
                EXPECT_EQ(versionBack.getSize(), QSize(48, 32)) << name;
            }
            Codecs::ByteBlock refitted;
            Codecs::JpegMetadata::refit(data, bytes.size(), 48, 32, refitted);
            Codecs::ByteBlock turned;
            Codecs::JpegTransform::transform(data, bytes.size(), Codecs::JpegTransform::Operation::Rotate90, turned);
        }
    }
    EXPECT_GT(photos, 40);
}
