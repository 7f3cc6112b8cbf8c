// The panel's mouse, keyboard, rubber band and Select All.
#include "PanelTestItems.h"

#include "UI/Utils/COXToolTipCtrl.h"
#include "UI/Utils/CommandTarget.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

using Testing::TestItem;
using Testing::TestPanel;

namespace {

// Three 100 x 100 items a row.
constexpr int LAYOUT_WIDTH = 330;

// Sends mouse, keyboard and menu events to a shown panel and compares its focus, selection and
// recorded calls with tables of expected results. build fills and shows the panel and has to run
// before the helpers, which take their points from the finished layout. Clicks, drags and the
// rubber band go to the viewport, keys to the panel itself. The later tests check the tool tips
// and the cursor, which depend on the items in view and on the box under the pointer.
class PanelInput : public testing::Test {
protected:
    void build(int count, int height = 600)
    {
        // Adds to what is already there, so a test can fill the panel itself and call build(0,
        // height) just to size and show it.
        for (int i = 0; i < count; ++i) {
            made.push_back(new TestItem(100, 100));
            panel.addItem(made.back());
        }
        const int sb = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
        panel.resize(LAYOUT_WIDTH + sb, height);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.setFocus();
        // Lets the events of showing and focusing run out first, so that they do not mix with
        // those of the test.
        QApplication::processEvents();
    }
    QPoint centreOf(int index)
    {
        DrawableItemsPanel::LayoutRecord record;
        EXPECT_TRUE(panel.getItemLayout(panel.getItem(index), record));
        // The record is in content coordinates; taking off the scroll position gives the point in
        // the viewport, where the mouse events go.
        return record.rect().center() - panel.getScrollPosition();
    }
    void press(Qt::MouseButton button, const QPoint& point, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(panel.viewport(), button, mods, point);
    }
    void release(Qt::MouseButton button, const QPoint& point, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseRelease(panel.viewport(), button, mods, point);
    }
    void click(int index, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        press(button, centreOf(index), mods);
        // The centre is worked out again for the release, so it still meets the item if the press
        // has scrolled the view.
        release(button, centreOf(index), mods);
    }
    // A move with the button held, as the drag detection sees it.
    void dragMove(const QPoint& point, Qt::MouseButton button = Qt::LeftButton)
    {
        // For a move Qt wants NoButton as the button that caused the event and the held one in the
        // set of pressed buttons; the drag detection depends on the latter.
        QMouseEvent move(QEvent::MouseMove, QPointF(point),
                         QPointF(panel.viewport()->mapToGlobal(point)), Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(panel.viewport(), &move);
    }
    std::vector<int> selected()
    {
        std::vector<int> indices;
        panel.getSelectedIndices(indices);
        return indices;
    }
    void key(int k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(&panel, Qt::Key(k), mods);
    }

    TestPanel panel;
    std::vector<TestItem*> made;
};

using V = std::vector<int>;

} // namespace

TEST_F(PanelInput, ClickSequences)
{
    // One mouse action. Press and Release are separate kinds so that a case can stop while the
    // button is down and look at the state in between.
    struct Step {
        enum Kind { Click, Press, Release, Drag } kind;
        int item; // -1: empty space
        Qt::KeyboardModifiers mods;
        Qt::MouseButton button;
    };
    struct Case {
        const char* name;
        // What the panel's drag start returns; the cases that do not drag leave it false.
        bool dragAnswer;
        std::vector<Step> steps;
        V selection;
        int focus;
        V menus;
    };
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::MouseButton left = Qt::LeftButton;
    const Qt::MouseButton right = Qt::RightButton;
    // Several cases come in pairs, one ending at the press and one at the release, because the
    // selection changes at different moments. Ctrl on the selected item 1 leaves {1, 4} at the
    // press and gives {4} at the release. For Shift the anchor is the last plain click: 2, then
    // Shift on 5, then Shift on 0 gives 0 to 2, not 0 to 5. A click on empty space clears the
    // selection but leaves the focus where it was, at 3.
    const Case cases[] = {
        {"click selects only it", false, {{Step::Click, 1, none, left}, {Step::Click, 4, none, left}}, V{4}, 4, {}},
        {"ctrl click adds", false, {{Step::Click, 1, none, left}, {Step::Click, 4, ctrl, left}}, V{1, 4}, 4, {}},
        {"ctrl click on a selected one deselects it on release", false,
         {{Step::Click, 1, none, left}, {Step::Click, 4, ctrl, left}, {Step::Press, 1, ctrl, left}},
         V{1, 4}, 1, {}},
        {"... and after the release", false,
         {{Step::Click, 1, none, left}, {Step::Click, 4, ctrl, left}, {Step::Click, 1, ctrl, left}},
         V{4}, 1, {}},
        {"shift keeps its anchor on a second shift click", false,
         {{Step::Click, 2, none, left}, {Step::Click, 5, shift, left}, {Step::Click, 0, shift, left}},
         V{0, 1, 2}, 0, {}},
        {"press on one of several selected keeps them until release", false,
         {{Step::Click, 1, none, left}, {Step::Click, 3, shift, left}, {Step::Press, 2, none, left}},
         V{1, 2, 3}, 2, {}},
        {"... the release keeps only it", false,
         {{Step::Click, 1, none, left}, {Step::Click, 3, shift, left}, {Step::Click, 2, none, left}},
         V{2}, 2, {}},
        {"... a drag keeps them all", true,
         {{Step::Click, 1, none, left}, {Step::Click, 3, shift, left}, {Step::Press, 2, none, left},
          {Step::Drag, 2, none, left}, {Step::Release, 2, none, left}},
         V{1, 2, 3}, 2, {}},
        {"right click on a selected item keeps the selection", false,
         {{Step::Click, 1, none, left}, {Step::Click, 3, shift, left}, {Step::Click, 2, none, right}},
         V{1, 2, 3}, 2, V{2}},
        {"right click on an unselected item selects only it", false,
         {{Step::Click, 1, none, left}, {Step::Click, 3, shift, left}, {Step::Click, 5, none, right}},
         V{5}, 5, V{5}},
        {"empty space with ctrl clears", false,
         {{Step::Click, 1, none, left}, {Step::Click, 3, ctrl, left}, {Step::Click, -1, ctrl, left}},
         V{}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs a second time with selection switched off: the focus and the context
        // menus must come out the same, and the selection must stay empty.
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "selection enabled" : "selection disabled");
            // The pointers go before the items do, so that none is left to a removed item.
            made.clear();
            panel.removeAllItems(true);
            build(12);
            panel.setSelectionEnabled(enabled);
            // The panel is shared by all the cases, so what it recorded in the run before has to
            // be cleared.
            panel.dragAnswer = c.dragAnswer;
            panel.dragStarts = 0;
            panel.contextMenus.clear();
            for (const Step& step : c.steps) {
                // Twelve items make four rows, which end at y 416, and the third column ends at x
                // 312, so 320, 500 is empty.
                const QPoint point = step.item >= 0 ? centreOf(step.item) : QPoint(320, 500);
                switch (step.kind) {
                case Step::Click:
                    press(step.button, point, step.mods);
                    release(step.button, point, step.mods);
                    break;
                case Step::Press:
                    press(step.button, point, step.mods);
                    break;
                case Step::Release:
                    release(step.button, point, step.mods);
                    break;
                case Step::Drag:
                    // Five pixels beyond the distance at which the platform takes a move for a
                    // drag, measured from where the button went down.
                    dragMove(point + QPoint(QApplication::styleHints()->startDragDistance() + 5, 0),
                             step.button);
                    break;
                }
            }
            EXPECT_EQ(selected(), enabled ? c.selection : V{});
            EXPECT_EQ(panel.getFocusedItem(), c.focus);
            EXPECT_EQ(panel.contextMenus, c.menus);
            if (c.dragAnswer) {
                EXPECT_EQ(panel.dragStarts, 1);
            }
            Utils::UI::CommandState state;
            // Select All has to be offered exactly when the panel allows selection.
            ASSERT_TRUE(panel.onUpdateCommand(DrawableItemsPanel::ID_EDIT_SELECT_ALL, state));
            EXPECT_EQ(state.enabled, enabled);
            // Release anything still held.
            if (!c.steps.empty() && c.steps.back().kind == Step::Press)
                release(c.steps.back().button, centreOf(c.steps.back().item));
        }
    }
}

TEST_F(PanelInput, SelectAllThroughTheCommandRoutingAndTheKey)
{
    build(7);
    // Goes through the command routing, as a menu would, and not through the panel's key handling,
    // which is tried further down with Ctrl+A.
    EXPECT_TRUE(Utils::UI::routeCommand(DrawableItemsPanel::ID_EDIT_SELECT_ALL, &panel));
    EXPECT_EQ(selected(), (V{0, 1, 2, 3, 4, 5, 6}));
    click(3);
    EXPECT_EQ(selected(), V{3});
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 7u);
    key(Qt::Key_Escape);
    EXPECT_EQ(selected(), V{});
}

TEST_F(PanelInput, DoubleClickReportsTheItemUnderThePoint)
{
    build(4);
    QTest::mouseDClick(panel.viewport(), Qt::LeftButton, {}, centreOf(2));
    // A double click on empty space is reported as well, with -1 for the item.
    QTest::mouseDClick(panel.viewport(), Qt::LeftButton, {}, QPoint(320, 500));
    EXPECT_EQ(panel.doubleClicks, (V{2, -1}));
}

TEST_F(PanelInput, NavigationKeysOverARaggedLayout)
{
    // Rows: 0 1 2 | 3 4 | 5 (a row of its own) | 6 7 8 | 9
    for (int i = 0; i < 10; ++i) {
        made.push_back(new TestItem(100, 100));
        // An item that wants a line to itself ends the row before it early and pushes the next
        // item on, which gives rows of 3, 2, 1, 3 and 1.
        if (i == 5)
            made.back()->setOnePerLine(true);
        panel.addItem(made.back());
    }
    // The items are already in the panel, so this sizes and shows it. At 230 pixels the view holds
    // two whole rows, which sets the length of a page.
    build(0, 230);
    ASSERT_EQ(panel.getRows().size(), 5u);
    // Left and Right follow the index across the ends of rows; Up and Down go by position. From 2
    // the row below has nothing in the third column, so Down takes 4, the nearest. From 5 Up gives
    // 3, since it goes by where item 5 stands. A page is two rows: 0 to 5, and 9 back to 5. At
    // either end the focus stays.
    struct Case {
        int from;
        int key;
        int to;
    } cases[] = {
        {2, Qt::Key_Right, 3},    {3, Qt::Key_Left, 2},     {4, Qt::Key_Right, 5},
        {0, Qt::Key_Right, 1},    {1, Qt::Key_Left, 0},     {0, Qt::Key_Left, 0},
        {9, Qt::Key_Right, 9},    {2, Qt::Key_Down, 4},     {8, Qt::Key_Up, 5},
        {5, Qt::Key_Up, 3},       {1, Qt::Key_Down, 4},     {9, Qt::Key_Down, 9},
        {0, Qt::Key_Up, 0},       {4, Qt::Key_Home, 0},     {4, Qt::Key_End, 9},
        {0, Qt::Key_PageDown, 5}, {9, Qt::Key_PageUp, 5},   {7, Qt::Key_Down, 9},
    };
    for (const Case& c : cases) {
        panel.setFocusedItem(c.from);
        key(c.key);
        EXPECT_EQ(panel.getFocusedItem(), c.to) << c.from << " key " << std::hex << c.key;
        // A plain key selects the item it arrives at, even where the focus could not move, as with
        // Left on item 0.
        EXPECT_EQ(selected(), V{c.to});
    }
}

TEST_F(PanelInput, CtrlMovesOnlyTheFocusAndShiftExtendsFromTheAnchor)
{
    build(9);
    click(4);
    // With Ctrl the focus goes from 4 to 5 and then one row down to 8, while the selection stays
    // on 4.
    key(Qt::Key_Right, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(panel.getFocusedItem(), 8);
    EXPECT_EQ(selected(), V{4});
    // Makes item 1 the anchor. Shift+Right leads to 2 and Shift+Down to 5, which selects 1 to 5;
    // four steps left shrink the range again until just the anchor is left.
    click(1);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (V{1, 2, 3, 4, 5}));
    // The anchor stays at 1.
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(panel.getFocusedItem(), 1);
    EXPECT_EQ(selected(), V{1});
}

TEST_F(PanelInput, TheRubberBandSelectsExactlyTheOverlappedItems)
{
    build(9);
    // From the gap right of the first row's last item (x 313..325) down
    // and left across items 1, 2, 4, 5.
    const QPoint start(320, 30);
    // The press has to fall on empty space; on an item it would select it or begin a drag.
    press(Qt::LeftButton, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 150),
                     QPointF(panel.viewport()->mapToGlobal(QPoint(150, 150))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The band spans x 150 to 320 and y 30 to 150. It cuts the second and third column and the
    // first two rows; the first column ends at 104 and the third row starts at 213, both outside.
    QApplication::sendEvent(panel.viewport(), &move);
    EXPECT_EQ(selected(), (V{1, 2, 4, 5}));
    // Back to a point where the band touches item 1 only at its right edge.
    QMouseEvent back(QEvent::MouseMove, QPointF(209, 150),
                     QPointF(panel.viewport()->mapToGlobal(QPoint(209, 150))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Item 1 covers x 109 to 208, so a band that begins at 209 misses it by one pixel. Items 1 and
    // 4 lose their selection again: the band is judged anew at each move, not added up.
    QApplication::sendEvent(panel.viewport(), &back);
    EXPECT_EQ(selected(), (V{2, 5}));
    release(Qt::LeftButton, QPoint(209, 150));
    EXPECT_EQ(selected(), (V{2, 5}));
}

TEST_F(PanelInput, TheRubberBandHeldBelowTheWindowScrollsThirtyPixelsATick)
{
    build(60, 300);
    press(Qt::LeftButton, QPoint(320, 30));
    const QPoint below(150, 400);
    QMouseEvent move(QEvent::MouseMove, QPointF(below), QPointF(panel.viewport()->mapToGlobal(below)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &move);
    // The move itself scrolls the first step, before any timer has run.
    EXPECT_EQ(panel.getScrollPosition().y(), 30);
    // The pointer does not move again, so a further step can come from the timer alone; the wait
    // is long enough for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.getScrollPosition().y() >= 60; }, 5000));
    // More than one tick may have passed by now, so the step size is checked by the remainder and
    // not by an exact position.
    EXPECT_EQ(panel.getScrollPosition().y() % 30, 0);
    // The band reaches down to the view's bottom edge in content terms.
    std::vector<int> sel = selected();
    ASSERT_FALSE(sel.empty());
    // The band's start is kept in content coordinates, so scrolling does not lose the items that
    // have left the view. It began at y 30 and reaches left to x 150, so the first item it meets
    // is 1.
    EXPECT_EQ(sel.front(), 1);
    release(Qt::LeftButton, below);
}

TEST_F(PanelInput, TheMenuKeyRaisesTheMenuOfTheFocusedItem)
{
    build(6);
    click(4);
    // The event is marked as coming from the keyboard and its point, 0, 0, lies on no item, so the
    // menu has to go by the focus.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0), Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &menu);
    EXPECT_EQ(panel.contextMenus, V{4});
}

TEST_F(PanelInput, ToolsCoverOnlyTheVisibleItemsAndTellNothingDuringADrag)
{
    build(3000, 300);
    Utils::UI::COXToolTipCtrl* tip = panel.getToolTip();
    ASSERT_NE(tip, nullptr);
    // Three rows of three meet a 300-pixel view.
    EXPECT_EQ(tip->toolCount(), 9u);
    // The tool numbers run one ahead of the items here: tool 5 speaks for item 4.
    EXPECT_EQ(panel.getToolTipTextForTool(5), L"item 4");
    // Row 500 comes to the top, and with it the items 1500 to 1502. The tools must be rebuilt for
    // what is now in view; four rows, 12 tools, are the most that fit.
    panel.verticalScrollBar()->setValue(104 * 500);
    EXPECT_LE(tip->toolCount(), 12u);
    const QPoint inside = centreOf(1500);
    Utils::UI::COXToolTipInfo* tool = tip->findTool(inside, panel.viewport()->mapToGlobal(inside));
    ASSERT_NE(tool, nullptr);
    // The text must follow the item, not the tool's place in the view: after the scroll a low tool
    // number can stand for a high item.
    EXPECT_EQ(panel.getToolTipTextForTool(tool->id), L"item 1500");
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // From here the panel counts as being under a drag, and the text goes empty although the tool
    // is still there. Clearing the drop feedback ends that state and brings the text back.
    panel.beginDragOver(&data, {}, 10, 10, Qt::IgnoreAction, false);
    EXPECT_EQ(panel.getToolTipTextForTool(tool->id), L"");
    panel.clearDropFeedback();
    EXPECT_EQ(panel.getToolTipTextForTool(tool->id), L"item 1500");
}

TEST_F(PanelInput, TheCursorIsAnIBeamOverAnEditableText)
{
    build(3);
    made[1]->addBox(QRect(5, 70, 90, 20), L"caption");
    // The item's centre is 49 pixels below its top, so 30 further down is 79, inside the box at 70
    // to 89.
    QTest::mouseMove(panel.viewport(), centreOf(1) + QPoint(0, 30));
    EXPECT_EQ(panel.getHotItem(), 1);
    EXPECT_EQ(panel.viewport()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_TRUE(made[1]->boxes[0]->isHot());
    // 19 pixels below the top is still in item 1 but above its text, so the cursor and the box's
    // hot state have to change although the pointer has not left the item.
    QTest::mouseMove(panel.viewport(), centreOf(1) + QPoint(0, -30));
    EXPECT_EQ(panel.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(made[1]->boxes[0]->isHot());
}
