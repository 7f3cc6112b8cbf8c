/*
 * Shows owned items in wrapped rows inside a scroll area and turns mouse, keyboard, drag and
 * text-edit input into focus, selection and order changes. The vector items holds the list order
 * and itemsLayout the places; itemIndex and _layoutIndex link them both ways, and a layout brings
 * the two numberings back in step. List changes end in layoutOrPend, which lays out at once or,
 * between beginUpdate and endUpdate, leaves one layout for the batch's end. Records are in content
 * coordinates; the scroll position is subtracted for painting, repaint areas and the editor.
 * Indices kept as state must be renumbered or dropped when the list changes.
 */
#include "UI/Views/DrawableItemsPanel.h"

#include "UI/Utils/CInplaceEdit.h"
#include "UI/Utils/COXToolTipCtrl.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Views/PanelItemsMimeData.h"
#include "Utils/AnyObject.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_set>

const char* const DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE = "application/x-orvanel-panel-items";

namespace {

// The -1 for other buttons lets the press and release handlers pass such events on to the base
// class.
int buttonOf(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        return BUTTON_LEFT;
    if (button == Qt::RightButton)
        return BUTTON_RIGHT;
    return -1;
}

// Where a one-dimensional view starting at `pos`, `viewLength` long, must
// start to show [start - 1, start + length + 1).
int scrollToShow(int pos, int viewLength, int start, int length, bool showTopIfLarger)
{
    // One extra pixel on both sides keeps the item's edge off the view's border. With pos 0, a
    // view of 100, start 150 and length 20, the span is 149 to 171 and the result is 171 - 100 =
    // 71.
    const int low = start - 1;
    const int high = start + length + 1;
    // Matters when the span is longer than the view, so that one end must stay hidden. For start
    // 50, length 200 and a view of 100 from 0, the result is 49 when the top is wanted and 251 -
    // 100 = 151 when it is not.
    const bool keepBottom = high - low > viewLength && !showTopIfLarger;
    if (low >= pos && high <= pos + viewLength)
        return pos;
    // Aligning the bottom comes first, so that the test of the top below can override it when the
    // span does not fit.
    if (high > pos + viewLength || keepBottom)
        pos = high - viewLength;
    if (!keepBottom && low < pos)
        pos = low;
    return pos;
}

// A row's distance from y: 0 inside it.
int rowDistance(const DrawableItemsPanel::RowRecord& row, int y)
{
    if (y < row.top)
        return row.top - y;
    if (y > row.bottom)
        return y - row.bottom;
    return 0;
}

// What an open editor carries: the item and the text box it edits (the
// item's index may change while the user types).
class InplaceEditorData : public Utils::AnyObject {
public:
    InplaceEditorData(int index, TextBox* box, DrawableItem* editedItem)
        : itemIndex(index), textBox(box), item(editedItem)
    {
    }
    int itemIndex;
    TextBox* textBox;
    DrawableItem* item;
};

} // namespace

DrawableItemsPanel::DrawableItemsPanel(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events come just while a button is held, and updateHotItem would have
    // no moves to follow.
    viewport()->setMouseTracking(true);
    // Qt does not clear the viewport before a paint, so paintEvent has to fill the background
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);

    takePaletteColors();

    // Scrolling must go on while the mouse is held still outside the viewport, so the timer
    // repeats the last mouse point to updateRubberBand. It is started and stopped there, and
    // stopped by endRubberBand.
    autoScrollTimer.setInterval(AUTOSCROLL_INTERVAL_MS);
    // The timers' work is guarded: a failure is logged and the panel lives on.
    connect(&autoScrollTimer, &QTimer::timeout, this, [this] {
        Utils::OLE::runInsideGuard("DrawableItemsPanel::OnTimer",
                                   [this] { updateRubberBand(lastMousePoint.x(), lastMousePoint.y()); });
    });
    // Catches a pointer that left the viewport without the hot item hearing of it. updateHotItem
    // keeps this timer running just while there is a hot item.
    hoverTimer.setInterval(HOVER_INTERVAL_MS);
    connect(&hoverTimer, &QTimer::timeout, this, [this] {
        Utils::OLE::runInsideGuard("DrawableItemsPanel::OnTimer", [this] {
            if (!viewport()->underMouse())
                clearHotItem();
        });
    });
    // A press that is held long enough becomes a drag even without a mouse move, so the delay is
    // polled from the press until the release.
    dragDelayTimer.setInterval(HOVER_INTERVAL_MS);
    connect(&dragDelayTimer, &QTimer::timeout, this, [this] {
        if (clickPending && dropSource.isDelayOver())
            checkDragStart();
    });

    dropTarget = std::make_unique<Utils::OLE::MyOleDropTarget>(this);
    dropTarget->registerTarget(this);

    toolTip = std::make_unique<Utils::UI::COXToolTipCtrl>();
    const bool ok = toolTip->create(viewport());
    SL_ASSERT(ok);
    // The id handed to the callback is the record's index plus one, as given out by
    // updateToolTipTools.
    toolTip->setTextCallback([this](QWidget*, uint32_t id) { return getToolTipTextForTool(id); });
}

// The edit is abandoned while the items still exist, because the end of an edit calls into the
// text box being edited. The panel owns the items left in the list and deletes them last.
DrawableItemsPanel::~DrawableItemsPanel()
{
    dropTarget.reset();
    toolTip.reset();
    abandonInplaceEdit();
    for (DrawableItem* item : items)
        delete item;
    items.clear();
}

// ---------------------------------------------------------------------------
// Layout

void DrawableItemsPanel::computeLayout(const std::vector<DrawableItem*>& items,
                                       int availableWidth, const Spacing& spacing, Layout& layout)
{
    // Fills rows from left to right and closes a row when the next item no longer fits or one of
    // the two neighbours wants a line of its own. Clearing rather than replacing the vectors lets
    // relayout pass in the old ones and reuse their storage.
    layout.items.clear();
    layout.rows.clear();
    layout.totalSize = QSize(0, 0);
    if (items.empty())
        return;
    layout.items.reserve(items.size());
    int x = spacing.marginX;
    int y = spacing.marginY;
    int rowHeight = 0;
    int rowStart = 0;
    int totalWidth = 0;
    const int itemWidth = availableWidth - 2 * spacing.marginX;
    for (size_t i = 0; i < items.size(); ++i) {
        DrawableItem* item = items[i];
        // The width must be set before the size is asked for, since an item's height may depend on
        // the width it is given.
        item->setAvailableWidth(itemWidth);
        const QSize size = item->getSize();
        const int w = size.width();
        const int h = size.height();
        const bool onePerLine = item->getOnePerLine();
        if (i > 0) {
            const DrawableItem* previous = items[i - 1];
            const bool previousOnePerLine = previous->getOnePerLine();
            // The - 1 lets an exact fit stay in the row. With width 300, margins 10 and spacing 5,
            // a third item 90 wide starts from x = 195 and gives 195 + 5 + 90 + 10 - 1 = 299,
            // which still fits; a fourth gives 394 and wraps.
            const bool newRow = x + spacing.spacingX + w + spacing.marginX - 1 >= availableWidth
                                || onePerLine || previousOnePerLine;
            if (!newRow) {
                x += spacing.spacingX;
            } else {
                // The bottom is inclusive: a row at y 10 with height 20 covers 10 to 29. The
                // searches over rowsLayout rely on this and on rows being in ascending order.
                layout.rows.push_back({y, y + rowHeight - 1, rowStart});
                totalWidth = std::max(totalWidth, x + spacing.marginX);
                y += rowHeight + spacing.spacingY;
                x = spacing.marginX;
                rowHeight = 0;
                rowStart = (int)i;
                // The extra gap around a one-per-line item is the larger of the two neighbours'
                // line spacings, not their sum: 4 below and 6 above add 6.
                if (onePerLine || previousOnePerLine) {
                    const int below = onePerLine ? item->getLineSpacing() : 0;
                    const int above = previousOnePerLine ? previous->getLineSpacing() : 0;
                    y += std::max(below, above);
                }
            }
        }
        // Centring uses the whole available width, whatever x had reached: 100 wide in 300 starts
        // at 100. An item wider than the view falls back to the left margin instead of a negative
        // x.
        if (item->getCentered())
            x = std::max(spacing.marginX, (availableWidth - w) / 2);
        layout.items.push_back({(int)i, x, y, w, h});
        x += w;
        rowHeight = std::max(rowHeight, h);
    }
    // The loop closes a row when the next one begins, so the last row is still open here and is
    // added by hand.
    layout.rows.push_back({y, y + rowHeight - 1, rowStart});
    totalWidth = std::max(totalWidth, x + spacing.marginX);
    layout.totalSize = QSize(totalWidth, y + rowHeight + spacing.marginY);
}

// Used while the panel has no area. With no rows, hit tests and visibleRecords find nothing, while
// the records still link to the items so that ownsItem and getItemIndex keep working.
void DrawableItemsPanel::clearLayout()
{
    itemsLayout.clear();
    rowsLayout.clear();
    totalSize = QSize(0, 0);
    // Records stay one per item: zeroed until the next layout.
    itemsLayout.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        itemsLayout[i].itemIndex = (int)i;
        items[i]->_layoutIndex = (int)i;
    }
}

int DrawableItemsPanel::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// Recomputes places, rows, scroll ranges, near items and tooltip tools in one go. With
// onlyIfSizeChanged it returns early when the outer size is the one last laid out; list changes
// pass false because the size says nothing about them.
void DrawableItemsPanel::relayout(bool onlyIfSizeChanged)
{
    // Painting walks rowsLayout and itemsLayout, and a layout in the middle would replace them
    // under that loop.
    SL_ASSERT(!nowDrawing);
    const QSize outer = size();
    if (onlyIfSizeChanged && outer == lastWindowSize)
        return;
    lastWindowSize = outer;
    // Cleared before the work starts, so whoever calls relayout also settles a layout left pending
    // by a batch.
    layoutPending = false;
    if (outer.width() <= 0 || outer.height() <= 0) {
        clearLayout();
        updateScrollBars(0, 0);
        updateNearItems();
        return;
    }
    const int scrollBar = scrollBarExtent();
    // Room for the vertical bar is set aside whether or not it shows. Otherwise its appearing
    // would narrow the rows, change the height and might make it disappear again.
    const int layoutWidth = outer.width() - scrollBar;
    Layout layout;
    // The old vectors are lent to computeLayout for their storage. Until they are moved back, the
    // members are not to be read.
    layout.items = std::move(itemsLayout);
    layout.rows = std::move(rowsLayout);
    computeLayout(items, layoutWidth, spacing, layout);
    itemsLayout = std::move(layout.items);
    rowsLayout = std::move(layout.rows);
    totalSize = layout.totalSize;
    // The largest vertical paint margin tells paintItems how far beyond the exposed area it has to
    // look for rows.
    maxPaintMargin = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // The new records are in list order, so after a layout the record index and the item index
        // are the same again, also after moves that had left them apart.
        items[i]->_layoutIndex = (int)i;
        const QMargins margins = items[i]->getPaintMargins();
        maxPaintMargin = std::max({maxPaintMargin, margins.top(), margins.bottom()});
    }

    // Each bar takes room from the other direction. With 400 by 300 outside, a bar of 16 and
    // content of 390 by 290, the width passes 384, so the height shrinks to 284; 290 passes that,
    // and the usable width becomes 384.
    int usableHeight = outer.height();
    if (totalSize.width() > layoutWidth)
        usableHeight -= scrollBar;
    const int usableWidth = totalSize.height() > usableHeight ? layoutWidth : outer.width();
    updateScrollBars(usableWidth, usableHeight);
    // Called here as well as from scrolling, because a layout can bring other items near the view
    // while the scroll position stays the same.
    updateNearItems();
    updateToolTipTools();
}

void DrawableItemsPanel::updateScrollBars(int usableWidth, int usableHeight)
{
    // A page is a little shorter than the view, so some content stays visible after a jump. A view
    // no larger than the margin uses its full size, and at least 1. Page Up and Page Down read the
    // same step.
    const auto pageOf = [](int usable) { return usable - PAGE_MARGIN > 0 ? usable - PAGE_MARGIN : std::max(usable, 1); };
    QScrollBar* vertical = verticalScrollBar();
    // Narrowing the range can pull the bar's value in, which scrolls the view and leads to
    // scrollContentsBy while relayout is still at work.
    vertical->setRange(0, std::max(0, totalSize.height() - usableHeight));
    vertical->setPageStep(pageOf(usableHeight));
    vertical->setSingleStep(LINE_STEP);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, totalSize.width() - usableWidth));
    horizontal->setPageStep(pageOf(usableWidth));
    horizontal->setSingleStep(LINE_STEP);
}

// The common end of changes that can move items. In a batch it leaves just a mark, so that adding
// a hundred items costs one layout in endUpdate and not a hundred.
void DrawableItemsPanel::layoutOrPend()
{
    if (updateCounter > 0) {
        layoutPending = true;
        return;
    }
    relayout(false);
    viewport()->update();
}

// Batches nest: a beginUpdate inside another one counts up, and the layout waits for the outermost
// endUpdate. Each call needs its matching endUpdate, or the panel stops painting.
void DrawableItemsPanel::beginUpdate()
{
    ++updateCounter;
}

void DrawableItemsPanel::endUpdate(bool forceRepaint)
{
    SL_ASSERT(updateCounter > 0);
    if (--updateCounter > 0)
        return;
    // A pending layout repaints everything and moves an open editor to its box's new place.
    // Without one, a repaint is needed when the caller asks for it or when paintEvent skipped a
    // paint during the batch.
    if (layoutPending) {
        relayout(false);
        viewport()->update();
        placeInplaceEditor();
    } else if (forceRepaint || repaintAfterBatch) {
        viewport()->update();
    }
    repaintAfterBatch = false;
}

void DrawableItemsPanel::setSpacing(const Spacing& newSpacing)
{
    spacing = newSpacing;
    layoutOrPend();
}

void DrawableItemsPanel::takePaletteColors()
{
    const QPalette& pal = palette();
    colors.background = pal.color(QPalette::Active, QPalette::Base);
    colors.selection = pal.color(QPalette::Active, QPalette::Highlight);
    colors.inactiveSelection = pal.color(QPalette::Inactive, QPalette::Highlight);
    colors.hoverFrame = pal.color(QPalette::Active, QPalette::Mid);
    colors.selectedText = pal.color(QPalette::Active, QPalette::HighlightedText);
    colors.inactiveSelectedText = pal.color(QPalette::Inactive, QPalette::HighlightedText);
}

void DrawableItemsPanel::setPanelColors(const PanelColors& newColors)
{
    colors = newColors;
    ownColors = true;
    viewport()->update();
}

void DrawableItemsPanel::changeEvent(QEvent* event)
{
    // The desktop's colours changed: the panel follows them, unless a view
    // chose its own.
    if (event->type() == QEvent::PaletteChange && !ownColors) {
        takePaletteColors();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

// The gap below a row counts as part of it. With row tops at 10 and 35, y 32 gives row 0 and y 5
// gives NO_ITEM; a y past the end gives the last row, so callers must still test the item's own
// rectangle.
int DrawableItemsPanel::getRowAt(int y) const
{
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(rowsLayout.begin(), rowsLayout.end(), y,
                                     [](int value, const RowRecord& row) { return value < row.top; });
    if (it == rowsLayout.begin())
        return NO_ITEM;
    return int(it - rowsLayout.begin()) - 1;
}

// Looks the item's index up among the rows' first records, which fits when records are in list
// order. After a move this holds again once the layout has run, so callers settle a pending layout
// first.
int DrawableItemsPanel::getRowOfItem(int itemIndex) const
{
    SL_ASSERT(itemIndex >= 0 && itemIndex < (int)items.size());
    if (rowsLayout.empty())
        return NO_ITEM;
    const auto it = std::upper_bound(
        rowsLayout.begin(), rowsLayout.end(), itemIndex,
        [](int value, const RowRecord& row) { return value < row.firstItem; });
    if (it == rowsLayout.begin())
        return 0;
    return int(it - rowsLayout.begin()) - 1;
}

// Rows store just their first record, so the end comes from the next row: with first records 0 and
// 3, row 0 ends at 2. The last row ends with the last record.
int DrawableItemsPanel::getLastItemOfRow(int rowNum) const
{
    SL_ASSERT(rowNum >= 0 && rowNum < (int)rowsLayout.size());
    if (rowNum + 1 < (int)rowsLayout.size())
        return rowsLayout[size_t(rowNum) + 1].firstItem - 1;
    return (int)itemsLayout.size() - 1;
}

// Finds the row by binary search and then tries its records one by one, returning null for gaps
// and margins. The pointer leads into itemsLayout and is stale after a layout, an add or a
// removal, so callers take the itemIndex out of it at once.
const DrawableItemsPanel::LayoutRecord* DrawableItemsPanel::hitTestItem(int x, int y) const
{
    const int row = getRowAt(y);
    if (row == NO_ITEM)
        return nullptr;
    const int last = getLastItemOfRow(row);
    for (int i = rowsLayout[size_t(row)].firstItem; i <= last; ++i) {
        const LayoutRecord& record = itemsLayout[size_t(i)];
        // The far edges are exclusive: an item at x 10 with width 90 takes 10 to 99, so neighbours
        // that touch do not share a pixel.
        if (x >= record.x && x < record.x + record.width && y >= record.y
            && y < record.y + record.height)
            return &record;
    }
    return nullptr;
}

DrawableItem* DrawableItemsPanel::getItem(int index) const
{
    SL_ASSERT(index >= 0 && index < (int)items.size());
    return items[size_t(index)];
}

// Follows the link from the item to its record and back to the list, and trusts it just when it
// ends at the same pointer. It reads the item's own field, so the item must still be alive; null
// and items of another panel give false.
bool DrawableItemsPanel::ownsItem(const DrawableItem* item) const
{
    if (item == nullptr || item->_layoutIndex < 0 || item->_layoutIndex >= (int)itemsLayout.size())
        return false;
    const int index = itemsLayout[size_t(item->_layoutIndex)].itemIndex;
    return index >= 0 && index < (int)items.size() && items[size_t(index)] == item;
}

// The record's itemIndex is the place in the list, and _layoutIndex the place among the records.
// They differ between a move and the next layout, so neither may stand in for the other.
int DrawableItemsPanel::getItemIndex(DrawableItem* item) const
{
    if (!ownsItem(item))
        return NO_ITEM;
    return itemsLayout[size_t(item->_layoutIndex)].itemIndex;
}

// Hands out a copy, so the caller may keep it across layouts. The place is in content coordinates
// and is all zeros for an item that has not been laid out yet.
bool DrawableItemsPanel::getItemLayout(DrawableItem* item, LayoutRecord& record) const
{
    if (!ownsItem(item))
        return false;
    record = itemsLayout[size_t(item->_layoutIndex)];
    return true;
}

// Takes a list index and goes through the item to its record. The reference must not be held
// across anything that lays out or changes the list.
const DrawableItemsPanel::LayoutRecord& DrawableItemsPanel::recordOf(int itemIndex) const
{
    SL_ASSERT(itemIndex >= 0 && itemIndex < (int)items.size());
    return itemsLayout[size_t(items[size_t(itemIndex)]->_layoutIndex)];
}

void DrawableItemsPanel::getSelectedIndices(std::vector<int>& indices) const
{
    indices.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->getSelected())
            indices.push_back((int)i);
    }
}

// ---------------------------------------------------------------------------
// Scrolling

QPoint DrawableItemsPanel::getScrollPosition() const
{
    // The scroll bars are the one store of the scroll position. The result is the content point
    // shown in the viewport's top left corner.
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The bars limit the values to their ranges, so the position afterwards may differ from the one
// asked for.
void DrawableItemsPanel::scrollToPosition(const QPoint& position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

// The pixels on screen are shifted and just the uncovered strip is repainted. Near items and
// tooltip rectangles depend on the scroll position and have to follow it.
void DrawableItemsPanel::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    updateNearItems();
    updateToolTipTools();
}

// Scrolls both directions by as little as scrollToShow allows and leaves an already visible item
// where it is. NO_ITEM is accepted and does nothing.
void DrawableItemsPanel::ensureItemVisible(int itemIndex, bool showTopIfLarger)
{
    if (itemIndex == NO_ITEM)
        return;
    const LayoutRecord& record = recordOf(itemIndex);
    const QPoint position = getScrollPosition();
    const QSize view = viewport()->size();
    const QPoint wanted(scrollToShow(position.x(), view.width(), record.x, record.width, showTopIfLarger),
                        scrollToShow(position.y(), view.height(), record.y, record.height,
                                     showTopIfLarger));
    if (wanted != position)
        scrollToPosition(wanted);
}

void DrawableItemsPanel::resizeEvent(QResizeEvent* event)
{
    Utils::OLE::runInsideGuard("DrawableItemsPanel::resizeEvent", [this] { onSizeChanged(); });
    QAbstractScrollArea::resizeEvent(event);
}

// Keeps the first visible item at the same height in the view while a new width wraps the rows
// differently. The item and its offset are stored before the layout and turned back into a scroll
// position after it.
void DrawableItemsPanel::onSizeChanged()
{
    // Compares the outer size: a scroll bar that appears or goes also resizes the viewport and
    // sends a resize event, but needs no new layout.
    if (size() != lastWindowSize) {
        // Committed first, because the text may change the item's size and with it the layout
        // about to be made.
        commitInplaceEdit();
        const QPoint position = getScrollPosition();
        // An anchor from an earlier resize is kept, so dragging a window border through many sizes
        // does not drift from item to item. Records awaiting a layout are no base for a new
        // anchor.
        if (resizeAnchorItem == NO_ITEM && !itemsLayout.empty() && !layoutPending) {
            const QRect visible(position, viewport()->size());
            for (int row = std::max(getRowAt(position.y()), 0); row < (int)rowsLayout.size(); ++row) {
                if (rowsLayout[size_t(row)].top > visible.bottom())
                    break;
                const int last = getLastItemOfRow(row);
                int i = rowsLayout[size_t(row)].firstItem;
                for (; i <= last; ++i) {
                    if (itemsLayout[size_t(i)].rect().intersects(visible))
                        break;
                }
                if (i <= last) {
                    resizeAnchorItem = itemsLayout[size_t(i)].itemIndex;
                    // How far the view's top lies below the item's top. With the scroll position
                    // at 120 and the item at 100 this is 20; if the item lands at 160 after the
                    // layout, the view scrolls to 180.
                    resizeAnchorOffset = position.y() - itemsLayout[size_t(i)].y;
                    break;
                }
            }
        }
        clearHotItem();
        if (updateCounter > 0) {
            layoutPending = true;
        } else {
            relayout(true);
            if (resizeAnchorItem != NO_ITEM) {
                SL_ASSERT(resizeAnchorItem >= 0 && resizeAnchorItem < (int)items.size());
                scrollToPosition(QPoint(0, std::max(0, recordOf(resizeAnchorItem).y + resizeAnchorOffset)));
            } else {
                scrollToPosition(QPoint(0, 0));
            }
            // Remembered so that paintEvent can tell a position set here from one the user
            // scrolled to, which ends the anchor.
            anchoredScrollPosition = getScrollPosition();
        }
    }
}

void DrawableItemsPanel::wheelEvent(QWheelEvent* event)
{
    // Ignoring the event passes it on to the parent widget, so a wheel turn with Shift or Ctrl
    // does not scroll the list.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ---------------------------------------------------------------------------
// Items

void DrawableItemsPanel::addItem(DrawableItem* item)
{
    // Appends the item and takes ownership of it: the destructor and removeItem delete it. The
    // pointer must not be null or already be in the list.
    SL_ASSERT(item != NULL);
    clearHotItem();
    item->setContainer(this);
    // Serials are not reused within the panel. resolveDraggedItems compares them to tell a dragged
    // item from a new one that happens to live at the same address.
    item->_serial = nextSerial++;
    item->_layoutIndex = (int)itemsLayout.size();
    items.push_back(item);
    // The empty record gives the item its place among the records at once, so ownsItem and
    // getItemIndex work on it even before a pending layout.
    itemsLayout.push_back({(int)items.size() - 1, 0, 0, 0, 0});
    // A list with items has a focused item. Keyboard handling asserts this, so the first item
    // takes the focus as it arrives.
    if (focusedItem == NO_ITEM) {
        SL_ASSERT(items.size() == 1);
        setFocusedItem(0);
    }
    resizeAnchorItem = NO_ITEM;
    layoutOrPend();
}

// Gives the item the same width as computeLayout would and asks for its size ahead of the layout,
// dropping the result. A panel 400 wide with a bar of 16 and margins of 10 gives 364. It does
// nothing while the panel has no usable area.
void DrawableItemsPanel::measureItem(DrawableItem* item) const
{
    const int itemWidth = size().width() - scrollBarExtent() - 2 * spacing.marginX;
    if (size().height() <= 0 || itemWidth <= 0)
        return;
    item->setAvailableWidth(itemWidth);
    (void)item->getSize();
}

// Clears what refers to the item, takes it out of both vectors, renumbers the rest and then
// deletes it. The pointer is invalid afterwards, and the order matters because several of the
// steps still need the item or its index.
void DrawableItemsPanel::removeItem(DrawableItem* item)
{
    clearHotItem();
    SL_ASSERT(ownsItem(item));
    const int indexInLayout = item->_layoutIndex;
    const int index = itemsLayout[size_t(indexInLayout)].itemIndex;
    // The editor works on a text box of this item, so it has to go before the item does. The text
    // is dropped without a call to onTextBoxEdited.
    if (editedItem() == item)
        abandonInplaceEdit();
    bool focusMoved = false;
    if (index == focusedItem) {
        // The hook is told but cannot stop the removal: its answer is not used.
        canChangeFocus(false);
        // The focus goes to the next item, or to the previous one at the end of the list. It moves
        // while the old item is still in the list, since setFocusIndex clears the flag on it.
        if (items.size() == 1)
            setFocusIndex(NO_ITEM);
        else if (index + 1 < (int)items.size())
            setFocusIndex(index + 1);
        else
            setFocusIndex(index - 1);
        focusMoved = true;
    }
    if (selectionAnchor == index)
        selectionAnchor = NO_ITEM;
    forgetNearItem(item);
    // A null here tells onInplaceEditEnd, which may be waiting for onTextBoxEdited to return, that
    // its item is gone.
    if (item == endingEditItem)
        endingEditItem = nullptr;
    // Likewise for clickAfterCommit, which would otherwise ask about a deleted item.
    if (item == watchedItem)
        watchedItem = nullptr;
    if (dropHighlightedItem == index)
        dropHighlightedItem = NO_ITEM;
    else if (dropHighlightedItem > index)
        --dropHighlightedItem;

    items.erase(items.begin() + index);
    itemsLayout.erase(itemsLayout.begin() + indexInLayout);
    // Two numberings close up separately: list indices above the removed one drop by one, and
    // items whose records slid forward get their new record index. Removing index 2 of 5 turns 3
    // and 4 into 2 and 3.
    for (size_t i = 0; i < itemsLayout.size(); ++i) {
        LayoutRecord& record = itemsLayout[i];
        if (record.itemIndex > index)
            --record.itemIndex;
        if ((int)i >= indexInLayout)
            items[size_t(record.itemIndex)]->_layoutIndex = (int)i;
    }
    // For an index that points at the removed item there is no substitute, so it becomes NO_ITEM;
    // higher ones follow their item down.
    const auto shift = [index](int& value) {
        if (value > index)
            --value;
        else if (value == index)
            value = NO_ITEM;
    };
    // If the focus was moved to the next item above, it stands at index + 1 here and drops back to
    // index, still naming the same item.
    if (focusedItem > index)
        --focusedItem;
    shift(selectionAnchor);
    shift(rightClickedItem);
    insertMarkRefItem = NO_ITEM;
    ++itemsGeneration;
    // Deleted when nothing in the lists refers to it any more, and before the layout asks the
    // remaining items for their sizes.
    delete item;
    resizeAnchorItem = NO_ITEM;
    layoutOrPend();
    // Reported last, so that a reaction to the new focus meets a list that is already renumbered.
    if (focusMoved)
        onFocusChanged();
}

// With deleteItems false the items stay alive and pass to the caller, marked as belonging to no
// record. Both ways the focus, hover, edit, band and near state are wound down while the items
// still exist.
void DrawableItemsPanel::removeAllItems(bool deleteItems)
{
    canChangeFocus(false);
    clearHotItem();
    abandonInplaceEdit();
    endRubberBand();
    if (focusedItem != NO_ITEM)
        setFocusIndex(NO_ITEM);
    // These items are told that they left the view before some of them may be deleted, and the
    // list is emptied so that updateNearItems does not meet the old pointers.
    for (DrawableItem* item : nearItems) {
        item->_nearView = false;
        item->setNearView(false);
    }
    nearItems.clear();
    for (DrawableItem* item : items) {
        if (deleteItems) {
            delete item;
            continue;
        }
        // Makes ownsItem refuse an item that is kept alive but no longer belongs to the list.
        item->_layoutIndex = NO_ITEM;
    }
    items.clear();
    itemsLayout.clear();
    rowsLayout.clear();
    totalSize = QSize(0, 0);
    selectionAnchor = NO_ITEM;
    resizeAnchorItem = NO_ITEM;
    rightClickedItem = NO_ITEM;
    insertMarkRefItem = NO_ITEM;
    dropHighlightedItem = NO_ITEM;
    endingEditItem = nullptr;
    watchedItem = nullptr;
    ++itemsGeneration;
    onFocusChanged();
    if (updateCounter == 0) {
        relayout(false);
        viewport()->update();
        return;
    }
    // Outside a batch the layout empties the scroll range, which brings the bar to 0. In a batch
    // the range stays as it was for now, so the position is reset by hand.
    verticalScrollBar()->setValue(0);
    layoutPending = true;
}

namespace {

// Where the item at `index` stands once the item at `from` moved to
// `target`, the others closing up behind it.
int indexAfterMove(int index, int from, int target)
{
    if (index == from)
        return target;
    // Moving from 1 to 3 turns 2 into 1 and 3 into 2, while 0 and 4 stay. A move the other way
    // shifts the items in between up by one.
    if (from < target && index > from && index <= target)
        return index - 1;
    if (target < from && index >= target && index < from)
        return index + 1;
    return index;
}

} // namespace

// Puts the item in front of successor, or at the end when successor is null. Both must belong to
// this panel and must differ.
void DrawableItemsPanel::moveItem(DrawableItem* item, DrawableItem* successor)
{
    SL_ASSERT(item != successor);
    SL_ASSERT(ownsItem(item));
    if (successor != nullptr)
        SL_ASSERT(ownsItem(successor));
    clearHotItem();
    setDropHighlight(NO_ITEM);
    const int from = getItemIndex(item);
    const int to = successor != nullptr ? getItemIndex(successor) : (int)items.size();
    // Taking the item out shifts the ones behind it, so a goal further down drops by one: moving 1
    // in front of 4 ends at 3, while moving 4 in front of 1 ends at 1.
    const int target = to > from ? to - 1 : to;
    if (target != from) {
        items.erase(items.begin() + from);
        items.insert(items.begin() + target, item);
        // The records keep their rectangles and just learn the new list index of their item. The
        // places on screen change with the layout that follows.
        for (LayoutRecord& record : itemsLayout)
            record.itemIndex = indexAfterMove(record.itemIndex, from, target);
        focusedItem = indexAfterMove(focusedItem, from, target);
    }
    // These indices are dropped rather than followed through the move; the focus alone stays with
    // its item.
    selectionAnchor = NO_ITEM;
    resizeAnchorItem = NO_ITEM;
    rightClickedItem = NO_ITEM;
    insertMarkRefItem = NO_ITEM;
    ++itemsGeneration;
    layoutOrPend();
}

// Has the effect of calling moveItem for each pair in order, with one recount and one layout at
// the end. Later moves see the list as the earlier ones left it.
void DrawableItemsPanel::moveItemsInTurn(const std::vector<std::pair<DrawableItem*, DrawableItem*>>& moves)
{
    if (moves.empty())
        return;
    clearHotItem();
    setDropHighlight(NO_ITEM);
    // The focused item is remembered by pointer, because its index may change with several of the
    // moves.
    DrawableItem* const focused =
        focusedItem >= 0 && focusedItem < (int)items.size() ? items[size_t(focusedItem)] : nullptr;
    // The places of the items the moves name, from their records, kept up
    // to date move by move; the records themselves are recounted once, over
    // the stretch of the list the moves changed.
    std::vector<std::pair<DrawableItem*, int>> places;
    const auto placeOf = [&places, this](DrawableItem* item) -> int& {
        for (auto& [known, place] : places)
            if (known == item)
                return place;
        SL_ASSERT(ownsItem(item));
        places.emplace_back(item, getItemIndex(item));
        return places.back().second;
    };
    // The places must be collected before the first move. getItemIndex checks the records against
    // the list, and the records are out of date as soon as the list has been rotated.
    for (const auto& [item, successor] : moves) {
        placeOf(item);
        if (successor != nullptr)
            placeOf(successor);
    }
    int low = (int)items.size(), high = -1;
    for (const auto& [item, successor] : moves) {
        SL_ASSERT(item != successor);
        const int from = placeOf(item);
        const int to = successor != nullptr ? placeOf(successor) : (int)items.size();
        if (from == NO_ITEM || to == NO_ITEM)
            continue;
        const int target = to > from ? to - 1 : to;
        if (target == from)
            continue;
        // Moves the item and touches just the stretch in between: in A B C D, moving B from 1 to 3
        // rotates B C D into C D B and gives A C D B.
        if (from < target)
            std::rotate(items.begin() + from, items.begin() + from + 1, items.begin() + target + 1);
        else
            std::rotate(items.begin() + target, items.begin() + from, items.begin() + from + 1);
        for (auto& [known, place] : places)
            place = indexAfterMove(place, from, target);
        low = std::min({low, from, target});
        high = std::max({high, from, target});
    }
    // If no move changed anything, low is still the list's size and high is -1, so the loop does
    // not run.
    for (int i = low; i <= high; ++i)
        itemsLayout[size_t(items[size_t(i)]->_layoutIndex)].itemIndex = i;
    // Has to wait for the recount above, since the lookup reads the records.
    if (focused != nullptr)
        focusedItem = getItemIndex(focused);
    selectionAnchor = NO_ITEM;
    resizeAnchorItem = NO_ITEM;
    rightClickedItem = NO_ITEM;
    insertMarkRefItem = NO_ITEM;
    ++itemsGeneration;
    layoutOrPend();
}

// Called when an item's look or size may have changed. It picks the cheapest answer: a repaint in
// place, a mark for the batch's end, or a layout at once.
void DrawableItemsPanel::itemChanged(DrawableItem* item)
{
    // An open editor stays open with its text: it is moved to its box's new
    // place after the layout.
    if (updateCounter == 0)
        refreshHover();
    if (!ownsItem(item))
        return;
    LayoutRecord& record = itemsLayout[size_t(item->_layoutIndex)];
    const QSize size = item->getSize();
    const bool sameSize = size == QSize(record.width, record.height);
    // An item alone on its line can change its width without moving a neighbour, so the same
    // height is enough to skip the layout.
    if (sameSize || (item->getOnePerLine() && size.height() == record.height)) {
        // Taken before the width is stored, so that the repaint covers what the item took up
        // before as well as what it takes up now.
        const QRect old = itemClientRect(item->_layoutIndex);
        record.width = size.width();
        viewport()->update(old.united(itemClientRect(item->_layoutIndex)));
        return;
    }
    if (updateCounter > 0) {
        layoutPending = true;
        return;
    }
    relayout(false);
    viewport()->update();
    placeInplaceEditor();
}

// ---------------------------------------------------------------------------
// Focus and selection

void DrawableItemsPanel::setFocusIndex(int index)
{
    // Keeps the item's own focus flag in step with focusedItem by clearing the old one before
    // setting the new. The old index must still be valid, so this runs before an item is taken out
    // of the list.
    if (focusedItem != NO_ITEM) {
        SL_ASSERT(focusedItem < (int)items.size());
        DrawableItem* item = items[size_t(focusedItem)];
        SL_ASSERT(item->getFocused());
        item->setFocused(false);
    }
    focusedItem = index;
    if (focusedItem != NO_ITEM)
        items[size_t(focusedItem)]->setFocused(true);
}

// The version with a notice. Code that is in the middle of changing the list calls setFocusIndex
// and reports onFocusChanged itself when it is done.
void DrawableItemsPanel::setFocusedItem(int index)
{
    setFocusIndex(index);
    onFocusChanged();
}

// With selection turned off, both selecting and deselecting do nothing, so callers that need to
// know the outcome look at the item again.
void DrawableItemsPanel::setItemSelected(DrawableItem* item, bool selected)
{
    if (selectionEnabled)
        item->setSelected(selected);
}

// Both ends are included, and NO_ITEM as except spares nobody. Items already in the wanted state
// are skipped, so changed collects just the ones to repaint. It must have at least as many entries
// as the list; a range of 0 to -1 does nothing.
void DrawableItemsPanel::selectRange(bool select, int from, int to, int except,
                                     std::vector<bool>& changed)
{
    for (int i = from; i <= to; ++i) {
        if (i == except)
            continue;
        DrawableItem* item = items[size_t(i)];
        if (item->getSelected() == select)
            continue;
        setItemSelected(item, select);
        changed[size_t(i)] = true;
    }
}

void DrawableItemsPanel::selectAll()
{
    if (!selectionEnabled || items.empty())
        return;
    std::vector<bool> changed(items.size(), false);
    selectRange(true, 0, (int)items.size() - 1, NO_ITEM, changed);
    invalidateItems(changed);
}

// The area an item may paint, in viewport coordinates. A record at (10, 100) of 90 by 20 with
// margins of 2 and a scroll position of 80 down gives (8, 18) with 94 by 24.
QRect DrawableItemsPanel::itemClientRect(int layoutIndex) const
{
    const LayoutRecord& record = itemsLayout[size_t(layoutIndex)];
    const DrawableItem* item = items[size_t(record.itemIndex)];
    return record.rect().marginsAdded(item->getPaintMargins()).translated(-getScrollPosition());
}

void DrawableItemsPanel::invalidateItem(DrawableItem* item)
{
    if (ownsItem(item))
        viewport()->update(itemClientRect(item->_layoutIndex));
}

// Gives the range of records in the rows that meet the view, whole rows at a time, so some may lie
// beyond the sides. It returns false and leaves the range alone when no row is in view.
bool DrawableItemsPanel::visibleRecords(int& first, int& last) const
{
    const QRect view(getScrollPosition(), viewport()->size());
    const int firstRow = std::max(getRowAt(view.top()), 0);
    int lastRow = getRowAt(view.bottom());
    if (rowsLayout.empty() || lastRow < firstRow)
        return false;
    first = rowsLayout[size_t(firstRow)].firstItem;
    last = getLastItemOfRow(lastRow);
    return first <= last;
}

// Repaints the flagged items that are in view, with flags by list index. Callers end their batch
// first, so that the records hold the new places.
void DrawableItemsPanel::invalidateItems(const std::vector<bool>& changed)
{
    // The old rectangles say nothing about where things will be after the layout, so the whole
    // viewport is repainted.
    if (layoutPending) {
        viewport()->update();
        return;
    }
    int first = 0;
    int last = -1;
    if (!visibleRecords(first, last))
        return;
    // Items just outside the view may paint into it (their paint margins).
    first = std::max(first - 1, 0);
    last = std::min(last + 1, (int)itemsLayout.size() - 1);
    std::vector<QRect> areas;
    for (int i = first; i <= last; ++i) {
        const int index = itemsLayout[size_t(i)].itemIndex;
        // The flags may be fewer than the items if the list grew after they were made.
        if (index < (int)changed.size() && changed[size_t(index)])
            areas.push_back(itemClientRect(i));
        // Beyond this many areas a single repaint of the viewport takes the place of a long list
        // of small ones.
        if ((int)areas.size() > MAX_ITEM_UPDATES) {
            viewport()->update();
            return;
        }
    }
    for (const QRect& area : areas)
        viewport()->update(area);
}

// The default allows the change. Overrides may refuse or even alter the list, so callers check the
// target again afterwards. Where mayRefuse is false the item is going away and the answer is
// ignored.
bool DrawableItemsPanel::canChangeFocus(bool mayRefuse)
{
    (void)mayRefuse;
    return true;
}

// Called on a right button's release over an item and for the keyboard's menu key. The point is in
// viewport coordinates.
void DrawableItemsPanel::onContextMenu(int x, int y, int itemIndex)
{
    (void)x;
    (void)y;
    (void)itemIndex;
}

// The index is NO_ITEM for a double click beside the items, so an override has to check it.
void DrawableItemsPanel::onDoubleClick(int x, int y, int itemIndex)
{
    (void)x;
    (void)y;
    (void)itemIndex;
}

void DrawableItemsPanel::getToolTipText(DrawableItem* item, tstring& text)
{
    (void)item;
    text.clear();
}

// The answer false means that no drag took place, and the release then carries out what the press
// had put off.
bool DrawableItemsPanel::startDrag()
{
    return false;
}

// OnDrop passes the list indices in the order of the drag. An insertBefore of NO_ITEM means that
// there is no item to go in front of, as after the last one.
void DrawableItemsPanel::moveItems(const std::vector<uint32_t>& indices, int insertBefore)
{
    (void)indices;
    (void)insertBefore;
}

// An empty text, as given here, leaves the empty panel with its background alone.
void DrawableItemsPanel::getEmptyText(tstring& text)
{
    text.clear();
}

bool DrawableItemsPanel::hasFocus()
{
    return QWidget::hasFocus() || viewport()->hasFocus();
}

// ---------------------------------------------------------------------------
// Mouse

QPoint DrawableItemsPanel::toContent(const QPoint& client) const
{
    // A click at y 30 in a view scrolled down by 200 is at 230 in the content.
    return client + getScrollPosition();
}

void DrawableItemsPanel::mousePressEvent(QMouseEvent* event)
{
    const int button = buttonOf(event->button());
    if (button < 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The drag source measures from the press in screen coordinates, which do not change when the
    // click scrolls the view.
    pressGlobalPos = event->globalPosition().toPoint();
    onButtonDown(button, event->modifiers(), event->position().toPoint().x(),
                 event->position().toPoint().y());
    event->accept();
}

// Runs a press in order: drop what the last press left behind, settle an open edit, find the item,
// let handleItemClick change focus and selection in one batch, and then start an edit or wait for
// a drag. Whatever would spoil a drag is left for onButtonUp.
void DrawableItemsPanel::onButtonDown(int button, Qt::KeyboardModifiers flags, int x, int y)
{
    endRubberBand();
    clickPending = false;
    dropSource.cancel();
    dragDelayTimer.stop();
    // The press may end an edit: here, or already when the editor lost the
    // focus to this press.
    if (curInplaceEditor != nullptr) {
        // The old layout is noted before the commit, which may resize the edited item and move the
        // rows below it.
        captureClickFix(curEditItem);
        commitInplaceEdit();
    }
    // Also valid when the editor ended just before this press, as onInplaceEditEnd then took the
    // note.
    if (clickFix.valid) {
        const QPoint client = clickAfterCommit(QPoint(x, y)) - getScrollPosition();
        x = client.x();
        y = client.y();
    }
    pendingDeselectOthers = false;
    pendingToggleOff = false;
    rightClickedItem = NO_ITEM;
    std::vector<bool> changed(items.size(), false);
    // The batch holds back layouts and paints while the hooks react to the new focus, so the
    // records do not change places under the click.
    beginUpdate();
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
        changed.assign(items.size(), true);
    }
    bool editRequested = false;
    int clicked = NO_ITEM;
    const QPoint content = toContent(QPoint(x, y));
    // A click may find the list changed under it (a subclass refused or
    // reacted to the focus change); it is tried again a few times.
    int tries = 0;
    for (const LayoutRecord* hit = hitTestItem(content.x(), content.y());
         hit != nullptr && tries < MAX_CLICK_TRIES; hit = hitTestItem(content.x(), content.y()), ++tries) {
        const int index = hit->itemIndex;
        if (handleItemClick(index, button, flags, x, y, editRequested, changed)) {
            clicked = index;
            break;
        }
        // The list may have a different length after a failed try, and the flags have to match it
        // before the next one.
        changed.resize(items.size(), false);
    }
    if (clicked == NO_ITEM)
        clickOnEmptySpace(button, flags, x, y, changed);
    // Ending the batch runs a pending layout, and both the repaint areas and the scrolling below
    // need the new places.
    endUpdate(false);
    invalidateItems(changed);
    if (clicked != NO_ITEM)
        ensureItemVisible(clicked, true);

    // The editor starts after the batch, when the item has its final place. A press that starts an
    // edit returns here and does not begin a drag.
    if (editRequested && clicked != NO_ITEM) {
        DrawableItem* item = items[size_t(clicked)];
        const LayoutRecord& record = recordOf(clicked);
        QRect repaint;
        item->startTextEditing(button, QPoint(record.x, record.y), toContent(QPoint(x, y)), repaint);
        if (!repaint.isEmpty())
            viewport()->update(repaint.translated(-getScrollPosition()));
        return;
    }
    if (clicked == NO_ITEM)
        return;
    // The release, or a drag, decides what happens to the pending actions.
    clickPending = true;
    dragButton = button;
    dragFlags = flags;
    dragPressPoint = QPoint(x, y);
    dropSource.onButtonPressed(pressGlobalPos);
    dragDelayTimer.start();
}

// Notes where the edited item and its row are before a commit changes them; clickAfterCommit
// compares them with the new places. Without a current layout just the scroll position is kept.
void DrawableItemsPanel::captureClickFix(DrawableItem* edited)
{
    clickFix = ClickFix();
    clickFix.valid = true;
    clickFix.scroll = getScrollPosition();
    // Held apart from clickFix so that removeItem can clear it when the commit deletes the item.
    watchedItem = edited;
    clickFix.known = ownsItem(edited) && !layoutPending;
    if (!clickFix.known)
        return;
    const int index = getItemIndex(edited);
    clickFix.oldTop = recordOf(index).y;
    clickFix.oldRowBottom = rowsLayout[size_t(getRowOfItem(index))].bottom;
}

QPoint DrawableItemsPanel::clickAfterCommit(const QPoint& client)
{
    // The click stays on the content it was over, wherever the commit
    // scrolled. When the edited item grew or shrank in place, the rows below
    // its row moved by as much, and so does a click below that row. An item
    // that the commit moved or made anew changes nothing: the click is hit
    // tested again where it was.
    QPoint content = client + clickFix.scroll;
    // The commit may have left a layout pending. It is done here unless a batch is open, since the
    // new row bottom is needed below.
    if (layoutPending && updateCounter == 0)
        relayout(false);
    if (clickFix.known && watchedItem != nullptr && ownsItem(watchedItem) && !layoutPending) {
        const int index = getItemIndex(watchedItem);
        const int newRowBottom = rowsLayout[size_t(getRowOfItem(index))].bottom;
        // An unchanged top shows that the item grew or shrank in place. If its row's bottom went
        // from 300 to 330, a click at content y 350 becomes 380 and still meets the item the user
        // aimed at.
        if (recordOf(index).y == clickFix.oldTop && content.y() > clickFix.oldRowBottom)
            content.ry() += newRowBottom - clickFix.oldRowBottom;
    }
    // The note serves a single press; a later one must not be shifted by it.
    clickFix = ClickFix();
    watchedItem = nullptr;
    return content;
}

// Applies a press to focus and selection. It returns false just when the list changed under the
// click, which makes onButtonDown hit test again; a refused focus change counts as handled.
bool DrawableItemsPanel::handleItemClick(int itemIndex, int button, Qt::KeyboardModifiers flags,
                                         int x, int y, bool& editRequested,
                                         std::vector<bool>& changed)
{
    SL_ASSERT(button == BUTTON_LEFT || button == BUTTON_RIGHT);
    SL_ASSERT(itemIndex >= 0 && itemIndex < (int)items.size());
    DrawableItem* target = items[size_t(itemIndex)];
    const int previousFocus = focusedItem;
    if (itemIndex != focusedItem) {
        if (!canChangeFocus(true))
            return true;
        // The hook may have removed or moved items, so the index must still lead to the item that
        // was hit.
        if (itemIndex >= (int)items.size() || items[size_t(itemIndex)] != target)
            return false;
        const int oldFocus = focusedItem;
        setFocusedItem(itemIndex);
        changed.resize(items.size(), false);
        if (oldFocus != NO_ITEM && oldFocus < (int)changed.size())
            changed[size_t(oldFocus)] = true;
    }
    const LayoutRecord& record = recordOf(itemIndex);
    const QPoint origin(record.x, record.y);
    const QPoint point = toContent(QPoint(x, y));
    // A press on editable text clears the selection and asks for an edit. The edit itself is left
    // to onButtonDown, after the batch.
    if (target->isOverEditableTextBox(button, origin, point)) {
        selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
        changed[size_t(itemIndex)] = true;
        editRequested = true;
        return true;
    }
    const bool wasSelected = target->getSelected();
    const bool ctrl = flags & Qt::ControlModifier;
    const bool shift = flags & Qt::ShiftModifier;
    // A Ctrl click on a selected item takes it out at the release and not now, so that a Ctrl drag
    // can still carry it.
    if (ctrl && button == BUTTON_LEFT && wasSelected)
        pendingToggleOff = true;
    else
        setItemSelected(target, true);
    changed[size_t(itemIndex)] = true;
    if (button == BUTTON_RIGHT)
        rightClickedItem = itemIndex;
    if (!shift)
        selectionAnchor = NO_ITEM;
    // A plain right click on a selected item leaves the whole selection as it is, so that the menu
    // can apply to all of it.
    if (!(button == BUTTON_RIGHT && !ctrl && !shift && wasSelected)) {
        if (!ctrl) {
            // Also put off to the release: deselecting the others now would leave a drag of
            // several items with just one.
            if (wasSelected && !shift)
                pendingDeselectOthers = true;
            else
                selectRange(false, 0, (int)items.size() - 1, itemIndex, changed);
        }
        if (shift) {
            // The range starts from the item that had the focus, and the anchor stays for further
            // Shift clicks. With the focus on 2, a Shift click on 5 selects 2 to 5, and another on
            // 1 then selects 1 to 2.
            if (selectionAnchor == NO_ITEM)
                selectionAnchor = previousFocus;
            if (selectionAnchor != NO_ITEM)
                selectRange(true, std::min(selectionAnchor, itemIndex),
                            std::max(selectionAnchor, itemIndex), NO_ITEM, changed);
        }
    }
    SL_ASSERT(target->getFocused());
    if (button == BUTTON_RIGHT && selectionEnabled)
        SL_ASSERT(target->getSelected());
    return true;
}

// A press beside the items clears the selection, whatever keys are held, and the left button then
// begins a rubber band.
void DrawableItemsPanel::clickOnEmptySpace(int button, Qt::KeyboardModifiers flags, int x, int y,
                                           std::vector<bool>& changed)
{
    (void)flags;
    selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
    selectionAnchor = NO_ITEM;
    if (button != BUTTON_LEFT || !selectionEnabled)
        return;
    mouseCaptured = true;
    rubberBandVisible = true;
    // Kept in content coordinates, so the band's start stays with the content while the view
    // scrolls.
    bandAnchor = toContent(QPoint(x, y));
    bandCorner = bandAnchor;
    lastMousePoint = QPoint(x, y);
}

// While a band is being drawn the moves belong to it. Otherwise a pending press may have moved far
// enough to become a drag, and hovering is updated in both cases.
void DrawableItemsPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (mouseCaptured)
        updateRubberBand(point.x(), point.y());
    else if (clickPending && dropSource.onMouseMoved(event->globalPosition().toPoint()))
        checkDragStart();
    updateHotItem(point.x(), point.y(), false);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void DrawableItemsPanel::checkDragStart()
{
    // Cleared before the drag starts, since timers and events go on during its loop and would
    // otherwise start it a second time.
    clickPending = false;
    dragDelayTimer.stop();
    dropSource.cancel();
    rightButtonDragRunning = dragButton == BUTTON_RIGHT;
    // The drag runs its own loop; a failure in it ends the drag, not the
    // program.
    bool dragged = false;
    const bool ran = Utils::OLE::runInsideGuard("DrawableItemsPanel::startDrag", [&] { dragged = startDrag(); });
    rightButtonDragRunning = false;
    // A failed drag counts as a drag that took place, so the release does not go on with the
    // click.
    if (!ran)
        dragged = true;
    if (dragged) {
        // After a drag the selection stays as it was dragged, and the release that follows is
        // swallowed through dragFinished.
        pendingDeselectOthers = false;
        pendingToggleOff = false;
        rightClickedItem = NO_ITEM;
        dragFinished = true;
    }
}

// The data passes to the drag object, so the caller must not delete it.
Qt::DropAction DrawableItemsPanel::execDrag(QMimeData* data, Qt::DropActions actions,
                                            Qt::DropAction defaultAction)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    return dropSource.doDragDrop(drag, actions, defaultAction);
}

void DrawableItemsPanel::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = buttonOf(event->button());
    if (button < 0) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    clickPending = false;
    dropSource.cancel();
    dragDelayTimer.stop();
    if (dragFinished) {
        // The drag ended the press; nothing is left for the release.
        dragFinished = false;
        endRubberBand();
        return;
    }
    const QPoint point = event->position().toPoint();
    onButtonUp(button, event->modifiers(), point.x(), point.y());
}

// Carries out what the press put off, provided that no drag came between. The clicked item took
// the focus at the press, so focusedItem names it here.
void DrawableItemsPanel::onButtonUp(int button, Qt::KeyboardModifiers flags, int x, int y)
{
    (void)flags;
    endRubberBand();
    std::vector<bool> changed(items.size(), false);
    if (pendingDeselectOthers && focusedItem != NO_ITEM)
        selectRange(false, 0, (int)items.size() - 1, focusedItem, changed);
    if (pendingToggleOff && focusedItem != NO_ITEM) {
        setItemSelected(items[size_t(focusedItem)], false);
        changed[size_t(focusedItem)] = true;
    }
    pendingDeselectOthers = false;
    pendingToggleOff = false;
    invalidateItems(changed);
    if (button == BUTTON_RIGHT && rightClickedItem != NO_ITEM) {
        const int item = rightClickedItem;
        // Reset before the call, because a menu may run its own loop and see further presses or
        // changes to the list.
        rightClickedItem = NO_ITEM;
        onContextMenu(x, y, item);
    }
}

void DrawableItemsPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double clicks with other buttons are taken and dropped, so they do not reach the parent
    // widget.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    const QPoint content = toContent(point);
    const LayoutRecord* hit = hitTestItem(content.x(), content.y());
    onDoubleClick(point.x(), point.y(), hit != nullptr ? hit->itemIndex : NO_ITEM);
    event->accept();
}

void DrawableItemsPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // A mouse's menu comes with the right button's release.
    if (event->reason() != QContextMenuEvent::Keyboard || focusedItem == NO_ITEM) {
        event->accept();
        return;
    }
    const QRect place = recordOf(focusedItem).rect().translated(-getScrollPosition());
    // The menu opens in the middle of the part of the focused item that is in view, so an item cut
    // off by the edge still gets it at a visible point.
    const QPoint point = place.intersected(viewport()->rect()).center();
    onContextMenu(point.x(), point.y(), focusedItem);
    event->accept();
}

// ---------------------------------------------------------------------------
// Rubber band

QRect DrawableItemsPanel::bandRect() const
{
    // Orders the corners, since the band may be drawn in any direction: an anchor at (50, 80) and
    // a corner at (20, 100) give (20, 80) with 30 by 20.
    return QRect(std::min(bandAnchor.x(), bandCorner.x()), std::min(bandAnchor.y(), bandCorner.y()),
                 std::abs(bandCorner.x() - bandAnchor.x()), std::abs(bandCorner.y() - bandAnchor.y()));
}

void DrawableItemsPanel::updateBandArea(const QRect& band)
{
    // The frame only: its four edges, in client coordinates.
    const QRect r = band.translated(-getScrollPosition());
    // A frame drawn with a one-pixel pen reaches one pixel past the rectangle: 30 by 20 at (20,
    // 80) has its far lines at x 50 and y 100. QRect's right() and bottom() give 49 and 99, hence
    // the + 1.
    viewport()->update(QRect(r.left(), r.top(), r.width() + 1, 1));
    viewport()->update(QRect(r.left(), r.bottom() + 1, r.width() + 1, 1));
    viewport()->update(QRect(r.left(), r.top(), 1, r.height() + 1));
    viewport()->update(QRect(r.right() + 1, r.top(), 1, r.height() + 1));
}

// Follows the mouse, scrolls when it is outside, and makes the selection match the items the band
// meets. Both mouse moves and the scroll timer call it, the timer with the last known point.
void DrawableItemsPanel::updateRubberBand(int x, int y)
{
    if (!mouseCaptured)
        return;
    lastMousePoint = QPoint(x, y);
    // The old frame is marked before scrolling and before the corner moves, as its place is
    // computed from both.
    updateBandArea(bandRect());
    const QRect client = viewport()->rect();
    if (!client.contains(x, y)) {
        QPoint position = getScrollPosition();
        if (y < client.top())
            position.ry() -= AUTOSCROLL_STEP;
        else if (y > client.bottom())
            position.ry() += AUTOSCROLL_STEP;
        if (x < client.left())
            position.rx() -= AUTOSCROLL_STEP;
        else if (x > client.right())
            position.rx() += AUTOSCROLL_STEP;
        // Limited to the content's size, so that a pointer held outside does not scroll past
        // either end.
        position.setX(std::clamp(position.x(), 0, std::max(0, totalSize.width() - client.width())));
        position.setY(std::clamp(position.y(), 0, std::max(0, totalSize.height() - client.height())));
        scrollToPosition(position);
        if (!autoScrollTimer.isActive())
            autoScrollTimer.start();
    } else {
        autoScrollTimer.stop();
    }
    // The moving corner stays within the viewport even when the pointer is outside. The band then
    // grows with the content as it scrolls by.
    bandCorner = toContent(QPoint(std::clamp(x, client.left(), client.right()),
                                  std::clamp(y, client.top(), client.bottom())));
    const QRect band = bandRect();
    std::vector<bool> changed(items.size(), false);
    // Only the rows the band meets can hold selected items.
    for (const LayoutRecord& record : itemsLayout) {
        DrawableItem* item = items[size_t(record.itemIndex)];
        const bool inside = band.intersects(record.rect());
        if (item->getSelected() == inside)
            continue;
        setItemSelected(item, inside);
        // Asked again because setItemSelected does nothing while selection is turned off.
        if (item->getSelected() == inside)
            changed[size_t(record.itemIndex)] = true;
    }
    invalidateItems(changed);
    updateBandArea(band);
}

// May be called at any time and does nothing without a band. The selection the band made is kept.
void DrawableItemsPanel::endRubberBand()
{
    autoScrollTimer.stop();
    if (!mouseCaptured && !rubberBandVisible)
        return;
    if (rubberBandVisible)
        updateBandArea(bandRect());
    mouseCaptured = false;
    rubberBandVisible = false;
}

void DrawableItemsPanel::paintRubberBand(QPainter& painter)
{
    if (!rubberBandVisible)
        return;
    QPen pen(colors.hoverFrame.isValid() ? palette().color(QPalette::Text) : QColor(Qt::black));
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bandRect().translated(-getScrollPosition()));
    painter.restore();
}

// ---------------------------------------------------------------------------
// Keyboard

void DrawableItemsPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    // Tried before the base class, which would use the arrow and page keys to scroll instead of
    // moving the focus.
    if (handleNavigationKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Escape ends a band in progress and clears the selection, leaving the focus where it is.
    if (event->key() == Qt::Key_Escape) {
        endRubberBand();
        if (!items.empty()) {
            std::vector<bool> changed(items.size(), false);
            selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
            invalidateItems(changed);
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool DrawableItemsPanel::focusNextPrevChild(bool next)
{
    // Tab edits the next editable text from the focused item on; without
    // one, the focus moves on as usual.
    if (!items.empty() && curInplaceEditor == nullptr && QWidget::hasFocus()) {
        SL_ASSERT(focusedItem != NO_ITEM);
        if (moveToNextTextBox(focusedItem, nullptr, next))
            return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Moves the focus and adjusts the selection as a click would. It returns false for other keys and
// for an empty list, so the event goes on to the base class.
bool DrawableItemsPanel::handleNavigationKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    if (items.empty())
        return false;
    // The search by direction works on rows and rectangles, so a layout still due has to run
    // first.
    if (layoutPending)
        relayout(false);
    SL_ASSERT(focusedItem >= 0 && focusedItem < (int)items.size());
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int pageHeight = verticalScrollBar()->pageStep();
    int target = focusedItem;
    switch (key) {
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = (int)items.size() - 1;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        target = findItemInDirection(focusedItem, key, 0);
        break;
    case Qt::Key_PageUp:
        target = findItemInDirection(focusedItem, Qt::Key_Up, pageHeight);
        break;
    case Qt::Key_PageDown:
        target = findItemInDirection(focusedItem, Qt::Key_Down, pageHeight);
        break;
    case Qt::Key_Left:
        target = findItemInDirection(focusedItem, Qt::Key_Left, 0);
        // At the start of a row nothing lies to the left, and the focus goes on to the previous
        // item in the list, which ends the row above. The right arrow does the same towards the
        // next row.
        if (target == focusedItem && focusedItem > 0)
            target = focusedItem - 1;
        break;
    case Qt::Key_Right:
        target = findItemInDirection(focusedItem, Qt::Key_Right, 0);
        if (target == focusedItem && focusedItem + 1 < (int)items.size())
            target = focusedItem + 1;
        break;
    }
    SL_ASSERT(target >= 0 && target < (int)items.size());
    std::vector<bool> changed(items.size(), false);
    beginUpdate();
    const int oldFocus = focusedItem;
    if (target != focusedItem) {
        DrawableItem* targetItem = items[size_t(target)];
        // The hook may refuse or change the list, so the target is checked by pointer. This exit
        // needs its own endUpdate, or the batch would stay open.
        if (!canChangeFocus(true) || target >= (int)items.size()
            || items[size_t(target)] != targetItem) {
            endUpdate(true);
            return true;
        }
        setFocusedItem(target);
        changed.resize(items.size(), false);
        changed[size_t(oldFocus)] = true;
    }
    DrawableItem* targetItem = items[size_t(target)];
    // Ctrl alone moves the focus without touching the selection; with Shift as well, the new range
    // is added to what is selected.
    if (!ctrl || shift) {
        setItemSelected(targetItem, true);
    }
    changed[size_t(target)] = true;
    if (!shift)
        selectionAnchor = NO_ITEM;
    if (!ctrl)
        selectRange(false, 0, (int)items.size() - 1, target, changed);
    if (shift) {
        // The range starts where the focus was before this key. The anchor stays while Shift is
        // held, so the range grows and shrinks around the same item.
        if (selectionAnchor == NO_ITEM)
            selectionAnchor = oldFocus;
        selectRange(true, std::min(selectionAnchor, target), std::max(selectionAnchor, target),
                    NO_ITEM, changed);
    }
    SL_ASSERT(targetItem->getFocused());
    endUpdate(false);
    invalidateItems(changed);
    ensureItemVisible(target, true);
    return true;
}

// Searches the rows from firstRow up to but not including endRow, and gives NO_ITEM for an empty
// range. With rows 10 to 29 and 35 to 54, y 31 is 2 from the upper and 4 from the lower row, so
// the upper one wins.
int DrawableItemsPanel::nearestRow(int y, int firstRow, int endRow) const
{
    if (firstRow >= endRow)
        return NO_ITEM;
    // The first row in range that ends at or below y.
    const auto begin = rowsLayout.begin() + firstRow;
    const auto end = rowsLayout.begin() + endRow;
    const auto it = std::lower_bound(begin, end, y,
                                     [](const RowRecord& row, int value) { return row.bottom < value; });
    const int below = int(it - rowsLayout.begin());
    if (it != end && it->top <= y)
        return below;
    const int above = below - 1;
    if (it == end)
        return above;
    if (above < firstRow)
        return below;
    // On equal distances the upper row.
    return rowDistance(rowsLayout[size_t(above)], y) <= rowDistance(rowsLayout[size_t(below)], y)
               ? above
               : below;
}

// Picks a row and then an item in it. For Left and Right, point selects the row and reference is
// an x to measure from; for Up and Down, point limits the rows and gives the column, and reference
// is the y to come close to.
int DrawableItemsPanel::findNearestInRow(const QPoint& point, int key, int reference) const
{
    int row = NO_ITEM;
    const int rowCount = (int)rowsLayout.size();
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        row = nearestRow(point.y(), 0, rowCount);
        break;
    case Qt::Key_Up: {
        // Rows that reach [0, point.y].
        const int end = getRowAt(point.y()) + 1;
        // For a single step the reference lies below the allowed rows, so the nearest one is the
        // row just above. For a page it lies higher up.
        row = nearestRow(reference, 0, end);
        break;
    }
    case Qt::Key_Down: {
        // Rows that reach [point.y, bottom].
        const auto it = std::lower_bound(
            rowsLayout.begin(), rowsLayout.end(), point.y(),
            [](const RowRecord& r, int value) { return r.bottom < value; });
        row = nearestRow(reference, int(it - rowsLayout.begin()), rowCount);
        break;
    }
    default:
        SL_ASSERT(false);
    }
    if (row == NO_ITEM)
        return NO_ITEM;
    int best = NO_ITEM;
    int bestDistance = 0;
    const int last = getLastItemOfRow(row);
    for (int i = rowsLayout[size_t(row)].firstItem; i <= last; ++i) {
        const LayoutRecord& record = itemsLayout[size_t(i)];
        const int left = record.x;
        const int right = record.x + record.width;
        int distance = 0;
        if (key == Qt::Key_Left) {
            if (left > point.x())
                continue;
            distance = reference - right;
        } else if (key == Qt::Key_Right) {
            if (right < point.x())
                continue;
            distance = left - reference;
        } else {
            // For Up and Down this prefers the first item that starts at or to the right of the
            // old left edge.
            distance = left - point.x();
        }
        // Distances from zero up beat negative ones, and within either kind the one closest to
        // zero wins. Of -5, 40 and 12 the last is taken; of -5 and -2 it is -2. On a tie the
        // earlier item stays.
        const bool better = best == NO_ITEM
                            || (distance >= 0 && (bestDistance < 0 || distance < bestDistance))
                            || (distance < 0 && bestDistance < 0 && distance > bestDistance);
        if (better) {
            best = record.itemIndex;
            bestDistance = distance;
        }
    }
    return best;
}

// Turns a key into a point and a reference for findNearestInRow. A distance of 0 asks for the
// neighbour, a larger one for the item about that far away. If there is none, the same index comes
// back, so the caller needs no special case.
int DrawableItemsPanel::findItemInDirection(int itemIndex, int key, int distance) const
{
    const LayoutRecord& record = recordOf(itemIndex);
    const int rowNum = getRowOfItem(record.itemIndex == itemIndex ? itemIndex : itemIndex);
    if (rowNum == NO_ITEM)
        return itemIndex;
    const RowRecord& row = rowsLayout[size_t(rowNum)];
    int found = NO_ITEM;
    switch (key) {
    case Qt::Key_Left:
        // The point is one pixel outside the item, which keeps the item itself out of the search
        // to the left.
        found = findNearestInRow(QPoint(record.x - 1, row.top), key,
                                 record.x + record.width - distance);
        break;
    case Qt::Key_Right:
        found = findNearestInRow(QPoint(record.x + record.width + 1, row.top), key,
                                 record.x + distance);
        break;
    case Qt::Key_Up:
        // For a page up of 300 from an item at y 500 with height 20, the reference is 520 - 300 =
        // 220, and the row nearest to it is chosen. Page Down from there would aim at 800.
        found = findNearestInRow(QPoint(record.x, row.top - 1), key,
                                 record.y + record.height - distance);
        break;
    case Qt::Key_Down:
        found = findNearestInRow(QPoint(record.x, row.bottom + 1), key, record.y + distance);
        break;
    default:
        SL_ASSERT(false);
    }
    return found == NO_ITEM ? itemIndex : found;
}

// ---------------------------------------------------------------------------
// Hover

void DrawableItemsPanel::refreshHover()
{
    // An item that changes under a resting mouse brings no mouse event, so the pointer's place is
    // asked for directly.
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    updateHotItem(point.x(), point.y(), !viewport()->underMouse());
}

// The single place that changes hotItem. It tells the old item that the mouse left, tells the new
// one where it is, and sets the cursor. Point and origins go to the items in content coordinates,
// and the areas they want repainted come back in the same.
void DrawableItemsPanel::updateHotItem(int x, int y, bool forceLeave)
{
    if (rowsLayout.empty() && hotItem == NO_ITEM)
        return;
    // While a button is down, a band is drawn or a layout is due there is no hot item; in the last
    // case the records do not show where the items will be.
    const bool leaving = forceLeave || mouseCaptured || !viewport()->underMouse()
                         || QGuiApplication::mouseButtons() != Qt::NoButton || layoutPending;
    const QPoint content = toContent(QPoint(x, y));
    int newHot = NO_ITEM;
    if (!leaving) {
        // The current hot item is tried first, which spares the search through the rows for moves
        // within one item.
        if (hotItem != NO_ITEM && hotItem < (int)items.size()
            && recordOf(hotItem).rect().contains(content))
            newHot = hotItem;
        else if (const LayoutRecord* hit = hitTestItem(content.x(), content.y()))
            newHot = hit->itemIndex;
    }
    if (newHot != hotItem && hotItem != NO_ITEM && hotItem < (int)items.size()) {
        const LayoutRecord& record = recordOf(hotItem);
        QRect repaint;
        items[size_t(hotItem)]->onMouseLeave(QPoint(record.x, record.y), repaint);
        if (!repaint.isEmpty())
            viewport()->update(repaint.translated(-getScrollPosition()));
    }
    hotItem = newHot;
    if (hotItem != NO_ITEM) {
        const LayoutRecord& record = recordOf(hotItem);
        QRect repaint;
        // Sent on each move and not just on entering, since an item can have parts that react to
        // the mouse on their own.
        items[size_t(hotItem)]->onMouseMove(QPoint(record.x, record.y), content, repaint);
        if (!repaint.isEmpty())
            viewport()->update(repaint.translated(-getScrollPosition()));
        const std::optional<QCursor> cursor =
            items[size_t(hotItem)]->getCursor(QPoint(record.x, record.y), content);
        if (cursor)
            viewport()->setCursor(*cursor);
        else
            viewport()->unsetCursor();
        if (!hoverTimer.isActive())
            hoverTimer.start();
    } else {
        viewport()->unsetCursor();
        hoverTimer.stop();
    }
}

// Run before the list changes, while hotItem still names the right item and that item can be told
// that the mouse left.
void DrawableItemsPanel::clearHotItem()
{
    if (hotItem == NO_ITEM)
        return;
    updateHotItem(0, 0, true);
}

void DrawableItemsPanel::leaveEvent(QEvent* event)
{
    clearHotItem();
    QAbstractScrollArea::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// Focus, commands, events

void DrawableItemsPanel::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void DrawableItemsPanel::focusOutEvent(QFocusEvent* event)
{
    // The window lost the activation or a popup opened: the mouse is no
    // longer ours, and the band ends.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        endRubberBand();
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Returns true when the command was one of the panel's own, and false leaves it to somebody else.
bool DrawableItemsPanel::onCommand(uint32_t id)
{
    if (id != ID_EDIT_SELECT_ALL)
        return false;
    selectAll();
    return true;
}

bool DrawableItemsPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (id != ID_EDIT_SELECT_ALL)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // Enabled also when the focus is in a child of the panel, not just on the panel itself.
    state.enabled = selectionEnabled && focus != nullptr && (focus == this || isAncestorOf(focus));
    return true;
}

bool DrawableItemsPanel::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // The viewport is a widget of its own, so the mouse leaving it is seen here and not in
    // leaveEvent.
    case QEvent::Leave:
        clearHotItem();
        break;
    case QEvent::UngrabMouse:
        // Losing the mouse ends the band.
        endRubberBand();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// Near the view

void DrawableItemsPanel::forgetNearItem(DrawableItem* item)
{
    // For an item about to be deleted: it is taken off the list without a call to setNearView, so
    // that the next update does not meet its pointer.
    if (!item->_nearView)
        return;
    item->_nearView = false;
    nearItems.erase(std::remove(nearItems.begin(), nearItems.end(), item), nearItems.end());
}

// Tells items when they come within one view height of the visible part and when they leave that
// zone. At scroll position 1000 with a height of 400 the zone runs from 600 to 1800.
void DrawableItemsPanel::updateNearItems()
{
    // What an item does in setNearView may scroll or lay out the panel and lead back here, so a
    // nested call is turned away.
    if (updatingNearItems)
        return;
    updatingNearItems = true;
    int first = 0;
    int last = -1;
    const QPoint position = getScrollPosition();
    const int height = viewport()->height();
    // Without a current layout the range stays at 0 to -1, and the items that were near are told
    // that they left.
    if (!rowsLayout.empty() && !layoutPending && height > 0) {
        const int firstRow = std::max(getRowAt(position.y() - height), 0);
        const int lastRow = getRowAt(position.y() + 2 * height);
        if (lastRow >= firstRow) {
            first = rowsLayout[size_t(firstRow)].firstItem;
            last = getLastItemOfRow(lastRow);
        }
    }
    std::vector<DrawableItem*> leaving;
    std::vector<DrawableItem*> kept;
    kept.reserve(nearItems.size());
    for (DrawableItem* item : nearItems) {
        if (item->_layoutIndex >= first && item->_layoutIndex <= last)
            kept.push_back(item);
        else
            leaving.push_back(item);
    }
    // The list is complete before the first item is told, so items see it in its final state.
    nearItems = std::move(kept);
    std::vector<DrawableItem*> coming;
    for (int i = first; i <= last; ++i) {
        DrawableItem* item = items[size_t(itemsLayout[size_t(i)].itemIndex)];
        if (!item->_nearView) {
            item->_nearView = true;
            nearItems.push_back(item);
            coming.push_back(item);
        }
    }
    // Items that leave are told before items that come, so what the former give up is free when
    // the latter ask for it.
    for (DrawableItem* item : leaving) {
        item->_nearView = false;
        item->setNearView(false);
    }
    for (DrawableItem* item : coming)
        item->setNearView(true);
    updatingNearItems = false;
}

// ---------------------------------------------------------------------------
// Painting

void DrawableItemsPanel::paintEvent(QPaintEvent* event)
{
    // Inside a batch nothing is drawn: the list may be half made. The
    // batch's end repaints the whole view.
    if (updateCounter > 0) {
        repaintAfterBatch = true;
        return;
    }
    // A repaint comes at any time (a drag's own loop, a size change): what
    // fails in it is logged and the rest of the view is still drawn.
    const char* const category = "DrawableItemsPanel::paintEvent";
    // Done before nowDrawing is set, because relayout asserts that no painting is going on.
    Utils::OLE::runInsideGuard(category, [this] {
        if (layoutPending)
            relayout(false);
    });
    const QPoint position = getScrollPosition();
    // The user has scrolled since the last resize, so the next one should keep the item that is
    // first in view by then.
    if (position != anchoredScrollPosition)
        resizeAnchorItem = NO_ITEM;

    QPainter painter(viewport());
    nowDrawing = true;
    Utils::OLE::runInsideGuard(category, [&] {
        if (items.empty()) {
            painter.fillRect(event->rect(), colors.background);
            paintEmptyText(painter);
        } else {
            // Several cells changed at once (thumbnails coming in) expose a
            // region of several rectangles. Each is painted under a clip of
            // its own: under a clip of many rectangles the raster engine
            // draws every picture span by span, handing each to its
            // threads, where under a rectangle it copies the picture.
            const QRegion& exposed = event->region();
            for (const QRect& area : exposed) {
                if (exposed.rectCount() > 1)
                    painter.setClipRect(area);
                painter.fillRect(area, colors.background);
                // The exposed area is in viewport coordinates, while paintItems compares it with
                // records in content coordinates.
                paintItems(painter, area.translated(position));
            }
            // The clip still covers just the last rectangle; the insert mark and the band may lie
            // outside it.
            painter.setClipping(false);
        }
        paintInsertMark(painter);
        paintRubberBand(painter);
    });
    // Stands after the guarded block, so that it is reset as well when something in the block
    // failed and was logged.
    nowDrawing = false;
}

void DrawableItemsPanel::paintEmptyText(QPainter& painter)
{
    tstring text;
    getEmptyText(text);
    const QRect client = viewport()->rect();
    if (text.empty() || client.isEmpty())
        return;
    std::vector<Utils::UI::TextLine> lines;
    Utils::UI::drawWrappedText(painter, text, Utils::UI::FontInfo(), client,
                               palette().color(QPalette::Text),
                               Utils::UI::WRAP_CENTER_LINES | Utils::UI::WRAP_CENTER_VERTICALLY,
                               lines);
}

void DrawableItemsPanel::paintItems(QPainter& painter, const QRect& contentArea)
{
    const QPoint position = getScrollPosition();
    // Rows that may reach the area, paint margins included.
    const int reach = std::max(maxPaintMargin, 0);
    // A binary search over the rows' bottoms skips everything above the area, so the cost depends
    // on what is exposed and not on the length of the list.
    const auto firstRow = std::lower_bound(
        rowsLayout.begin(), rowsLayout.end(), contentArea.top() - reach,
        [](const RowRecord& row, int value) { return row.bottom < value; });
    for (auto row = firstRow; row != rowsLayout.end(); ++row) {
        if (row->top > contentArea.bottom() + reach)
            break;
        const int rowNum = int(row - rowsLayout.begin());
        const int last = getLastItemOfRow(rowNum);
        for (int i = row->firstItem; i <= last; ++i) {
            const LayoutRecord& record = itemsLayout[size_t(i)];
            DrawableItem* item = items[size_t(record.itemIndex)];
            const QRect rect = record.rect();
            const QRect clip = itemPaintClip(rect, item->getPaintMargins(), contentArea);
            if (clip.isEmpty())
                continue;
            paintItem(painter, *item, rect.topLeft() - position, clip);
        }
    }
}

// The part of an item to paint, relative to the item's corner. A cell at (100, 200) of 50 by 20
// with margins of 2, under an area 300 by 100 from (0, 210), gives (-2, 10) with 54 by 12. Records
// without a size give an empty clip and are skipped.
QRect DrawableItemsPanel::itemPaintClip(const QRect& cell, const QMargins& margins, const QRect& area)
{
    if (cell.isEmpty())
        return {};
    return cell.marginsAdded(margins).intersected(area).translated(-cell.topLeft());
}

void DrawableItemsPanel::paintItem(QPainter& painter, DrawableItem& item, const QPoint& origin,
                                   const QRect& clip)
{
    // The painter's state is the item's to change; a failure half way must
    // not leave its clip or pen to the next item.
    painter.save();
    // Failures are caught item by item, so one that cannot be drawn costs its own cell and the
    // others still appear.
    try {
        item.draw(painter, origin, clip);
        painter.restore();
        return;
    } catch (const Utils::Exceptions::SLException& e) {
        // Repaints are frequent, so just the first failure of an item is logged. The item is still
        // asked to draw at each paint.
        if (!item._paintFailed)
            Logging::logException(Logging::getCategory("DrawableItemsPanel::paintItem"), e,
                                  L"An item could not be drawn; it shows as a placeholder");
    } catch (const std::exception& e) {
        if (!item._paintFailed)
            Logging::error(Logging::getCategory("DrawableItemsPanel::paintItem"),
                           L"An item could not be drawn; it shows as a placeholder: %s",
                           Utils::fromUtf8(e.what()));
    }
    item._paintFailed = true;
    // Brings the painter back to the state saved above before the placeholder uses it; the normal
    // way out restores it within the try block.
    painter.restore();
    paintPlaceholder(painter, QRect(origin, item.getSize()));
}

// Draws a crossed frame over whatever the item managed to paint. Cells under 3 pixels have no room
// for the inset frame.
void DrawableItemsPanel::paintPlaceholder(QPainter& painter, const QRect& cell)
{
    if (cell.width() < 3 || cell.height() < 3)
        return;
    painter.save();
    painter.fillRect(cell, colors.background);
    painter.setPen(QPen(colors.hoverFrame.isValid() ? colors.hoverFrame : QColor(Qt::gray), 1));
    painter.setBrush(Qt::NoBrush);
    // Leaves one pixel free all round, the pen included: a cell of 90 by 20 gets a frame of 87 by
    // 17, which paints 88 by 18.
    const QRect frame = cell.adjusted(1, 1, -2, -2);
    painter.drawRect(frame);
    painter.drawLine(frame.topLeft(), frame.bottomRight());
    painter.drawLine(frame.bottomLeft(), frame.topRight());
    painter.restore();
}

void DrawableItemsPanel::paintInsertMark(QPainter& painter)
{
    if (insertMarkRefItem == NO_ITEM)
        return;
    const QRect mark = getInsertMarkRect().translated(-getScrollPosition());
    const int x = mark.x();
    const int y = mark.y();
    const int h = mark.height();
    const int cx = x + 5;
    const QColor blue(0, 0, 255);
    // The mark is a stem two pixels wide between two bars of ten. The last two fills cut a notch
    // into the middle of the bars in the background colour.
    painter.fillRect(QRect(cx - 1, y + 2, 2, h - 4), blue);
    painter.fillRect(QRect(x, y, 10, 2), blue);
    painter.fillRect(QRect(x, y + h - 2, 10, 2), blue);
    painter.fillRect(QRect(cx - 1, y, 2, 1), colors.background);
    painter.fillRect(QRect(cx - 1, y + h - 1, 2, 1), colors.background);
}

// ---------------------------------------------------------------------------
// Drag and drop

bool DrawableItemsPanel::rightButtonDragRunning = false;

// Each index must be within the list. The items travel as pointer and serial instead of index, so
// a list that changes during the drag does not lead to the wrong items.
QMimeData* DrawableItemsPanel::putPanelItemsData(const std::vector<uint32_t>& indices)
{
    std::vector<PanelItemsMimeData::DraggedItem> dragged;
    dragged.reserve(indices.size());
    for (uint32_t index : indices) {
        SL_ASSERT(index < items.size());
        dragged.push_back({items[index], items[index]->_serial});
    }
    return new PanelItemsMimeData(this, std::move(dragged));
}

// Recognises the data by its class and not by its format name, so it works for drags started
// within this program. Both outputs are optional; false means that the data is of another kind or
// has no source panel.
bool DrawableItemsPanel::readPanelItemsData(const QMimeData* data, DrawableItemsPanel** panel,
                                            std::vector<uint32_t>* indices)
{
    const auto* own = qobject_cast<const PanelItemsMimeData*>(data);
    if (own == nullptr)
        return false;
    DrawableItemsPanel* source = own->getSourcePanel();
    if (source == nullptr)
        return false;
    if (panel != nullptr)
        *panel = source;
    if (indices != nullptr)
        source->resolveDraggedItems(*own, *indices);
    return true;
}

// Gives the present indices of the dragged items in the order of the drag; those removed meanwhile
// drop out. The stored pointers serve as keys and are not followed, since their items may be gone.
void DrawableItemsPanel::resolveDraggedItems(const PanelItemsMimeData& data,
                                             std::vector<uint32_t>& indices) const
{
    indices.clear();
    const std::vector<PanelItemsMimeData::DraggedItem>& dragged = data.getDraggedItems();
    // Each dragged item's place in the drag, found by address; an item counts
    // only when the live item at that address carries the dragged serial.
    std::unordered_map<const DrawableItem*, size_t> order;
    order.reserve(dragged.size());
    for (size_t i = 0; i < dragged.size(); ++i)
        order.emplace(dragged[i].item, i);
    std::vector<std::pair<size_t, uint32_t>> found;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto it = order.find(items[i]);
        if (it != order.end() && dragged[it->second].serial == items[i]->_serial)
            found.emplace_back(it->second, (uint32_t)i);
    }
    // The loop above found the items in list order. Sorting by the first member brings back the
    // order of the drag.
    std::sort(found.begin(), found.end());
    for (const auto& entry : found)
        indices.push_back(entry.second);
}

// Finds the item at or next to a viewport point, the nearer of its sides and the distance to that
// edge. Beside the items hitPos is the side itself; on an item it is RP_ONITEM and side still
// tells where an insertion would go.
DrawableItemsPanel::DropHit DrawableItemsPanel::hitTestDropPosition(int x, int y) const
{
    DropHit result;
    const QPoint point = toContent(QPoint(x, y));
    int left = NO_ITEM;
    int right = NO_ITEM;
    if (const LayoutRecord* hit = hitTestItem(point.x(), point.y())) {
        result.hitPos = RP_ONITEM;
        left = right = hit->itemIndex;
    } else {
        left = findNearestInRow(point, Qt::Key_Left, point.x());
        right = findNearestInRow(point, Qt::Key_Right, point.x());
    }
    const auto within = [&](int index) {
        const LayoutRecord& r = recordOf(index);
        return point.x() >= r.x && point.x() <= r.x + r.width;
    };
    // In a gap above or below an item, both searches can end at different items although the
    // pointer is level with one of them. That one then stands for both.
    if (left != NO_ITEM && right != NO_ITEM && left != right) {
        if (within(left))
            right = left;
        else if (within(right))
            left = right;
    }
    if (left == NO_ITEM && right == NO_ITEM) {
        SL_ASSERT(result.itemIndex == NO_ITEM && result.hitPos == RP_NOWHERE);
        return result;
    }
    int bestItem = NO_ITEM;
    int bestHitType = RP_NOWHERE;
    int bestDistance = 0;
    if (left != NO_ITEM) {
        const LayoutRecord& r = recordOf(left);
        bestItem = left;
        bestHitType = RP_ITEMRIGHT;
        bestDistance = std::abs(r.x + r.width - point.x());
    }
    if (right != NO_ITEM) {
        const int distance = std::abs(recordOf(right).x - point.x());
        // The distance must be smaller to win, so in the exact middle the right side of the left
        // item is taken. For an item from 100 to 190 and x 180, the right edge is 10 away and the
        // left 80, so the result is its right side.
        if (bestItem == NO_ITEM || distance < bestDistance) {
            bestItem = right;
            bestHitType = RP_ITEMLEFT;
            bestDistance = distance;
        }
    }
    SL_ASSERT(bestHitType == RP_ITEMLEFT || bestHitType == RP_ITEMRIGHT);
    result.side = bestHitType;
    result.distance = bestDistance;
    if (result.hitPos == RP_ONITEM) {
        result.itemIndex = left;
        SL_ASSERT(result.itemIndex == bestItem);
        SL_ASSERT(result.hitPos == RP_ONITEM);
        return result;
    }
    result.itemIndex = bestItem;
    result.hitPos = bestHitType;
    return result;
}

// The index to insert in front of, with NO_ITEM for the end of the list or no place at all. With 5
// items, the right side of item 2 gives 3 and that of item 4 gives NO_ITEM.
int DrawableItemsPanel::getDropIndex(int x, int y)
{
    const DropHit hit = hitTestDropPosition(x, y);
    const int position = hit.hitPos == RP_ONITEM ? hit.side : hit.hitPos;
    if (position == RP_ITEMLEFT)
        return hit.itemIndex;
    if (position == RP_ITEMRIGHT)
        return hit.itemIndex + 1 == (int)items.size() ? NO_ITEM : hit.itemIndex + 1;
    return NO_ITEM;
}

// Moves the highlight from one item to another and repaints both. The index must belong to the
// list as it is now, which is why moves clear the highlight first.
void DrawableItemsPanel::setDropHighlight(int itemIndex)
{
    if (itemIndex == dropHighlightedItem)
        return;
    if (dropHighlightedItem != NO_ITEM && dropHighlightedItem < (int)items.size()) {
        items[size_t(dropHighlightedItem)]->setDropHighlighted(false);
        invalidateItem(items[size_t(dropHighlightedItem)]);
    }
    dropHighlightedItem = itemIndex;
    if (dropHighlightedItem != NO_ITEM) {
        items[size_t(dropHighlightedItem)]->setDropHighlighted(true);
        invalidateItem(items[size_t(dropHighlightedItem)]);
    }
}

// Decides between dropping onto an item and inserting beside it, shows the choice and returns the
// action for the drag. The highlight it sets is what OnDrop later acts on.
Qt::DropAction DrawableItemsPanel::updateDropFeedback(const QMimeData* data,
                                                      Qt::KeyboardModifiers keyState, int x, int y,
                                                      Qt::DropAction effect, bool canInsert)
{
    DrawableItemsPanel* source = nullptr;
    bool insertAllowed = canInsert;
    // When the caller offers no action, a drag of this panel's own items still becomes a move with
    // insertion allowed.
    if (effect == Qt::IgnoreAction && readPanelItemsData(data, &source, nullptr) && source == this) {
        effect = Qt::MoveAction;
        insertAllowed = true;
    }
    if (items.empty()) {
        setDropHighlight(NO_ITEM);
        setInsertMark(NO_ITEM, false);
        return effect;
    }
    if (layoutPending)
        relayout(false);
    const DropHit hit = hitTestDropPosition(x, y);
    const auto refuse = [this] {
        setDropHighlight(NO_ITEM);
        setInsertMark(NO_ITEM, false);
        return Qt::IgnoreAction;
    };
    if (hit.hitPos == RP_NOWHERE)
        return refuse();
    int mask = RP_NOWHERE;
    Qt::DropAction itemEffect = effect;
    // The item reports which positions it accepts for this data and the action a drop onto it
    // would have.
    items[size_t(hit.itemIndex)]->getDropPositions(data, keyState, mask, itemEffect);
    if (!insertAllowed || effect == Qt::IgnoreAction)
        mask &= ~(RP_ITEMLEFT | RP_ITEMRIGHT);
    const auto opposite = [](int side) { return side == RP_ITEMLEFT ? RP_ITEMRIGHT : RP_ITEMLEFT; };
    int position = hit.hitPos;
    // The pointer's own position is not accepted, so the nearest alternative is tried: on an item
    // the nearer side and then the other, beside an item the item itself and then its other side.
    if (!(position & mask)) {
        if (position == RP_ONITEM)
            position = (hit.side & mask) ? hit.side : opposite(hit.side);
        else
            position = (mask & RP_ONITEM) ? RP_ONITEM : opposite(position);
        if (!(position & mask))
            return refuse();
    }
    Qt::DropAction result = effect;
    if (position == RP_ONITEM) {
        // Close to an accepting edge, inserting wins over dropping onto the item, so both can be
        // reached on one item. Farther in, the item's own action applies.
        if (hit.hitPos == RP_ONITEM && hit.distance < INSERT_ZONE && (hit.side & mask))
            position = hit.side;
        else
            result = itemEffect;
    }
    // The highlight and the insert mark exclude each other, and setting one takes the other away.
    if (position == RP_ONITEM) {
        setInsertMark(NO_ITEM, false);
        setDropHighlight(hit.itemIndex);
    } else {
        setDropHighlight(NO_ITEM);
        setInsertMark(hit.itemIndex, position == RP_ITEMRIGHT);
    }
    return result;
}

Qt::DropAction DrawableItemsPanel::beginDragOver(const QMimeData* data,
                                                 Qt::KeyboardModifiers keyState, int x, int y,
                                                 Qt::DropAction effect, bool canInsert)
{
    dragOverPanel = true;
    // The items hear of the data before updateDropFeedback asks one of them where it may be
    // dropped.
    for (DrawableItem* item : items)
        item->onDragEnter(data);
    return updateDropFeedback(data, keyState, x, y, effect, canInsert);
}

void DrawableItemsPanel::clearDropFeedback()
{
    setDropHighlight(NO_ITEM);
    setInsertMark(NO_ITEM, false);
    dragOverPanel = false;
}

Qt::DropAction DrawableItemsPanel::OnDragEnter(const QMimeData* data,
                                               Qt::KeyboardModifiers keyState, const QPoint& point)
{
    // With no action and no insertion offered, the drop is left to items that accept the data
    // themselves, or to this panel's own dragged items.
    return beginDragOver(data, keyState, point.x(), point.y(), Qt::IgnoreAction, false);
}

Qt::DropAction DrawableItemsPanel::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                              const QPoint& point)
{
    return updateDropFeedback(data, keyState, point.x(), point.y(), Qt::IgnoreAction, false);
}

void DrawableItemsPanel::OnDragLeave()
{
    clearDropFeedback();
}

// Follows the last feedback: a highlighted item gets the drop, otherwise the panel's own items are
// moved. Data from elsewhere that no item took is refused.
bool DrawableItemsPanel::OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point)
{
    if (dropHighlightedItem != NO_ITEM && dropHighlightedItem < (int)items.size()) {
        // The item is fetched first, because clearing the feedback resets the index it is found
        // by.
        DrawableItem* target = items[size_t(dropHighlightedItem)];
        clearDropFeedback();
        return target->onDrop(data, effect, viewport()->mapToGlobal(point), rightButtonDragRunning);
    }
    clearDropFeedback();
    DrawableItemsPanel* source = nullptr;
    std::vector<uint32_t> indices;
    if (!readPanelItemsData(data, &source, &indices) || source != this || indices.empty())
        return false;
    moveItems(indices, getDropIndex(point.x(), point.y()));
    return true;
}

void DrawableItemsPanel::setInsertMark(int refItem, bool after)
{
    // Drag moves come often, and an unchanged mark needs no repaint.
    if (refItem == insertMarkRefItem && (refItem == NO_ITEM || after == insertMarkAfter))
        return;
    const QPoint position = getScrollPosition();
    // The old mark's area is computed from the members, so it has to be marked before they change.
    if (insertMarkRefItem != NO_ITEM)
        viewport()->update(getInsertMarkRect().translated(-position));
    insertMarkRefItem = refItem;
    insertMarkAfter = after;
    if (insertMarkRefItem != NO_ITEM)
        viewport()->update(getInsertMarkRect().translated(-position));
}

// Places the mark beside the reference item, over the full height of its row. It needs a valid
// reference item and a current layout.
QRect DrawableItemsPanel::getInsertMarkRect() const
{
    SL_ASSERT(insertMarkRefItem >= 0 && insertMarkRefItem < (int)items.size());
    const LayoutRecord& record = recordOf(insertMarkRefItem);
    const int layoutIndex = items[size_t(insertMarkRefItem)]->_layoutIndex;
    const int rowNum = getRowOfItem(insertMarkRefItem);
    const RowRecord& row = rowsLayout[size_t(rowNum)];
    int x = 0;
    if (insertMarkAfter) {
        const int right = record.x + record.width;
        if (layoutIndex == getLastItemOfRow(rowNum))
            x = right + 2;
        else
            x = (right + itemsLayout[size_t(layoutIndex) + 1].x) / 2;
    } else {
        if (layoutIndex == row.firstItem) {
            x = record.x - 2;
        } else {
            const LayoutRecord& previous = itemsLayout[size_t(layoutIndex) - 1];
            x = (previous.x + previous.width + record.x) / 2;
        }
    }
    // Ten pixels wide around x, with 3 pixels more than the row above and below: a row from 10 to
    // 29 gives a mark from 7 to 32.
    return QRect(x - 5, row.top - 3, 10, row.bottom - row.top + 7);
}

// ---------------------------------------------------------------------------
// In-place editing

DrawableItem* DrawableItemsPanel::editedItem() const
{
    return curInplaceEditor != nullptr ? curEditItem : nullptr;
}

// Opens an editor over a text box of the item, which must already have the focus. The selection is
// cleared first, and the session stays open while the user tabs from box to box.
void DrawableItemsPanel::startInplaceEdit(DrawableItem* item, TextBox* textBox, int caretPos)
{
    if (!inEditingSession)
        setInEditingSession(true);
    SL_ASSERT(focusedItem != NO_ITEM);
    const int itemIndex = getItemIndex(item);
    SL_ASSERT(itemIndex == focusedItem);
    if (!items.empty()) {
        std::vector<bool> changed(items.size(), false);
        selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
        invalidateItems(changed);
    }
    prepareInplaceEdit(itemIndex, textBox->id, true);
    // The hook called before may have changed the item's size, and the editor's place is taken
    // from the records below.
    if (layoutPending && updateCounter == 0)
        relayout(false);
    ensureItemVisible(itemIndex, false);
    auto data = std::make_shared<InplaceEditorData>(itemIndex, textBox, item);
    SL_ASSERT(curInplaceEditor == NULL);
    const QRect itemRect = recordOf(itemIndex).rect().translated(-getScrollPosition());
    curEditItem = item;
    curEditBox = textBox;
    curInplaceEditor = textBox->startEditing(viewport(), itemRect, caretPos, data);
    // Lets eventFilter hold back the move events that placeInplaceEditor causes.
    curInplaceEditor->installEventFilter(this);
    prepareInplaceEdit(itemIndex, textBox->id, false);
}

bool DrawableItemsPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The panel moves its editor along with its box after a layout; that
    // move is no reason to end the edit.
    if (movingEditor && watched == curInplaceEditor && event->type() == QEvent::Move)
        return true;
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Run after a layout, so that an open editor follows its box and keeps the text typed so far. An
// editor already in place is left alone.
void DrawableItemsPanel::placeInplaceEditor()
{
    if (curInplaceEditor == nullptr || !ownsItem(curEditItem))
        return;
    const QRect itemRect = recordOf(getItemIndex(curEditItem)).rect().translated(-getScrollPosition());
    const QRect place = curEditBox->getEditorRect(itemRect, viewport()->rect());
    if (place == curInplaceEditor->geometry())
        return;
    movingEditor = true;
    curInplaceEditor->setGeometry(place);
    movingEditor = false;
}

// Ends the edit the way a lost focus would. The pointer is cleared in any case, so a second call
// does nothing.
void DrawableItemsPanel::commitInplaceEdit()
{
    if (curInplaceEditor != nullptr)
        curInplaceEditor->OnKillFocus();
    curInplaceEditor = nullptr;
}

void DrawableItemsPanel::cancelInplaceEdit()
{
    if (curInplaceEditor != nullptr)
        curInplaceEditor->cancelEdit();
    curInplaceEditor = nullptr;
    if (inEditingSession)
        setInEditingSession(false);
}

// For when the item is about to go. The flag makes onInplaceEditEnd stop before it looks the item
// up or reports a text.
void DrawableItemsPanel::abandonInplaceEdit()
{
    if (curInplaceEditor == nullptr)
        return;
    abandoningEdit = true;
    curInplaceEditor->cancelEdit();
    abandoningEdit = false;
    curInplaceEditor = nullptr;
    if (inEditingSession)
        setInEditingSession(false);
}

// Takes the editor down, reports the text through onTextBoxEdited and, after Tab or Shift+Tab,
// opens the next box. The hook may change the list, so the item is followed by pointer and not by
// index.
void DrawableItemsPanel::onInplaceEditEnd(Utils::UI::CInplaceEdit* editor,
                                          Utils::AnyObject* userData, bool accepted, int endReason,
                                          const tstring& text)
{
    SL_ASSERT(editor == curInplaceEditor);
    viewport()->update(editor->geometry());
    editor->removeEventFilter(this);
    // Cleared before the hook runs, so that the hook finds no editor open and may start one
    // itself.
    curInplaceEditor = nullptr;
    auto* editData = dynamic_cast<InplaceEditorData*>(userData);
    SL_ASSERT(editData != NULL);
    editData->textBox->endEditMode();
    if (abandoningEdit)
        return;
    // Looked up anew, because the index stored when the edit began may have shifted since.
    const int itemIndex = getItemIndex(editData->item);
    SL_ASSERT(itemIndex >= 0 && itemIndex < (int)items.size());
    invalidateItem(editData->item);
    bool moveOn = endReason == Utils::UI::CInplaceEdit::END_TAB
                  || endReason == Utils::UI::CInplaceEdit::END_SHIFT_TAB;
    tstring edited = text;
    if (!clickFix.valid && endReason == Utils::UI::CInplaceEdit::END_FOCUS_LOST
        && QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A press elsewhere took the focus; if the press is ours, it comes
        // right after this and lands as if the item had not changed.
        captureClickFix(editData->item);
        // The zero timer runs once the waiting events are through. It drops the note if the press
        // was not for this panel, so that it does not shift a later click.
        QTimer::singleShot(0, this, [this] {
            clickFix = ClickFix();
            watchedItem = nullptr;
        });
    }
    // removeItem sets this to null if the hook deletes the item, which the code below checks
    // before using it.
    endingEditItem = editData->item;
    onTextBoxEdited(itemIndex, editData->textBox->id, accepted, edited, moveOn);
    // The subclass may have removed or moved the item meanwhile.
    DrawableItem* item = endingEditItem;
    endingEditItem = nullptr;
    // An editor the hook has opened itself takes precedence over the step to the next box.
    if (moveOn && item != nullptr && curInplaceEditor == nullptr) {
        const int index = getItemIndex(item);
        if (index != NO_ITEM)
            moveToNextTextBox(index, editData->textBox,
                              endReason == Utils::UI::CInplaceEdit::END_TAB);
    }
    if (curInplaceEditor == nullptr && inEditingSession)
        setInEditingSession(false);
}

// Goes through the current item's remaining boxes and then item by item in the same direction. It
// returns false at either end of the list, without starting over, and also when the focus may not
// change.
bool DrawableItemsPanel::moveToNextTextBox(int itemIndex, TextBox* current, bool forward)
{
    SL_ASSERT(itemIndex >= 0 && itemIndex < (int)items.size());
    if (!canChangeFocus(true))
        return false;
    int k = itemIndex;
    TextBox* box = items[size_t(k)]->getNextTextBox(current, forward, true);
    while (box == nullptr) {
        k += forward ? 1 : -1;
        if (k < 0 || k >= (int)items.size())
            return false;
        box = items[size_t(k)]->getNextTextBox(nullptr, forward, true);
    }
    // The focus has to move first, since startInplaceEdit asserts that the edited item has it.
    if (k != focusedItem) {
        const int old = focusedItem;
        setFocusedItem(k);
        if (old != NO_ITEM)
            invalidateItem(items[size_t(old)]);
    }
    startInplaceEdit(items[size_t(k)], box, 0);
    return true;
}

// Must be called just when the state really changes, so callers look at inEditingSession first.
void DrawableItemsPanel::setInEditingSession(bool start)
{
    SL_ASSERT(start != inEditingSession);
    inEditingSession = start;
}

// Called twice for an edit, with before set while the item can still change its layout, and again
// once the editor is open. The default does nothing.
void DrawableItemsPanel::prepareInplaceEdit(int itemIndex, int textBoxID, bool before)
{
    (void)itemIndex;
    (void)textBoxID;
    (void)before;
}

// Both text and moveOn can be changed by an override; clearing moveOn keeps Tab from going on to
// the next box. The default does nothing.
void DrawableItemsPanel::onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text,
                                         bool& moveOn)
{
    (void)itemIndex;
    (void)textBoxID;
    (void)accepted;
    (void)text;
    (void)moveOn;
}

// ---------------------------------------------------------------------------
// Tooltips

void DrawableItemsPanel::updateToolTipTools()
{
    // Only the records that meet the viewport have tools: a few dozen,
    // whatever the number of items.
    if (!toolTip)
        return;
    // The tools hold rectangles in viewport coordinates, so they are made anew after each layout
    // and scroll. While a layout is pending there are none.
    toolTip->removeAllTools();
    int first = 0;
    int last = -1;
    if (layoutPending || !visibleRecords(first, last))
        return;
    const QPoint position = getScrollPosition();
    for (int i = first; i <= last; ++i) {
        const QRect rect = itemsLayout[size_t(i)].rect().translated(-position);
        // Ids start at 1: id 5 stands for record 4. getToolTipTextForTool turns them back and
        // takes 0 as no item.
        toolTip->addTool(viewport(), Utils::UI::COXToolTipCtrl::TEXT_CALLBACK, &rect,
                         uint32_t(i) + 1);
    }
}

tstring DrawableItemsPanel::getToolTipTextForTool(uint32_t id)
{
    tstring text;
    // No tips while something is dragged over the panel or in a tree, where they would cover the
    // places to drop on.
    if (dragOverPanel || Utils::UI::CTreeCtrlEx::getIsDragging())
        return text;
    // The list may have shrunk since the tools were made, so an id past the records gives an empty
    // text.
    if (id == 0 || id > itemsLayout.size())
        return text;
    const int index = itemsLayout[id - 1].itemIndex;
    if (index < 0 || index >= (int)items.size())
        return text;
    getToolTipText(items[size_t(index)], text);
    return text;
}
