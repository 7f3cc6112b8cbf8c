// The viewer helper's arithmetic on owners of chosen sizes, without a
// reader: the picture is set directly.
#include "ViewerOwners.h"

#include "../../Images/PictureFixtures.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using Images::ZoomSpec;
using Testing::PlainOwner;
using Testing::ScrollOwner;

namespace {

// Checks how the viewer helper turns zoom, scrolling and selection into window and picture
// coordinates. A test creates an owner widget of a known size, gives its helper a picture, sets
// the zoom, then sends keys or mouse events and reads the state back from the helper or from the
// notifications the owner recorded. The picture must be set before the zoom, because the layout
// computed with the zoom depends on its full size. Geometry follows the full size alone, so the
// bitmap behind it may be far smaller, as with a 65535 x 65535 picture backed by 64 x 64 pixels.
ImageViewerHelper::Picture pictureOf(QSize full, QSize drawn = {})
{
    ImageViewerHelper::Picture picture;
    picture.state = Images::BitmapsReader::HAVE_ZOOMED_BITMAP;
    picture.fullSize = full;
    // With no drawn size given, the bitmap is made at full size. That suits small pictures, and
    // those that are really painted.
    const QSize size = drawn.isEmpty() ? full : drawn;
    picture.zoomedBitmap.reset(Testing::makeBitmap(size.width(), size.height(), Testing::gradient));
    return picture;
}

// Writes the zoom level straight into the helper and lays out again, so a test can start from a
// percentage between the steps, such as 150. Without the recalcLayout() call the image rectangle
// and scroll area would still belong to the previous zoom.
void setZoom(ImageViewerHelper& helper, int type, int percent)
{
    helper.zoomLevel.type = type;
    helper.zoomLevel.percent = percent;
    helper.recalcLayout(QPoint(-1, -1));
}

TEST(ImageViewerHelper, ZoomKeysStepThroughTheLevels)
{
    struct Case {
        QSize full;
        int type;
        int percent;
        ImageViewerHelper::ZoomKey key;
        int wantType;
        int wantPercent;
    };
    const int FIT = ZoomSpec::ZOOM_FIT, PCT = ZoomSpec::ZOOM_PERCENT;
    // The window is 400 x 300: 8000 x 6000 fits at 5 %, 1000 x 750 at 40 %.
    const Case cases[] = {
        {{8000, 6000}, FIT, 100, ImageViewerHelper::ZOOM_KEY_OUT, PCT, 10},
        {{8000, 6000}, FIT, 100, ImageViewerHelper::ZOOM_KEY_IN, PCT, 10},
        {{1000, 750}, FIT, 100, ImageViewerHelper::ZOOM_KEY_IN, PCT, 50},
        {{1000, 750}, FIT, 100, ImageViewerHelper::ZOOM_KEY_OUT, PCT, 25},
        {{1000, 750}, PCT, 10, ImageViewerHelper::ZOOM_KEY_OUT, PCT, 10},
        {{1000, 750}, PCT, 10, ImageViewerHelper::ZOOM_KEY_IN, PCT, 25},
        {{1000, 750}, PCT, 150, ImageViewerHelper::ZOOM_KEY_IN, PCT, 200},
        {{1000, 750}, PCT, 150, ImageViewerHelper::ZOOM_KEY_OUT, PCT, 100},
        {{1000, 750}, PCT, 800, ImageViewerHelper::ZOOM_KEY_IN, PCT, 800},
        {{1000, 750}, PCT, 800, ImageViewerHelper::ZOOM_KEY_OUT, PCT, 400},
        {{1000, 750}, PCT, 150, ImageViewerHelper::ZOOM_KEY_FIT, FIT, 150},
        {{1000, 750}, FIT, 100, ImageViewerHelper::ZOOM_KEY_100, PCT, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full.width() << " type " << c.type << " " << c.percent << " key "
                                        << c.key);
        PlainOwner owner(nullptr, false, QSize(400, 300));
        owner.helper.setPicture(pictureOf(c.full, QSize(40, 30)));
        setZoom(owner.helper, c.type, c.percent);
        owner.helper.setZoom(0, c.key);
        EXPECT_EQ(owner.helper.zoomLevel.type, c.wantType);
        // In fit mode the stored percentage does not decide the size shown, so it is compared only
        // for a percentage zoom.
        if (c.wantType == PCT) {
            EXPECT_EQ(owner.helper.zoomLevel.percent, c.wantPercent);
        }
    }
}

// A paint that comes before the window's new size was handled (the window
// laid out anew while a photo is fetched and its progress window answers
// events) draws the picture fitted to the size the window has.
TEST(ImageViewerHelper, APaintBeforeTheResizeIsHandledDrawsAtTheNewSize)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    // The bitmap matches the old window exactly. After the resize the fit is 75 % instead of 50 %,
    // so the paint meets a bitmap that no longer has the size to be shown.
    owner.helper.setPicture(pictureOf(QSize(800, 600), QSize(400, 300)));
    setZoom(owner.helper, ZoomSpec::ZOOM_FIT, 100);
    ASSERT_EQ(owner.helper.getImageRect().size(), QSize(400, 300));
    // Hidden, the widget hears of its new size only once shown again.
    owner.hide();
    owner.resize(600, 450);
    QImage canvas(600, 450, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        EXPECT_NO_THROW(owner.helper.paint(painter, QRect(0, 0, 600, 450)));
    }
    EXPECT_EQ(owner.helper.getImageRect().size(), QSize(600, 450));
    // This pixel lies outside the old 400 x 300 area, so it can lose its white only if the picture
    // was fitted to the new size.
    EXPECT_NE(canvas.pixel(590, 440), QColor(Qt::white).rgb()) << "not drawn over the whole window";
}

TEST(ImageViewerHelper, ZoomKeysFromTheKeyboard)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int wantType;
        int wantPercent;
    };
    // Every row starts at 200 %, so one step in gives 400 and one step out gives 100. The digit 0
    // counts only with the keypad modifier, while 8 without it acts like the asterisk. Switching
    // to fit leaves the stored 200 alone, which is why the percentage can be checked in every row.
    const Case cases[] = {
        {Qt::Key_Insert, Qt::NoModifier, ZoomSpec::ZOOM_PERCENT, 100},
        {Qt::Key_0, Qt::KeypadModifier, ZoomSpec::ZOOM_PERCENT, 100},
        {Qt::Key_0, Qt::NoModifier, ZoomSpec::ZOOM_PERCENT, 200}, // not a zoom key
        {Qt::Key_Plus, Qt::KeypadModifier, ZoomSpec::ZOOM_PERCENT, 400},
        {Qt::Key_Equal, Qt::NoModifier, ZoomSpec::ZOOM_PERCENT, 400},
        {Qt::Key_Minus, Qt::NoModifier, ZoomSpec::ZOOM_PERCENT, 100},
        {Qt::Key_Asterisk, Qt::KeypadModifier, ZoomSpec::ZOOM_FIT, 200},
        {Qt::Key_8, Qt::NoModifier, ZoomSpec::ZOOM_FIT, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PlainOwner owner(nullptr, false, QSize(400, 300));
        owner.helper.setPicture(pictureOf(QSize(1000, 750), QSize(40, 30)));
        setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 200);
        QTest::keyClick(&owner, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(owner.helper.zoomLevel.type, c.wantType);
        EXPECT_EQ(owner.helper.zoomLevel.percent, c.wantPercent);
    }
}

TEST(ImageViewerHelper, StoredZoomBeyondTheHelpersRangeIsBroughtIn)
{
    const Preferences node = Preferences::root().node(L"Slideshow");
    node.putInt(L"Zoom Type", ZoomSpec::ZOOM_PERCENT);
    // 1200 is above the highest step of 800. Loading has to clamp it, or the next key press would
    // start from a value outside the steps.
    node.putInt(L"Zoom Percent", 1200);
    PlainOwner owner(nullptr, false, QSize(400, 300));
    // The zoom is loaded before there is a picture, so the clamping cannot depend on one.
    owner.helper.loadZoom(node);
    EXPECT_EQ(owner.helper.zoomLevel.percent, 800);
    owner.helper.setPicture(pictureOf(QSize(100, 100)));
    owner.helper.setZoom(0, ImageViewerHelper::ZOOM_KEY_IN);
    EXPECT_EQ(owner.helper.zoomLevel.percent, 800); // never zooms out on "in"
}

TEST(ImageViewerHelper, ZoomKeepsTheAnchorAndSurvivesHugeSides)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(65535, 65535), QSize(64, 64)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 400);
    // At 400 % the window point 100 shows pixel 100 / 4 = 25. At 800 % that pixel lies 200 into
    // the image, so the view has to scroll by about 100 to keep it under the anchor.
    owner.helper.setZoom(800, ImageViewerHelper::ZOOM_KEY_IN, QPoint(100, 100));
    // The point under the anchor stays: 64-bit arithmetic, no overflow.
    QPoint pixel;
    EXPECT_TRUE(owner.helper.clientToBitmap(QPoint(100, 100), pixel));
    // 65535 * 8 = 524280 on each side.
    EXPECT_EQ(owner.helper.getScrollArea(), QSize(524280, 524280));
    EXPECT_GE(owner.helper.getScrollPosition().x(), 0);
    // One pixel of tolerance allows for rounding in the scroll position.
    EXPECT_NEAR(pixel.x(), 100 / 4, 1);
}

TEST(ImageViewerHelper, LayoutLeavesRoomForTheBarsEachForcesTheOther)
{
    ScrollOwner probe(nullptr, true, QSize(200, 200));
    // The bar's thickness depends on the platform's style, so it is measured and the expected
    // sizes are derived from it.
    const int bar = probe.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &probe);
    // The table uses bar / 2 as a size that fits without a bar but not beside one, which needs a
    // bar of some thickness.
    ASSERT_GT(bar, 4);
    struct Case {
        QSize zoomed;
        QSize client;
        QSize area;
    };
    // Take a bar of 16. A picture 192 wide fits into 200, but its height of 300 calls for a
    // vertical bar, which leaves 184, and so a horizontal bar is needed as well. The scroll area
    // is, on each axis, the larger of the zoomed picture and the client size.
    const Case cases[] = {
        {{150, 150}, {200, 200}, {200, 200}},                         // no bars
        {{300, 150}, {200, 200 - bar}, {300, 200 - bar}},             // horizontal only
        {{150, 300}, {200 - bar, 200}, {200 - bar, 300}},             // vertical only
        {{200 - bar / 2, 300}, {200 - bar, 200 - bar}, {200 - bar / 2, 300}}, // vertical forces horizontal
        {{300, 200 - bar / 2}, {200 - bar, 200 - bar}, {300, 200 - bar / 2}}, // horizontal forces vertical
        {{300, 300}, {200 - bar, 200 - bar}, {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoomed.width() << "x" << c.zoomed.height());
        ScrollOwner owner(nullptr, true, QSize(200, 200));
        owner.helper.setPicture(pictureOf(c.zoomed, QSize(10, 10)));
        setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100);
        EXPECT_EQ(owner.helper.getClientDimensions(), c.client);
        EXPECT_EQ(owner.helper.getScrollArea(), c.area);
        // End goes to the far corner, clamped to what can be scrolled.
        QTest::keyClick(&owner, Qt::Key_End);
        // With a bar of 16 the fourth case scrolls to (192 - 184, 300 - 184) = (8, 116). Without
        // bars both differences are zero.
        EXPECT_EQ(owner.helper.getScrollPosition(),
                  QPoint(c.area.width() - c.client.width(), c.area.height() - c.client.height()));
    }
}

TEST(ImageViewerHelper, SmallImageIsCentredWithTheArrowLargerOneGetsTheHand)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(100, 50)));
    setZoom(owner.helper, ZoomSpec::ZOOM_FIT, 100);
    // The margins are (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
    EXPECT_EQ(owner.helper.getImageRect(), QRect(150, 125, 100, 50)); // fit never enlarges
    EXPECT_EQ(owner.helper.zoomLevel.getPercent(QSize(100, 50)), 100);
    owner.helper.setDefaultCursorType(owner.helper.getCursorType());
    EXPECT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_ARROW);

    // At 800 % the picture is 800 x 400 and exceeds the window both ways, so there is something to
    // pan.
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 800);
    // The cursor type is read after a mouse move, since the helper chooses it from the pointer's
    // position.
    QTest::mouseMove(&owner, QPoint(10, 10));
    EXPECT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_PAN);
}

TEST(ImageViewerHelper, ClientToBitmapAtEveryEdge)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(200, 100), QSize(100, 50)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 50); // image at (150, 125), 100 x 50
    struct Case {
        QPoint client;
        bool onImage;
        QPoint pixel;
    };
    // At 50 % one window pixel covers two picture pixels, so 249 maps to (249 - 150) * 2 = 198,
    // and 199 is never returned. A point off the image gives false, but its pixel is still set to
    // the nearest one on the image.
    const Case cases[] = {
        {{150, 125}, true, {0, 0}},    {{249, 174}, true, {198, 98}}, {{249, 125}, true, {198, 0}},
        {{250, 175}, false, {198, 98}}, // just right of and below the image: the last pixel
        {{250, 150}, false, {198, 50}}, {{200, 175}, false, {100, 98}}, {{149, 124}, false, {0, 0}},
        {{0, 0}, false, {0, 0}},        {{399, 299}, false, {198, 98}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.x() << "," << c.client.y());
        // A start value no case expects shows that the pixel is written even when the point misses
        // the image.
        QPoint pixel(-5, -5);
        EXPECT_EQ(owner.helper.clientToBitmap(c.client, pixel), c.onImage);
        EXPECT_EQ(pixel, c.pixel);
    }
}

TEST(ImageViewerHelper, HitTestsOfRectangleAndEllipse)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(400, 300)));
    // At 100 % the picture fills the window exactly, so window and picture coordinates are the
    // same in the table.
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100); // image at (0, 0)
    struct Case {
        bool elliptical;
        QRect selection;
        QPoint at;
        int code;
    };
    const QRect box(100, 100, 100, 60); // right 200, bottom 160
    // The codes are 0 for a miss, 1 inside, 2 left, 3 right, 4 top, 5 bottom, then 6 to 9 for the
    // top-left, top-right, bottom-left and bottom-right corners. The reach is three pixels: 203
    // still hits the right edge at 200, and 204 does not. In the tie cases, x = 12 is two pixels
    // from both 10 and 14, and the right-hand corner wins. An ellipse has only two ring codes, 6
    // for its upper or left part and 9 for its lower or right part.
    const Case cases[] = {
        {false, box, {100, 100}, 6},  {false, box, {202, 98}, 7},   {false, box, {98, 161}, 8},
        {false, box, {200, 160}, 9},  {false, box, {101, 130}, 2},  {false, box, {203, 130}, 3},
        {false, box, {150, 97}, 4},   {false, box, {150, 163}, 5},  {false, box, {150, 130}, 1},
        {false, box, {204, 130}, 0},  {false, box, {150, 96}, 0},   {false, box, {96, 96}, 0},
        // Ties go to the later corner or edge.
        {false, QRect(10, 10, 4, 4), {12, 10}, 7}, {false, QRect(10, 10, 4, 4), {10, 12}, 8},
        {false, QRect(10, 10, 6, 30), {13, 25}, 3}, {false, QRect(10, 10, 30, 6), {25, 13}, 5},
        // The ellipse's ring, its inside and its outside.
        {true, box, {150, 98}, 6},    {true, box, {150, 161}, 9},   {true, box, {99, 130}, 6},
        {true, box, {202, 130}, 9},   {true, box, {150, 130}, 1},   {true, box, {102, 102}, 0},
        {true, box, {150, 95}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elliptical << " " << c.at.x() << "," << c.at.y());
        // The mode is set anew for each row because rows of both shapes share one owner.
        owner.helper.setSelectionMode(true, c.elliptical, true);
        owner.helper.setSelectionRect(c.selection);
        EXPECT_EQ(owner.helper.hitTest(c.at), c.code);
    }
}

TEST(ImageViewerHelper, DraggingEachPartOfTheSelection)
{
    struct Case {
        QPoint grab; // in the window
        QRect result;
    };
    // At 50 % the selection (100, 60, 200, 100) shows as (50, 30, 100, 50),
    // and a move of (10, 20) is (20, 40) full-size pixels.
    const Case cases[] = {
        {{100, 55}, {120, 100, 200, 100}}, {{50, 55}, {120, 60, 180, 100}},  {{150, 55}, {100, 60, 220, 100}},
        {{100, 30}, {100, 100, 200, 60}},  {{100, 80}, {100, 60, 200, 140}}, {{50, 30}, {120, 100, 180, 60}},
        {{150, 30}, {100, 100, 220, 60}},  {{50, 80}, {120, 60, 180, 140}},  {{150, 80}, {100, 60, 220, 140}},
    };
    // Counts along with the table, so a row cannot be moved without breaking the expected code.
    int expectedCode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(expectedCode);
        // The window is exactly the picture at 50 %, which puts the image at (0, 0) with no margin
        // to add.
        PlainOwner owner(nullptr, false, QSize(200, 150));
        owner.helper.setPicture(pictureOf(QSize(400, 300), QSize(200, 150)));
        setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 50);
        owner.helper.setSelectionMode(true, false, true);
        owner.helper.setSelectionRect(QRect(100, 60, 200, 100));
        QTest::mouseMove(&owner, c.grab);
        // The pointer must already be over a part of the selection before the press, otherwise the
        // drag would not test that part.
        ASSERT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_SELECTION);
        QTest::mousePress(&owner, Qt::LeftButton, Qt::NoModifier, c.grab);
        QTest::mouseMove(&owner, c.grab + QPoint(10, 20));
        QTest::mouseRelease(&owner, Qt::LeftButton, Qt::NoModifier, c.grab + QPoint(10, 20));
        EXPECT_EQ(owner.helper.selectionRect, c.result);
        ASSERT_FALSE(owner.selectionChanges.empty());
        // The code reported last names the part that was dragged.
        EXPECT_EQ(owner.selectionChanges.back(), expectedCode);
        ++expectedCode;
    }
}

TEST(ImageViewerHelper, FreeSelectionIsDrawnAndClearedByAClickButNotOutsideTheImage)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(200, 100), QSize(100, 50)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100); // image at (100, 100), 200 x 100
    // The last argument false allows a new selection to be drawn freely; true, as in the tests
    // with a crop box, works on a selection that was set.
    owner.helper.setSelectionMode(true, true, false);

    // Drawn from its bottom-right corner.
    QTest::mouseMove(&owner, QPoint(120, 110));
    QTest::mousePress(&owner, Qt::LeftButton, Qt::NoModifier, QPoint(120, 110));
    QTest::mouseMove(&owner, QPoint(150, 140));
    QTest::mouseRelease(&owner, Qt::LeftButton, Qt::NoModifier, QPoint(150, 140));
    // The press is picture pixel (20, 10) and the release is (50, 40). Both end pixels belong to
    // the selection, so each side is 50 - 20 + 1 = 31.
    EXPECT_EQ(owner.helper.selectionRect, QRect(20, 10, 31, 31));

    // A click on the image away from the selection clears it.
    owner.selectionChanges.clear();
    QTest::mouseMove(&owner, QPoint(250, 180));
    QTest::mouseClick(&owner, Qt::LeftButton, Qt::NoModifier, QPoint(250, 180));
    EXPECT_EQ(owner.helper.selectionRect.size(), QSize(0, 0));
    // Clearing is reported once, with code 0, the same code as a miss in the hit test.
    EXPECT_EQ(owner.selectionChanges, std::vector<int>{0});

    // Outside the image, and on the column just right of it, nothing.
    owner.selectionChanges.clear();
    // The image covers 100 to 299 across and 100 to 199 down, so the last two points lie on the
    // first column and the first row beyond it.
    for (QPoint outside : {QPoint(50, 50), QPoint(300, 150), QPoint(250, 200)}) {
        QTest::mouseMove(&owner, outside);
        QTest::mouseClick(&owner, Qt::LeftButton, Qt::NoModifier, outside);
    }
    EXPECT_TRUE(owner.selectionChanges.empty());
    EXPECT_EQ(owner.helper.selectionRect.size(), QSize(0, 0));
}

// The red-eye ellipse drawn, the crop box's handles dragged and the crop
// box moved towards each edge and corner, far past the picture, at several
// zooms: the selection stops at the picture's edge, and it is shown and
// hit-tested there without an assertion.
TEST(ImageViewerHelper, ADraggedSelectionStopsAtThePicturesEdgeAtEveryZoom)
{
    const QSize full(480, 360);
    const QRect all(QPoint(0, 0), full);
    const QRect cropBox(120, 90, 240, 180);
    // At 200 % the picture is 960 x 720, which fits the large window but has to scroll in the 500
    // x 400 one. The two fit cases scale by 5 / 6 and 7 / 8, where rounding can matter.
    const struct {
        const char* zoom;
        int type;
        int percent;
        QSize window;
    } zooms[] = {
        {"100 %", ZoomSpec::ZOOM_PERCENT, 100, {1100, 800}},
        {"200 %", ZoomSpec::ZOOM_PERCENT, 200, {1100, 800}},
        {"200 %, scrolled to the end", ZoomSpec::ZOOM_PERCENT, 200, {500, 400}},
        {"50 %", ZoomSpec::ZOOM_PERCENT, 50, {400, 300}},
        {"fit", ZoomSpec::ZOOM_FIT, 100, {400, 300}},
        {"fit, 7 / 8", ZoomSpec::ZOOM_FIT, 100, {420, 315}},
    };
    // Each component picks a side: -1 is left or top, 1 is right or bottom, and 0 leaves that axis
    // alone. Together they name the eight handles and also the eight directions of the drag.
    const QPoint directions[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    enum Drag { DRAW_ELLIPSE, DRAG_HANDLE, MOVE_BOX };
    for (const auto& z : zooms) {
        for (const QPoint d : directions) {
            for (Drag drag : {DRAW_ELLIPSE, DRAG_HANDLE, MOVE_BOX}) {
                SCOPED_TRACE(testing::Message() << z.zoom << ", towards (" << d.x() << ", " << d.y() << "), drag "
                                                << drag);
                PlainOwner owner(nullptr, false, z.window);
                owner.helper.setPicture(pictureOf(full));
                setZoom(owner.helper, z.type, z.percent);
                // A position far too large is clamped to the end of what can be scrolled, and it
                // changes nothing where the whole picture fits.
                owner.helper.setScrollPosition(QPoint(100000, 100000));
                // The image rectangle is in scrolled coordinates, so the scroll position is taken
                // off to get the window coordinates that mouse events use.
                const QRect image = owner.helper.getImageRect().translated(-owner.helper.getScrollPosition());
                owner.helper.setSelectionMode(true, drag == DRAW_ELLIPSE, drag != DRAW_ELLIPSE);
                QPoint grab;
                if (drag == DRAW_ELLIPSE) {
                    // In the scrolled case the image starts at (-460, -320), so its centre is at
                    // about (20, 40) and still inside the window.
                    grab = image.center();
                } else {
                    owner.helper.setSelectionRect(cropBox);
                    QRect shown = owner.helper.getZoomedSelectionRect().translated(-owner.helper.getScrollPosition());
                    // This happens in the 500 x 400 window: the box shows at (-220, -140) after
                    // scrolling to the end. The correction brings it to (10, 10), where its 480 x
                    // 360 just fits.
                    if (!owner.rect().contains(shown)) {
                        // The box is brought into view, the picture's edges stay out of it.
                        owner.helper.setScrollPosition(owner.helper.getScrollPosition() + shown.topLeft() -
                                                       QPoint(10, 10));
                        shown = owner.helper.getZoomedSelectionRect().translated(-owner.helper.getScrollPosition());
                        ASSERT_TRUE(owner.rect().contains(shown));
                    }
                    grab = QPoint(shown.x() + shown.width() / 2, shown.y() + shown.height() / 2);
                    // Half the width and height times the direction lead from the centre to the
                    // handle; (1, 0), for example, is the middle of the right edge.
                    if (drag == DRAG_HANDLE)
                        grab += QPoint(d.x() * shown.width() / 2, d.y() * shown.height() / 2);
                }
                // Far past the picture, and past the window too.
                const QPoint beyond = grab + d * 2000;
                QTest::mouseMove(&owner, grab);
                ASSERT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_SELECTION);
                QTest::mousePress(&owner, Qt::LeftButton, Qt::NoModifier, grab);
                EXPECT_NO_THROW(QTest::mouseMove(&owner, beyond));
                // Renders the widget while the button is still down, so the selection is painted
                // in the middle of the drag.
                EXPECT_NO_THROW(owner.grab());
                // hitTest() takes scrolled coordinates, unlike the mouse events, so the scroll
                // position is added back.
                EXPECT_NO_THROW(owner.helper.hitTest(beyond + owner.helper.getScrollPosition()));
                QTest::mouseRelease(&owner, Qt::LeftButton, Qt::NoModifier, beyond);
                ASSERT_FALSE(owner.selectionChanges.empty());

                const QRect r = owner.helper.selectionRect;
                EXPECT_TRUE(all.contains(r)) << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height();
                EXPECT_GT(r.width(), 0);
                EXPECT_GT(r.height(), 0);
                const int right = r.x() + r.width(), bottom = r.y() + r.height();
                if (drag == MOVE_BOX) {
                    EXPECT_EQ(r.size(), cropBox.size());
                    // A moved box keeps its size and stops with its far edge on the picture's, so
                    // x ends at 0 or at 480 - 240 = 240. An axis without movement keeps its 120.
                    EXPECT_EQ(r.x(), d.x() < 0 ? 0 : d.x() > 0 ? full.width() - cropBox.width() : cropBox.x());
                    EXPECT_EQ(r.y(), d.y() < 0 ? 0 : d.y() > 0 ? full.height() - cropBox.height() : cropBox.y());
                } else {
                    // The edges dragged reach the picture's; the others stay.
                    if (d.x() != 0) {
                        // Only the edge on the side of the drag is compared: x for a drag to the
                        // left, x plus width for one to the right.
                        EXPECT_EQ(d.x() < 0 ? r.x() : right, d.x() < 0 ? 0 : full.width());
                    }
                    if (d.y() != 0) {
                        EXPECT_EQ(d.y() < 0 ? r.y() : bottom, d.y() < 0 ? 0 : full.height());
                    }
                    // A handle in the middle of the top or bottom edge must not touch the
                    // horizontal extent. The ellipse is left out because it is drawn from nothing
                    // and has no earlier extent to keep.
                    if (drag == DRAG_HANDLE && d.x() == 0) {
                        EXPECT_EQ(std::make_pair(r.x(), r.width()), std::make_pair(cropBox.x(), cropBox.width()));
                    }
                    if (drag == DRAG_HANDLE && d.y() == 0) {
                        EXPECT_EQ(std::make_pair(r.y(), r.height()), std::make_pair(cropBox.y(), cropBox.height()));
                    }
                }
                const QRect zoomedImage = owner.helper.getImageRect();
                const QRect zoomed = owner.helper.getZoomedSelectionRect();
                // Scaling must not round the selection a pixel past the zoomed picture, which the
                // two fractional fit cases would reveal.
                EXPECT_TRUE(zoomedImage.contains(zoomed))
                    << zoomed.x() << ", " << zoomed.y() << ", " << zoomed.width() << " x " << zoomed.height();
            }
        }
    }
}

// A crop box's edge dragged across the opposite one, and far past the
// picture, stops at that edge; the box does not turn over.
TEST(ImageViewerHelper, ACropEdgeDraggedAcrossTheOppositeOneStopsThere)
{
    const QRect cropBox(120, 90, 240, 180); // shown at (120, 90) at 100 %
    // The box spans 120 to 360 across and 90 to 270 down. Its right edge dragged left stops at
    // 120, giving width 0, while the left edge dragged right stops at 360. The untouched axis
    // keeps its extent, and the corner collapses both.
    const struct {
        QPoint grab;
        QPoint to;
        QRect result;
    } cases[] = {
        {{360, 180}, {-1500, 180}, {120, 90, 0, 180}},  // right edge to far left
        {{120, 180}, {2000, 180}, {360, 90, 0, 180}},   // left edge to far right
        {{240, 90}, {240, 2000}, {120, 270, 240, 0}},   // top edge to far below
        {{360, 270}, {-900, -900}, {120, 90, 0, 0}},    // bottom-right corner to far top-left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grab.x() << ", " << c.grab.y());
        // Window and picture have the same size at 100 %, so the table's points are picture
        // coordinates as well.
        PlainOwner owner(nullptr, false, QSize(480, 360));
        owner.helper.setPicture(pictureOf(QSize(480, 360)));
        setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100);
        owner.helper.setSelectionMode(true, false, true);
        owner.helper.setSelectionRect(cropBox);
        QTest::mouseMove(&owner, c.grab);
        QTest::mousePress(&owner, Qt::LeftButton, Qt::NoModifier, c.grab);
        QTest::mouseMove(&owner, c.to);
        QTest::mouseRelease(&owner, Qt::LeftButton, Qt::NoModifier, c.to);
        EXPECT_EQ(owner.helper.selectionRect, c.result);
    }
}

// A selection an owner sets beyond the picture is shown as far as it lies
// on the picture, at any zoom, and painting it asserts nothing.
TEST(ImageViewerHelper, ASelectionSetBeyondThePictureIsShownOnItOnly)
{
    const QSize full(480, 360);
    // The rectangles run over the bottom-right corner, over the top-left corner, over both sides,
    // and over both top and bottom.
    const QRect beyond[] = {QRect(400, 300, 200, 200), QRect(-50, -40, 100, 80), QRect(-10, 100, 600, 50),
                            QRect(100, -10, 50, 500)};
    for (int percent : {50, 100, 200}) {
        for (bool elliptical : {true, false}) {
            for (const QRect& selection : beyond) {
                SCOPED_TRACE(testing::Message() << percent << " %, elliptical " << elliptical << ", at "
                                                << selection.x() << ", " << selection.y());
                // Even at 200 % the picture's 960 x 720 fits this window, so no scroll position
                // enters the expected rectangle.
                PlainOwner owner(nullptr, false, QSize(1100, 800));
                owner.helper.setPicture(pictureOf(full));
                setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, percent);
                // The two flags are opposed so that the ellipse is tested as a freely drawn
                // selection and the rectangle as a fixed box.
                owner.helper.setSelectionMode(true, elliptical, !elliptical);
                owner.helper.setSelectionRect(selection);
                const QRect image = owner.helper.getImageRect();
                QRect zoomed;
                EXPECT_NO_THROW(zoomed = owner.helper.getZoomedSelectionRect());
                const QRect onPicture = selection.intersected(QRect(QPoint(0, 0), full));
                // At 50 % the image starts at (430, 310). The first selection keeps (400, 300, 80,
                // 60) on the picture and is shown at (630, 460) with 40 x 30. All the clipped
                // values are even, so the division leaves no remainder at any of the three zooms.
                EXPECT_EQ(zoomed, QRect(image.x() + onPicture.x() * percent / 100,
                                        image.y() + onPicture.y() * percent / 100, onPicture.width() * percent / 100,
                                        onPicture.height() * percent / 100));
                EXPECT_NO_THROW(owner.grab());
            }
        }
    }
}

// Closing the crop or red-eye tool while the pointer rests on the picture
// leaves no selection behind: the next press acts as the plain viewer's.
TEST(ImageViewerHelper, APressAfterTheSelectionToolClosedActsAsTheViewer)
{
    const struct {
        const char* tool;
        bool elliptical;
        bool fixed;
        Qt::MouseButton button;
    } table[] = {
        {"crop, left press", false, true, Qt::LeftButton},
        {"crop, right press", false, true, Qt::RightButton},
        {"red eye, left press", true, false, Qt::LeftButton},
        {"red eye, right press", true, false, Qt::RightButton},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.tool);
        PlainOwner owner(nullptr, false, QSize(400, 300));
        owner.helper.setPicture(pictureOf(QSize(200, 100)));
        setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100); // image at (100, 100), 200 x 100
        owner.helper.setDefaultCursorType(ImageViewerHelper::CURSOR_ARROW);
        owner.helper.setSelectionMode(true, c.elliptical, c.fixed);
        // Only the fixed box needs a selection in advance. With the freely drawn ellipse the
        // selection cursor appears over the bare picture.
        if (c.fixed)
            owner.helper.setSelectionRect(QRect(20, 10, 100, 50));
        // This is picture pixel (50, 30), inside the box that spans 20 to 120 and 10 to 60.
        const QPoint onSelection(150, 130);
        owner.helper.OnMouseMove(onSelection);
        ASSERT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_SELECTION);

        // No mouse move follows the closing, so the press arrives while the last pointer position
        // was handled with the tool still open.
        owner.helper.setSelectionMode(false, false, true);
        // Cleared after the mode change, so that only what the press, move and release report is
        // counted.
        owner.selectionChanges.clear();
        EXPECT_NO_THROW(QTest::mousePress(&owner, c.button, Qt::NoModifier, onSelection));
        EXPECT_EQ(owner.helper.getCursorType(), ImageViewerHelper::CURSOR_ARROW);
        EXPECT_NO_THROW(QTest::mouseMove(&owner, onSelection + QPoint(20, 10)));
        EXPECT_NO_THROW(QTest::mouseRelease(&owner, c.button, Qt::NoModifier, onSelection + QPoint(20, 10)));
        EXPECT_TRUE(owner.selectionChanges.empty());
        EXPECT_EQ(owner.helper.selectionRect.size(), QSize(0, 0));
    }
}

TEST(ImageViewerHelper, HomeOnAnUnchangedViewTellsNothing)
{
    PlainOwner owner(nullptr, false, QSize(200, 150));
    owner.helper.setPicture(pictureOf(QSize(800, 600), QSize(80, 60)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100);
    // Drops whatever the set-up reported, so that the list holds only the effects of the keys
    // below.
    owner.zoomChanges.clear();
    QTest::keyClick(&owner, Qt::Key_Home);
    EXPECT_TRUE(owner.zoomChanges.empty());
    QTest::keyClick(&owner, Qt::Key_PageDown);
    // Page Down moves by one window height, 150.
    EXPECT_EQ(owner.helper.getScrollPosition(), QPoint(0, 150));
    QTest::keyClick(&owner, Qt::Key_Home);
    // Each entry is the scroll position before the change: (0, 0) when Page Down left the top and
    // (0, 150) when Home returned to it. The first Home moved nothing and has no entry.
    EXPECT_EQ(owner.zoomChanges, (std::vector<QPoint>{QPoint(0, 0), QPoint(0, 150)}));
}

TEST(ImageViewerHelper, CtrlRightClickZoomsOutAndIsUsed)
{
    PlainOwner owner(nullptr, false, QSize(400, 300));
    owner.helper.setPicture(pictureOf(QSize(1000, 750), QSize(40, 30)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 200);
    // A plain right click leaves the zoom alone and is recorded as unused, the first entry in the
    // final check.
    QTest::mouseClick(&owner, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(owner.helper.zoomLevel.percent, 200);

    // The held key is set on the owner as well as passed with the events, so both sources agree
    // that Ctrl is down.
    owner.keys = Qt::ControlModifier;
    QTest::mouseMove(&owner, QPoint(100, 100));
    QTest::mouseClick(&owner, Qt::RightButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_EQ(owner.helper.zoomLevel.percent, 100);
    QTest::mouseClick(&owner, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_EQ(owner.helper.zoomLevel.percent, 200);
    // One entry for each of the two right clicks; the left click that zooms back in adds none.
    EXPECT_EQ(owner.rightClicksUsed, (std::vector<bool>{false, true}));
}

TEST(ImageViewerHelper, HeldArrowsPanFromTheTimerUntilReleasedOrUnfocused)
{
    PlainOwner owner(nullptr, false, QSize(200, 150));
    QApplication::setActiveWindow(&owner);
    // Losing the focus ends the panning, so the widget is given it before any key is held.
    owner.setFocus();
    // 2000 x 1500 in a 200 x 150 window leaves plenty of room, so the panning does not run into
    // the end during the wait.
    owner.helper.setPicture(pictureOf(QSize(2000, 1500), QSize(20, 15)));
    setZoom(owner.helper, ZoomSpec::ZOOM_PERCENT, 100);

    QTest::keyPress(&owner, Qt::Key_Right);
    // The press itself scrolls by 20 at once, before the timer has fired.
    EXPECT_EQ(owner.helper.getScrollPosition(), QPoint(20, 0));
    EXPECT_TRUE(owner.helper.isPanningTimerActive());
    // No further key event arrives meanwhile, so getting from 20 to 60 is the timer's work. The
    // wait polls and gives up after two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.helper.getScrollPosition().x() >= 60; }, 2000));
    // A repeat of the held key does not move it by itself.
    QTest::keyPress(&owner, Qt::Key_Down);
    // Down was pressed while Right was still held, so releasing Right must not stop the timer. It
    // stops with the last key released.
    QTest::keyRelease(&owner, Qt::Key_Right);
    EXPECT_TRUE(owner.helper.isPanningTimerActive()); // Down is still held
    QTest::keyRelease(&owner, Qt::Key_Down);
    EXPECT_FALSE(owner.helper.isPanningTimerActive());

    QTest::keyPress(&owner, Qt::Key_Left);
    EXPECT_TRUE(owner.helper.isPanningTimerActive());
    owner.helper.OnFocusLost(); // the release will never come
    EXPECT_FALSE(owner.helper.isPanningTimerActive());
    const QPoint stopped = owner.helper.getScrollPosition();
    // A tick that arrives after the focus has gone must find no key held and leave the position as
    // it is.
    owner.helper.OnTimer();
    EXPECT_EQ(owner.helper.getScrollPosition(), stopped);
}

} // namespace
