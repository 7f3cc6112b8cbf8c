// The image cell without a catalogue: its geometry, what each thumbnail
// state paints, the pending registry as the cells use it, and the memory
// budget of a panel's thumbnails.
#include "DrawerTestSupport.h"

#include "UI/Views/ThumbnailBudget.h"
#include "UI/Views/ThumbnailRequests.h"
#include "Utils/StringTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace Testing;
using UI::Views::ThumbnailBudget;
using UI::Views::ThumbnailRequests;

namespace {

// The height of one caption line in the drawer's caption font.
int lineHeight(BaseImageDrawer& drawer)
{
    TextBox probe(&drawer, 99);
    probe.font = drawer.getCaptionFont();
    return probe.computeSize(100, 0).height();
}

struct GeometryCase {
    const char* name;
    int mode;
    int frameWidth;
    QSize thumbnail; // empty: the placeholder
    QRect imageRect;
};

TEST(BaseImageDrawerGeometry, ImageAreaAndPlacement)
{
    const GeometryCase cases[] = {
        {"placeholder fills the area", BaseImageDrawer::LAYOUT_BELOW, 0, {}, {5, 5, 147, 107}},
        {"small thumbnail centred below", BaseImageDrawer::LAYOUT_BELOW, 0, {60, 40}, {48, 38, 60, 40}},
        {"small thumbnail at the left beside", BaseImageDrawer::LAYOUT_BESIDE, 0, {60, 40}, {5, 38, 60, 40}},
        {"large thumbnail shrunk to the area", BaseImageDrawer::LAYOUT_BELOW, 0, {294, 214}, {5, 5, 147, 107}},
        {"frame of 1", BaseImageDrawer::LAYOUT_BELOW, 1, {}, {6, 6, 145, 105}},
        {"frame of 2", BaseImageDrawer::LAYOUT_BELOW, 2, {}, {7, 7, 143, 103}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDrawer drawer(c.mode);
        drawer.setFrameWidth(c.frameWidth);
        drawer.setMaxImageSize(160, 120);
        if (!c.thumbnail.isEmpty())
            drawer.setThumbnail(imageRecord(1), solid(c.thumbnail.width(), c.thumbnail.height()), THUMBNAIL_OK);
        EXPECT_EQ(drawer.getSize(), QSize(160, 120));
        EXPECT_EQ(drawer.getImageRect(), c.imageRect);
        EXPECT_EQ(drawer.getLeadingInset(), 5 + c.frameWidth);
        EXPECT_EQ(drawer.getTrailingInset(), 8 + c.frameWidth);
        if (!c.thumbnail.isEmpty()) {
            // Shrunk once, never enlarged, never scaled while painting.
            EXPECT_EQ(drawer.getThumbnail().size(), c.imageRect.size());
        }
    }
}

TEST(BaseImageDrawerGeometry, FocusFrameRunsFromOneToTheCellsLastPixelButOne)
{
    FakePanel panel;
    TestDrawer drawer;
    drawer.setContainer(&panel);
    drawer.setMaxImageSize(160, 120);
    drawer.setThumbnail(imageRecord(1), solid(147, 107), THUMBNAIL_OK);
    drawer.setFocused(true);
    EXPECT_EQ(drawer.getFocusFrameRect(), QRect(1, 1, 157, 117));

    const QImage picture = paint(drawer);
    int left = 1000, top = 1000, right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == qRgb(0, 0, 0)) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(QPoint(1, 1), QPoint(158, 118)));

    // Without the panel's focus there is no focus frame.
    panel.focus = false;
    const QImage unfocused = paint(drawer);
    EXPECT_NE(unfocused.pixel(1, 60), qRgb(0, 0, 0));
}

TEST(BaseImageDrawerGeometry, CaptionBoxBelowTakesAtMostThreeLines)
{
    TestDrawer drawer(BaseImageDrawer::LAYOUT_BELOW, true);
    drawer.caption = L"A long description of a summer afternoon at the lake, with the whole family, the dog "
                     L"and the neighbours, that goes on and on over many lines of the cell";
    drawer.setMaxImageSize(160, 120);
    const int line = lineHeight(drawer);
    drawer.getSize(); // lays the cell out
    const QRect box = drawer.getCaptionBox()->getRect();
    EXPECT_EQ(box, QRect(0, 122, 160, 3 * line));
    EXPECT_EQ(drawer.getSize(), QSize(160, 122 + 3 * line));

    // Caption lines come first, one pixel apart, then the caption box.
    drawer.setCaptionLines({L"one.jpg", L"Type: JPEG"});
    drawer.getSize();
    const auto& lines = drawer.getCaptionLines();
    EXPECT_EQ(lines[0]->getRect().topLeft(), QPoint(0, 0) + QPoint(5, 120));
    EXPECT_EQ(lines[0]->getRect().height(), line + 1);
    EXPECT_EQ(lines[1]->getRect().top(), 120 + line + 1 + 1);
    EXPECT_EQ(drawer.getCaptionBox()->getRect().top(), 120 + 2 * (line + 1) + 1);
}

TEST(BaseImageDrawerGeometry, CaptionAndSecondBoxBesideAreCentredAsOneBlock)
{
    TestDrawer drawer(BaseImageDrawer::LAYOUT_BESIDE, true, true);
    drawer.caption = L"A caption long enough to need a good number of lines in a column of text beside the "
                     L"picture, far more than a third of the picture's height holds";
    drawer.second = L"A note";
    drawer.setMaxImageSize(160, 120);
    const int line = lineHeight(drawer);
    drawer.getSize();
    const QRect caption = drawer.getCaptionBox()->getRect();
    const QRect second = drawer.getSecondBox()->getRect();
    // The caption is limited to a third of the image height.
    EXPECT_EQ(caption.height(), std::max(1, 40 / line) * line);
    EXPECT_EQ(second.top(), caption.bottom() + 1 + 10);
    EXPECT_EQ(caption.top(), (120 - (second.height() + caption.height() + 10)) / 2);
    // Both stand right of the image part.
    EXPECT_EQ(caption.left(), 147 + 5 + 8 + 1);
    EXPECT_EQ(second.left(), caption.left());
    EXPECT_GE(drawer.getSize().width(), caption.left() + 100 + 8);
}

TEST(BaseImageDrawerGeometry, TextScaleTruncatesThePointSize)
{
    TestDrawer drawer;
    drawer.setTextScale(1.75);
    EXPECT_EQ(drawer.getCaptionFont().getPointSize(), 14);
    drawer.setTextScale(1.1);
    EXPECT_EQ(drawer.getCaptionFont().getPointSize(), 8);
    EXPECT_EQ(drawer.getCaptionFont().getFaceName(), L"Tahoma");
}

// -- what each state paints ---------------------------------------------------------------

bool sameArea(const QImage& painted, const QPoint& at, const QImage& picture)
{
    const QSize size = picture.deviceIndependentSize().toSize();
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.drawImage(QPoint(0, 0), picture);
    painter.end();
    return painted.copy(QRect(at, size)) == expected;
}

// Pixels that are neither the background nor black, inside the rectangle:
// the rows they occupy.
int greyRows(const QImage& picture, const QRect& rect)
{
    int rows = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        bool any = false;
        for (int x = rect.left(); x <= rect.right() && !any; ++x) {
            const QRgb p = picture.pixel(x, y);
            any = p != qRgb(255, 255, 255) && p != qRgb(0, 0, 0);
        }
        rows += any;
    }
    return rows;
}

TEST(BaseImageDrawerPainting, EachThumbnailStateShowsItsPlaceholder)
{
    FakePanel panel;
    const QImage& hourglass = BaseImageDrawer::picture(BaseImageDrawer::PICTURE_HOURGLASS);
    const QImage& failure = BaseImageDrawer::picture(BaseImageDrawer::PICTURE_FAILURE);
    EXPECT_EQ(hourglass.deviceIndependentSize().toSize(), QSize(50, 50));
    EXPECT_EQ(failure.deviceIndependentSize().toSize(), QSize(48, 48));

    int missingRows = 0;
    int naRows = 0;
    for (ThumbnailState state : {NO_THUMBNAIL_HERE, THUMBNAIL_PENDING, THUMBNAIL_FAILED_INVALID_FILE,
                                 THUMBNAIL_MISSING_NO_FILE, THUMBNAIL_FAILED_NOT_PERMITTED}) {
        SCOPED_TRACE(int(state));
        TestDrawer drawer;
        drawer.setContainer(&panel);
        drawer.setImage(imageRecord(7));
        drawer.setMaxImageSize(160, 120);
        drawer.setState(state);
        const QImage picture = paint(drawer);
        // The outline of every placeholder reaches two pixels into the
        // shadow's room, and there is no shadow beyond it.
        EXPECT_EQ(picture.pixel(5, 60), qRgb(0, 0, 0));
        EXPECT_EQ(picture.pixel(153, 60), qRgb(0, 0, 0));
        EXPECT_EQ(picture.pixel(60, 113), qRgb(0, 0, 0));
        EXPECT_EQ(picture.pixel(155, 60), qRgb(255, 255, 255));
        EXPECT_EQ(picture.pixel(60, 116), qRgb(255, 255, 255));
        switch (state) {
        case NO_THUMBNAIL_HERE:
        case THUMBNAIL_PENDING:
            EXPECT_TRUE(sameArea(picture, {53, 33}, hourglass));
            break;
        case THUMBNAIL_FAILED_INVALID_FILE:
            EXPECT_TRUE(sameArea(picture, {54, 34}, failure));
            break;
        case THUMBNAIL_MISSING_NO_FILE:
            missingRows = greyRows(picture, QRect(7, 7, 144, 104));
            break;
        default:
            naRows = greyRows(picture, QRect(7, 7, 144, 104));
        }
    }
    // "Thumbnail" and "missing" take two lines, "N/A" one.
    EXPECT_GT(naRows, 5);
    EXPECT_GT(missingRows, naRows + 5);
    EXPECT_EQ(Utils::StringTable::load(205), L"Thumbnail\nmissing");
    EXPECT_EQ(Utils::StringTable::load(206), L"N/A");
}

TEST(BaseImageDrawerPainting, AThumbnailIsDrawnAsStoredWithItsShadow)
{
    FakePanel panel;
    TestDrawer drawer;
    drawer.setContainer(&panel);
    drawer.setMaxImageSize(160, 120);
    drawer.setThumbnail(imageRecord(3), solid(147, 107, QColor(10, 200, 40)), THUMBNAIL_OK);
    EXPECT_EQ(drawer.getThumbnail().format(), QImage::Format_RGB32);
    const QImage picture = paint(drawer);
    EXPECT_EQ(picture.pixel(5, 5), qRgb(10, 200, 40));
    EXPECT_EQ(picture.pixel(151, 111), qRgb(10, 200, 40));
    // The shadow darkens the background right of and below the picture.
    EXPECT_LT(qGray(picture.pixel(153, 60)), 250);
    EXPECT_LT(qGray(picture.pixel(60, 113)), 250);
    // A selected cell is painted on the selection colour.
    drawer.setSelected(true);
    EXPECT_EQ(paint(drawer).pixel(0, 0), QColor(49, 106, 197).rgb());
}

// -- the pending registry ------------------------------------------------------------------

class PendingThumbnails : public testing::Test {
protected:
    void SetUp() override { Thumbnails::thePendingFileImages.setThumbnailSource(&source); }
    void TearDown() override
    {
        drawers.clear();
        while (Thumbnails::thePendingFileImages.processRequests(1000)) {
        }
        Thumbnails::thePendingFileImages.setThumbnailSource(nullptr);
        ThumbnailRequests::flushCancellations();
    }
    TestDrawer& add(int32_t imageID)
    {
        drawers.push_back(std::make_unique<TestDrawer>());
        TestDrawer& drawer = *drawers.back();
        drawer.setContainer(&panel);
        drawer.setImage(imageRecord(imageID));
        drawer.setMaxImageSize(173, 133);
        return drawer;
    }

    CountingSource source;
    FakePanel panel;
    std::vector<std::unique_ptr<TestDrawer>> drawers;
};

TEST_F(PendingThumbnails, PaintingNeverReachesTheThumbnailSource)
{
    for (int32_t id = 1; id <= 12; ++id)
        add(id);
    for (auto& drawer : drawers)
        paint(*drawer);
    // Painted cells wait; nothing was asked yet.
    EXPECT_TRUE(source.asked.empty());
    for (auto& drawer : drawers)
        EXPECT_TRUE(drawer->isWaitingInRegistry());

    // Idle turns ask a few at a time, in the order the cells asked.
    EXPECT_TRUE(Thumbnails::thePendingFileImages.processRequests(5));
    EXPECT_EQ(source.asked, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // The queued jobs' ids reach the drawers.
    EXPECT_EQ(drawers[0]->getThumbnailRequestID(), 1000);
    EXPECT_EQ(drawers[0]->getThumbnailState(), THUMBNAIL_PENDING);
    EXPECT_FALSE(drawers[0]->isWaitingInRegistry());
    EXPECT_EQ(drawers[5]->getThumbnailRequestID(), Data::INVALID_ID);

    // A second paint asks nothing again.
    paint(*drawers[0]);
    paint(*drawers[11]);
    EXPECT_EQ(source.asked.size(), 5u);
}

TEST_F(PendingThumbnails, OnlyCellsNearTheViewWaitAndFarOnesWithdraw)
{
    for (int32_t id = 1; id <= 8; ++id)
        add(id);
    // Nothing is asked for cells nobody looks at.
    EXPECT_FALSE(drawers[0]->isWaitingInRegistry());
    for (int i = 0; i < 4; ++i)
        drawers[size_t(i)]->setNearView(true);
    EXPECT_TRUE(drawers[0]->isWaitingInRegistry());
    EXPECT_FALSE(drawers[4]->isWaitingInRegistry());

    EXPECT_TRUE(Thumbnails::thePendingFileImages.processRequests(2));
    EXPECT_EQ(source.asked, (std::vector<int32_t>{1, 2}));

    // The view moves on: the queued job of cell 1 and the waiting cell 3
    // are withdrawn; cancellations are collected into one call.
    drawers[0]->setNearView(false);
    drawers[2]->setNearView(false);
    EXPECT_EQ(drawers[0]->getThumbnailRequestID(), Data::INVALID_ID);
    EXPECT_EQ(drawers[0]->getThumbnailState(), NO_THUMBNAIL_HERE);
    EXPECT_TRUE(drawers[0]->getNeedThumbnail());
    EXPECT_EQ(ThumbnailRequests::pendingCancellations(), (std::vector<int32_t>{1000}));
    ThumbnailRequests::flushCancellations();
    EXPECT_FALSE(Thumbnails::thePendingFileImages.processRequests(10));
    EXPECT_EQ(source.asked, (std::vector<int32_t>{1, 2, 4}));

    // Coming back asks again.
    drawers[0]->setNearView(true);
    EXPECT_TRUE(drawers[0]->isWaitingInRegistry());
}

TEST_F(PendingThumbnails, AJumpAsksNothingForTheRowsJumpedOver)
{
    for (int32_t id = 1; id <= 300; ++id)
        add(id);
    for (int i = 0; i < 20; ++i)
        drawers[size_t(i)]->setNearView(true);
    // The user drags the scroll bar to the middle before any idle turn.
    for (int i = 0; i < 20; ++i)
        drawers[size_t(i)]->setNearView(false);
    for (int i = 150; i < 170; ++i)
        drawers[size_t(i)]->setNearView(true);
    while (Thumbnails::thePendingFileImages.processRequests(5)) {
    }
    ASSERT_EQ(source.asked.size(), 20u);
    for (int32_t id : source.asked)
        EXPECT_TRUE(id > 150 && id <= 170) << id;
}

TEST_F(PendingThumbnails, ACachedThumbnailIsToldToTheImagesDrawers)
{
    source.cached = true;
    add(5).setNearView(true);
    add(5).setNearView(true); // the same image in another cell
    EXPECT_FALSE(Thumbnails::thePendingFileImages.processRequests(5));
    // One look-up, told to every observer of the image.
    EXPECT_EQ(source.asked, (std::vector<int32_t>{5}));
    EXPECT_EQ(source.notified, (std::vector<int32_t>{5}));
}

// -- the budget ----------------------------------------------------------------------------

TEST(ThumbnailBudgetTest, ScrollingKeepsTheHeldThumbnailsWithinTheBudget)
{
    FakePanel panel;
    const size_t perThumbnail = 147 * 107 * 4;
    ThumbnailBudget budget(30 * perThumbnail);
    std::vector<std::unique_ptr<TestDrawer>> drawers;
    for (int32_t id = 1; id <= 3000; ++id) {
        drawers.push_back(std::make_unique<TestDrawer>());
        drawers.back()->setContainer(&panel);
        drawers.back()->setThumbnailBudget(&budget);
        drawers.back()->setImage(imageRecord(id));
        drawers.back()->setMaxImageSize(160, 120);
    }
    const size_t band = 40;
    auto show = [&](size_t first) {
        for (size_t i = 0; i < drawers.size(); ++i)
            if (i < first || i >= first + band)
                drawers[i]->setNearView(false);
        for (size_t i = first; i < first + band && i < drawers.size(); ++i) {
            drawers[i]->setNearView(true);
            // What the thumbnail's notice does for a drawer that waits.
            if (!drawers[i]->hasThumbnail())
                drawers[i]->setThumbnail(imageRecord(int32_t(i) + 1), solid(200, 150), THUMBNAIL_OK);
        }
    };
    size_t most = 0;
    for (size_t first = 0; first + band <= drawers.size(); first += 20) {
        show(first);
        most = std::max(most, budget.getHeldBytes());
        ASSERT_LE(budget.getHeldBytes(), std::max(budget.getLimit(), band * perThumbnail));
    }
    EXPECT_GT(most, 20 * perThumbnail);
    EXPECT_LE(budget.getHolderCount(), size_t(40));

    // Back at the top: the drawers there lost their thumbnails and ask again.
    for (size_t i = drawers.size() - band; i < drawers.size(); ++i)
        drawers[i]->setNearView(false);
    EXPECT_FALSE(drawers[0]->hasThumbnail());
    drawers[0]->setNearView(true);
    EXPECT_TRUE(drawers[0]->isWaitingInRegistry());
    // A budget larger than what is held releases nothing.
    const size_t held = budget.getHeldBytes();
    budget.setLimit(held * 2);
    EXPECT_EQ(budget.getHeldBytes(), held);
    // The near band is never cut, even past the budget.
    budget.setLimit(0);
    EXPECT_EQ(budget.getFarHolderCount(), 0u);
    drawers.clear();
    EXPECT_EQ(budget.getHeldBytes(), 0u);
    Thumbnails::thePendingFileImages.processRequests(100000);
}

} // namespace
