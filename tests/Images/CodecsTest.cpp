// Reading and writing every image format through the bitmap class: round
// trips, hand-written files of our own formats, size-only reads, damaged
// files and cancelling.
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Images/PictureProblem.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Platform/Codecs/JpegCodec.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using Testing::Bgra;
using Testing::pixelAt;

// Copies by length, because encoded pictures contain zero bytes at which a plain C string would
// end.
std::string bytesOf(const Utils::Buffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

Utils::Buffer encodeAs(const CNBitmap& bmp, ImageFileFormat format, int quality = 90)
{
    Utils::Buffer out;
    bmp.encode(FileFormatSpec(format, quality), out, nullptr);
    return out;
}

void decodeBytes(CNBitmap& bmp, const std::string& bytes, const char* name,
                 Images::ProgressObserver* observer = nullptr)
{
    bmp.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, observer);
}

// Answers true a number of times, then false.
class StopAfter : public Images::ProgressObserver {
public:
    explicit StopAfter(int calls) : _left(calls) {}
    // With 1 the first call continues and the second cancels. The counter goes on falling, so
    // later calls keep answering false.
    bool onProgress(int) override { return _left-- > 0; }
    int _left;
};

// Checks the range of each reported percent, but not that the percents rise; the caller looks at
// the count to see that progress was reported at all.
class CountingObserver : public Images::ProgressObserver {
public:
    bool onProgress(int percent) override
    {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        ++calls;
        return true;
    }
    int calls = 0;
};

struct RoundTrip {
    ImageFileFormat format;
    // Must start with "a.": the test's name is made by skipping two characters, and the extension
    // goes to the codec as a hint.
    const char* name;
    double tolerance; // mean difference per sample
};

class WriteableFormat : public testing::TestWithParam<RoundTrip> {};

TEST_P(WriteableFormat, EncodesAndDecodesBack)
{
    const RoundTrip& c = GetParam();
    // Odd sides reach the edge cases: a 24-bit row of 37 pixels takes 111 bytes, which a format
    // that aligns rows to four bytes has to pad, and neither side is a multiple of a JPEG block.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(37, 23, Testing::gradient));
    Utils::Buffer encoded = encodeAs(*src, c.format);
    ASSERT_GT(encoded.length(), 0u);

    // A size-only read sets the dimensions without pixels, so the bitmap has a size but isn't
    // valid.
    CNBitmap size;
    size.readMetadata(false, c.name, &encoded);
    EXPECT_FALSE(size.isValid());
    EXPECT_EQ(size.getSize(), QSize(37, 23));

    CNBitmap back;
    CountingObserver progress;
    back.decode(encoded.data(), encoded.length(), c.name, &progress);
    ASSERT_TRUE(back.isValid());
    ASSERT_EQ(back.getSize(), QSize(37, 23));
    EXPECT_LE(Testing::meanDifference(src->pixels(), back.pixels()), c.tolerance);
    EXPECT_GT(progress.calls, 0);
}

// Zero tolerance demands exact pixels from the lossless formats. JPEG and the palette of GIF
// change colours, so they are given a margin.
INSTANTIATE_TEST_SUITE_P(ImageCodecs, WriteableFormat,
                         testing::Values(RoundTrip{FMT_JPEG, "a.jpg", 4.0}, RoundTrip{FMT_GIF, "a.gif", 8.0},
                                         RoundTrip{FMT_PNG, "a.png", 0}, RoundTrip{FMT_BMP, "a.bmp", 0},
                                         RoundTrip{FMT_TIFF, "a.tif", 0}, RoundTrip{FMT_PCX, "a.pcx", 0},
                                         RoundTrip{FMT_TGA, "a.tga", 0}, RoundTrip{FMT_PPM, "a.ppm", 0}),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.name + 2); // the extension
                         });

TEST(ImageCodecs, TransparencySurvivesFormatsThatKeepIt)
{
    for (auto [format, name] : {std::pair{FMT_PNG, "a.png"}, {FMT_TIFF, "a.tif"}, {FMT_TGA, "a.tga"}}) {
        CNBitmap src;
        src.setPixels(Testing::makePicture(9, 7, 4, [](int x, int y) {
            // Columns 0 to 3 are opaque. From column 4 on, alpha is y * 30, from 0 in the top row
            // to 180 in the last, so it never reaches 255 there.
            return Bgra{uint8_t(x * 20), uint8_t(y * 30), 200, uint8_t(x < 4 ? 255 : y * 30)};
        }));
        Utils::Buffer out = encodeAs(src, format);
        CNBitmap back;
        back.decode(out.data(), out.length(), name, nullptr);
        ASSERT_EQ(back.pixels().channels(), 4) << name;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                Bgra p = pixelAt(back, x, y);
                EXPECT_EQ(p.a, x < 4 ? 255 : y * 30) << name << " " << x << "," << y;
                // Colour is compared in opaque pixels only; where alpha is 0 it has no visible
                // meaning, and the test doesn't demand that it survives.
                if (p.a == 255) {
                    EXPECT_EQ(p.b, x * 20) << name;
                }
            }
    }
}

TEST(ImageCodecs, GifKeepsTransparentPixels)
{
    CNBitmap src;
    // GIF knows only fully transparent and opaque pixels, so the source uses just alpha 0 and 255.
    src.setPixels(Testing::makePicture(8, 8, 4, [](int x, int) {
        return Bgra{0, 0, 255, uint8_t(x < 4 ? 0 : 255)};
    }));
    Utils::Buffer out = encodeAs(src, FMT_GIF);
    CNBitmap back;
    back.decode(out.data(), out.length(), "a.gif", nullptr);
    ASSERT_EQ(back.pixels().channels(), 4);
    EXPECT_EQ(pixelAt(back, 1, 1).a, 0);
    EXPECT_EQ(pixelAt(back, 6, 1).a, 255);
    // Red 255 cut to 5 bits and shifted back is 248, hence a lower bound instead of equality.
    EXPECT_GE(pixelAt(back, 6, 1).r, 240); // the palette keeps 5 bits a channel
}

// ---- hand-written files of the formats we read ourselves ----

std::string pcx2x2()
{
    // The PCX header is 128 bytes long; fields not set below stay zero, among them xmin and ymin.
    std::string f(128, '\0');
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = 8;
    // The maxima are inclusive: with a minimum of 0, a maximum of 1 makes two columns and two
    // rows.
    f[8] = 1, f[10] = 1; // xmax, ymax
    f[65] = 1, f[66] = 2; // planes, bytes per line
    // Bytes below 0xC0 stand for themselves, so the first row is the indexes 1 and 2. 0xC2 is a
    // run of two and repeats index 3 over the second row.
    f += std::string("\x01\x02\xC2\x03", 4);
    // This marker precedes the 256-colour palette, which takes the last 768 bytes of the file.
    f += '\x0C';
    std::string palette(768, '\0');
    // Entries are three bytes in the order red, green, blue: entry 1 starts at 3, green of entry 2
    // is at 6 + 1, and blue of entry 3 at 9 + 2.
    palette[3] = '\xFF';     // 1 red
    palette[7] = '\xFF';     // 2 green
    palette[11] = '\xFF';    // 3 blue
    return f + palette;
}

std::string tga2x2Rle()
{
    std::string f(18, '\0');
    // Type 10 is run-length encoded true colour.
    f[2] = 10;
    // Width 2, height 2, 24 bits a pixel. The descriptor in byte 17 stays 0, which puts the origin
    // at the bottom left, so the bottom row comes first.
    f[12] = 2, f[14] = 2, f[16] = 24;
    // The high bit of 0x81 marks a run and the low bits hold the count less one, so two pixels
    // follow from one BGR triple. The explicit length keeps the zero bytes, which would otherwise
    // end the literal.
    f += std::string("\x81\xFF\x00\x00", 4);                     // run: 2 blue pixels (bottom row)
    f += std::string("\x01\x00\xFF\x00\x00\x00\xFF", 7);         // raw: green, red (top row)
    return f;
}

// PSD numbers are big-endian and the pixels are stored by channel: the whole red plane, then
// green, then blue. The two pixels therefore come out as (255, 0, 0) and (0, 255, 0).
std::string psd2x1Rle()
{
    std::string f = "8BPS";
    f += std::string("\x00\x01", 2) + std::string(6, '\0');
    f += std::string("\x00\x03", 2);                       // channels
    f += std::string("\x00\x00\x00\x01", 4);               // height
    f += std::string("\x00\x00\x00\x02", 4);               // width
    f += std::string("\x00\x08\x00\x03", 4);               // depth 8, RGB
    // Each section is just its four-byte length of zero.
    f += std::string(12, '\0');                            // three empty sections
    f += std::string("\x00\x01", 2);                       // PackBits
    // One length for each row of each channel, so three here. They must match the packed bytes
    // that follow: 3, 3 and 2.
    f += std::string("\x00\x03\x00\x03\x00\x02", 6);       // row lengths
    // A PackBits count of 1 means that two literal bytes follow.
    f += std::string("\x01\xFF\x00", 3);                   // red: 255, 0
    f += std::string("\x01\x00\xFF", 3);                   // green: 0, 255
    // 0xFF is -1 as a signed byte and repeats the next byte 1 - (-1) = 2 times.
    f += std::string("\xFF\x00", 2);                       // blue: 0, 0
    return f;
}

// Low byte first, as metafiles store numbers. The masks make negative values come out as two's
// complement.
void put16(std::string& s, int v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, int(v & 0xFFFF));
    put16(s, int(v >> 16));
}

// A placeable metafile of 100 x 50 units at 96 units an inch with a red
// rectangle over its left half.
std::string wmfRedRectangle()
{
    std::string records;
    auto record = [&](int function, std::initializer_list<int> params) {
        // A WMF record gives its size in 16-bit words: two for the size itself, one for the
        // function and one for each parameter. The rectangle with four parameters is 7 words long.
        put32(records, uint32_t(3 + params.size()));
        put16(records, function);
        for (int p : params)
            put16(records, p);
    };
    // WMF stores parameters in the reverse order of the drawing call, so y comes before x and the
    // extent of 100 x 50 is written as 50, 100.
    record(0x020B, {0, 0});            // SETWINDOWORG
    record(0x020C, {50, 100});         // SETWINDOWEXT
    record(0x02FC, {0, 0x00FF, 0, 0}); // CREATEBRUSHINDIRECT solid red
    record(0x012D, {0});               // SELECTOBJECT
    record(0x041B, {50, 50, 0, 0});    // RECTANGLE bottom, right, top, left
    record(0x0000, {});                // EOF
    std::string meta;
    put16(meta, 1);
    put16(meta, 9);
    put16(meta, 0x0300);
    // The file size is in words as well and covers the 18-byte header and the records, but not the
    // placeable header in front.
    put32(meta, uint32_t((18 + records.size()) / 2));
    put16(meta, 1);
    // The largest record in words: the brush and the rectangle have 3 + 4 each. It has to be
    // raised if a longer record is added.
    put32(meta, 7);
    put16(meta, 0);
    std::string placeable;
    put32(placeable, 0x9AC6CDD7);
    put16(placeable, 0);
    // Left, top, right and bottom of the bounding box; together with the 96 units an inch below it
    // gives the size of 100 x 50.
    for (int v : {0, 0, 100, 50})
        put16(placeable, v);
    put16(placeable, 96);
    put32(placeable, 0);
    // XOR of the ten words before the checksum, so the fields above have to be complete at this
    // point. The casts to uint8_t stop bytes above 0x7F from being sign-extended.
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= uint16_t(uint8_t(placeable[i]) | (uint8_t(placeable[i + 1]) << 8));
    put16(placeable, checksum);
    return placeable + meta + records;
}

// An enhanced metafile of 100 x 50 pixels with a red rectangle from
// (10, 10) to (60, 40).
std::string emfRedRectangle()
{
    std::string body;
    auto rec = [&](uint32_t type, std::initializer_list<uint32_t> params) {
        put32(body, type);
        // Unlike WMF, EMF counts in bytes: 8 for type and size plus 4 for each parameter, so the
        // rectangle record has 24.
        put32(body, uint32_t(8 + 4 * params.size()));
        for (uint32_t p : params)
            put32(body, p);
    };
    rec(39, {1, 0, 0x000000FF, 0});  // CREATEBRUSHINDIRECT red
    rec(37, {1});                     // SELECTOBJECT
    rec(37, {0x80000008});            // SELECTOBJECT null pen
    rec(43, {10, 10, 60, 40});        // RECTANGLE
    rec(14, {0, 16, 20});             // EOF
    std::string header;
    put32(header, 1);
    put32(header, 88);
    // Bounds are inclusive, so 0 to 99 is 100 pixels. The frame is in hundredths of a millimetre:
    // 100 pixels on a device of 960 pixels and 254 mm are 26.46 mm, or 2646.
    for (uint32_t v : {0u, 0u, 99u, 49u, 0u, 0u, 2646u, 1323u})
        put32(header, v);
    put32(header, 0x464D4520);
    put32(header, 0x10000);
    put32(header, uint32_t(88 + body.size()));
    // Counts the header as well as the five records in the body, so it changes with each record
    // added.
    put32(header, 6);
    // One more than the objects created, because handle 0 is reserved and the brush has index 1.
    put16(header, 2);
    put16(header, 0);
    for (uint32_t v : {0u, 0u, 0u, 960u, 720u, 254u, 190u})
        put32(header, v);
    return header + body;
}

struct HandWritten {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    std::string (*bytes)();
    QSize size;
    struct Probe {
        int x, y;
        uint8_t r, g, b;
    };
    std::vector<Probe> probes;
};

TEST(ImageCodecs, ReadsHandWrittenFiles)
{
    // Probes give x and y from the top left, then red, green and blue. The P1 bitmap has its
    // digits unseparated, and there 1 is black. Each metafile has one probe inside the rectangle
    // and one on the white background.
    const std::vector<HandWritten> cases = {
        {"a.pcx", pcx2x2, {2, 2}, {{0, 0, 255, 0, 0}, {1, 0, 0, 255, 0}, {0, 1, 0, 0, 255}, {1, 1, 0, 0, 255}}},
        {"a.tga", tga2x2Rle, {2, 2}, {{0, 0, 0, 255, 0}, {1, 0, 255, 0, 0}, {0, 1, 0, 0, 255}, {1, 1, 0, 0, 255}}},
        {"a.ppm", [] { return std::string("P3\n# two pixels\n2 1\n255\n255 0 0  0 0 255\n"); }, {2, 1},
         {{0, 0, 255, 0, 0}, {1, 0, 0, 0, 255}}},
        {"a.ppm", [] { return std::string("P1\n3 1\n010"); }, {3, 1}, {{0, 0, 255, 255, 255}, {1, 0, 0, 0, 0}}},
        {"a.psd", psd2x1Rle, {2, 1}, {{0, 0, 255, 0, 0}, {1, 0, 0, 255, 0}}},
        {"a.wmf", wmfRedRectangle, {100, 50}, {{25, 25, 255, 0, 0}, {80, 25, 255, 255, 255}}},
        {"a.emf", emfRedRectangle, {100, 50}, {{30, 25, 255, 0, 0}, {80, 45, 255, 255, 255}}},
    };
    for (const HandWritten& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes();
        Utils::Buffer buffer(bytes.size());
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        // A bitmap of its own, so that the size can only come from the size-only read and not from
        // the decode below.
        CNBitmap size;
        size.readMetadata(false, c.name, &buffer);
        EXPECT_EQ(size.getSize(), c.size);
        CNBitmap bmp;
        decodeBytes(bmp, bytes, c.name);
        // Stops the test on a wrong size, since the probes would then lie outside the picture.
        ASSERT_EQ(bmp.getSize(), c.size);
        for (const auto& p : c.probes) {
            Bgra px = pixelAt(bmp, p.x, p.y);
            EXPECT_EQ(px.r, p.r) << p.x << "," << p.y;
            EXPECT_EQ(px.g, p.g) << p.x << "," << p.y;
            EXPECT_EQ(px.b, p.b) << p.x << "," << p.y;
        }
    }
}

TEST(ImageCodecs, NamesThatLieAboutTheFormatStillDecode)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(5, 4, Testing::gradient));
    Utils::Buffer png = encodeAs(*src, FMT_PNG);
    CNBitmap back;
    // The bytes decide: a PNG under a JPEG name decodes as PNG.
    back.decode(png.data(), png.length(), "photo.jpg", nullptr);
    EXPECT_EQ(back.getSize(), QSize(5, 4));
}

TEST(ImageCodecs, UnknownFormatIsAClearError)
{
    CNBitmap bmp;
    // Neither content nor extension points to a known format, so the load fails with an
    // application error and leaves the bitmap invalid.
    EXPECT_THROW(decodeBytes(bmp, "just some text", "notes.xyz"), Utils::Exceptions::AppErrorException);
    EXPECT_FALSE(bmp.isValid());
}

// ---- damaged files ----

std::vector<std::pair<std::string, std::string>> samplesOfEveryFormat()
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(40, 30, Testing::gradient));
    std::vector<std::pair<std::string, std::string>> samples;
    for (auto [format, name] : {std::pair{FMT_JPEG, "a.jpg"}, {FMT_GIF, "a.gif"}, {FMT_PNG, "a.png"},
                                {FMT_BMP, "a.bmp"}, {FMT_TIFF, "a.tif"}, {FMT_PCX, "a.pcx"},
                                {FMT_TGA, "a.tga"}, {FMT_PPM, "a.ppm"}})
        samples.emplace_back(name, bytesOf(encodeAs(*src, format)));
    // The prefix b tells the hand-written samples from the encoded ones of the same format in a
    // failure's trace.
    samples.emplace_back("b.pcx", pcx2x2());
    samples.emplace_back("b.tga", tga2x2Rle());
    samples.emplace_back("b.psd", psd2x1Rle());
    samples.emplace_back("b.wmf", wmfRedRectangle());
    samples.emplace_back("b.emf", emfRedRectangle());
    return samples;
}

// Decoding must end in a picture or an exception of ours, never a crash.
void decodeSurvives(const std::string& bytes, const std::string& name)
{
    CNBitmap bmp;
    // Only the program's own exceptions are caught; another type escapes and fails the test. A
    // decode that returns is accepted whatever the picture shows, but after an exception the
    // bitmap must not be valid.
    try {
        decodeBytes(bmp, bytes, name.c_str());
    } catch (const Utils::Exceptions::SLException&) {
        EXPECT_FALSE(bmp.isValid());
    }
    Utils::Buffer buffer(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    // Reading the size is tried on its own, even when the decode has failed, because it has to
    // survive the same bytes.
    CNBitmap size;
    try {
        size.readMetadata(false, name, &buffer);
    } catch (const Utils::Exceptions::SLException&) {
    }
}

TEST(ImageCodecs, TruncatedFilesGiveAnErrorOrWhatCouldBeRead)
{
    for (const auto& [name, bytes] : samplesOfEveryFormat()) {
        SCOPED_TRACE(name);
        // The cuts go from a bare first byte to a file lacking just its last one. Fixed cuts can
        // exceed a small sample: b.tga has 29 bytes, so the cut at 30 is skipped.
        for (size_t cut : {size_t(1), size_t(8), size_t(30), bytes.size() / 4, bytes.size() / 2, bytes.size() - 1})
            if (cut < bytes.size())
                decodeSurvives(bytes.substr(0, cut), name);
    }
}

TEST(ImageCodecs, BitFlippedFilesGiveAnErrorOrAPicture)
{
    // A fixed seed gives the same sequence of numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    for (const auto& [name, original] : samplesOfEveryFormat()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 60; ++round) {
            std::string bytes = original;
            int flips = 1 + int(random() % 8);
            // Picks a byte and then one of its eight bits. Flips add up within a round, and
            // hitting the same bit twice restores it; the next round starts from the intact
            // sample.
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
            decodeSurvives(bytes, name);
        }
    }
}

TEST(ImageCodecs, HugeSizesInAHeaderAreRefusedBeforeAllocating)
{
    std::string tga(18, '\0');
    // 0x7FFF on both sides is 32767 x 32767 at 24 bits, over 3 GB of pixels claimed by a file of
    // 18 bytes.
    tga[2] = 2, tga[12] = '\xFF', tga[13] = '\x7F', tga[14] = '\xFF', tga[15] = '\x7F', tga[16] = 24;
    CNBitmap bmp;
    EXPECT_THROW(decodeBytes(bmp, tga, "big.tga"), Utils::Exceptions::AppErrorException);
    // 3.6 billion pixels also exceed a signed 32-bit count, so a product taken in int would be
    // wrong before any limit is checked.
    std::string ppm = "P6\n60000 60000\n255\n";
    EXPECT_THROW(decodeBytes(bmp, ppm, "big.ppm"), Utils::Exceptions::AppErrorException);
}

// A damaged header gives the same clear text whether only the size is read
// or the picture is decoded; sums over its fields never overflow.
TEST(ImageCodecs, DamagedHeadersGiveOneClearText)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(40, 30, Testing::gradient));
    const std::string bmp = bytesOf(encodeAs(*src, FMT_BMP));
    const std::string emf = emfRedRectangle();
    // Overwrites a little-endian field in a copy, so the sample stays intact and calls can be
    // nested to change two fields.
    auto with32 = [](std::string bytes, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    struct Case {
        const char* name;
        Codecs::Format format;
        std::string bytes;
        const char* text;
    };
    // Offset 18 is the width in a BMP. In an EMF, 8 is the left bound, 24 the left and 32 the
    // right side of the frame. From -10 to 2^31 - 1 the frame would be 2^31 + 9 wide, which
    // doesn't fit in 32 bits. In the last case a frame without width leaves the bounds to give the
    // size.
    const Case cases[] = {
        {"BMP of width 0", Codecs::Format::Bmp, with32(bmp, 18, 0), "BMP: the header is damaged"},
        {"BMP of width 2^31 - 1", Codecs::Format::Bmp, with32(bmp, 18, 0x7FFFFFFF), "BMP: the header is damaged"},
        {"EMF frame from INT_MIN", Codecs::Format::Emf, with32(emf, 24, 0x80000000), "EMF: the metafile has no size"},
        {"EMF frame to INT_MAX", Codecs::Format::Emf, with32(with32(emf, 24, uint32_t(-10)), 32, 0x7FFFFFFF),
         "EMF: the metafile has no size"},
        {"EMF bounds from INT_MIN, no frame", Codecs::Format::Emf,
         with32(with32(emf, 8, 0x80000000), 32, 0), "EMF: the metafile has no size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        Codecs::ImageInfo info;
        // Calls the codec layer directly, where failures come back as a result with a message
        // instead of an exception.
        const Codecs::Result sized = Codecs::readInfo(c.format, data, c.bytes.size(), info);
        Codecs::PixelBuffer pixels;
        const Codecs::Result decoded = Codecs::decode(c.format, data, c.bytes.size(), {}, pixels);
        EXPECT_FALSE(sized.ok());
        EXPECT_FALSE(decoded.ok());
        EXPECT_EQ(sized.message, decoded.message);
        // rfind from position 0 tests for a prefix, so the message may go on with details after
        // the common text.
        EXPECT_EQ(sized.message.rfind(c.text, 0), 0u) << sized.message;
        EXPECT_TRUE(pixels.empty());
    }
}

// ---- cancelling ----

TEST(ImageCodecs, CancellingALoadOrASaveEndsWithActivityException)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(300, 200, Testing::gradient));
    for (auto [format, name] : {std::pair{FMT_JPEG, "a.jpg"}, {FMT_PNG, "a.png"}, {FMT_TIFF, "a.tif"},
                                {FMT_TGA, "a.tga"}}) {
        SCOPED_TRACE(name);
        Utils::Buffer encoded = encodeAs(*src, format);
        // One call is let through, so the cancel arrives in the middle of the work. The picture
        // has to be large enough for a second progress call.
        StopAfter stopLoad(1);
        CNBitmap bmp;
        try {
            bmp.decode(encoded.data(), encoded.length(), name, &stopLoad);
            FAIL() << "no cancel";
        } catch (const Utils::Exceptions::ActivityException& e) {
            EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
        }
        EXPECT_FALSE(bmp.isValid());

        StopAfter stopSave(1);
        Utils::Buffer out;
        EXPECT_THROW(src->encode(FileFormatSpec(format, 80), out, &stopSave), Utils::Exceptions::ActivityException);
        // A cancelled save leaves no partial file in the buffer.
        EXPECT_EQ(out.length(), 0u);
    }
}

// ---- JPEG specifics ----

TEST(ImageCodecs, JpegDecodesAtAReducedScaleWhenThatIsEnough)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(800, 600, Testing::gradient));
    Utils::Buffer jpeg = encodeAs(*src, FMT_JPEG);
    Codecs::DecodeOptions options;
    // The decoder picks the smallest scale in eighths that still covers both minimums: 1/8 of 800
    // x 600 is 100 x 75, just enough here.
    options.minWidth = 100;
    options.minHeight = 75;
    Codecs::PixelBuffer out;
    ASSERT_TRUE(Codecs::decode(Codecs::Format::Jpeg, jpeg.data(), jpeg.length(), options, out).ok());
    EXPECT_EQ(out.width(), 100); // one eighth
    EXPECT_EQ(out.height(), 75);
    // One pixel more rules out 1/8, and 2/8 gives 200. Likewise 201 below needs 3/8, which is 300.
    options.minWidth = 101;
    ASSERT_TRUE(Codecs::decode(Codecs::Format::Jpeg, jpeg.data(), jpeg.length(), options, out).ok());
    EXPECT_EQ(out.width(), 200); // one quarter
    options.minWidth = 201;
    ASSERT_TRUE(Codecs::decode(Codecs::Format::Jpeg, jpeg.data(), jpeg.length(), options, out).ok());
    EXPECT_EQ(out.width(), 300); // three eighths, not a half

    Testing::TempDir dir;
    auto path = dir.writeFile("p.jpg", bytesOf(jpeg));
    CNBitmap small;
    // The result has exactly the size asked for, even though 90 x 70 is not quite the picture's
    // 4:3.
    small.decodeFileResized(path, 90, 70);
    EXPECT_EQ(small.getSize(), QSize(90, 70));
}

TEST(ImageCodecs, JpegQualityOutsideOneToHundredFailsTheAssertion)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(8, 8, Testing::gradient));
    Utils::Buffer out;
    EXPECT_THROW(src->encode(FileFormatSpec(FMT_JPEG, 0), out, nullptr), Utils::Exceptions::AssertException);
    EXPECT_THROW(src->encode(FileFormatSpec(FMT_JPEG, 101), out, nullptr), Utils::Exceptions::AssertException);
    // The quality is fine here; it is the format that fails, since PSD can be read but not
    // written.
    EXPECT_THROW(src->encode(FileFormatSpec(FMT_PSD, 80), out, nullptr), Utils::Exceptions::AssertException);
    Utils::Buffer low, high;
    // Both ends of the range, 1 and 100, are accepted, and the higher quality must take more
    // bytes.
    src->encode(FileFormatSpec(FMT_JPEG, 1), low, nullptr);
    src->encode(FileFormatSpec(FMT_JPEG, 100), high, nullptr);
    EXPECT_LT(low.length(), high.length());
}

// What keeps bytes from being a picture, in the words a user is told: an
// empty file, no picture at all (whatever its name says), or a picture of
// a known format whose header is damaged.
TEST(PictureProblem, BytesAreToldApartByWhatTheyHold)
{
    using Images::PictureProblem;
    std::unique_ptr<CNBitmap> picture(Testing::makeBitmap(12, 8, Testing::gradient));
    const Utils::Buffer jpeg = encodeAs(*picture, FMT_JPEG);
    const Utils::Buffer png = encodeAs(*picture, FMT_PNG);
    auto bytes = [](const std::string& text) {
        Utils::Buffer buffer(text.size());
        std::memcpy(buffer.data(), text.data(), text.size());
        return buffer;
    };
    // The count must not exceed the length of the source, because the copy isn't bounded by it.
    auto firstBytes = [](const Utils::Buffer& whole, size_t count) {
        Utils::Buffer buffer(count);
        std::memcpy(buffer.data(), whole.data(), count);
        return buffer;
    };
    // Content outweighs the name: words stay "not a picture" under three extensions, and a PNG
    // named .jpg has no problem. The cut files keep the opening bytes that identify their format
    // but lack the rest of the header, which makes them damaged rather than unknown.
    const struct {
        const char* name;
        Utils::Buffer bytes;
        PictureProblem problem;
        const wchar_t* words;
    } cases[] = {
        {"photo.jpg", jpeg, PictureProblem::NONE, L""},
        {"named-wrongly.jpg", png, PictureProblem::NONE, L""},
        {"empty.jpg", Utils::Buffer(), PictureProblem::EMPTY_FILE, L"empty file"},
        {"notes.jpg", bytes("no picture here, only words"), PictureProblem::NOT_A_PICTURE, L"not a picture"},
        {"notes.bmp", bytes("no picture here, only words"), PictureProblem::NOT_A_PICTURE, L"not a picture"},
        {"notes.nef", bytes("no picture here, only words"), PictureProblem::NOT_A_PICTURE, L"not a picture"},
        {"cut.jpg", firstBytes(jpeg, 6), PictureProblem::DAMAGED_PICTURE, L"damaged picture"},
        {"cut.png", firstBytes(png, 12), PictureProblem::DAMAGED_PICTURE, L"damaged picture"},
        {"cut.bmp", bytes("BM\x10"), PictureProblem::DAMAGED_PICTURE, L"damaged picture"},
        {"cut.ppm", bytes("P6\n"), PictureProblem::DAMAGED_PICTURE, L"damaged picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureProblem problem = Images::checkPicture(c.bytes, c.name);
        EXPECT_EQ(int(problem), int(c.problem));
        EXPECT_EQ(Images::describePictureProblem(problem), c.words);
    }
}

} // namespace
