// The owner-drawn scrolling panel on which every thumbnails pane is built:
// the album page, the shoebox, the search results, the files of a folder and
// image mode's filmstrip.
//
// It holds an ordered list of DrawableItem objects (it owns them), lays them
// out left to right in rows that wrap at its width, scrolls vertically (and
// horizontally only when one item is wider than the window), and paints the
// items that meet the exposed area on its viewport with a QPainter: no
// widget per item, and a paint, a hit test or a key costs the same with 100
// or 100,000 items (the rows are found by binary search).
//
// The user selects with the mouse (click, Ctrl, Shift, a rubber band) and
// the keyboard (arrows across rows, pages, Home, End, Ctrl to move only the
// focus, Shift to extend from the anchor), edits the items' texts in place
// (Tab chains to the next editable text), and drags items to reorder them.
// Subclasses add their behaviour through the virtual hooks.
//
// Coordinates: "client" points are the viewport's; "content" points add the
// scroll position. User-interface thread only.
#pragma once

#include "UI/Utils/CInplaceEdit.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/OLEUtils.h"
#include "UI/Views/DrawableItem.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QMimeData;
class QPainter;
class PanelItemsMimeData;

namespace Utils {
class AnyObject;
}
namespace Utils::UI {
class COXToolTipCtrl;
}

class DrawableItemsPanel : public QAbstractScrollArea,
                           public DrawableItem::DrawableItemsContainer,
                           public Utils::UI::CInplaceEdit::InplaceEditObserver,
                           public Utils::UI::CommandTarget,
                           public Utils::OLE::OleDropTargetInterface {
    Q_OBJECT
public:
    // One item's place, in content coordinates.
    struct LayoutRecord {
        int itemIndex = NO_ITEM;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        QRect rect() const { return QRect(x, y, width, height); }
    };
    // One row: its first and last pixel line (inclusive) and the index of
    // its first layout record.
    struct RowRecord {
        int top = 0;
        int bottom = 0;
        int firstItem = 0;
    };
    // What computeLayout makes.
    struct Layout {
        std::vector<LayoutRecord> items;
        std::vector<RowRecord> rows;
        QSize totalSize{0, 0};
    };
    struct Spacing {
        int marginX = 5;
        int marginY = 5;
        int spacingX = 4;
        int spacingY = 4;
    };

    static constexpr uint32_t ID_EDIT_SELECT_ALL = 57642;
    static constexpr int AUTOSCROLL_INTERVAL_MS = 100;
    static constexpr int AUTOSCROLL_STEP = 30;
    static constexpr int HOVER_INTERVAL_MS = 100;
    static constexpr int LINE_STEP = 20;
    static constexpr int PAGE_MARGIN = 10;
    // Closer than this to an item's side, a drop inserts instead.
    static constexpr int INSERT_ZONE = 10;
    // Above this many items to repaint, the whole viewport is repainted.
    static constexpr int MAX_ITEM_UPDATES = 64;
    static constexpr int MAX_CLICK_TRIES = 4;

    explicit DrawableItemsPanel(QWidget* parent = nullptr);
    ~DrawableItemsPanel() override;

    // Lays the items out in rows for a window `availableWidth` wide: a pure
    // function of the items' sizes and flags (it sets each item's available
    // width first).
    static void computeLayout(const std::vector<DrawableItem*>& items, int availableWidth,
                              const Spacing& spacing, Layout& layout);

    // The container interface.
    PanelColors getPanelColors() override { return colors; }
    bool hasFocus() override;
    void itemChanged(DrawableItem* item) override;
    void startInplaceEdit(DrawableItem* item, TextBox* textBox, int caretPos) override;

    // Item list operations. The panel owns its items.
    virtual void removeAllItems(bool deleteItems);
    virtual void addItem(DrawableItem* item);
    // Measures an item for the panel's present width, as the next layout
    // would: a caller that adds many items a few milliseconds at a time
    // counts their first measuring in its turn, which the layout at the end
    // of the batch then finds done.
    void measureItem(DrawableItem* item) const;
    // Deletes the item.
    virtual void removeItem(DrawableItem* item);
    // Moves `item` in front of `successor`, or to the end for null.
    void moveItem(DrawableItem* item, DrawableItem* successor);
    // Makes each move (an item, and its successor or null) in turn, as
    // moveItem one after the other would, the items' places recounted once
    // at the end rather than after every move.
    void moveItemsInTurn(const std::vector<std::pair<DrawableItem*, DrawableItem*>>& moves);

    // Batches changes: one layout and no paint until the outermost endUpdate.
    void beginUpdate();
    void endUpdate(bool forceRepaint);

    int getItemCount() const { return (int)items.size(); }
    DrawableItem* getItem(int index) const;
    int getItemIndex(DrawableItem* item) const;
    bool getItemLayout(DrawableItem* item, LayoutRecord& record) const;
    // The selected items' indices in ascending order.
    void getSelectedIndices(std::vector<int>& indices) const;
    int getFocusedItem() const { return focusedItem; }
    const std::vector<RowRecord>& getRows() const { return rowsLayout; }
    QSize getTotalSize() const { return totalSize; }
    // The layout record at a content point, or null.
    const LayoutRecord* hitTestItem(int x, int y) const;

    // Scrolls by the least amount that shows the item with a pixel to spare;
    // an item taller than the view shows its top when `showTopIfLarger`.
    void ensureItemVisible(int itemIndex, bool showTopIfLarger);

    // Focus and selection.
    void setFocusedItem(int index);
    void selectRange(bool select, int from, int to, int except, std::vector<bool>& changed);
    void setItemSelected(DrawableItem* item, bool selected);
    // Repaints the flagged items that meet the viewport.
    void invalidateItems(const std::vector<bool>& changed);
    void setSelectionEnabled(bool enabled) { selectionEnabled = enabled; }
    bool isSelectionEnabled() const { return selectionEnabled; }
    void selectAll();

    void setPanelColors(const PanelColors& newColors);
    void setSpacing(const Spacing& newSpacing);
    const Spacing& getSpacing() const { return spacing; }

    // Lays out for the present size (only when it changed, when asked).
    void relayout(bool onlyIfSizeChanged);

    // The panel's own drags. The data carries this panel and the dragged
    // items (not addresses or raw indices): it is recognised only inside
    // this process, and a drop after the list changed moves exactly the
    // dragged items still here. The caller owns the data (QDrag takes it).
    static const char* const PANEL_ITEMS_MIME_TYPE;
    // True while a drag a panel started with the right button runs.
    static bool isRightButtonDrag() { return rightButtonDragRunning; }
    QMimeData* putPanelItemsData(const std::vector<uint32_t>& indices);
    // Reads the panel's format: the panel that wrote it and the present
    // indices of its dragged items that are still in it. False for any
    // other data, and for bytes of that type from another process.
    static bool readPanelItemsData(const QMimeData* data, DrawableItemsPanel** panel,
                                   std::vector<uint32_t>* indices);

    // Drop feedback for subclasses: `effect` and `canInsert` are theirs.
    Qt::DropAction beginDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState, int x,
                                 int y, Qt::DropAction effect, bool canInsert);
    Qt::DropAction updateDropFeedback(const QMimeData* data, Qt::KeyboardModifiers keyState, int x,
                                      int y, Qt::DropAction effect, bool canInsert);
    void clearDropFeedback();
    // The drop target's calls (client coordinates).
    Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                               const QPoint& point) override;
    Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                              const QPoint& point) override;
    void OnDragLeave() override;
    bool OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) override;

    // The insertion mark next to an item (NO_ITEM hides it); its rectangle
    // in content coordinates.
    void setInsertMark(int refItem, bool after);
    int getInsertMarkItem() const { return insertMarkRefItem; }
    bool isInsertMarkAfter() const { return insertMarkAfter; }
    QRect getInsertMarkRect() const;

    // In-place editing.
    Utils::UI::CInplaceEdit* getInplaceEditor() const { return curInplaceEditor; }
    bool isInEditingSession() const { return inEditingSession; }
    // Commits an open edit (as when the editor loses the focus).
    void commitInplaceEdit();
    // Discards an open edit and ends the session (the view is being
    // cleared or closed).
    void cancelInplaceEdit();
    // The editor's call when an edit ends.
    void onInplaceEditEnd(Utils::UI::CInplaceEdit* editor, Utils::AnyObject* userData,
                          bool accepted, int endReason, const tstring& text) override;
    // Opens the editor on the next (previous) editable text box after
    // `current` (null: from the item's first or last), in this item or the
    // following (preceding) ones; false when there is none.
    bool moveToNextTextBox(int itemIndex, TextBox* current, bool forward);

    // The commands the panel carries out (Select All).
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // The part of a cell an exposed area asks to paint, in the cell's own
    // coordinates: the cell widened by its paint margins, met with the area.
    // Empty when they do not meet: nothing is drawn then.
    static QRect itemPaintClip(const QRect& cell, const QMargins& margins, const QRect& area);

    // Hit test for drops (client coordinates).
    struct DropHit {
        int itemIndex = NO_ITEM;
        int hitPos = RP_NOWHERE;
        int side = 0;
        int distance = 0;
    };
    DropHit hitTestDropPosition(int x, int y) const;
    // The item row nearest to `point` and in it the item nearest in the
    // key's direction (Part of the keyboard navigation and of drops).
    int findNearestInRow(const QPoint& point, int key, int reference) const;
    int findItemInDirection(int itemIndex, int key, int distance) const;

    // The scroll position (content coordinates of the viewport's corner).
    QPoint getScrollPosition() const;
    void scrollToPosition(const QPoint& position);
    int getHotItem() const { return hotItem; }
    Utils::UI::COXToolTipCtrl* getToolTip() const { return toolTip.get(); }
    // The tooltip's text for the tool of layout record `id` - 1: empty
    // while a drag is over the panel or a tree.
    tstring getToolTipTextForTool(uint32_t id);

protected:
    // Hooks for subclasses.
    // Asked before the focus moves to another item; false keeps it (only
    // honoured when `mayRefuse`).
    virtual bool canChangeFocus(bool mayRefuse);
    virtual void onFocusChanged() {}
    virtual void onContextMenu(int x, int y, int itemIndex);
    virtual void onDoubleClick(int x, int y, int itemIndex);
    virtual void getToolTipText(DrawableItem* item, tstring& text);
    // Called once a press has become a drag; runs the drag (QDrag::exec)
    // and answers true when one ran.
    virtual bool startDrag();
    virtual void moveItems(const std::vector<uint32_t>& indices, int insertBefore);
    virtual void setInEditingSession(bool start);
    virtual void prepareInplaceEdit(int itemIndex, int textBoxID, bool before);
    virtual void onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text,
                                 bool& moveOn);
    virtual void getEmptyText(tstring& text);
    virtual int getDropIndex(int x, int y);

    // The button of the press that became a drag.
    int getDragButton() const { return dragButton; }
    // For startDrag: runs the drag of `data` (owned by the drag) through the
    // toolkit's drop source and answers the effect.
    Qt::DropAction execDrag(QMimeData* data, Qt::DropActions actions,
                            Qt::DropAction defaultAction = Qt::IgnoreAction);

    // Qt events.
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The mouse: press and release in client coordinates.
    void onButtonDown(int button, Qt::KeyboardModifiers flags, int x, int y);
    void onButtonUp(int button, Qt::KeyboardModifiers flags, int x, int y);
    bool handleNavigationKey(int key, Qt::KeyboardModifiers modifiers);
    void updateRubberBand(int x, int y);
    void endRubberBand();
    void updateHotItem(int x, int y, bool forceLeave);
    void clearHotItem();

    std::vector<DrawableItem*> items;
    PanelColors colors;
    int focusedItem = NO_ITEM;
    bool selectionEnabled = true;

private:
    friend class PanelItemsMimeData;

    void clearLayout();
    void takePaletteColors();
    int scrollBarExtent() const;
    bool ownsItem(const DrawableItem* item) const;
    const LayoutRecord& recordOf(int itemIndex) const;
    QPoint toContent(const QPoint& client) const;
    bool visibleRecords(int& first, int& last) const;
    int nearestRow(int y, int firstRow, int endRow) const;
    void refreshHover();
    QRect bandRect() const;
    void updateBandArea(const QRect& band);
    void paintEmptyText(QPainter& painter);
    void paintItems(QPainter& painter, const QRect& contentArea);
    // Draws one item; an item whose drawing fails is logged once and shown
    // as a placeholder.
    void paintItem(QPainter& painter, DrawableItem& item, const QPoint& origin, const QRect& clip);
    void paintPlaceholder(QPainter& painter, const QRect& cell);
    void onSizeChanged();
    void forgetNearItem(DrawableItem* item);
    DrawableItem* editedItem() const;
    // Ends an open edit without telling the subclass (the item is going).
    void abandonInplaceEdit();
    void updateScrollBars(int usableWidth, int usableHeight);
    void layoutOrPend();
    int getRowOfItem(int itemIndex) const;
    int getLastItemOfRow(int rowNum) const;
    int getRowAt(int y) const;
    void setFocusIndex(int index);
    bool handleItemClick(int itemIndex, int button, Qt::KeyboardModifiers flags, int x, int y,
                         bool& editRequested, std::vector<bool>& changed);
    // Before an edit is committed by a press: where the edited item and its
    // row stand. Afterwards: where the press at `client` lands, in content
    // coordinates.
    void captureClickFix(DrawableItem* edited);
    QPoint clickAfterCommit(const QPoint& client);
    void clickOnEmptySpace(int button, Qt::KeyboardModifiers flags, int x, int y,
                           std::vector<bool>& changed);
    void applyPendingActions();
    void checkDragStart();
    QRect itemClientRect(int layoutIndex) const;
    void invalidateItem(DrawableItem* item);
    void paintInsertMark(QPainter& painter);
    void paintRubberBand(QPainter& painter);
    void updateNearItems();
    void updateToolTipTools();
    // Moves an open editor to its box's place after a layout.
    void placeInplaceEditor();
    void setDropHighlight(int itemIndex);
    // Present indices of the dragged items still in this panel.
    void resolveDraggedItems(const PanelItemsMimeData& data, std::vector<uint32_t>& indices) const;

    Spacing spacing;
    bool ownColors = false;
    std::vector<LayoutRecord> itemsLayout;
    std::vector<RowRecord> rowsLayout;
    QSize totalSize{0, 0};
    QSize lastWindowSize{-1, -1};
    int updateCounter = 0;
    bool layoutPending = false;
    bool repaintAfterBatch = false;
    bool nowDrawing = false;
    int resizeAnchorItem = NO_ITEM;
    int resizeAnchorOffset = 0;
    QPoint anchoredScrollPosition{0, 0};
    uint64_t nextSerial = 1;
    uint64_t itemsGeneration = 0;
    int maxPaintMargin = 0;
    bool updatingNearItems = false;
    std::unique_ptr<Utils::OLE::MyOleDropTarget> dropTarget;

    // Selection and mouse.
    int selectionAnchor = NO_ITEM;
    bool mouseCaptured = false;
    bool rubberBandVisible = false;
    QPoint bandAnchor;
    QPoint bandCorner;
    QTimer autoScrollTimer;
    QPoint lastMousePoint;
    int rightClickedItem = NO_ITEM;
    bool pendingDeselectOthers = false;
    bool pendingToggleOff = false;
    int hotItem = NO_ITEM;
    QTimer hoverTimer;
    // A press that may become a drag.
    bool dragStarted = false;
    Utils::OLE::SimpleDropSource dropSource{&dragStarted};
    QTimer dragDelayTimer;
    int dragButton = BUTTON_LEFT;
    Qt::KeyboardModifiers dragFlags;
    QPoint dragPressPoint;
    QPoint pressGlobalPos;
    bool clickPending = false;
    bool dragFinished = false;

    // Drops.
    int insertMarkRefItem = NO_ITEM;
    bool insertMarkAfter = false;
    bool dragOverPanel = false;
    int dropHighlightedItem = NO_ITEM;
    static bool rightButtonDragRunning;

    // In-place editing.
    Utils::UI::CInplaceEdit* curInplaceEditor = nullptr;
    bool inEditingSession = false;
    DrawableItem* curEditItem = nullptr;
    TextBox* curEditBox = nullptr;
    // The item whose edit is being reported; null once it is removed.
    DrawableItem* endingEditItem = nullptr;
    bool abandoningEdit = false;
    // An item followed through a commit; null once it is removed.
    DrawableItem* watchedItem = nullptr;
    struct ClickFix {
        bool valid = false;
        bool known = false;
        QPoint scroll;
        int oldTop = 0;
        int oldRowBottom = 0;
    };
    ClickFix clickFix;
    bool movingEditor = false;

    // Tooltips: tools for the records that meet the viewport only.
    std::unique_ptr<Utils::UI::COXToolTipCtrl> toolTip;

    // The items told that they are near the view.
    std::vector<DrawableItem*> nearItems;
};
