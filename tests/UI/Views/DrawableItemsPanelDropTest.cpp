// Drops on the panel, its own drag format, and painting.
#include "DrawerTestSupport.h"
#include "PanelTestItems.h"

#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Utils/LogReader.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using Testing::TestItem;
using Testing::TestPanel;

namespace {

// Feeds a shown panel hand-made drag events and checks four things against each other: the action
// the event comes back with, the insert mark, the highlight on an item, and the moves the test
// panel records. A test builds the panel, takes drag data from putPanelItemsData, calls over for
// the positions of the drag and ends with drop. The entered flag ties these calls together, since
// the first over after a drop has to be an enter. The painting tests further down use no fixture:
// they count paints in the items, read pixels from a grab of the viewport, or search the log.
class PanelDrops : public testing::Test {
protected:
    // Three 100 x 100 items a row: x 5, 109, 213; rows at y 5, 109, 213.
    void build(TestPanel& p, int count, std::vector<TestItem*>* list = nullptr)
    {
        // The items are created here and handed to the panel; list gives the test plain pointers
        // for setting flags and reading results later.
        for (int i = 0; i < count; ++i) {
            auto* item = new TestItem(100, 100);
            if (list)
                list->push_back(item);
            p.addItem(item);
        }
        // The scroll bar's width comes from the style, so it is added on top to leave 330 pixels
        // for the layout whatever the platform. Three items end at 5 + 3 * 100 + 2 * 4 = 313, and
        // a fourth would end at 417, so a row takes three.
        const int sb = p.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &p);
        p.resize(330 + sb, 400);
        p.show();
        // ASSERT_TRUE leaves the function without a value, so build has to stay void; that is why
        // the items come back through list.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    }
    // Sends enter (first) or move to the panel's viewport; the answer.
    Qt::DropAction over(TestPanel& p, const QMimeData* data, const QPoint& point,
                        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        // A drag begins with an enter, so the first call sends that and later ones send moves.
        // Both go straight to the viewport, without a QDrag or a real pointer.
        if (!entered) {
            QDragEnterEvent enter(point, offered, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(p.viewport(), &enter);
            entered = true;
            // A Qt drop event starts out with a proposed action even if nobody accepts it.
            // Acceptance is therefore asked first, and a refusal is turned into IgnoreAction so
            // that the tests compare one value.
            return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
        }
        QDragMoveEvent move(point, offered, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p.viewport(), &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    bool drop(TestPanel& p, const QMimeData* data, const QPoint& point)
    {
        // QDropEvent takes its position as QPointF, unlike the enter and move events above, hence
        // the conversion.
        QDropEvent event(QPointF(point), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(p.viewport(), &event);
        // The drop ends the drag, so the next over begins a new one with an enter.
        entered = false;
        return event.isAccepted();
    }
    // True between the first over and the drop. It belongs to the fixture and not to a panel: a
    // test that moves to a second panel without a drop in between would send that panel a move
    // with no enter before it.
    bool entered = false;
};

} // namespace

TEST_F(PanelDrops, OwnItemsShowTheMarkAndDropAsAMove)
{
    TestPanel panel;
    build(panel, 7);
    // No QDrag takes the data over here, so the test owns it and frees it through the unique_ptr.
    std::unique_ptr<QMimeData> data(panel.putPanelItemsData({0, 4}));
    // The gap between items 0 and 1 runs from 105 to 109. Taken from 105, x 107 is 2 away from
    // both sides and still goes to item 0, while 108 is 3 and 1 away and goes to item 1.
    // insertBefore follows from the mark: markItem, plus one if after is set. For item 6 of 7 that
    // would be 7, past the end, which is written as -1.
    struct Case {
        QPoint point;
        int markItem;
        bool after;
        int insertBefore;
    } cases[] = {
        {{20, 50}, 0, false, 0},   // left half of item 0
        {{90, 50}, 0, true, 1},    // right half of item 0
        {{107, 50}, 0, true, 1},   // the gap, nearer item 0's right edge
        {{108, 50}, 1, false, 1},  // the gap, nearer item 1's left edge
        {{300, 150}, 5, true, 6},  // right half of a row's last item
        {{320, 250}, 6, true, -1}, // right of the last item
    };
    // The first case arrives as an enter and the other five as moves of the same drag, so the mark
    // also has to follow the pointer from one place to the next.
    for (const Case& c : cases) {
        EXPECT_EQ(over(panel, data.get(), c.point), Qt::MoveAction) << c.point.x();
        EXPECT_EQ(panel.getInsertMarkItem(), c.markItem) << c.point.x();
        EXPECT_EQ(panel.isInsertMarkAfter(), c.after) << c.point.x();
        // dropIndexAt is asked directly with the same point, so the place where the drop would
        // insert is compared with the mark the user sees.
        EXPECT_EQ(panel.dropIndexAt(c.point.x(), c.point.y()), c.insertBefore) << c.point.x();
    }
    // No item is ever highlighted for a plain item.
    for (int i = 0; i < panel.getItemCount(); ++i)
        EXPECT_FALSE(panel.getItem(i)->getDropHighlighted());
    // The point is that of the last case, so the mark stands after item 6 when the drop comes.
    EXPECT_TRUE(drop(panel, data.get(), QPoint(320, 250)));
    // The panel is told the dragged indices and the place -1, the end of the list; the mark has to
    // be gone afterwards.
    EXPECT_EQ(panel.moved, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(panel.movedBefore, -1);
    EXPECT_EQ(panel.getInsertMarkItem(), -1);
}

TEST_F(PanelDrops, TheMarkStandsTwoPixelsAfterARowsLastItemAndMidGapBetweenTwo)
{
    TestPanel panel;
    build(panel, 5);
    // The mark is set by hand, without a drag, so that its rectangle can be checked apart from the
    // hit testing.
    panel.setInsertMark(2, true);
    // Item 2 ends at 313; row 0 spans 5..104.
    EXPECT_EQ(panel.getInsertMarkRect(), QRect(313 + 2 - 5, 5 - 3, 10, 99 + 7));
    panel.setInsertMark(0, true);
    // Between 105 and 109.
    EXPECT_EQ(panel.getInsertMarkRect().x(), 107 - 5);
    // Before item 1 and after item 0 are the same gap, so both must give x 102; otherwise the mark
    // would jump as the pointer crosses the middle.
    panel.setInsertMark(1, false);
    EXPECT_EQ(panel.getInsertMarkRect().x(), 107 - 5);
    // The first item of a row has no neighbour to share a gap with, so the line stands two pixels
    // before it, at x 3. The rectangle then starts at -2, partly outside the view.
    panel.setInsertMark(3, false);
    EXPECT_EQ(panel.getInsertMarkRect(), QRect(5 - 2 - 5, 109 - 3, 10, 106));
    // Drawn as an I-beam in blue.
    const QImage shot = panel.viewport()->grab().toImage();
    // x 3 is the line found above, and y 140 lies well inside the mark's 106..211, away from its
    // ends. The grab is in device pixels, so the point is scaled by the pixel ratio.
    const QPoint centre = QPoint(3, 140) * shot.devicePixelRatio();
    EXPECT_EQ(QColor(shot.pixel(centre)), QColor(0, 0, 255));
}

TEST_F(PanelDrops, ItemsThatTakeDropsAreHighlightedAwayFromTheirEdges)
{
    TestPanel panel;
    std::vector<TestItem*> list;
    build(panel, 4, &list);
    // Item 1 is the one item here that takes drops itself; the others get the insert mark over
    // their whole width.
    list[1]->acceptsDropOn = true;
    std::unique_ptr<QMimeData> data(panel.putPanelItemsData({0}));
    // Item 1 spans 109..208.
    struct Case {
        // The distances count from 109 on the left and from 209, the first column past the item,
        // on the right: 119 - 109 = 10 and 209 - 199 = 10 still belong to the item, 118 and 200
        // are 9 away and belong to the mark. The effect tells who answered: Copy comes from the
        // item, Move from the panel's reordering.
        int x;
        bool highlighted;
        int mark;
        bool after;
        Qt::DropAction effect;
    } cases[] = {
        {118, false, 1, false, Qt::MoveAction}, // 9 px from its left edge: the mark
        {119, true, -1, false, Qt::CopyAction}, // 10 px: the item
        {160, true, -1, false, Qt::CopyAction},
        {199, true, -1, false, Qt::CopyAction}, // 10 px from its right edge
        {200, false, 1, true, Qt::MoveAction},  // 9 px: the mark after it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(over(panel, data.get(), QPoint(c.x, 50)), c.effect) << c.x;
        EXPECT_EQ(list[1]->getDropHighlighted(), c.highlighted) << c.x;
        EXPECT_EQ(panel.getInsertMarkItem(), c.mark) << c.x;
        // Without a mark the after flag has no meaning, so it is compared just for the cases that
        // show one.
        if (c.mark >= 0) {
            EXPECT_EQ(panel.isInsertMarkAfter(), c.after) << c.x;
        }
    }
    // The loop ended at 200 with the mark showing. This move brings the highlight back, so the
    // check after the drop proves that the drop takes it away.
    over(panel, data.get(), QPoint(160, 50));
    EXPECT_TRUE(drop(panel, data.get(), QPoint(160, 50)));
    EXPECT_EQ(list[1]->droppedEffect, Qt::CopyAction);
    EXPECT_FALSE(list[1]->getDropHighlighted());
    // The item took the drop, so the panel must not reorder as well, although the data holds its
    // own item 0.
    EXPECT_EQ(panel.moves, 0);
}

TEST_F(PanelDrops, ForeignDataIsRefused)
{
    TestPanel panel;
    TestPanel other;
    build(panel, 4);
    build(other, 2);
    // This data is made by the same call as the panel's own, but it names items of another panel,
    // and index 0 would exist in both. Accepting it would move the wrong item.
    std::unique_ptr<QMimeData> fromOther(other.putPanelItemsData({0}));
    EXPECT_EQ(over(panel, fromOther.get(), QPoint(50, 50)), Qt::IgnoreAction);
    // The drop is sent although the drag was refused, because the panel has to refuse it on its
    // own account. It also resets the fixture, so the bytes below start with a new enter.
    EXPECT_FALSE(drop(panel, fromOther.get(), QPoint(50, 50)));
    // The private type with plain bytes, as another process would send it.
    QMimeData bytes;
    QByteArray raw(20, '\0');
    raw[4] = 3;
    bytes.setData(QString::fromLatin1(DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE), raw);
    // The right type name alone must not be enough. Both result pointers may be null when just the
    // yes or no is wanted.
    EXPECT_FALSE(DrawableItemsPanel::readPanelItemsData(&bytes, nullptr, nullptr));
    EXPECT_EQ(over(panel, &bytes, QPoint(50, 50)), Qt::IgnoreAction);
    EXPECT_FALSE(drop(panel, &bytes, QPoint(50, 50)));
    EXPECT_EQ(panel.moves, 0);
}

TEST_F(PanelDrops, AnEmptyPanelReturnsTheEffectItWasGiven)
{
    TestPanel panel;
    build(panel, 0);
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // With no items there is neither a mark nor an item to decide the effect, so the one passed in
    // comes back, whether it is Copy or Ignore. The function is called directly because an event
    // would not show what was passed in.
    EXPECT_EQ(panel.updateDropFeedback(&data, {}, 50, 50, Qt::CopyAction, true), Qt::CopyAction);
    EXPECT_EQ(panel.updateDropFeedback(&data, {}, 50, 50, Qt::IgnoreAction, false),
              Qt::IgnoreAction);
    EXPECT_EQ(panel.getInsertMarkItem(), -1);
}

TEST_F(PanelDrops, ADropAfterTheListChangedMovesExactlyTheDraggedItemsStillThere)
{
    TestPanel panel;
    std::vector<TestItem*> list;
    build(panel, 6, &list);
    // The data is made while all six items are there; everything below asks what it means after
    // the list has changed.
    std::unique_ptr<QMimeData> data(panel.putPanelItemsData({1, 3, 5}));
    // Meanwhile item 0 goes (indices shift) and item 3 goes too.
    panel.removeItem(list[0]);
    // list holds pointers, so list[3] is still the original item 3, even though it stands at index
    // 2 by now. What is left is 1, 2, 4, 5 at the indices 0 to 3.
    panel.removeItem(list[3]);
    DrawableItemsPanel* source = nullptr;
    std::vector<uint32_t> indices;
    // The indices are worked out when the data is read, not when it is made: 1 became 0, 5 became
    // 3, and 3 is left out since it is gone. Using the old numbers would move the wrong items.
    ASSERT_TRUE(DrawableItemsPanel::readPanelItemsData(data.get(), &source, &indices));
    EXPECT_EQ(source, &panel);
    // Items 1 and 5 now stand at 0 and 3.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3}));
    // A new item at a freed address is not a dragged one.
    panel.addItem(new TestItem(100, 100));
    // The new item stands at index 4 and may have been given the memory of a removed one, so a
    // comparison of addresses alone could add it to the result.
    ASSERT_TRUE(DrawableItemsPanel::readPanelItemsData(data.get(), nullptr, &indices));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3}));
    // The source panel gone, the data is nobody's.
    auto* gone = new TestPanel;
    gone->addItem(new TestItem(10, 10));
    // The data has to be made before the panel is deleted and outlives it here; reading it must
    // report failure and not reach for the dead panel.
    std::unique_ptr<QMimeData> orphan(gone->putPanelItemsData({0}));
    delete gone;
    EXPECT_FALSE(DrawableItemsPanel::readPanelItemsData(orphan.get(), nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Painting

TEST(PanelPainting, OnlyTheItemsThatMeetTheExposedAreaAreDrawn)
{
    TestPanel panel;
    // The items share this counter through the pointer they are given, so it tells how many were
    // drawn, not which.
    int paints = 0;
    std::vector<TestItem*> list;
    for (int i = 0; i < 3000; ++i) {
        list.push_back(new TestItem(100, 100, &paints));
        panel.addItem(list.back());
    }
    const int sb = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
    panel.resize(330 + sb, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Paints still pending from showing the window must run before the counter is cleared, or they
    // would be counted with the repaint.
    QApplication::processEvents();
    paints = 0;
    // repaint paints before it returns, so the counter can be read at once. The rows start at 5,
    // 109 and 213; the fourth would start at 317, below the view.
    panel.viewport()->repaint();
    // Rows 0..2 meet a 300-pixel view: 9 items.
    EXPECT_EQ(paints, 9);
    paints = 0;
    // The square covers 120..129 both ways, well inside item 4, which stands at 109..208 in both
    // directions.
    panel.viewport()->repaint(QRect(120, 120, 10, 10));
    EXPECT_EQ(paints, 1);
    EXPECT_GT(list[4]->ownPaints, 0);
    // Far down, the same.
    panel.verticalScrollBar()->setValue(104 * 900);
    QApplication::processEvents();
    paints = 0;
    panel.viewport()->repaint();
    // At any scroll position a 300-pixel view meets at most four rows of this height, which makes
    // 12 items. The limit holds without relying on the exact offset.
    EXPECT_LE(paints, 12);
}

// Image cells paint a pixel or two outside themselves (their paint
// margins). A repaint of only that strip - a drag picture passing, a size
// change - draws the cell in it and never fails.
TEST(PanelPainting, ARepaintOfOnlyACellsMarginsDrawsItWithoutAFailure)
{
    Logging::Logger::destroyInstance();
    TestPanel panel;
    Testing::FakePanel colours;
    // The panel gets a known set of colours, which the pixels are compared with at the end.
    panel.setPanelColors(colours.getPanelColors());
    std::vector<Testing::TestDrawer*> cells;
    for (int i = 0; i < 6; ++i) {
        auto* cell = new Testing::TestDrawer;
        cell->setMaxImageSize(100, 80);
        cell->setThumbnail(Testing::imageRecord(Data::INVALID_ID), Testing::solid(87, 67), THUMBNAIL_OK);
        panel.addItem(cell);
        cells.push_back(cell);
    }
    // A selected cell has a background of its own, so paint that spills into the gap can be told
    // from the panel's.
    cells[0]->setSelected(true);
    panel.resize(400, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QApplication::processEvents();
    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(panel.getItemLayout(cells[0], record));
    const QRect cell = record.rect();
    // The strips below are cut to these widths, left 1, top 2, right 1, bottom 2. With other
    // margins they would no longer test the edge, so the test stops here.
    ASSERT_EQ(cells[0]->getPaintMargins(), QMargins(1, 2, 1, 2));

    struct Case {
        const char* name;
        QRect area;
    };
    // QRect::bottom() and right() are the last row and column inside the cell, so the strips
    // outside begin one further on, while on the left and top they begin before left() and top().
    // None of these areas touches the cell's own rectangle, which is the point: the cell has to be
    // found by its margins.
    const Case cases[] = {
        {"the bottom margin", QRect(cell.left() + 10, cell.bottom() + 1, 30, 2)},
        {"the top margin", QRect(cell.left() + 10, cell.top() - 2, 30, 2)},
        {"the right margin", QRect(cell.right() + 1, cell.top() + 10, 1, 30)},
        {"the left margin", QRect(cell.left() - 1, cell.top() + 10, 1, 30)},
        {"the row gap", QRect(0, cell.bottom() + 1, 400, panel.getSpacing().spacingY)},
        {"a corner", QRect(cell.right() + 1, cell.bottom() + 1, 1, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(panel.viewport()->repaint(c.area));
    }
    // The selected cell's colour stayed inside it.
    const QImage shown = panel.viewport()->grab().toImage();
    const double ratio = shown.devicePixelRatio();
    // Takes logical coordinates, as the layout gives them, and scales them to the device pixels of
    // the grab.
    auto at = [&](int x, int y) { return QColor(shown.pixel(int(x * ratio), int(y * ratio))); };
    EXPECT_EQ(at(cell.left(), cell.top()), colours.getPanelColors().selection);
    // The second row of the bottom margin: paint may fall there, but the selection colour must
    // not.
    EXPECT_EQ(at(cell.left(), cell.bottom() + 2), colours.getPanelColors().background);
    // A cell that fails to draw does not throw out of repaint but is logged, as the next test
    // shows, so EXPECT_NO_THROW alone would miss it.
    EXPECT_EQ(Testing::withoutTestFolderNames(Testing::readTestLog()).find("ERROR"), std::string::npos);
}

// A cell whose drawing fails is shown as a crossed frame, logged once, and
// the cells around it are drawn.
TEST(PanelPainting, ACellThatFailsToDrawIsAPlaceholderAndLoggedOnce)
{
    class FailingItem : public TestItem {
    public:
        using TestItem::TestItem;
        void draw(QPainter& g, const QPoint& origin, const QRect& clip) override
        {
            // Leaves the painter clipped to a single pixel when the failure comes. If the panel
            // did not restore the painter, the placeholder and the cells drawn later would be cut
            // down to that pixel.
            g.setClipRect(QRect(origin, QSize(1, 1)));
            TestItem::draw(g, origin, clip);
            // Fails for a clip that is not empty, and after the base class has drawn and counted
            // the paint, so ownPaints tells how often the drawing was tried.
            SL_ASSERT(clip.isEmpty());
        }
    };
    Logging::Logger::destroyInstance();
    TestPanel panel;
    int paints = 0;
    auto* before = new TestItem(100, 100, &paints);
    auto* failing = new FailingItem(100, 100);
    auto* after = new TestItem(100, 100, &paints);
    // A braced list needs one element type for the loop to deduce, hence the cast of the derived
    // pointer.
    for (TestItem* item : {before, static_cast<TestItem*>(failing), after})
        panel.addItem(item);
    const int sb = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
    panel.resize(330 + sb, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Several repaints are needed to show that the message is logged once and not at each failure.
    // The failing item does not share the counter, so 2 means both neighbours were drawn.
    for (int i = 0; i < 3; ++i) {
        paints = 0;
        EXPECT_NO_THROW(panel.viewport()->repaint());
        EXPECT_EQ(paints, 2);
    }
    // The cell is tried again at each repaint and not given up after its first failure.
    EXPECT_GT(failing->ownPaints, 2);
    const QImage shown = panel.viewport()->grab().toImage();
    const double ratio = shown.devicePixelRatio();
    auto at = [&](int x, int y) { return QColor(shown.pixel(int(x * ratio), int(y * ratio))); };
    // The failing cell is at x 109: its frame and its diagonal in the
    // frame colour, the painter's clip of the failed drawing undone.
    const PanelColors colours = panel.getPanelColors();
    EXPECT_EQ(at(110, 50).rgb(), colours.hoverFrame.rgb());
    // The cell starts at 109, 5 and its frame one pixel further in, at 110, 6; a point 30 to the
    // right and 30 down lies on the diagonal from that corner.
    EXPECT_EQ(at(110 + 30, 6 + 30).rgb(), colours.hoverFrame.rgb());
    EXPECT_EQ(at(60, 50), QColor(Qt::darkGreen)) << "the cell before is drawn";
    EXPECT_EQ(at(260, 50), QColor(Qt::darkGreen)) << "the cell after is drawn";
    const std::string log = Testing::readTestLog();
    const auto first = log.find("could not be drawn");
    ASSERT_NE(first, std::string::npos);
    // The search goes on just behind the first hit, so a second message would be found; the whole
    // log is printed if there is one.
    EXPECT_EQ(log.find("could not be drawn", first + 1), std::string::npos) << log;
}

// Resizing and a drag whose start fails leave the panel working.
TEST(PanelPainting, AFailingDragIsLoggedAndThePanelGoesOn)
{
    class FailingDragPanel : public TestPanel {
    public:
        bool startDrag() override
        {
            // Counted before the assertion, which then cannot hold: dragStarts is at least 1 by
            // that time. The test can so see that the start was tried.
            ++dragStarts;
            SL_ASSERT(dragStarts == 0);
            return true;
        }
    };
    Logging::Logger::destroyInstance();
    FailingDragPanel panel;
    for (int i = 0; i < 6; ++i)
        panel.addItem(new TestItem(100, 100));
    panel.resize(400, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QWidget* port = panel.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // From 50, 50 to 90, 90 is far more than Qt's usual start distance of 10 pixels, while both
    // points lie in item 0, so this is a drag of that item.
    EXPECT_NO_THROW(QTest::mouseMove(port, QPoint(90, 90)));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
    EXPECT_EQ(panel.dragStarts, 1);
    // The panel still answers clicks.
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(160, 50));
    // x 160 lies in item 1. A panel still stuck in the failed drag would not have moved the
    // selection from the pressed item 0 to this one.
    std::vector<int> selected;
    panel.getSelectedIndices(selected);
    EXPECT_EQ(selected, std::vector<int>{1});
    EXPECT_NE(Testing::readTestLog().find("DrawableItemsPanel::startDrag"), std::string::npos);
}

TEST(PanelPainting, TheEmptyTextIsCentredAndOnlyWithoutItems)
{
    TestPanel panel;
    panel.emptyText = L"There are no images here";
    panel.resize(400, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QImage empty = Testing::saveScreenshot(panel, QStringLiteral("DrawableItemsPanelEmpty"));
    // Has to come before the measuring. Without any ink the bounds below would keep their start
    // values, and (300 - 1) / 2 = 149.5 would pass as centred.
    ASSERT_FALSE(Testing::isBlank(empty));
    // The text's ink lies around the middle.
    const QColor background = panel.getPanelColors().background;
    // The bounds start inverted, beyond the opposite edges, so the first pixel of ink sets all
    // four.
    int top = empty.height();
    int bottom = -1;
    int left = empty.width();
    int right = -1;
    for (int y = 0; y < empty.height(); ++y) {
        for (int x = 0; x < empty.width(); ++x) {
            if (QColor(empty.pixel(x, y)) == background)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    const double ratio = empty.devicePixelRatio();
    // The middle of the 400 x 300 panel is 200, 150. Both it and the tolerance of 8 are logical
    // pixels, so they are scaled to match the image.
    EXPECT_NEAR((top + bottom) / 2.0, 150 * ratio, 8 * ratio);
    EXPECT_NEAR((left + right) / 2.0, 200 * ratio, 8 * ratio);

    for (int i = 0; i < 8; ++i)
        panel.addItem(new TestItem(90, 70));
    // Item 2 is in the first row, right above the strip checked below, so a selection painted
    // outside its cell would show there.
    panel.getItem(2)->setSelected(true);
    const QImage full = Testing::saveScreenshot(panel, QStringLiteral("DrawableItemsPanel"));
    // The middle now shows the background between items, not the text:
    // the row gap at y 75..79 is plain.
    for (int x = 0; x < 400 * ratio; ++x)
        EXPECT_EQ(QColor(full.pixel(x, int(77 * ratio))), background) << x;
}

TEST(PanelPainting, ThePanelFollowsThePalette)
{
    TestPanel panel;
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Highlight, QColor(200, 120, 0));
    panel.setPalette(dark);
    // The panel takes its background from Base and its selection colour from Highlight, and has
    // done so by the time setPalette returns.
    EXPECT_EQ(panel.getPanelColors().background, QColor(30, 30, 30));
    EXPECT_EQ(panel.getPanelColors().selection, QColor(200, 120, 0));
    // Colours a view chose stay.
    PanelColors own = panel.getPanelColors();
    own.background = Qt::white;
    // From here on the colours are the view's own choice, and a later change of palette must not
    // replace them.
    panel.setPanelColors(own);
    panel.setPalette(QPalette());
    EXPECT_EQ(panel.getPanelColors().background, QColor(Qt::white));
}
