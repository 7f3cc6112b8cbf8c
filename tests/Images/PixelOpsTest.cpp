// The bitmap class's pixel operations against values worked out by hand on
// flat colours, step edges and small distinct pictures.
#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"
#include "Images/PixelLoops.h"
#include "Images/PixelOps.h"
#include "Utils/ProgressObserver.h"

#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Testing::Bgra;
using Testing::pixelAt;

// Any change an operation makes to such a picture is its own doing, as there is no edge or pattern
// to blend.
std::unique_ptr<CNBitmap> flat(int w, int h, Bgra c)
{
    return std::unique_ptr<CNBitmap>(Testing::makeBitmap(w, h, [c](int, int) { return c; }));
}

// Dark (50) on the left half, bright (200) on the right.
std::unique_ptr<CNBitmap> stepEdge(int w = 6, int h = 4)
{
    return std::unique_ptr<CNBitmap>(Testing::makeBitmap(w, h, [w](int x, int) {
        // With the default width of 6, columns 0 to 2 are dark and 3 to 5 bright.
        uint8_t v = x < w / 2 ? 50 : 200;
        return Bgra{v, v, v, 255};
    }));
}

// Each pixel names its own place: blue x, green y.
std::unique_ptr<CNBitmap> places(int w, int h)
{
    // Both values wrap at 256, so a place is unique only in pictures up to 256 pixels a side.
    return std::unique_ptr<CNBitmap>(
        Testing::makeBitmap(w, h, [](int x, int y) { return Bgra{uint8_t(x), uint8_t(y), 7, 255}; }));
}

// Agrees to go on each time, and shows through the count whether an operation reported anything.
class Counting : public Images::ProgressObserver {
public:
    bool onProgress(int) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

// Refuses from the first report on, so an operation that reports at all is cancelled.
class RefusingPixels : public Images::ProgressObserver {
public:
    bool onProgress(int) override { return false; }
};

bool samePixels(const CNBitmap& a, const CNBitmap& b)
{
    // Sizes are compared in bytes, not as width and height: a 2 x 3 and a 3 x 2 picture can hold
    // the same number. Tests that care about the shape check getSize themselves.
    return a.pixels().byteSize() == b.pixels().byteSize() &&
           std::memcmp(a.pixels().data(), b.pixels().data(), a.pixels().byteSize()) == 0;
}

TEST(PixelOps, ResizeKeepsAFlatColourExactly)
{
    auto src = flat(20, 10, {50, 100, 150, 255});
    // Shrinking both ways, growing both ways, shrinking the height alone, and reducing everything
    // to one pixel. The filter weights must add up to exactly one in each case, or the flat colour
    // would drift by a level.
    for (QSize to : {QSize(7, 3), QSize(45, 31), QSize(20, 3), QSize(1, 1)}) {
        CNBitmap dst;
        ASSERT_TRUE(src->resize(to.width(), to.height(), dst));
        ASSERT_EQ(dst.getSize(), to);
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                Bgra p = pixelAt(dst, x, y);
                ASSERT_EQ(p.b, 50);
                ASSERT_EQ(p.g, 100);
                ASSERT_EQ(p.r, 150);
            }
    }
}

TEST(PixelOps, ResizeToHalfAveragesPairs)
{
    // Columns alternate 0 and 200: halving gives the mean of each pair.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(40, 4, [](int x, int) {
        uint8_t v = x % 2 ? 200 : 0;
        return Bgra{v, v, v, 255};
    }));
    CNBitmap dst;
    src->resize(20, 4, dst);
    // The two outer columns on either side are left out, because the filter meets the picture's
    // border there. Inside, the mean of 0 and 200 is 100, with 2 levels allowed for the filter's
    // wider reach.
    for (int x = 2; x < 18; ++x)
        EXPECT_NEAR(pixelAt(dst, x, 1).g, 100, 2) << x;
}

TEST(PixelOps, ShrinkingByBlocksAveragesEachBlockAndTheSmallerEdgeBlocks)
{
    // Blue x, green y on 5 x 3: blocks of 2 leave a last column of one pixel
    // and a last row of one.
    const auto src = places(5, 3);
    Codecs::PixelBuffer dst;
    // Sizes round up so that no source pixel is lost: 5 / 2 gives 3 columns and 3 / 2 gives 2
    // rows.
    ASSERT_EQ(Images::PixelOps::shrinkByBlocks(src->pixels(), 2, dst, nullptr), Images::PixelOps::Outcome::Ok);
    ASSERT_EQ(dst.width(), 3);
    ASSERT_EQ(dst.height(), 2);
    struct Expected {
        int x, y;
        uint8_t b, g;
    };
    // (0+1)/2 rounds to 1 (0.5 up), (2+3)/2 to 3, the lone column 4 stays 4;
    // rows (0+1)/2 to 1 and the lone row 2 stays 2.
    const Expected cases[] = {{0, 0, 1, 1}, {1, 0, 3, 1}, {2, 0, 4, 1}, {0, 1, 1, 2}, {2, 1, 4, 2}};
    for (const auto& c : cases) {
        const Bgra p = pixelAt(dst, c.x, c.y);
        EXPECT_EQ(p.b, c.b) << c.x << "," << c.y;
        EXPECT_EQ(p.g, c.g) << c.x << "," << c.y;
        // Red is 7 everywhere in the source, so averaging must leave it alone in full and partial
        // blocks alike.
        EXPECT_EQ(p.r, 7);
    }
}

TEST(PixelOps, AResizeForDisplayLooksLikeTheFullResize)
{
    std::unique_ptr<CNBitmap> photo(Testing::makeBitmap(1200, 800, Testing::gradient));
    CNBitmap quick;
    CNBitmap full;
    // The reduction is eightfold each way. The quick result may differ from the full one, but by
    // less than 3 levels on average.
    ASSERT_TRUE(photo->resizeForDisplay(150, 100, quick));
    ASSERT_TRUE(photo->resize(150, 100, full));
    ASSERT_EQ(quick.getSize(), QSize(150, 100));
    EXPECT_LT(Testing::meanDifference(quick.pixels(), full.pixels()), 3.0);
}

TEST(PixelOps, CropTakesTheRectangle)
{
    auto src = places(10, 8);
    CNBitmap dst;
    src->crop(3, 2, 4, 5, dst);
    ASSERT_EQ(dst.getSize(), QSize(4, 5));
    EXPECT_EQ(pixelAt(dst, 0, 0).b, 3);
    EXPECT_EQ(pixelAt(dst, 0, 0).g, 2);
    // The last pixel of the 4 x 5 result comes from column 3 + 3 and row 2 + 4 of the source.
    EXPECT_EQ(pixelAt(dst, 3, 4).b, 6);
    EXPECT_EQ(pixelAt(dst, 3, 4).g, 6);
    // Columns 8 to 11 reach past a width of 10. This is reported as an AppErrorException, unlike
    // the values out of range in RangesAreChecked, which raise an AssertException.
    EXPECT_THROW(src->crop(8, 0, 4, 2, dst), Utils::Exceptions::AppErrorException);
}

TEST(PixelOps, QuarterTurnsAndFlipsMovePixelsWhereExpected)
{
    // The two sides differ, so a result whose width and height were not exchanged shows up in its
    // size.
    auto src = places(3, 2); // a b c / d e f
    struct Case {
        const char* what;
        std::function<void(CNBitmap&)> op;
        QSize size;
        // Where the source's top-left (0,0) and top-right (2,0) end up.
        QPoint topLeft, topRight;
    };
    // Following two corners tells a turn from a mirror image. Rotating by 90 is clockwise: the
    // top-left pixel moves to the top right, 1,0 in the 2 x 3 result, and the top-right one to the
    // bottom right, 1,2.
    const std::vector<Case> cases = {
        {"rotate 90", [&](CNBitmap& d) { src->rotate(90, d); }, {2, 3}, {1, 0}, {1, 2}},
        {"rotate 180", [&](CNBitmap& d) { src->rotate(180, d); }, {3, 2}, {2, 1}, {0, 1}},
        {"rotate 270", [&](CNBitmap& d) { src->rotate(270, d); }, {2, 3}, {0, 2}, {0, 0}},
        {"flip horizontal", [&](CNBitmap& d) { src->flip(true, d); }, {3, 2}, {2, 0}, {0, 0}},
        {"flip vertical", [&](CNBitmap& d) { src->flip(false, d); }, {3, 2}, {0, 1}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNBitmap dst;
        c.op(dst);
        ASSERT_EQ(dst.getSize(), c.size);
        Bgra tl = pixelAt(dst, c.topLeft.x(), c.topLeft.y());
        Bgra tr = pixelAt(dst, c.topRight.x(), c.topRight.y());
        EXPECT_EQ(tl.b, 0);
        EXPECT_EQ(tl.g, 0);
        EXPECT_EQ(tr.b, 2);
        EXPECT_EQ(tr.g, 0);
    }
    EXPECT_EQ(src->getSize(), QSize(3, 2)); // the source stays as it was
}

TEST(PixelOps, QuarterTurnOfALargePictureMatchesFourSmallSteps)
{
    // Large enough to run on several threads.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(1201, 803, Testing::gradient));
    // Each step reads the result of the one before, and b, after two quarter turns, is compared
    // with the half turn below. Four turns the other way would also end at the source, so the
    // direction is left to the tests that follow single pixels.
    CNBitmap a, b, c, d;
    src->rotate(90, a);
    a.rotate(90, b);
    b.rotate(90, c);
    c.rotate(90, d);
    EXPECT_TRUE(samePixels(*src, d));
    CNBitmap half;
    src->rotate(180, half);
    EXPECT_TRUE(samePixels(half, b));
}

TEST(PixelOps, QuarterTurnsOfLargePicturesPutEveryPixelInItsPlace)
{
    // Sizes that leave partial tiles and bands on every side, in both
    // pixel layouts; each destination pixel is checked against the source.
    for (const int channels : {3, 4}) {
        // Columns go up to 1099 and need two bytes: x = 1099 is stored as 75 in blue and 4 in
        // green. Rows stop at 202, so their high byte is 0 and a three-channel picture loses
        // nothing by having no alpha.
        const Codecs::PixelBuffer src = Testing::makePicture(1100, 203, channels, [](int x, int y) {
            return Bgra{uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
        });
        for (const int angle : {90, 270}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << angle);
            Codecs::PixelBuffer dst;
            // PixelOps::rotate takes hundredths of a degree, so 90 is passed as 9000;
            // CNBitmap::rotate takes whole degrees.
            ASSERT_EQ(Images::PixelOps::rotate(src, angle * 100, dst, nullptr), Images::PixelOps::Outcome::Ok);
            ASSERT_EQ(dst.width(), src.height());
            ASSERT_EQ(dst.height(), src.width());
            // Wrong pixels are counted and checked once, so a broken turn gives one failure
            // instead of hundreds of thousands.
            int wrong = 0;
            for (int y = 0; y < dst.height(); ++y)
                for (int x = 0; x < dst.width(); ++x) {
                    // The turn is worked backwards, from a destination pixel to its source. At 90
                    // degrees the destination's 0,0 comes from the source's bottom left, 0,202; at
                    // 270 degrees it comes from the top right, 1099,0.
                    const int sx = angle == 90 ? y : src.width() - 1 - y;
                    const int sy = angle == 90 ? src.height() - 1 - x : x;
                    wrong += std::memcmp(dst.row(y) + size_t(x) * channels,
                                         src.row(sy) + size_t(sx) * channels, size_t(channels)) != 0;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(PixelOps, ShrinkingALargePictureByBlocksAveragesEachBlock)
{
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        // The channels follow different patterns, so mixing them up changes the averages. With
        // four channels alpha is averaged like a colour.
        const Codecs::PixelBuffer src = Testing::makePicture(1003, 401, channels, [](int x, int y) {
            return Bgra{uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(x ^ y), uint8_t(x)};
        });
        const int factor = 5;
        Codecs::PixelBuffer dst;
        ASSERT_EQ(Images::PixelOps::shrinkByBlocks(src, factor, dst, nullptr), Images::PixelOps::Outcome::Ok);
        // 1003 / 5 and 401 / 5 round up to 201 and 81. The last column's blocks are 3 pixels wide
        // and the last row's 1 high, so the corner block averages 3 pixels instead of 25.
        ASSERT_EQ(dst.width(), 201);
        ASSERT_EQ(dst.height(), 81);
        int wrong = 0;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x)
                for (int c = 0; c < channels; ++c) {
                    uint32_t sum = 0, count = 0;
                    for (int sy = y * factor; sy < std::min((y + 1) * factor, src.height()); ++sy)
                        for (int sx = x * factor; sx < std::min((x + 1) * factor, src.width()); ++sx, ++count)
                            sum += src.row(sy)[size_t(sx) * channels + c];
                    // Adding half the count rounds to the nearest value: a full block gives (sum +
                    // 12) / 25, the corner block (sum + 1) / 3.
                    wrong += dst.row(y)[size_t(x) * channels + c] != (sum + count / 2) / count;
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PixelOps, AnyAngleGrowsTheCanvasAndFillsCornersWithBlack)
{
    auto src = flat(10, 10, {200, 200, 200, 255});
    CNBitmap dst;
    src->rotate(45, dst);
    // The diagonal of a 10 x 10 square is 14.14, rounded up to 15.
    EXPECT_EQ(dst.getSize(), QSize(15, 15));
    EXPECT_EQ(pixelAt(dst, 7, 7).g, 200);
    EXPECT_EQ(pixelAt(dst, 0, 0).g, 0);
}

TEST(PixelOps, BrightnessContrastIntensityOnAFlatColour)
{
    // Contrast is applied before brightness. In the last case 100 moves to 128 - 28 x 0.5 = 114,
    // and brightness 20 adds 51 to give 165; the other order would give about 140. Brightness 50
    // adds 127.5, rounded to 228, and -50 would go below zero and stops at 0.
    struct Case {
        int brightness, contrast, intensity;
        uint8_t expected;
    };
    // From 100: brightness adds value x 2.55; contrast scales the distance
    // from 128 (by 1 + value / 25 upward, 1 + value / 100 downward);
    // intensity multiplies by 1 + value / 100.
    const Case cases[] = {{50, 0, 0, 228}, {-50, 0, 0, 0}, {0, 50, 0, 44}, {0, -50, 0, 114},
                          {0, 0, -50, 50}, {0, 0, 100, 200}, {20, -50, 0, 165}};
    auto src = flat(4, 4, {100, 100, 100, 255});
    for (const Case& c : cases) {
        CNBitmap dst;
        src->changeBrightness(c.brightness, c.contrast, c.intensity, dst);
        EXPECT_EQ(pixelAt(dst, 2, 2).g, c.expected) << c.brightness << "," << c.contrast << "," << c.intensity;
    }
}

TEST(PixelOps, ZeroValuesGiveAnExactCopyWithoutProgress)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(30, 20, Testing::gradient));
    Counting progress;
    CNBitmap a, b, c, d;
    // A zero setting has to skip the calculation altogether, as a pass that rounds could shift a
    // level and would report progress.
    src->changeBrightness(0, 0, 0, a, &progress);
    src->changeSaturation(0, b, &progress);
    src->changeSharpness(0, c, &progress);
    src->applyUnsharpMask(0, 5, 3, d, &progress);
    for (CNBitmap* r : {&a, &b, &c, &d})
        EXPECT_TRUE(samePixels(*src, *r));
    EXPECT_EQ(progress.calls, 0);
}

TEST(PixelOps, RangesAreChecked)
{
    auto src = flat(4, 4, {1, 2, 3, 255});
    CNBitmap dst;
    // The first four calls go one step past a limit: 100 either way for the colour and sharpness
    // settings, 500 for the mask's amount. The fifth passes a valid amount with a radius of 0.
    EXPECT_THROW(src->changeBrightness(101, 0, 0, dst), Utils::Exceptions::AssertException);
    EXPECT_THROW(src->changeSaturation(-101, dst), Utils::Exceptions::AssertException);
    EXPECT_THROW(src->changeSharpness(101, dst), Utils::Exceptions::AssertException);
    EXPECT_THROW(src->applyUnsharpMask(501, 1, 0, dst), Utils::Exceptions::AssertException);
    EXPECT_THROW(src->applyUnsharpMask(100, 0, 0, dst), Utils::Exceptions::AssertException);
    CNBitmap empty;
    // An empty bitmap has no pixels to turn and is refused before any work.
    EXPECT_THROW(empty.rotate(90, dst), Utils::Exceptions::AssertException);
}

TEST(PixelOps, SaturationToGreyAndFlatGreyStaysGrey)
{
    auto colour = flat(4, 4, {50, 100, 150, 255});
    CNBitmap dst;
    colour->changeSaturation(-100, dst);
    Bgra p = pixelAt(dst, 1, 1);
    // The sum is 28000, and 28000 / 256 = 109.4 becomes 109. The weights add up to 256, so a grey
    // pixel keeps its own value.
    EXPECT_EQ(p.b, 109); // (50 x 29 + 100 x 150 + 150 x 77) / 256
    EXPECT_EQ(p.g, 109);
    EXPECT_EQ(p.r, 109);
    EXPECT_TRUE(dst.isGrayscale());
    // The source still has its colours, since the result went to dst.
    EXPECT_FALSE(colour->isGrayscale());

    auto grey = flat(4, 4, {90, 90, 90, 255});
    // Saturation stretches each channel's distance from the pixel's grey. For equal channels that
    // distance is zero, so even the strongest setting leaves 90.
    grey->changeSaturation(100, dst);
    EXPECT_EQ(pixelAt(dst, 1, 1).r, 90);
}

TEST(PixelOps, SharpnessOnAStepEdge)
{
    auto src = stepEdge();
    struct Case {
        int value;
        uint8_t dark, bright; // columns 2 and 3, on both sides of the edge
    };
    // The 3 x 3 mean is 100 beside the edge on the dark side and 150 on the
    // bright side; k = value / 50 sharpening, value / 100 softening.
    const Case cases[] = {{20, 30, 220}, {50, 0, 250}, {100, 0, 255}, {-100, 100, 150}, {-50, 75, 175}};
    // Each pixel moves away from its 3 x 3 mean by k times its distance from it. For 20, k = 0.4:
    // the dark side gives 50 - 0.4 x 50 = 30 and the bright side 200 + 0.4 x 50 = 220. For 100, k
    // = 2 would give -50 and 300, which clamp to 0 and 255. At -100 each pixel becomes the mean
    // itself.
    for (const Case& c : cases) {
        CNBitmap dst;
        src->changeSharpness(c.value, dst);
        EXPECT_EQ(pixelAt(dst, 2, 1).g, c.dark) << c.value;
        EXPECT_EQ(pixelAt(dst, 3, 1).g, c.bright) << c.value;
        EXPECT_EQ(pixelAt(dst, 0, 1).g, 50) << c.value; // far from the edge
    }
}

TEST(PixelOps, UnsharpMaskRaisesTheEdgeAndRespectsTheThreshold)
{
    auto src = stepEdge(20, 6);
    CNBitmap dst;
    src->applyUnsharpMask(100, 2, 0, dst);
    // Columns 9 and 10 lie on either side of the edge: the dark one must get darker and the bright
    // one brighter. Column 0 is too far away for the blur to reach the edge.
    EXPECT_LT(pixelAt(dst, 9, 2).g, 50);
    EXPECT_GT(pixelAt(dst, 10, 2).g, 200);
    EXPECT_EQ(pixelAt(dst, 0, 2).g, 50);
    // No difference in this picture exceeds 150, so a threshold of 255 leaves each pixel alone
    // even at the largest amount.
    src->applyUnsharpMask(500, 2, 255, dst);
    EXPECT_TRUE(samePixels(*src, dst));
    // The radius is larger than the picture, so the blur runs over the border on all sides and
    // must still find the flat colour.
    auto plain = flat(9, 9, {10, 20, 30, 255});
    plain->applyUnsharpMask(300, 10, 0, dst);
    EXPECT_TRUE(samePixels(*plain, dst));
}

TEST(PixelOps, AutoColorLevelsStretchesEachChannel)
{
    // Each channel has a range of its own: 60 to 180, 20 to 120 and 100 to 140. One common range
    // of 20 to 180 would leave the dark blue at about 64 instead of 0.
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(10, 10, [](int x, int) {
        return x < 5 ? Bgra{60, 20, 100, 255} : Bgra{180, 120, 140, 255};
    }));
    CNBitmap dst;
    src->autoColorLevels(dst);
    Bgra dark = pixelAt(dst, 0, 0), bright = pixelAt(dst, 9, 0);
    EXPECT_EQ(dark.b, 0);
    EXPECT_EQ(dark.g, 0);
    EXPECT_EQ(dark.r, 0);
    EXPECT_EQ(bright.b, 255);
    EXPECT_EQ(bright.g, 255);
    EXPECT_EQ(bright.r, 255);
}

TEST(PixelOps, RedEyeDarkensRedPixelsInsideTheGrownRectangleOnly)
{
    auto src = flat(6, 6, {20, 30, 200, 255});
    // Reused by the calls below; src itself stays red, which the last call relies on.
    CNBitmap dst;
    src->fixRedEye(1, 1, 1, 1, 128, dst); // works on 1,1 .. 2,2
    Bgra fixed = pixelAt(dst, 2, 2);
    EXPECT_EQ(fixed.r, 20); // (30 + 20) / 2 x 80%
    EXPECT_EQ(fixed.g, 20);
    EXPECT_EQ(fixed.b, 20);
    EXPECT_EQ(pixelAt(dst, 3, 3).r, 200);
    EXPECT_EQ(pixelAt(dst, 0, 0).r, 200);

    auto pinkish = flat(4, 4, {100, 100, 120, 255});
    // Red has to stand out clearly from green and blue: 120 against 100 is left unchanged.
    pinkish->fixRedEye(0, 0, 3, 3, 128, dst);
    EXPECT_EQ(pixelAt(dst, 1, 1).r, 120); // not red enough

    // A rectangle beyond the picture's sides is cut to the picture instead of being refused.
    src->fixRedEye(-10, -10, 100, 100, 128, dst); // larger than the picture
    EXPECT_EQ(pixelAt(dst, 5, 5).r, 20);
}

TEST(PixelOps, CancellingAnOperationEndsWithActivityExceptionAndNoResult)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(1500, 900, Testing::gradient));
    RefusingPixels stop;
    // Each operation gets the refusing observer. The picture is large so that they report progress
    // before they are done.
    const std::vector<std::function<void(CNBitmap&)>> ops = {
        [&](CNBitmap& d) { src->resize(700, 400, d, &stop); },
        [&](CNBitmap& d) { src->rotate(90, d, &stop); },
        [&](CNBitmap& d) { src->changeSharpness(40, d, &stop); },
        [&](CNBitmap& d) { src->applyUnsharpMask(100, 3, 0, d, &stop); },
        [&](CNBitmap& d) { src->autoColorLevels(d, &stop); },
    };
    for (const auto& op : ops) {
        CNBitmap dst;
        // The reason inside the exception is checked as well, which EXPECT_THROW alone could not
        // do.
        try {
            op(dst);
            FAIL() << "not cancelled";
        } catch (const Utils::Exceptions::ActivityException& e) {
            EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
        }
        // dst starts empty for each operation and must still be empty, so a caller never sees a
        // half-made picture.
        EXPECT_FALSE(dst.isValid());
    }
}

// The vector loops are chosen by the processor; each level must give the
// plain loops' bytes through the whole operation (row bands, row ends,
// the last row's end in memory).
TEST(PixelOps, EveryProcessorLevelGivesThePlainResult)
{
    using Images::PixelLoops::Level;
    using namespace Images::PixelOps;
    struct Op {
        const char* name;
        std::function<Outcome(const Codecs::PixelBuffer&, Codecs::PixelBuffer&)> run;
    };
    // PixelOps takes contrast before brightness, the reverse of CNBitmap::changeBrightness, and
    // accepts settings beyond the 100 allowed there. The target sizes stay at least 1 for a
    // one-pixel source: 1 / 2 + 1 = 1 and 1 x 2 - 1 = 1.
    const std::vector<Op> ops = {
        {"brightness", [](const auto& s, auto& d) { return changeContrastBrightnessIntensity(s, 300, -120, 80, d, {}); }},
        {"saturation", [](const auto& s, auto& d) { return changeSaturation(s, 650, d, {}); }},
        {"desaturation", [](const auto& s, auto& d) { return changeSaturation(s, -400, d, {}); }},
        {"flip", [](const auto& s, auto& d) { return flip(s, true, d, {}); }},
        {"half turn", [](const auto& s, auto& d) { return rotate(s, 18000, d, {}); }},
        {"halve", [](const auto& s, auto& d) { return resize(s, s.width() / 2 + 1, s.height() / 2 + 1, d, {}); }},
        {"narrow a lot", [](const auto& s, auto& d) { return resize(s, s.width() / 7 + 1, s.height(), d, {}); }},
        {"widen", [](const auto& s, auto& d) { return resize(s, s.width() * 2 - 1, s.height(), d, {}); }},
    };
    std::mt19937 random(3);
    for (int channels : {3, 4}) {
        // Rows of 1 and 5 pixels, at most 20 bytes, are shorter than one 32-byte AVX2 step. Widths
        // of 67 and 333 run whole steps and leave a rest.
        for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {67, 9}, {333, 41}}) {
            Codecs::PixelBuffer src;
            ASSERT_TRUE(src.allocate(w, h, channels));
            for (size_t i = 0; i < src.byteSize(); ++i)
                src.data()[i] = uint8_t(random());
            for (const Op& op : ops) {
                // The cap stays in force until it is set again, so it must go back to Plain before
                // each operation's reference result.
                Images::PixelLoops::capLevel(Level::Plain);
                Codecs::PixelBuffer plain;
                ASSERT_EQ(op.run(src, plain), Outcome::Ok);
                for (Level level : {Level::Avx2, Level::Avx512}) {
                    // A level the processor lacks cannot be run; where neither is supported, the
                    // plain runs are all that is tested.
                    if (!Images::PixelLoops::isSupported(level))
                        continue;
                    Images::PixelLoops::capLevel(level);
                    Codecs::PixelBuffer vector;
                    ASSERT_EQ(op.run(src, vector), Outcome::Ok);
                    EXPECT_TRUE(vector.byteSize() == plain.byteSize() &&
                                std::memcmp(vector.data(), plain.data(), plain.byteSize()) == 0)
                        << op.name << " at level " << int(level) << " on " << w << " x " << h << " x " << channels;
                }
            }
        }
    }
    // Lifts the cap to the highest level again, so that later tests in the same process are not
    // held to a lower one.
    Images::PixelLoops::capLevel(Level::Avx512);
}

// A picture large enough to be looked up another way (two bytes at a time)
// gets, row by row, what each of its rows gets as a picture of its own.
TEST(PixelOps, ALargePictureGetsTheColoursOfItsRowsTakenAlone)
{
    using namespace Images::PixelOps;
    std::mt19937 random(11);
    Codecs::PixelBuffer src;
    // 1023 x 400 x 3 is 1,227,600 bytes, and a row has 3069, so pairs of bytes do not come out
    // even at a row's end.
    ASSERT_TRUE(src.allocate(1023, 400, 3)); // over a megabyte, odd rows
    for (size_t i = 0; i < src.byteSize(); ++i)
        src.data()[i] = uint8_t(random());
    for (auto [contrast, brightness, intensity] : {std::tuple{300, -120, 80}, {-500, 400, 0}, {0, 0, -300}}) {
        Codecs::PixelBuffer whole;
        ASSERT_EQ(changeContrastBrightnessIntensity(src, contrast, brightness, intensity, whole, {}), Outcome::Ok);
        // The first two rows, one in the middle and the last, which ends where the picture's
        // memory does.
        for (int y : {0, 1, 199, 399}) {
            Codecs::PixelBuffer row, changedRow;
            // The row becomes a picture of 3069 bytes, small enough to go through the byte-by-byte
            // lookup that serves as the reference.
            ASSERT_EQ(crop(src, 0, y, src.width(), 1, row, {}), Outcome::Ok);
            ASSERT_EQ(changeContrastBrightnessIntensity(row, contrast, brightness, intensity, changedRow, {}),
                      Outcome::Ok);
            EXPECT_EQ(std::memcmp(changedRow.data(), whole.row(y), changedRow.stride()), 0)
                << "row " << y << ", contrast " << contrast << ", brightness " << brightness;
        }
    }
}

TEST(PixelOps, CloneTakeAndMemorySize)
{
    std::unique_ptr<CNBitmap> src(Testing::makeBitmap(10, 10, Testing::gradient));
    // A fixed 165 plus 10 x 10 pixels of 3 bytes; an empty bitmap counts the fixed part alone.
    EXPECT_EQ(src->getMemorySize(), 165u + 300u);
    auto copy = src->clone();
    EXPECT_TRUE(samePixels(*src, *copy));
    CNBitmap holder;
    // Taking moves the pixels, so the bitmap they came from is empty afterwards, whereas clone
    // leaves its source untouched.
    holder.take(*copy);
    EXPECT_FALSE(copy->isValid());
    EXPECT_TRUE(samePixels(*src, holder));
    CNBitmap empty;
    EXPECT_EQ(empty.getMemorySize(), 165u);
    // Cloning an empty bitmap is allowed and gives another empty one, while asking an empty bitmap
    // for its size throws.
    EXPECT_FALSE(empty.clone()->isValid());
    EXPECT_THROW(empty.getSize(), Utils::Exceptions::AssertException);
}

} // namespace
