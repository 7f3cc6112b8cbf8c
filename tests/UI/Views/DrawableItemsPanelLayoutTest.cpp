// The panel's row layout, hit tests, scrolling and item list operations.
#include "PanelTestItems.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using Testing::TestItem;
using Testing::TestPanel;

namespace {

using Layout = DrawableItemsPanel::Layout;

// `owned` keeps the items alive, while `list` holds the same items in the same order as the plain
// pointers that `computeLayout` takes. Growing `owned` moves the unique pointers but not the
// items, so earlier entries in `list` and pointers returned by `add` stay valid until the struct
// goes.
struct Items {
    std::vector<std::unique_ptr<TestItem>> owned;
    std::vector<DrawableItem*> list;
    TestItem* add(int w, int h, bool onePerLine = false, int lineSpacing = 0)
    {
        owned.push_back(std::make_unique<TestItem>(w, h));
        owned.back()->setOnePerLine(onePerLine);
        owned.back()->setLineSpacing(lineSpacing);
        list.push_back(owned.back().get());
        return owned.back().get();
    }
};

// The extent comes from the widget's own style, so the widths built on it hold on platforms with
// different scroll bars.
int scrollBarWidth(QWidget& w)
{
    return w.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &w);
}

// A shown panel whose layout width (outer width less the scroll bar) is
// `layoutWidth`.
void showPanel(TestPanel& panel, int layoutWidth, int height)
{
    panel.resize(layoutWidth + scrollBarWidth(panel), height);
    panel.show();
    // A failed ASSERT here leaves this helper but not the test that called it; the caller goes on
    // with a panel that may not be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
}

} // namespace

TEST(PanelLayout, RowsWrapWhereTheNextItemWouldNotFit)
{
    // 100 x 120 items in a 313-pixel layout width: two a row; the second
    // ends at 209 and a third would need 209 + 4 + 100 + 5 - 1 = 317.
    Items items;
    for (int i = 0; i < 5; ++i)
        items.add(100, 120);
    Layout layout;
    DrawableItemsPanel::computeLayout(items.list, 313, {}, layout);
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(layout.items[0].x, 5);
    EXPECT_EQ(layout.items[1].x, 109);
    // x + width is one past the last pixel: 109 + 100 = 209, while the item's own pixels end at
    // 208.
    EXPECT_EQ(layout.items[1].x + layout.items[1].width, 209);
    EXPECT_EQ(layout.items[2].x, 5);
    EXPECT_EQ(layout.items[2].y, 5 + 120 + 4);
    EXPECT_EQ(layout.rows[1].top, 129);
    // `bottom` is inclusive: 129 + 120 - 1 = 248. The third row therefore starts at 248 + 1 + 4 =
    // 253.
    EXPECT_EQ(layout.rows[1].bottom, 248);
    EXPECT_EQ(layout.rows[2].firstItem, 4);
    // The width is that of the widest row with both margins, 5 + 100 + 4 + 100 + 5 = 214, not the
    // 313 offered.
    EXPECT_EQ(layout.totalSize, QSize(214, 5 + 3 * 120 + 2 * 4 + 5));
    // Each item was offered the row width less both margins.
    EXPECT_EQ(items.owned[0]->getAvailableWidth(), 303);
    // One pixel wider and the third item fits.
    DrawableItemsPanel::computeLayout(items.list, 318, {}, layout);
    // Three items take exactly 5 + 3 * 100 + 2 * 4 + 5 = 318, so five items make rows of three and
    // two. The same Layout object is passed again, so this also shows that old rows are replaced
    // and not added to.
    EXPECT_EQ(layout.rows.size(), 2u);
}

// A one-per-line item breaks the row before and after itself. Its line spacing is added to the
// usual 4-pixel gap, and where two such items meet the larger spacing counts, not the sum.
TEST(PanelLayout, OnePerLineItemsTakeTheLargerSpacingOfTwoNeighbours)
{
    Items items;
    items.add(50, 20, true, 7); // first: no spacing above it
    items.add(50, 20);
    items.add(50, 20, true, 10);
    items.add(50, 20, true, 30);
    items.add(50, 20);
    items.add(50, 20);
    Layout layout;
    DrawableItemsPanel::computeLayout(items.list, 500, {}, layout);
    ASSERT_EQ(layout.rows.size(), 5u);
    EXPECT_EQ(layout.items[0].y, 5);
    // The spacing of the first item works below it although the next item is ordinary: 5 + 20 + 4
    // + 7 = 36.
    EXPECT_EQ(layout.items[1].y, 5 + 20 + 4 + 7);
    EXPECT_EQ(layout.items[2].y, layout.items[1].y + 20 + 4 + 10);
    // Neighbours with 10 and 30 get 30, not 40: 70 + 20 + 4 + 30 = 124.
    EXPECT_EQ(layout.items[3].y, layout.items[2].y + 20 + 4 + 30);
    EXPECT_EQ(layout.items[4].y, layout.items[3].y + 20 + 4 + 30);
    // The ordinary items after it share a row again.
    EXPECT_EQ(layout.items[5].y, layout.items[4].y);
    EXPECT_EQ(layout.items[5].x, 5 + 50 + 4);
}

TEST(PanelLayout, CentredAndOverwideItems)
{
    Items items;
    items.add(40, 20);
    TestItem* centred = items.add(100, 20, true);
    // `add` has already made the item one-per-line; `setCentered(true)` asserts that, so the order
    // of the two calls matters.
    centred->setCentered(true);
    items.add(40, 20);
    items.add(900, 30); // wider than the window
    items.add(40, 20);
    Layout layout;
    DrawableItemsPanel::computeLayout(items.list, 400, {}, layout);
    // Centring uses the full layout width: (400 - 100) / 2 = 150.
    EXPECT_EQ(layout.items[1].x, 150);
    ASSERT_EQ(layout.rows.size(), 5u);
    EXPECT_EQ(layout.rows[3].firstItem, 3);
    EXPECT_EQ(layout.rows[4].firstItem, 4);
    // An item too wide for the window keeps its width and gets a row to itself; it widens the
    // total size, which later gives the panel its horizontal range.
    EXPECT_EQ(layout.totalSize.width(), 5 + 900 + 5);
    // A centred item never starts left of the margin.
    DrawableItemsPanel::computeLayout(items.list, 60, {}, layout);
    // Plain centring would give (60 - 100) / 2 = -20; the left margin of 5 is the lower limit.
    EXPECT_EQ(layout.items[1].x, 5);
    // Only a one-per-line item may be centred.
    TestItem plain(10, 10);
    EXPECT_THROW(plain.setCentered(true), Utils::Exceptions::AssertException);
}

// The first item covers x 5 to 104 and y 5 to 124, so 105 and 125 already miss. The second covers
// x 109 to 208; the gap between them belongs to neither.
TEST(PanelLayout, HitTestIncludesLeftAndTopEdgesOnly)
{
    TestPanel panel;
    panel.addItem(new TestItem(100, 120));
    panel.addItem(new TestItem(100, 120));
    showPanel(panel, 313, 400);
    struct Case {
        QPoint point;
        int item;
    } cases[] = {
        {{5, 5}, 0},    {{104, 124}, 0}, {{105, 5}, -1}, {{5, 125}, -1},
        {{4, 5}, -1},   {{5, 4}, -1},    {{109, 5}, 1},  {{208, 124}, 1},
        {{209, 60}, -1},
    };
    for (const Case& c : cases) {
        const auto* hit = panel.hitTestItem(c.point.x(), c.point.y());
        // A miss comes back as a null record, which is mapped to -1 to compare with the table.
        EXPECT_EQ(hit ? hit->itemIndex : -1, c.item) << c.point.x() << "," << c.point.y();
    }
}

TEST(PanelLayout, TheLayoutLeavesRoomForTheScrollBarAndAZeroSizeWindowIsEmpty)
{
    TestPanel panel;
    for (int i = 0; i < 3; ++i)
        panel.addItem(new TestItem(100, 120));
    // Three items need 318 pixels. The outer width reaches that with a scroll bar of 5 pixels or
    // more, so a layout that used the outer width would put them all in one row.
    showPanel(panel, 313, 400);
    // Three items need no scroll bar, yet the rows are laid out without its
    // width: two a row.
    EXPECT_EQ(panel.getRows().size(), 2u);
    EXPECT_EQ(panel.verticalScrollBar()->maximum(), 0);

    panel.resize(0, 0);
    // The new size reaches the panel through events, so they must be handled before the rows are
    // read. The test removes no item; the empty result comes from the size alone.
    QApplication::processEvents();
    EXPECT_TRUE(panel.getRows().empty());
    EXPECT_EQ(panel.getTotalSize(), QSize(0, 0));
    EXPECT_EQ(panel.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.horizontalScrollBar()->maximum(), 0);
}

TEST(PanelLayout, ScrollRangesAndAnOverwideItemGiveAHorizontalRange)
{
    TestPanel panel;
    for (int i = 0; i < 40; ++i)
        panel.addItem(new TestItem(100, 100));
    showPanel(panel, 313, 300);
    // 20 rows of 100 plus spacing.
    const int total = 5 + 20 * 100 + 19 * 4 + 5;
    EXPECT_EQ(panel.getTotalSize().height(), total);
    // The range ends where the last page touches the bottom of the content: 2086 - 300 = 1786.
    EXPECT_EQ(panel.verticalScrollBar()->maximum(), total - 300);
    EXPECT_EQ(panel.verticalScrollBar()->pageStep(), 290);
    EXPECT_EQ(panel.verticalScrollBar()->singleStep(), 20);
    EXPECT_EQ(panel.horizontalScrollBar()->maximum(), 0);

    panel.addItem(new TestItem(600, 50));
    // The wide item makes the content 5 + 600 + 5 = 610 wide, leaving 297 to scroll. No events are
    // processed in between, so the range has to be current as soon as `addItem` has returned.
    EXPECT_EQ(panel.horizontalScrollBar()->maximum(), 610 - 313);
}

TEST(PanelLayout, TheResizeAnchorKeepsTheTopItemUntilTheUserScrolls)
{
    TestPanel panel;
    for (int i = 0; i < 200; ++i)
        panel.addItem(new TestItem(100, 100));
    showPanel(panel, 313, 300);
    // Rows of two: item 20 starts row 10 at 5 + 10 * 104.
    panel.verticalScrollBar()->setValue(5 + 10 * 104 + 30);
    QApplication::processEvents();
    const auto topItem = [&] {
        const QPoint pos = panel.getScrollPosition();
        // The hit test takes content coordinates, so the scroll position is passed directly. At
        // 1075 it finds item 20, which spans 1045 to 1144; x = 10 lies in the first column.
        const auto* hit = panel.hitTestItem(10, pos.y());
        return hit ? hit->itemIndex : -1;
    };
    EXPECT_EQ(topItem(), 20);
    const int sb = scrollBarWidth(panel);
    // The widths give 4, 5, 2, 8 and 3 items a row. At 900 item 20 is the fifth in its row, behind
    // item 16, so the anchor has to be remembered across resizes; choosing the leftmost top item
    // anew would switch to 16 and end in a different row at 420.
    for (int width : {430, 540, 313, 900, 420}) {
        panel.resize(width + sb, 300);
        QApplication::processEvents();
        DrawableItemsPanel::LayoutRecord record;
        ASSERT_TRUE(panel.getItemLayout(panel.getItem(20), record));
        // The 30 pixels by which the item is scrolled past its top are kept too: at width 430 it
        // is in row 5, at 5 + 5 * 104 = 525, so the position is 555.
        EXPECT_EQ(panel.getScrollPosition().y(), record.y + 30) << width;
    }
    // The user scrolls: the next resize anchors the item then at the top.
    panel.verticalScrollBar()->setValue(panel.verticalScrollBar()->value() + 300);
    panel.viewport()->repaint();
    const int newTop = topItem();
    // Without a different top item the rest could pass with the old anchor still in place.
    ASSERT_NE(newTop, 20);
    DrawableItemsPanel::LayoutRecord before;
    ASSERT_TRUE(panel.getItemLayout(panel.getItem(newTop), before));
    // At width 420 the position went from 659 to 959, inside row 9, which starts at 941 with item
    // 27; the offset is 18. Back at two a row, item 27 is in row 13 at 1357, so 1375 is expected.
    const int offset = panel.getScrollPosition().y() - before.y;
    panel.resize(313 + sb, 300);
    QApplication::processEvents();
    DrawableItemsPanel::LayoutRecord after;
    ASSERT_TRUE(panel.getItemLayout(panel.getItem(newTop), after));
    EXPECT_EQ(panel.getScrollPosition().y(), after.y + offset);
}

TEST(PanelLayout, EnsureItemVisibleScrollsTheLeastAmount)
{
    TestPanel panel;
    for (int i = 0; i < 40; ++i)
        panel.addItem(new TestItem(100, 100));
    showPanel(panel, 313, 300);
    // Item 10 is in row 5: 5 + 5 * 104 = 525 to 624; its bottom + 1 goes to
    // the view's bottom edge.
    panel.ensureItemVisible(10, true);
    // The view then shows 326 to 625, one pixel beyond the item's last line at 624.
    EXPECT_EQ(panel.getScrollPosition().y(), 626 - 300);
    // Already visible: no scroll.
    panel.ensureItemVisible(9, true);
    EXPECT_EQ(panel.getScrollPosition().y(), 626 - 300);
    // Above the view: its top - 1 goes to the top.
    panel.ensureItemVisible(0, true);
    EXPECT_EQ(panel.getScrollPosition().y(), 4);
    // An index of -1 names no item and must leave the position alone.
    panel.ensureItemVisible(-1, true);
    EXPECT_EQ(panel.getScrollPosition().y(), 4);
}

TEST(PanelLayout, MouseWheelWithCtrlOrShiftDoesNotScroll)
{
    TestPanel panel;
    for (int i = 0; i < 40; ++i)
        panel.addItem(new TestItem(100, 100));
    showPanel(panel, 313, 300);
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QWheelEvent wheel(QPointF(50, 50), panel.viewport()->mapToGlobal(QPointF(50, 50)),
                          QPoint(), QPoint(0, -120), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        // `sendEvent` delivers the event before it returns, so the position can be read at once.
        QApplication::sendEvent(panel.viewport(), &wheel);
        EXPECT_EQ(panel.getScrollPosition().y(), 0);
    }
    QWheelEvent wheel(QPointF(50, 50), panel.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The same notch without a modifier must scroll; otherwise the zero positions above would
    // prove nothing.
    QApplication::sendEvent(panel.viewport(), &wheel);
    EXPECT_GT(panel.getScrollPosition().y(), 0);
}

// ---------------------------------------------------------------------------
// Item list operations

namespace {

enum class Op { AddFirst, RemoveFocusedLast, RemoveOnly, MoveFirstBeforeFourth };

// `name` becomes part of the generated test name, so it must be unique and hold only characters
// GoogleTest accepts there.
struct ListCase {
    const char* name;
    Op op;
};

} // namespace

// The flag in the tuple says whether the operation runs between `beginUpdate` and `endUpdate`.
class PanelItemList : public testing::TestWithParam<std::tuple<ListCase, bool>> {};

// Order and focus are checked right after the operation, even inside a batch: a batch holds back
// layout and painting, not the list itself. The layout records are checked once the batch is over.
TEST_P(PanelItemList, FocusAndOrderAfterTheOperation)
{
    const auto [listCase, inBatch] = GetParam();
    TestPanel panel;
    int paints = 0;
    // The panel owns the items; these are plain pointers, so a removed item must also leave this
    // list before the loops below read it.
    std::vector<TestItem*> made;
    const auto add = [&] {
        made.push_back(new TestItem(50, 50, &paints));
        panel.addItem(made.back());
    };
    showPanel(panel, 313, 300);
    if (listCase.op == Op::RemoveFocusedLast || listCase.op == Op::MoveFirstBeforeFourth)
        for (int i = 0; i < 5; ++i)
            add();
    if (listCase.op == Op::RemoveOnly)
        add();
    QApplication::processEvents();
    // The first paints are done by now, so the counter starts from zero for the operation.
    paints = 0;
    int layoutsBefore = 0;
    for (TestItem* item : made)
        layoutsBefore += item->layouts;

    if (inBatch)
        panel.beginUpdate();
    switch (listCase.op) {
    case Op::AddFirst:
        add();
        add();
        EXPECT_EQ(panel.getFocusedItem(), 0);
        EXPECT_TRUE(made[0]->getFocused());
        EXPECT_FALSE(made[1]->getFocused());
        break;
    case Op::RemoveFocusedLast:
        panel.setFocusedItem(4);
        // The removed item's share is taken out first, because the item can no longer be read
        // after `removeItem`.
        layoutsBefore -= made[4]->layouts;
        panel.removeItem(made[4]);
        made.erase(made.begin() + 4); // the panel deleted it
        // The focused item was the last one, so the focus falls back to the new last.
        EXPECT_EQ(panel.getFocusedItem(), 3);
        EXPECT_TRUE(made[3]->getFocused());
        break;
    case Op::RemoveOnly:
        layoutsBefore -= made[0]->layouts;
        panel.removeItem(made[0]);
        made.erase(made.begin()); // the panel deleted it
        EXPECT_EQ(panel.getFocusedItem(), -1);
        EXPECT_EQ(panel.getItemCount(), 0);
        break;
    case Op::MoveFirstBeforeFourth:
        panel.moveItem(made[0], made[3]);
        // The item goes directly before its successor: 0 1 2 3 4 becomes 1 2 0 3 4. Its new index
        // is 2 and not 3, as taking it out shifts the others down.
        EXPECT_EQ(panel.getItemIndex(made[0]), 2);
        EXPECT_EQ(panel.getItem(0), made[1]);
        EXPECT_EQ(panel.getItem(3), made[3]);
        // The focus follows the item that had it.
        EXPECT_EQ(panel.getFocusedItem(), 2);
        break;
    }
    if (inBatch) {
        QApplication::processEvents();
        EXPECT_EQ(paints, 0) << "no paint inside a batch";
        int layouts = 0;
        for (TestItem* item : made)
            layouts += item->layouts;
        // Added items count here too: for AddFirst the sum before was 0, so neither new item may
        // have been laid out yet.
        EXPECT_EQ(layouts, layoutsBefore) << "no layout inside a batch";
        panel.endUpdate(false);
    }
    QApplication::processEvents();
    // After the layout the records follow the items' order.
    for (int i = 0; i < panel.getItemCount(); ++i) {
        DrawableItemsPanel::LayoutRecord record;
        ASSERT_TRUE(panel.getItemLayout(panel.getItem(i), record));
        EXPECT_EQ(record.itemIndex, i);
        if (i > 0) {
            DrawableItemsPanel::LayoutRecord previous;
            panel.getItemLayout(panel.getItem(i - 1), previous);
            // In reading order an item lies lower than the one before it or further right in the
            // same row.
            EXPECT_TRUE(record.y > previous.y || record.x > previous.x);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ops, PanelItemList,
    testing::Combine(testing::Values(ListCase{"AddFirst", Op::AddFirst},
                                     ListCase{"RemoveFocusedLast", Op::RemoveFocusedLast},
                                     ListCase{"RemoveOnly", Op::RemoveOnly},
                                     ListCase{"MoveFirstBeforeFourth", Op::MoveFirstBeforeFourth}),
                     testing::Bool()),
    [](const auto& info) {
        // Gives names such as AddFirstInBatch and AddFirstAlone, one for each pair of operation
        // and flag.
        return std::string(std::get<0>(info.param).name)
               + (std::get<1>(info.param) ? "InBatch" : "Alone");
    });

// Moves made together, in a batch or alone, end as the same moves made
// one at a time: the order, each item's record and the focus.
TEST(PanelItemList, MovesMadeTogetherEndAsMovesMadeOneAtATime)
{
    // Each move: the item's number, its successor's (-1: the end).
    struct MovesCase {
        const char* name;
        // The numbers are those given at creation and stay with the items; they are not current
        // places.
        std::vector<std::pair<int, int>> moves;
        int focused;
    };
    // In "a later move uses an earlier one's place" the order goes 0 7 1 2 3 4 5 6, then 0 7 2 3 4
    // 5 6 1, then 0 4 7 2 3 5 6 1, so the focused item 7 ends at place 2. Applying the moves
    // against the starting order would give something else.
    const MovesCase cases[] = {
        {"one forward", {{1, 5}}, 1},
        {"one back", {{6, 2}}, 6},
        {"to the end", {{0, -1}}, 3},
        {"before its own next: no move", {{3, 4}, {2, 3}}, 2},
        {"a chain from the end to the front", {{7, 0}, {6, 0}, {5, 0}}, 4},
        {"a later move uses an earlier one's place", {{7, 1}, {1, -1}, {4, 7}}, 7},
        {"the focus shifted by moves around it", {{0, 6}, {5, 2}}, 3},
    };
    for (const MovesCase& movesCase : cases) {
        for (const bool inBatch : {false, true}) {
            SCOPED_TRACE(std::string(movesCase.name) + (inBatch ? ", in a batch" : ""));
            // `oneByOne` is the reference and is never batched; `together` gets the whole list in
            // one call. Fresh panels for each run keep one case from affecting the next.
            TestPanel oneByOne, together;
            std::vector<DrawableItem*> first, second;
            for (int i = 0; i < 8; ++i) {
                first.push_back(new TestItem(50, 50));
                oneByOne.addItem(first.back());
                second.push_back(new TestItem(50, 50));
                together.addItem(second.back());
            }
            showPanel(oneByOne, 313, 300);
            showPanel(together, 313, 300);
            oneByOne.setFocusedItem(movesCase.focused);
            together.setFocusedItem(movesCase.focused);
            std::vector<std::pair<DrawableItem*, DrawableItem*>> moves;
            if (inBatch)
                together.beginUpdate();
            for (const auto& [item, successor] : movesCase.moves) {
                oneByOne.moveItem(first[size_t(item)], successor < 0 ? nullptr : first[size_t(successor)]);
                // A null successor stands for the end of the list.
                moves.emplace_back(second[size_t(item)], successor < 0 ? nullptr : second[size_t(successor)]);
            }
            together.moveItemsInTurn(moves);
            if (inBatch)
                together.endUpdate(false);
            QApplication::processEvents();
            for (int i = 0; i < 8; ++i) {
                // The two panels hold different objects, so items are compared by their creation
                // number. An item that is not found yields 8, which no real item has.
                const auto numberOf = [](const std::vector<DrawableItem*>& made, DrawableItem* item) {
                    return int(std::find(made.begin(), made.end(), item) - made.begin());
                };
                EXPECT_EQ(numberOf(second, together.getItem(i)), numberOf(first, oneByOne.getItem(i))) << "place " << i;
                EXPECT_EQ(together.getItemIndex(together.getItem(i)), i);
            }
            EXPECT_EQ(together.getFocusedItem(), oneByOne.getFocusedItem());
            // The focus stays with the item, wherever the moves took it.
            EXPECT_EQ(together.getItem(together.getFocusedItem()), second[size_t(movesCase.focused)]);
        }
    }
}

TEST(PanelItemList, RemoveAllInsideABatchScrollsToTheTopAndPaintsNothingUntilTheEnd)
{
    TestPanel panel;
    int paints = 0;
    for (int i = 0; i < 60; ++i)
        panel.addItem(new TestItem(100, 100, &paints));
    showPanel(panel, 313, 300);
    panel.verticalScrollBar()->setValue(500);
    QApplication::processEvents();
    panel.beginUpdate();
    panel.removeAllItems(true);
    // Position and focus are reset at once, without waiting for `endUpdate`.
    EXPECT_EQ(panel.getScrollPosition().y(), 0);
    EXPECT_EQ(panel.getFocusedItem(), -1);
    paints = 0;
    panel.addItem(new TestItem(100, 100, &paints));
    QApplication::processEvents();
    EXPECT_EQ(paints, 0);
    panel.endUpdate(false);
    QApplication::processEvents();
    // Ending the batch leads to a single paint of the one new item, which has also taken the focus
    // as the first in an empty list.
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(panel.getFocusedItem(), 0);
}

TEST(PanelItemList, ItemsNearTheViewAreToldAndFarOnesAreReleased)
{
    TestPanel panel;
    std::vector<TestItem*> made;
    for (int i = 0; i < 400; ++i) {
        made.push_back(new TestItem(100, 100));
        panel.addItem(made.back());
    }
    showPanel(panel, 313, 208);
    // The view holds rows 0 and 1; a screen below adds rows 2 to 4.
    EXPECT_TRUE(made[0]->isNear);
    EXPECT_TRUE(made[7]->isNear);
    EXPECT_FALSE(made[40]->isNear);
    EXPECT_FALSE(made[399]->isNear);
    panel.verticalScrollBar()->setValue(panel.verticalScrollBar()->maximum());
    // The old items must be released by the scroll itself, as no events are processed before this
    // check.
    EXPECT_FALSE(made[0]->isNear);
    EXPECT_TRUE(made[399]->isNear);
    int nearCount = 0;
    for (TestItem* item : made)
        nearCount += item->isNear ? 1 : 0;
    // Of 400 items only those around the view may stay near; a count that grew with scrolling
    // would mean items are not released.
    EXPECT_LT(nearCount, 20);
}

namespace {

// Six cells of 100 x 100 in rows of two, shown and painted once; `paints`
// counts their paints from then on.
std::vector<TestItem*> showSixCountedCells(TestPanel& panel, int& paints)
{
    std::vector<TestItem*> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(new TestItem(100, 100, &paints));
        panel.addItem(made.back());
    }
    showPanel(panel, 313, 400);
    QApplication::processEvents();
    // This clears the shared counter only; each item's `ownPaints` still includes its first paint.
    paints = 0;
    return made;
}

} // namespace

TEST(PanelItemList, AChangeOfSizeRelaysOutAndTheSameSizeRepaintsOnlyTheItem)
{
    TestPanel panel;
    int paints = 0;
    const std::vector<TestItem*> made = showSixCountedCells(panel, paints);
    made[2]->notifyChanged();
    QApplication::processEvents();
    EXPECT_EQ(made[2]->ownPaints > 0, true);
    // Unchanged size means no new layout, and the other five cells are not drawn.
    EXPECT_EQ(paints, 1);
    made[2]->setSize(250, 100);
    made[2]->notifyChanged();
    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(panel.getItemLayout(made[3], record));
    // Cell 2 now ends at 255, and 255 + 4 + 100 + 5 = 364 exceeds 313, so cell 3 moves from the
    // second row to the third, at 213.
    EXPECT_EQ(record.y, 5 + 2 * 104);
}

// Cells that change together in different places (thumbnails coming in) are
// repainted alone, each showing its change, and the cells between them are
// neither drawn again nor spoiled.
TEST(PanelItemList, CellsChangedTogetherArePaintedAloneAndShowTheirChange)
{
    TestPanel panel;
    int paints = 0;
    const std::vector<TestItem*> made = showSixCountedCells(panel, paints);
    // Rows of two: cell 0 on the left of the first row, cell 3 on the right
    // of the second; cells 1 and 2 lie between them.
    for (int i : {0, 3}) {
        made[size_t(i)]->setSelected(true);
        made[size_t(i)]->notifyChanged();
    }
    QApplication::processEvents();
    // A single rectangle around cells 0 and 3 would cover cells 1 and 2 as well and give four
    // paints.
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(made[1]->ownPaints + made[2]->ownPaints, 2); // their first paint only

    // What the window shows: the two changed cells selected, the others not.
    const QImage shown = panel.screen()->grabWindow(panel.winId()).toImage();
    const QPoint viewport = panel.viewport()->mapTo(&panel, QPoint(0, 0));
    for (int i = 0; i < 4; ++i) {
        DrawableItemsPanel::LayoutRecord record;
        ASSERT_TRUE(panel.getItemLayout(made[size_t(i)], record));
        // The picture is of the whole panel, while records are in content coordinates: the
        // viewport's offset is added and the scroll position taken off.
        const QPoint centre = viewport + record.rect().center() - panel.getScrollPosition();
        const QColor expected = i == 0 || i == 3 ? QColor(Qt::blue) : QColor(Qt::darkGreen);
        // The picture is in device pixels, so the point is scaled; at a ratio of 2, a centre at
        // 158 is read at 316.
        EXPECT_EQ(shown.pixelColor(centre * shown.devicePixelRatio()).rgb(), expected.rgb()) << "cell " << i;
    }
}
