/*
 * Tests the UI helpers for aspect ratios, selection rectangles, shadows, wrapped text, offscreen
 * painting and font metrics. Expected values come from tables worked out by hand or from
 * measurements with the same font metrics the helpers are given. Shadows and offscreen painting go
 * into QImage objects whose pixels are read back once the painters are gone. The preferences and
 * the shadow cache outlive a single call, so the tests that use them depend on the order of their
 * steps.
 */
#include "Images/MiscUIUtils.h"

#include "Images/DCCache.h"
#include "Images/FontInfo.h"
#include "Images/MemDC.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Utils::UI;

// Orienting swaps the two numbers where needed, so that the larger one belongs to the longer side
// of the picture.
TEST(AspectRatio, OrientFollowsTheSize)
{
    struct Case {
        AspectRatio ratio;
        int w, h;
        AspectRatio expected;
    };
    // A square counts as landscape: 500 x 500 turns 2:3 into 3:2. A ratio that already fits, such
    // as 3:2 for 800 x 600, is left as it is.
    const Case cases[] = {
        {{2, 3}, 800, 600, {3, 2}}, {{3, 2}, 600, 800, {2, 3}},
        {{2, 3}, 500, 500, {3, 2}}, {{3, 2}, 800, 600, {3, 2}},
    };
    for (const Case& c : cases) {
        AspectRatio r = c.ratio;
        r.orient(c.w, c.h);
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h;
    }
}

TEST(AspectRatio, LoadAndSave)
{
    const Preferences section = Preferences::root().node(L"Image Mode");
    struct Case {
        int32_t width, height;
        AspectRatio expected;
    };
    // A stored width of 0 is raised to 1, and a width of 200 falls back to the default 4 while the
    // height 9 stays. A width of -1 makes both sides -1, although 3 is stored as the height.
    const Case cases[] = {{0, 3, {1, 3}}, {-1, 3, {-1, -1}}, {16, 9, {16, 9}}, {200, 9, {4, 9}}};
    AspectRatio r;
    // This load has to come before the loop, because the values put there stay in the section.
    r.load(section);
    EXPECT_EQ(r, (AspectRatio{4, 6})) << "nothing stored";
    for (const Case& c : cases) {
        section.putInt(L"Aspect Ratio Width", c.width);
        section.putInt(L"Aspect Ratio Height", c.height);
        r.load(section);
        EXPECT_EQ(r, c.expected) << c.width << ":" << c.height;
    }
    AspectRatio{3, 2}.save(section);
    r.load(section);
    EXPECT_EQ(r, (AspectRatio{3, 2}));
    // Saving is stricter than loading: a zero width is refused here, while load accepts a stored
    // one and mends it.
    EXPECT_THROW((AspectRatio{0, 2}.save(section)), Utils::Exceptions::AssertException);
}

TEST(ConstrainRect, KeepsTheSelectionInsideAndInProportion)
{
    // The dragged edge gives one side, the ratio the other, and the picture limits both. Right
    // edge: 300 wide at 2:1 asks for a height of 150, only 100 fit, so the result is 200 x 100. A
    // dragged left edge keeps the right and bottom sides: with the bottom at 50 the height stops
    // at 50, the width becomes 100 and the left side moves to 400 - 100 = 300.
    struct Case {
        const char* name;
        QRect desired;
        QSize max;
        HitType hit;
        AspectRatio ratio;
        QRect expected;
    };
    // An empty ratio leaves the shape free. A move shifts without resizing, so -10,390 becomes
    // 0,350 in a 400 x 400 picture. Fractions are cut off: 4000 x 2 / 3 gives 2666.
    const Case cases[] = {
        {"right edge", {0, 0, 300, 50}, {400, 100}, HT_RIGHT, {2, 1}, {0, 0, 200, 100}},
        {"move back inside", {-10, 390, 50, 50}, {400, 400}, HT_INSIDE, {}, {0, 350, 50, 50}},
        {"left edge keeps the bottom", {100, 0, 300, 50}, {400, 100}, HT_LEFT, {2, 1}, {300, 0, 100, 50}},
        {"left edge", {100, 50, 300, 50}, {400, 100}, HT_LEFT, {2, 1}, {200, 0, 200, 100}},
        {"bottom edge", {0, 0, 50, 300}, {100, 400}, HT_BOTTOM, {1, 2}, {0, 0, 100, 200}},
        {"bottom-right limited by its own height", {10, 10, 100, 20}, {400, 400}, HT_BOTTOM_RIGHT, {2, 1}, {10, 10, 40, 20}},
        {"top-right corner", {0, 50, 100, 50}, {400, 100}, HT_TOP_RIGHT, {2, 1}, {0, 50, 100, 50}},
        {"bottom-left corner", {300, 0, 100, 50}, {400, 100}, HT_BOTTOM_LEFT, {2, 1}, {300, 0, 100, 50}},
        {"manual clips to the picture", {-20, -20, 100, 100}, {50, 60}, HT_BOTTOM_RIGHT, {}, {0, 0, 50, 60}},
        {"landscape 3:2", {0, 0, 4000, 3000}, {4000, 3000}, HT_RIGHT, {3, 2}, {0, 0, 4000, 2666}},
        {"portrait 2:3", {0, 0, 3000, 4000}, {3000, 4000}, HT_BOTTOM, {2, 3}, {0, 0, 2666, 4000}},
        {"never empty", {500, 500, 10, 10}, {100, 100}, HT_RIGHT, {}, {100, 100, 1, 1}},
    };
    for (const Case& c : cases) {
        const QRect r = constrainRectToAspectRatio(c.desired, c.max, c.hit, c.ratio);
        // The size alone is compared for this case; where the one remaining pixel lies is left
        // open.
        if (std::string(c.name) == "never empty") {
            EXPECT_EQ(r.size(), QSize(1, 1)) << c.name;
            continue;
        }
        EXPECT_EQ(r, c.expected) << c.name;
    }
    EXPECT_THROW(constrainRectToAspectRatio({0, 0, 10, 10}, {5, 5}, HT_NOTHING, {}),
                 Utils::Exceptions::AssertException);
    // A move must not resize, so a 10 x 10 rectangle cannot be brought inside 5 x 5 and is refused
    // instead of clipped.
    EXPECT_THROW(constrainRectToAspectRatio({0, 0, 10, 10}, {5, 5}, HT_INSIDE, {}),
                 Utils::Exceptions::AssertException);
}

TEST(DrawShadow, FadesIntoTheBackgroundAroundTheRectangle)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The rectangle covers columns 20 to 59 and rows 20 to 49, so the shadow on the right runs
        // from column 60 to column 64.
        drawShadow(painter, Qt::white, 20, 20, 40, 30, 5, 2);
        // Depths of 5 and 2 are accepted above; one more of either throws.
        EXPECT_THROW(drawShadow(painter, Qt::white, 20, 20, 40, 30, 6, 2),
                     Utils::Exceptions::AssertException);
        EXPECT_THROW(drawShadow(painter, Qt::white, 20, 20, 40, 30, 5, 3),
                     Utils::Exceptions::AssertException);
    }
    // The depth lines, the middle of the right and bottom edges.
    EXPECT_EQ(image.pixel(60, 35), qRgb(127, 127, 127));
    EXPECT_EQ(image.pixel(64, 35), qRgb(244, 244, 244));
    EXPECT_EQ(image.pixel(40, 50), qRgb(127, 127, 127));
    // The opposite lines above and left.
    EXPECT_EQ(image.pixel(19, 35), qRgb(234, 234, 234));
    EXPECT_EQ(image.pixel(40, 18), qRgb(247, 247, 247));
    // The rectangle itself is untouched.
    EXPECT_EQ(image.pixel(40, 35), qRgb(255, 255, 255));
}

// A view that shows pictures of many sizes keeps a bounded number of
// shadows, and a shadow drawn again after it left the cache is the same.
TEST(DrawShadow, CacheIsBoundedAndRedrawsTheSame)
{
    auto draw = [](int width) {
        // A new white picture for each call leaves the shadow cache as the only thing carried from
        // one call to the next.
        QImage image(400, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawShadow(painter, Qt::white, 10, 10, width, 40, 5, 2);
        return image;
    };
    const QImage first = draw(300);
    // Twice as many other sizes as the cache keeps: the first one leaves it.
    for (int width = 1; width <= int(MAX_CACHED_SHADOWS) * 2; ++width) {
        // Drawing 300 again in the loop could put its shadow back into the cache.
        if (width != 300)
            draw(width);
    }
    EXPECT_LE(cachedShadowCount(), MAX_CACHED_SHADOWS);
    EXPECT_EQ(draw(300), first);
}

TEST(WrappedText, BreaksAtBlanksAndInsideLongWords)
{
    const QFont font = FontInfo(L"DejaVu Sans", 10).toFont();
    const QFontMetrics metrics(font);
    // The limit is measured with the metrics that split the text, so the expected lengths hold
    // whatever the letters' real widths are.
    const int width = metrics.horizontalAdvance("abcdefgh");
    std::vector<TextLine> lines;

    splitTextByWidth(metrics, L"ab cd abcdefghijklmnop", width, 0, lines);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].offset, 0);
    EXPECT_EQ(lines[0].length, 5); // "ab cd", the blank after it dropped
    EXPECT_TRUE(lines[0].droppedBlank);
    EXPECT_EQ(lines[1].offset, 6);
    EXPECT_EQ(lines[1].length, 8); // the long word broken inside
    // One position for each of the 8 characters, and one for the end of the last.
    EXPECT_EQ(lines[1].charPositions.size(), 9u);
    EXPECT_EQ(lines[1].charPositions.front(), 0);

    // The vector is reused and holds just the new lines afterwards. The empty line between the two
    // breaks counts as a line, and "three" starts at index 5.
    splitTextByWidth(metrics, L"one\n\nthree", width, 0, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].length, 0);
    EXPECT_EQ(lines[2].offset, 5);

    // The last allowed line holds the rest of the text.
    splitTextByWidth(metrics, L"aaaa bbbb cccc dddd", metrics.horizontalAdvance("aaaa"), 2, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].offset, 5);
    // The text has 19 characters, so 14 remain from offset 5, and they stay on this line although
    // they are wider than the limit.
    EXPECT_EQ(lines[1].length, 14);

    EXPECT_THROW(splitTextByWidth(metrics, L"x", 0, 0, lines), Utils::Exceptions::AssertException);
}

TEST(WrappedText, DrawsTheLinesThatFitWithAnEllipsis)
{
    const FontInfo font(L"DejaVu Sans", 10);
    const QFontMetrics metrics(font.toFont());
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    std::vector<TextLine> lines;
    // There is room for two lines and 3 spare pixels, so the third line of the text does not fit.
    const QRect rect(10, 10, 200, metrics.height() * 2 + 3);
    const int top = drawWrappedText(painter, L"First\nSecond\nThird", font, rect, Qt::black, 0, lines);
    EXPECT_EQ(top, 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].offset, 6);
    // The length counts the characters of "Second" and nothing for an ellipsis.
    EXPECT_EQ(lines[1].length, 6);

    const int centred =
        drawWrappedText(painter, L"Only", font, rect, Qt::black, WRAP_CENTER_VERTICALLY | WRAP_CENTER_LINES, lines);
    EXPECT_EQ(centred, 10 + (rect.height() - metrics.height()) / 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].charPositions.front(), 0) << "positions describe the centred line";
}

TEST(MemDC, DrawsOffscreenAndCopiesToTheClipBox)
{
    QImage screen(200, 200, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    QImage kept;
    {
        QPainter dest(&screen);
        dest.setClipRect(QRect(20, 30, 100, 50));
        // Declared after dest, mem is destroyed first, and the copy to the screen happens while
        // dest is still a working painter.
        CMemDC mem(&dest, kept);
        EXPECT_EQ(mem.getRect(), QRect(20, 30, 100, 50));
        // Coordinates count from the corner of the clip box, so 0,0 here is 20,30 on the screen.
        mem.fillRect(0, 0, 10, 10, Qt::red);
    }
    EXPECT_EQ(screen.pixel(20, 30), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(29, 39), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(19, 29), qRgb(255, 255, 255));

    {
        QPainter dest(&screen);
        dest.setClipRect(QRect(0, 0, 50, 20));
        CMemDC mem(&dest, kept, true);
        mem.fillRect(0, 0, 5, 5, Qt::blue);
    }
    EXPECT_EQ(kept.size(), QSize(100, 50)) << "a large enough image is reused";
    EXPECT_EQ(screen.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(screen.pixel(25, 10), qRgb(255, 255, 255)) << "the background was copied in";
}

TEST(DCCache, KeepsTheContextOfTheLastFont)
{
    DCCache cache;
    TextMetrics m1, m2;
    const FontInfo a(L"DejaVu Sans", 10), b(L"DejaVu Sans", 14, 700);
    const QFontMetrics* first = cache.getDC(a, m1);
    // This has to be compared before font b is requested, which may replace the kept context.
    EXPECT_EQ(cache.getDC(a, m2), first);
    EXPECT_EQ(m1.height, m2.height);
    cache.getDC(b, m2);
    EXPECT_GT(m2.height, m1.height);
    EXPECT_THROW(FontInfo(std::wstring(40, L'x'), 10), Utils::Exceptions::AssertException);
}
