// Colour conversion, the washed-out look, colour swapping and lossless
// JPEG turns.
#include "Images/CNBitmap.h"
#include "Images/GdipUtils.h"
#include "Platform/Codecs/ExifOrientation.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(GdipUtils, RgbAndHlsConversion)
{
    struct Case {
        uint32_t color;
        uint16_t h, l, s;
    };
    const Case cases[] = {{0x000000, 168, 0, 0}, {0xFFFFFF, 168, 252, 0}, {0x0000FF, 0, 126, 252},
                          {0x00FF00, 84, 126, 252}, {0xFF0000, 168, 126, 252}};
    for (const Case& c : cases) {
        uint16_t h, l, s;
        RGBtoHLS(c.color, h, l, s);
        EXPECT_EQ(h, c.h) << std::hex << c.color;
        EXPECT_EQ(l, c.l) << std::hex << c.color;
        EXPECT_EQ(s, c.s) << std::hex << c.color;
    }
    EXPECT_EQ(HLStoRGB(0, 126, 252), 0x0000FFu);
    EXPECT_EQ(HLStoRGB(168, 252, 0), 0xFFFFFFu);
    // Round trips stay within the rounding of the two conversions.
    for (uint32_t c : {0x123456u, 0x808080u, 0xC0FFEEu, 0x102030u}) {
        uint16_t h, l, s;
        RGBtoHLS(c, h, l, s);
        uint32_t back = HLStoRGB(h, l, s);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((back >> shift) & 0xFF), int((c >> shift) & 0xFF), 4) << std::hex << c;
    }
}

TEST(GdipUtils, ColorizeKeepsLightnessOfBrightPicturesAndFadesAlpha)
{
    QImage bright(4, 4, QImage::Format_ARGB32);
    bright.fill(QColor(250, 200, 180, 200));
    QImage out = GdipUtils::colorizeBitmap(bright);
    QColor p = out.pixelColor(1, 1);
    uint16_t h, l0, s0, l1, s1;
    RGBtoHLS(0xB4C8FA, h, l0, s0);
    RGBtoHLS(uint32_t(p.blue() << 16 | p.green() << 8 | p.red()), h, l1, s1);
    EXPECT_NEAR(l1, l0, 3);
    EXPECT_LE(s1, 16); // capped at 10, plus the rounding of the two conversions
    EXPECT_EQ(p.alpha(), 160);

    QImage dark(4, 4, QImage::Format_ARGB32);
    dark.fill(QColor(20, 20, 20, 255));
    QColor d = GdipUtils::colorizeBitmap(dark).pixelColor(0, 0);
    EXPECT_GT(d.red(), 100); // lifted
}

TEST(GdipUtils, ReplaceColorKeepsAlpha)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, QColor(255, 0, 255, 128));
    img.setPixelColor(1, 0, QColor(1, 2, 3, 255));
    QImage out = GdipUtils::replaceColor(img, 0xFF00FF, 0x00FF00);
    EXPECT_EQ(out.pixelColor(0, 0), QColor(0, 255, 0, 128));
    EXPECT_EQ(out.pixelColor(1, 0), QColor(1, 2, 3, 255));
    EXPECT_EQ(GdipUtils::resizeBitmap(img, 10, 5).size(), QSize(10, 5));
    EXPECT_THROW(GdipUtils::resizeBitmap(img, 0, 5), Utils::Exceptions::AssertException);
}

TEST(GdipUtils, DecodeBitmapOfNoPictureIsNull)
{
    const uint8_t junk[] = "no picture here";
    EXPECT_TRUE(GdipUtils::decodeBitmap(junk, sizeof junk).isNull());
    EXPECT_TRUE(GdipUtils::loadImageResource(987654).isNull());
}

// A JPEG with an EXIF block whose orientation is `orientation`.
std::string jpegWithOrientation(const CNBitmap& bmp, int orientation)
{
    Utils::Buffer out;
    bmp.encode(FileFormatSpec(FMT_JPEG, 95), out, nullptr);
    std::string jpeg(reinterpret_cast<const char*>(out.data()), out.length());
    // APP1: "Exif\0\0", little-endian TIFF header, one IFD entry.
    std::string tiff("II*\0\x08\0\0\0", 8);
    tiff += std::string("\x01\0", 2);                                  // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);               // 274, SHORT, 1
    tiff += char(orientation);
    tiff += std::string("\0\0\0", 3);
    tiff += std::string(4, '\0');                                      // no next IFD
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    size_t len = app1.size() + 2;
    std::string segment = std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 0xFF) + app1;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(GdipUtils, LosslessTurnsMatchTurningThePixels)
{
    // 48 x 32: whole 16-pixel blocks, so every turn is exact.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(48, 32, Testing::gradient));
    Testing::TempDir dir;
    auto path = dir.writeFile("a.jpg", jpegWithOrientation(*src, 6));
    CNBitmap stored; // the stored rows, before any orientation
    {
        Utils::Buffer plain;
        src->encode(FileFormatSpec(FMT_JPEG, 95), plain, nullptr);
        stored.decode(plain.data(), plain.length(), "a.jpg", nullptr);
    }
    struct Case {
        int type, angle;
        bool horizontal;
        std::function<void(const CNBitmap&, CNBitmap&)> expected;
    };
    const Case cases[] = {
        {0, 90, true, [](const CNBitmap& s, CNBitmap& d) { s.rotate(90, d); }},
        {0, 180, true, [](const CNBitmap& s, CNBitmap& d) { s.rotate(180, d); }},
        {0, 270, true, [](const CNBitmap& s, CNBitmap& d) { s.rotate(270, d); }},
        {1, 0, true, [](const CNBitmap& s, CNBitmap& d) { s.flip(true, d); }},
        {1, 0, false, [](const CNBitmap& s, CNBitmap& d) { s.flip(false, d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Utils::Buffer out;
        ASSERT_TRUE(GdipUtils::rotateJpegLossless(path, c.type, c.angle, c.horizontal, out));
        EXPECT_EQ(Codecs::ExifOrientation::readFromJpeg(out.data(), out.length()), 1);
        CNBitmap turned;
        turned.decode(out.data(), out.length(), "t.jpg", nullptr);
        CNBitmap expected;
        c.expected(stored, expected);
        ASSERT_EQ(turned.getSize(), expected.getSize());
        // Block for block the same coefficients: only the rounding of the
        // inverse transform and the colour upsampling may differ.
        EXPECT_LT(Testing::meanDifference(turned.pixels(), expected.pixels()), 1.0);
    }
    Utils::Buffer untouched;
    EXPECT_THROW(GdipUtils::rotateJpegLossless(path, 0, 45, true, untouched), Utils::Exceptions::AssertException);
}

TEST(GdipUtils, LosslessTurnRefusesOtherFilesAndPartialBlocks)
{
    Testing::TempDir dir;
    std::unique_ptr<CNBitmap> odd(Testing::makeBitmap(50, 30, Testing::gradient));
    Utils::Buffer png, jpeg;
    odd->encode(FileFormatSpec(FMT_PNG, 80), png, nullptr);
    odd->encode(FileFormatSpec(FMT_JPEG, 80), jpeg, nullptr);
    auto pngPath = dir.writeFile("a.png", std::string(reinterpret_cast<const char*>(png.data()), png.length()));
    auto oddPath = dir.writeFile("b.jpg", std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.length()));
    Utils::Buffer out;
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(pngPath, 0, 90, true, out));
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(oddPath, 0, 90, true, out));
    EXPECT_EQ(out.length(), 0u);
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(dir / "missing.jpg", 0, 90, true, out));
}

} // namespace
