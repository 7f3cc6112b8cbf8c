// The program's tree control. It hands every decision to its owner and adds:
//
// - dragging one item at a time inside the tree, in a private format that
//   only this tree's own drag answers to;
// - a drop target that works out, for any dragged data, the item under the
//   pointer and whether the drop goes before, into or after it, and shows
//   that with an insert mark or a drop highlight;
// - scrolling near the edges and expanding a hovered item during a drag,
//   driven by a 100-ms drag timer;
// - optional check boxes (state 0 none, 1 unchecked, 2 checked, 3 mixed,
//   4 unchecked and inactive), drawn with the style's check-box primitive;
// - a call to the owner whenever scrolling or expanding changes which items
//   are visible;
// - a single-line label editor with an optional length limit, in which
//   Enter and Escape end the edit and press no button of a dialog around
//   the tree.
//
// A drag never outlives itself: a drop without a target is refused without
// asking the owner, an owner that throws has the event refused (logged), and
// items deleted during a drag are forgotten, never used.
//
// Items carry their 32-bit data in Qt::UserRole (TreeUtils). User-interface
// thread only.
#pragma once

#include "UI/Utils/OLEUtils.h"
#include "UI/Utils/TreeUtils.h"

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace Utils::UI {

class CTreeCtrlEx : public QTreeWidget, public Utils::OLE::OleDropTargetInterface {
    Q_OBJECT
public:
    // Implemented by the tree's owner; points are in the viewport's
    // coordinates.
    class CTreeCtrlExOwner {
    public:
        // A right click on an item, or the menu key on the current one.
        virtual void onContextMenu(QTreeWidgetItem* item, int x, int y) = 0;
        // A click on the item's check box, or Space on the current item.
        virtual void onCheckBoxClicked(QTreeWidgetItem* item) = 0;
        // The user starts to drag the item; the data already holds the
        // tree's format and the owner may add others. False cancels.
        virtual bool canDrag(QMimeData* data, QTreeWidgetItem* item) = 0;
        virtual Qt::DropAction onDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                           const QPoint& point) = 0;
        // The target and type the tree worked out; no effect refuses the
        // drop there.
        virtual Qt::DropAction onDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                          const QPoint& point, QTreeWidgetItem* target, int dropType) = 0;
        virtual void onDragLeave() = 0;
        // The target and type are getCurDropRef and getCurDropType.
        virtual bool onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) = 0;
        virtual void onVisibleItemsChanged() = 0;
        // The user starts editing the item's label; false keeps the label
        // as it is and opens no editor.
        virtual bool onBeginLabelEdit(QTreeWidgetItem* item)
        {
            (void)item;
            return true;
        }
        // The edit ended with the text (line breaks already made blanks),
        // or was cancelled (null). True puts the text into the label;
        // false leaves the label to the owner.
        virtual bool onEndLabelEdit(QTreeWidgetItem* item, const QString* text)
        {
            (void)item, (void)text;
            return true;
        }

    protected:
        ~CTreeCtrlExOwner() = default;
    };

    static constexpr int DROP_BEFORE = TreeUtils::DROP_BEFORE;
    static constexpr int DROP_INTO = TreeUtils::DROP_INTO;
    static constexpr int DROP_AFTER = TreeUtils::DROP_AFTER;

    // The private format of a dragged tree item: the serial of the drag.
    static const char* const TREE_ITEM_FORMAT;
    // The role that holds an item's check-box state.
    static constexpr int CHECK_STATE_ROLE = Qt::UserRole + 1;
    static constexpr int DRAG_TIMER_MS = 100;
    static constexpr int SCROLL_MARGIN = 15;
    static constexpr uint32_t EXPAND_DELAY_MS = 1000;

    CTreeCtrlEx(CTreeCtrlExOwner* owner, bool allowRootLevel, bool acceptDrops, bool showCheckboxes,
                QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;

    // Draws the check-box images enabled or disabled, each extraWidth
    // pixels wider than a check box.
    void loadStateImages(bool enabled, int extraWidth);
    const QPixmap& stateImage(int index) const;

    int getCheckState(const QTreeWidgetItem* item) const;
    void setCheckState(QTreeWidgetItem* item, int index);
    void setItemBold(QTreeWidgetItem* item, bool bold);
    // The label editor's length limit (0: none).
    void setLabelTextLimit(int maxChars);
    int labelTextLimit() const { return _labelTextLimit; }

    // The item of this tree's own running drag when the data is that drag's;
    // null for anything else (another tree's drag, another program's).
    QTreeWidgetItem* getDragItem(const QMimeData* data) const;
    // The effect of moving an item of this tree: none unless the data is
    // this tree's drag and TreeUtils::canMoveItem allows it; copy with Ctrl
    // into an item, move otherwise.
    Qt::DropAction getDropEffect(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                 const QPoint& point, QTreeWidgetItem* target, int dropType) const;

    // The target of the drag, valid during onDrop (null when it was deleted).
    QTreeWidgetItem* getCurDropRef() const;
    int getCurDropType() const { return _curDropType; }
    // A drag is over this tree.
    bool isDragging() const { return _isDragging; }
    // Forgets the drop target and its mark while a drag goes on (the items
    // changed under it); the next move works them out again.
    void clearDropFeedback();
    // Whether a label editor is open.
    bool isEditingLabel() const { return state() == QAbstractItemView::EditingState; }
    // Closes an open label editor without taking its text (its item is
    // about to go); the owner hears of a cancelled edit.
    void cancelLabelEdit();
    // A drag is over any tree of the program.
    static bool getIsDragging() { return dragActive; }

    // Starts the drag of the item (as a mouse drag does).
    void beginDrag(QTreeWidgetItem* item);

    // The tick source of the drag timer's waits (tests drive it by hand).
    void setClock(std::function<uint32_t()> clock) { _clock = std::move(clock); }
    // What runs a started drag; QDrag::exec unless replaced (tests).
    void setDragRunner(std::function<Qt::DropAction(QDrag&)> runner) { _dragRunner = std::move(runner); }
    // The drag timer's work, run every DRAG_TIMER_MS during a drag.
    void onDragTimer();
    bool isDragTimerActive() const { return _dragTimer.isActive(); }
    // The check box's place in the viewport for an item.
    QRect checkBoxRect(const QTreeWidgetItem* item) const;

    // OleDropTargetInterface
    Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                               const QPoint& point) override;
    Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                              const QPoint& point) override;
    void OnDragLeave() override;
    bool OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point) override;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    class Delegate;

    void endDrag();
    void setDropMark(const QPersistentModelIndex& target, int type);
    QTreeWidgetItem* itemOf(const QPersistentModelIndex& index) const;
    void notifyCheckBoxClickedLater(QTreeWidgetItem* item);

    CTreeCtrlExOwner* _owner;
    bool _allowRootLevel;
    bool _acceptDrops;
    bool _showCheckboxes;
    Utils::OLE::MyOleDropTarget _dropTarget;

    bool _isDragging = false;
    bool _hasTreeItemData = false;
    QPersistentModelIndex _selectedBeforeDrag;
    QPersistentModelIndex _curDropRef;
    int _curDropType = DROP_INTO;
    QTimer _dragTimer;
    QPoint _lastDragPoint;
    QPersistentModelIndex _expandCandidate;
    uint32_t _expandCandidateSince = 0;
    bool _expandCandidateDone = false;
    // What is drawn: the insert mark or the drop highlight.
    QPersistentModelIndex _markIndex;
    int _markType = DROP_INTO;

    // This tree's own running drag.
    uint64_t _dragSerial = 0;
    QPersistentModelIndex _dragItem;
    std::function<Qt::DropAction(QDrag&)> _dragRunner;

    std::array<QPixmap, 5> _stateImages;
    QSize _checkSize;
    int _stateCellWidth = 0;
    QPersistentModelIndex _pressedCheckBox;
    int _labelTextLimit = 0;
    // The open label edit has already been reported to the owner.
    bool _labelEditReported = true;
    QPersistentModelIndex _editedItem;
    QPointer<QWidget> _labelEditor;
    std::function<uint32_t()> _clock;

    static bool dragActive;
    static uint64_t lastDragSerial;

    friend class Delegate;
};

} // namespace Utils::UI
