// In-place editing of the items' texts.
#include "PanelTestItems.h"

#include "UI/Utils/CInplaceEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using Testing::TestItem;
using Testing::TestPanel;

namespace {

// Drives the in-place editor of a three-item panel with real clicks and keys, and checks the
// result in the boxes' texts and in what the test panel records. SetUp lays out the items and
// gives the window the focus; clickBox turns an item and a box number into a point in the
// viewport. The panel lists each finished edit in edits and the start and end of an editing
// session in sessions. Items and boxes are counted from 0 in the helpers, so clickBox(0, 2) means
// the box with the text "third".
class PanelEditing : public testing::Test {
protected:
    void SetUp() override
    {
        // Item 0: boxes 1 (editable), 2 (not), 3 (editable); item 1: no
        // editable box; item 2: box 1 editable.
        for (int i = 0; i < 3; ++i) {
            items.push_back(new TestItem(100, 100));
            panel.addItem(items.back());
        }
        // The rectangles are relative to the item, not to the panel, so they stay right when the
        // layout moves the item.
        items[0]->addBox(QRect(5, 10, 90, 20), L"first");
        items[0]->addBox(QRect(5, 40, 90, 20), L"fixed", false);
        items[0]->addBox(QRect(5, 70, 90, 20), L"third");
        items[1]->addBox(QRect(5, 70, 90, 20), L"plain", false);
        items[2]->addBox(QRect(5, 70, 90, 20), L"last");
        const int sb = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
        panel.resize(330 + sb, 300);
        panel.show();
        panel.activateWindow();
        // A widget gets the keyboard focus just while its window is active. Without this wait the
        // editor might miss the keys typed into it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.setFocus();
    }
    QPoint boxCentre(int item, int box)
    {
        DrawableItemsPanel::LayoutRecord record;
        EXPECT_TRUE(panel.getItemLayout(items[size_t(item)], record));
        // Three coordinate systems meet here: the box in its item, the item in the panel's
        // content, and the viewport, which the scroll position separates from the content.
        return items[size_t(item)]->boxes[size_t(box)]->getRect().center() + QPoint(record.x, record.y)
               - panel.getScrollPosition();
    }
    void clickBox(int item, int box, Qt::MouseButton button = Qt::LeftButton)
    {
        // The pointer moves onto the box before the button goes down, as it would with a real
        // mouse.
        QTest::mouseMove(panel.viewport(), boxCentre(item, box));
        QTest::mouseClick(panel.viewport(), button, {}, boxCentre(item, box));
    }
    // Asked anew for each key, as Tab, Enter and Escape end the current editor; a pointer kept
    // from before could be stale. Null means no edit is open.
    Utils::UI::CInplaceEdit* editor() { return panel.getInplaceEditor(); }
    TextBox* box(int item, int index) { return items[size_t(item)]->boxes[size_t(index)].get(); }
    // Searches the boxes themselves rather than asking the panel, so a box left in edit mode by
    // mistake is found too.
    TextBox* editedBox()
    {
        for (TestItem* item : items)
            for (auto& b : item->boxes)
                if (b->isInEditMode())
                    return b.get();
        return nullptr;
    }

    TestPanel panel;
    std::vector<TestItem*> items;
};

} // namespace

TEST_F(PanelEditing, OneLeftClickOnAnEditableCaptionOpensTheEditorAndARightClickDoesNot)
{
    items[1]->setSelected(true);
    clickBox(2, 0, Qt::RightButton);
    EXPECT_EQ(editor(), nullptr);
    clickBox(0, 1); // not editable
    EXPECT_EQ(editor(), nullptr);
    // Selected again because the clicks above may have changed the selection. The empty result
    // below then shows that opening an editor clears it.
    items[1]->setSelected(true);
    clickBox(0, 2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editedBox(), box(0, 2));
    // The clicked item gets the focus but is not selected: the click was spent on its text.
    EXPECT_EQ(panel.getFocusedItem(), 0);
    std::vector<int> selected;
    panel.getSelectedIndices(selected);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("third"));
    EXPECT_TRUE(panel.isInEditingSession());
}

TEST_F(PanelEditing, TabAndShiftTabChainAcrossItemsAndEndAfterTheLastBox)
{
    clickBox(0, 0);
    ASSERT_EQ(editedBox(), box(0, 0));
    // Tab passes over what cannot be edited: from "first" past "fixed" to "third", and then past
    // the whole of item 1 to item 2. The panel's focus goes along.
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(editedBox(), box(0, 2));
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(editedBox(), box(2, 0));
    EXPECT_EQ(panel.getFocusedItem(), 2);
    // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so it is sent that way.
    QTest::keyClick(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editedBox(), box(0, 2));
    EXPECT_EQ(panel.getFocusedItem(), 0);
    QTest::keyClick(editor(), Qt::Key_Tab);
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(editedBox(), nullptr);
    EXPECT_FALSE(panel.isInEditingSession());
    // The whole chain is one session, begun with the first box and ended after the last; moving
    // between boxes does not close it.
    EXPECT_EQ(panel.sessions, (std::vector<bool>{true, false}));
    // Every box was reported, accepted, with its text unchanged.
    ASSERT_EQ(panel.edits.size(), 5u);
    // An edit is reported when its box is left, so a box visited twice counts twice: first, third,
    // last, and after Shift+Tab third and last again make five.
    EXPECT_TRUE(panel.edits.back().accepted);
    EXPECT_EQ(panel.edits.back().text, L"last");
    // Tab on the panel itself starts at the focused item.
    panel.setFocusedItem(1);
    panel.setFocus();
    // The focused item 1 has no box that can be edited, so the search goes on to item 2 and not
    // back to item 0.
    QTest::keyClick(&panel, Qt::Key_Tab);
    EXPECT_EQ(editedBox(), box(2, 0));
}

TEST_F(PanelEditing, EscapeKeepsTheOldTextAndEnterTakesTheNew)
{
    clickBox(2, 0);
    ASSERT_NE(editor(), nullptr);
    // End puts the cursor behind the text and drops a selection, so the typed letters are added
    // and do not replace it.
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), QStringLiteral("xyz"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(panel.edits.size(), 1u);
    // Escape is reported too, but as not accepted, and the box keeps its text.
    EXPECT_FALSE(panel.edits[0].accepted);
    EXPECT_EQ(box(2, 0)->text, L"last");
    EXPECT_FALSE(panel.isInEditingSession());

    // The second edit starts from "last" again; if anything of the cancelled text had stayed, the
    // result would be longer than "last!".
    clickBox(2, 0);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), QStringLiteral("!"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(box(2, 0)->text, L"last!");
}

TEST_F(PanelEditing, AChangeOfTheEditedItemKeepsTheTypedTextAndMovesTheEditor)
{
    clickBox(2, 0);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), QStringLiteral(" typed"));
    // Taken while item 2 stands at 213, 5 and nothing is scrolled; the new place is worked out
    // from this.
    const QRect before = editor()->geometry();
    // Its thumbnail arrives: same size, a repaint only.
    items[2]->notifyChanged();
    ASSERT_NE(editor(), nullptr);
    // A record update makes the item taller, and the one before it wider:
    // the item moves to a row of its own.
    items[1]->setSize(220, 100);
    // At 220 pixels item 1 no longer fits beside item 0, nor item 2 beside item 1, so there are
    // three rows and item 2 comes to y 5 + 104 + 104 = 213.
    items[1]->notifyChanged();
    items[2]->setSize(100, 140);
    items[2]->notifyChanged();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("last typed"));
    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(panel.getItemLayout(items[2], record));
    EXPECT_EQ(record.y, 5 + 104 + 104);
    // The editor has to move exactly as its item does: from x 213 to 5 and down by 208. Item 2 now
    // ends at 353, below the 300-pixel view, so a scroll that brings it into sight is taken off.
    EXPECT_EQ(editor()->geometry().topLeft(),
              before.topLeft() + QPoint(5 - 213, 104 + 104) - QPoint(0, panel.getScrollPosition().y()));
    // Moving the editor must not count as finishing the edit; the text is stored with the Enter
    // below.
    EXPECT_TRUE(panel.edits.empty());
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(box(2, 0)->text, L"last typed");
}

TEST_F(PanelEditing, TheEditOfAnItemThatLeavesThePanelEndsWithoutAChange)
{
    clickBox(2, 0);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), QStringLiteral("gone"));
    panel.removeItem(items[2]);
    // The test's own list must lose the item too, since editedBox walks over it.
    items.pop_back();
    EXPECT_EQ(editor(), nullptr);
    // Unlike Escape, which reports an edit that was not accepted, this reports none: the item it
    // would name has left the panel.
    EXPECT_TRUE(panel.edits.empty());
    EXPECT_FALSE(panel.isInEditingSession());
}

TEST_F(PanelEditing, AClickElsewhereCommitsAndSelectsWhatItHits)
{
    clickBox(2, 0);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), QStringLiteral("+"));
    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(panel.getItemLayout(items[1], record));
    // Five pixels below the item's top edge and far above its box at 70, so the click is for the
    // item and not for its text.
    QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, record.rect().topLeft() + QPoint(50, 5));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(box(2, 0)->text, L"last+");
    EXPECT_EQ(panel.getFocusedItem(), 1);
    EXPECT_TRUE(items[1]->getSelected());
}

TEST_F(PanelEditing, PastingTwoLinesIntoASingleLineBoxGivesOneLine)
{
    // Set before the click, so that the editor is opened for a box of one line.
    box(2, 0)->multiLine = false;
    clickBox(2, 0);
    ASSERT_NE(editor(), nullptr);
    // The old text is selected first, so the paste replaces it and the result is the pasted text
    // alone.
    QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(panel.edits.size(), 1u);
    EXPECT_EQ(panel.edits[0].text.find_first_of(L"\r\n"), tstring::npos) << panel.edits[0].text.size();
    // The line break becomes a space; dropping it would give "onetwo".
    EXPECT_EQ(box(2, 0)->text, L"one two");
}

TEST_F(PanelEditing, AClickBelowAnItemThatGrewWithTheCommitFollowsTheRowsBelow)
{
    // A second row, and an edit that makes item 0 40 pixels taller.
    for (int i = 0; i < 3; ++i) {
        items.push_back(new TestItem(100, 100));
        panel.addItem(items.back());
    }
    // The commit of the edit makes the item 40 pixels taller, so the layout changes between the
    // press and the choice of the item it hits.
    panel.growOnEdit = 40;
    clickBox(0, 0);
    ASSERT_NE(editor(), nullptr);
    // Near the top of item 3 (row 1 starts at 109); after the commit row 1
    // starts at 149 and the same place of the old picture is item 3 still.
    QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, QPoint(50, 112));
    EXPECT_EQ(editor(), nullptr);
    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(panel.getItemLayout(items[3], record));
    EXPECT_EQ(record.y, 149);
    // After the commit item 0 reaches from 5 to 144, so y 112 would now hit it. The click has to
    // be read by the picture the user aimed at, three pixels into item 3.
    EXPECT_EQ(panel.getFocusedItem(), 3);
    EXPECT_TRUE(items[3]->getSelected());
    EXPECT_FALSE(items[0]->getSelected());
}
