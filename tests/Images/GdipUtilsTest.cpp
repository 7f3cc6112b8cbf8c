// Colour conversion, the washed-out look, colour swapping and lossless
// JPEG turns.
#include "Images/CNBitmap.h"
#include "Images/GdipUtils.h"
#include "Platform/Codecs/ExifOrientation.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstring>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// Colours are written with blue in the high byte and red in the low one, so 0x0000FF is red. Hue,
// lightness and saturation share a scale on which white has lightness 252 and a pure colour half
// of that, 126.
TEST(GdipUtils, RgbAndHlsConversion)
{
    struct Case {
        uint32_t color;
        uint16_t h, l, s;
    };
    // The primary hues lie 84 apart: red 0, green 84, blue 168. Black and white have no hue of
    // their own, and the conversion must report 168 with saturation 0 for them.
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
        // Each channel is compared alone; in the packed number a difference of 1 in blue would
        // count as 65536.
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
    // The fill colour in packed order: 0xB4 is blue 180, 0xC8 green 200 and 0xFA red 250. The hue
    // is not compared, so both calls may write to the same h.
    RGBtoHLS(0xB4C8FA, h, l0, s0);
    RGBtoHLS(uint32_t(p.blue() << 16 | p.green() << 8 | p.red()), h, l1, s1);
    EXPECT_NEAR(l1, l0, 3);
    EXPECT_LE(s1, 16); // capped at 10, plus the rounding of the two conversions
    // Alpha drops to four fifths, from 200 to 160.
    EXPECT_EQ(p.alpha(), 160);

    QImage dark(4, 4, QImage::Format_ARGB32);
    dark.fill(QColor(20, 20, 20, 255));
    QColor d = GdipUtils::colorizeBitmap(dark).pixelColor(0, 0);
    EXPECT_GT(d.red(), 100); // lifted
}

// The first pixel is half transparent and must still match, so alpha takes no part in the search
// and is carried over. Both colours read the same with red and blue exchanged, so this test says
// nothing about the channel order.
TEST(GdipUtils, ReplaceColorKeepsAlpha)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, QColor(255, 0, 255, 128));
    img.setPixelColor(1, 0, QColor(1, 2, 3, 255));
    QImage out = GdipUtils::replaceColor(img, 0xFF00FF, 0x00FF00);
    EXPECT_EQ(out.pixelColor(0, 0), QColor(0, 255, 0, 128));
    EXPECT_EQ(out.pixelColor(1, 0), QColor(1, 2, 3, 255));
    EXPECT_EQ(GdipUtils::resizeBitmap(img, 10, 5).size(), QSize(10, 5));
    // A width of zero has to throw; a null picture would not do.
    EXPECT_THROW(GdipUtils::resizeBitmap(img, 0, 5), Utils::Exceptions::AssertException);
}

// Data that cannot be decoded and an unknown resource id both answer with a null image, not with
// an exception.
TEST(GdipUtils, DecodeBitmapOfNoPictureIsNull)
{
    const uint8_t junk[] = "no picture here";
    EXPECT_TRUE(GdipUtils::decodeBitmap(junk, sizeof junk).isNull());
    EXPECT_TRUE(GdipUtils::loadImageResource(987654).isNull());
}

// For every EXIF orientation, a lossless turn gives the picture that
// ImageMagick shows for the tagged file turned the same way (the fixtures'
// make-fixtures.sh), with orientation 1 written.
TEST(GdipUtils, LosslessTurnsMatchTheTurnsMadeByImageMagick)
{
    const fs::path fixtures = Testing::sourceDir() / "tests/Images/fixtures/lossless-turns";
    const std::string base = Testing::readWholeFile(fixtures / "base.jpg");
    struct Op {
        const char* name;
        // Type 0 turns by angle; type 1 flips, and horizontal chooses the direction.
        int type, angle;
        bool horizontal;
    };
    const std::map<std::string, Op> ops = {
        {"rotate-right", {"rotate right", 0, 90, true}},  {"rotate-180", {"rotate 180", 0, 180, true}},
        {"rotate-left", {"rotate left", 0, 270, true}},   {"flip-horizontal", {"flip horizontal", 1, 0, true}},
        {"flip-vertical", {"flip vertical", 1, 0, false}},
    };
    std::ifstream expectations(fixtures / "expected.txt");
    int orientation = 0;
    std::string opName, expectedName;
    int checked = 0;
    Testing::TempDir dir;
    // Each line names an orientation, an operation and the expected picture. An operation missing
    // from the map throws from at().
    while (expectations >> orientation >> opName >> expectedName) {
        const Op& op = ops.at(opName);
        SCOPED_TRACE(std::string(op.name) + ", orientation " + std::to_string(orientation));
        const auto path = dir.writeFile("o" + std::to_string(orientation) + ".jpg",
                                        Testing::withOrientation(base, orientation));
        Utils::Buffer out;
        ASSERT_TRUE(GdipUtils::rotateJpegLossless(path, op.type, op.angle, op.horizontal, out));
        // The pixels themselves are now turned, so any other orientation left in the file would
        // make viewers turn them again.
        EXPECT_EQ(Codecs::ExifOrientation::readFromJpeg(out.data(), out.length()), 1);
        CNBitmap turned;
        turned.decode(out.data(), out.length(), "t.jpg", nullptr);
        const QImage expected(QString::fromStdString((fixtures / (expectedName + ".png")).string()));
        ASSERT_FALSE(expected.isNull()) << expectedName;
        // The loops read the turned picture at the expected picture's coordinates, so the test
        // must stop here if the sizes differ.
        ASSERT_EQ(turned.getSize(), expected.size());
        // Two decoders of the same blocks differ by their rounding only.
        double sum = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const Testing::Bgra p = Testing::pixelAt(turned, x, y);
                const QColor q = expected.pixelColor(x, y);
                for (int d : {p.r - q.red(), p.g - q.green(), p.b - q.blue()})
                    sum += double(d) * d;
            }
        }
        const double mse = sum / (3.0 * expected.width() * expected.height());
        // 40 dB for 8-bit channels means a mean square error of 255 * 255 / 10000 = 6.5025.
        EXPECT_LT(mse, 6.5) << "against " << expectedName; // above 40 dB
        ++checked;
    }
    // Eight orientations times five operations. The count also catches an expectations file that
    // is missing or cut short, for which the loop would just end early.
    EXPECT_EQ(checked, 40);

    auto path = dir.writeFile("a.jpg", Testing::withOrientation(base, 6));
    Utils::Buffer untouched;
    // An angle that is no quarter turn is a caller's error and throws, while an unsuitable file
    // only returns false.
    EXPECT_THROW(GdipUtils::rotateJpegLossless(path, 0, 45, true, untouched), Utils::Exceptions::AssertException);
}

// Turns that cancel out still give the upright picture with orientation 1.
TEST(GdipUtils, UprightJpegLosslessAppliesTheOrientation)
{
    // 48 and 32 are multiples of 16, so the picture consists of whole JPEG blocks and can be
    // turned without loss in each direction.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(48, 32, Testing::gradient));
    for (int orientation : {1, 3, 6, 7}) {
        SCOPED_TRACE(orientation);
        const std::string bytes = Testing::jpegWithOrientation(*src, orientation);
        CNBitmap upright;
        // The normal decoder's picture is the reference. For orientations 6 and 7 width and height
        // change places, so it measures 32 by 48.
        upright.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "a.jpg", nullptr);
        // uprightJpegLossless rewrites the buffer it is given, so it gets a copy and bytes stays
        // available for the comparison below.
        Utils::Buffer contents(bytes.size());
        std::memcpy(contents.data(), bytes.data(), bytes.size());
        ASSERT_TRUE(GdipUtils::uprightJpegLossless(contents));
        EXPECT_EQ(Codecs::ExifOrientation::readFromJpeg(contents.data(), contents.length()), 1);
        // A picture that is already upright must come back byte for byte, without being written
        // anew.
        if (orientation == 1) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.data()), contents.length()), bytes);
        }
        CNBitmap result;
        result.decode(contents.data(), contents.length(), "u.jpg", nullptr);
        ASSERT_EQ(result.getSize(), upright.getSize());
        EXPECT_GT(Testing::psnr(result.pixels(), upright.pixels()), 40.0);
    }
}

// 50 and 30 are not multiples of 8, so the right and bottom blocks are only partly filled. Such
// blocks cannot move to the left or top edge without loss, and the turn has to be refused.
TEST(GdipUtils, LosslessTurnRefusesOtherFilesAndPartialBlocks)
{
    Testing::TempDir dir;
    std::unique_ptr<CNBitmap> odd(Testing::makeBitmap(50, 30, Testing::gradient));
    Utils::Buffer png, jpeg;
    odd->encode(FileFormatSpec(FMT_PNG, 80), png, nullptr);
    odd->encode(FileFormatSpec(FMT_JPEG, 80), jpeg, nullptr);
    // The length is passed along because image data contains zero bytes, at which a plain C string
    // would end.
    auto pngPath = dir.writeFile("a.png", std::string(reinterpret_cast<const char*>(png.data()), png.length()));
    auto oddPath = dir.writeFile("b.jpg", std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.length()));
    Utils::Buffer out;
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(pngPath, 0, 90, true, out));
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(oddPath, 0, 90, true, out));
    // A refusal must leave the output empty, so that no half-made JPEG is taken for a result.
    EXPECT_EQ(out.length(), 0u);
    // A file that cannot be opened is refused in the same way and does not throw.
    EXPECT_FALSE(GdipUtils::rotateJpegLossless(dir / "missing.jpg", 0, 90, true, out));
}

} // namespace
