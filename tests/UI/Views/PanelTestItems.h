// Small items and a recording panel for the drawable-items panel's tests.
#pragma once

#include "UI/Views/DrawableItem.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "Utils/Exceptions.h"

#include <QMimeData>
#include <QPainter>

#include <memory>
#include <vector>

namespace Testing {

// A filled rectangle with optional text boxes; it counts its paints.
class TestItem : public DrawableItem {
public:
    // The counter stays the caller's and must outlive the item, because draw() writes through the
    // raw pointer. Several items can share one counter to sum their paints, while ownPaints counts
    // for this item alone.
    TestItem(int width, int height, int* paintCounter = nullptr) : paints(paintCounter)
    {
        setSize(width, height);
    }

    // Adds a caption box at (x, y, width, height) of the cell.
    TextBox* addBox(const QRect& rect, const tstring& text, bool editable = true,
                    bool multiLine = true)
    {
        // IDs start at 1: the size is read before the push, so the first box gets 1 and the second
        // 2. TestPanel::onTextBoxEdited() relies on this when it turns an ID back into an index.
        auto box = std::make_unique<TextBox>(this, int(boxes.size()) + 1);
        box->setRect(rect, 0, 0);
        box->text = text;
        box->editable = editable;
        box->multiLine = multiLine;
        boxes.push_back(std::move(box));
        // The pointer stays valid when more boxes are added: a growing vector moves the
        // unique_ptrs, not the boxes they own.
        return boxes.back().get();
    }

    void setAvailableWidth(int width) override
    {
        // Counts every call, even one with an unchanged width, so a test can see a layout pass
        // that changed nothing.
        ++layouts;
        DrawableItem::setAvailableWidth(width);
    }

    void draw(QPainter& g, const QPoint& origin, const QRect& clip) override
    {
        (void)clip;
        if (paints != nullptr)
            ++*paints;
        ++ownPaints;
        g.fillRect(QRect(origin, getSize()), getSelected() ? Qt::blue : Qt::darkGreen);
        for (auto& box : boxes)
            box->draw(g, origin, getSelected(), getFocused(), getContainer()->hasFocus(),
                      getDropHighlighted());
    }

    // Walks the boxes in the order they were added, without wrapping round. With three boxes and
    // the second as the start, forward begins at index 2 and backward at index 0.
    TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) override
    {
        const int count = int(boxes.size());
        int i = -1;
        for (int k = 0; k < count; ++k) {
            if (boxes[size_t(k)].get() == after)
                i = k;
        }
        // A box that is not in this item leaves i at -1, so forward starts at index 0 and backward
        // at -2, which ends the loop at once and gives null.
        int next = after == nullptr ? (forward ? 0 : count - 1) : (forward ? i + 1 : i - 1);
        for (; next >= 0 && next < count; next += forward ? 1 : -1) {
            if (!editableOnly || boxes[size_t(next)]->editable)
                return boxes[size_t(next)].get();
        }
        return nullptr;
    }

    void getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState, int& positions,
                          Qt::DropAction& effect) override
    {
        // The base answers first. The on-item position is then added to its positions, while its
        // effect is replaced.
        DrawableItem::getDropPositions(data, keyState, positions, effect);
        if (acceptsDropOn) {
            positions |= RP_ONITEM;
            effect = Qt::CopyAction;
        }
    }
    bool onDrop(const QMimeData*, Qt::DropAction effect, const QPoint&, bool) override
    {
        droppedEffect = effect;
        return true;
    }
    void setNearView(bool nearView) override { isNear = nearView; }

    std::vector<std::unique_ptr<TextBox>> boxes;
    int* paints;
    int ownPaints = 0;
    int layouts = 0;
    bool acceptsDropOn = false;
    Qt::DropAction droppedEffect = Qt::IgnoreAction;
    bool isNear = false;
};

// A panel that records its hooks.
class TestPanel : public DrawableItemsPanel {
public:
    using DrawableItemsPanel::DrawableItemsPanel;
    using DrawableItemsPanel::findItemInDirection;
    using DrawableItemsPanel::handleNavigationKey;

    struct Edit {
        int itemIndex;
        int boxID;
        bool accepted;
        tstring text;
    };

    bool startDrag() override
    {
        ++dragStarts;
        return dragAnswer;
    }
    void onContextMenu(int x, int y, int itemIndex) override
    {
        (void)x;
        (void)y;
        contextMenus.push_back(itemIndex);
    }
    void onDoubleClick(int, int, int itemIndex) override { doubleClicks.push_back(itemIndex); }
    // Keeps the arguments of the latest call and reorders nothing, so the items stay in place
    // after a drop. Until the first call movedBefore is -2.
    void moveItems(const std::vector<uint32_t>& indices, int insertBefore) override
    {
        moved = indices;
        movedBefore = insertBefore;
        ++moves;
    }
    void onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text,
                         bool& moveOn) override
    {
        (void)moveOn;
        // Recorded before the item grows or takes the text, so the entry holds what the panel
        // passed in.
        edits.push_back({itemIndex, textBoxID, accepted, text});
        // Changes the item's height from inside the hook, so the panel has to cope with a new
        // layout while it is still finishing an edit.
        if (growOnEdit != 0) {
            DrawableItem* item = getItem(itemIndex);
            item->setSize(item->getSize().width(), item->getSize().height() + growOnEdit);
            item->notifyChanged();
        }
        // The cast needs a panel filled with TestItem objects only. Box ID 1 is boxes[0]; a
        // rejected edit leaves the box's text as it was.
        if (accepted)
            static_cast<TestItem*>(getItem(itemIndex))->boxes[size_t(textBoxID) - 1]->text = text;
    }
    void setInEditingSession(bool start) override
    {
        DrawableItemsPanel::setInEditingSession(start);
        sessions.push_back(start);
    }
    void getEmptyText(tstring& text) override { text = emptyText; }
    void getToolTipText(DrawableItem* item, tstring& text) override
    {
        text = L"item " + std::to_wstring(getItemIndex(item));
    }
    int dropIndexAt(int x, int y) { return getDropIndex(x, y); }

    bool dragAnswer = false;
    int dragStarts = 0;
    std::vector<int> contextMenus;
    std::vector<int> doubleClicks;
    std::vector<uint32_t> moved;
    int movedBefore = -2;
    int moves = 0;
    std::vector<Edit> edits;
    std::vector<bool> sessions;
    tstring emptyText;
    int growOnEdit = 0;
};

} // namespace Testing
