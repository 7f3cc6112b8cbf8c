/*
 * Extends a tree widget with check boxes drawn from state images, label editing under the owner's
 * control, and its own handling of drags. As the source of a drag it records the item and a serial
 * number while the drag runs; as the target it goes from enter over any number of moves to either
 * leave or drop, with a timer that scrolls and expands in between. The two roles meet where a
 * drag's data is matched against the recorded serial. Items remembered between events are kept as
 * persistent indexes and looked up again when needed, so one that was deleted comes back as null.
 */
#include "UI/Utils/CTreeCtrlEx.h"

#include "UI/Utils/Ticks.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace Utils::UI {

const char* const CTreeCtrlEx::TREE_ITEM_FORMAT = "application/x-orvanel-tree-item";
bool CTreeCtrlEx::dragActive = false;
// Raised before a drag uses it, so the first drag has serial 1, and 0 can stand for no drag in
// _dragSerial.
uint64_t CTreeCtrlEx::lastDragSerial = 0;

namespace {

// The data of a drag that a tree started: made in this process, so a tree
// can tell its own drag by the object's type, its source and its serial.
// The source is compared, never followed.
class TreeItemMimeData : public QMimeData {
public:
    TreeItemMimeData(const CTreeCtrlEx* source, uint64_t serial) : _source(source), _serial(serial)
    {
        setData(QString::fromLatin1(CTreeCtrlEx::TREE_ITEM_FORMAT), QByteArray::number(qulonglong(serial)));
    }
    const void* source() const { return _source; }
    uint64_t serial() const { return _serial; }

private:
    const void* _source;
    uint64_t _serial;
};

} // namespace

// Draws the check box before the label and limits the label editor. (Enter
// and Escape in the editor end the edit and go no further: the view keeps
// them while it edits, so a dialog around the tree never sees them.)
class CTreeCtrlEx::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CTreeCtrlEx* tree) : QStyledItemDelegate(tree), _tree(tree) {}

    // Draws the state image at the left of the row, centred vertically, and lets the base class
    // paint the rest in a rectangle moved right by the cell's width. With a row 20 high and an
    // image 16 high, the image starts 2 pixels below the row's top. Other columns are painted as
    // usual.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!_tree->_showCheckboxes || index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        const QSize size = _tree->_checkSize;
        const QPixmap& image = _tree->stateImage(index.data(CHECK_STATE_ROLE).toInt());
        painter->drawPixmap(QPoint(opt.rect.left(), opt.rect.top() + (opt.rect.height() - size.height()) / 2),
                            image);
        opt.rect.setLeft(opt.rect.left() + _tree->_stateCellWidth);
        QStyledItemDelegate::paint(painter, opt, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (_tree->_showCheckboxes && index.column() == 0) {
            // Asks for the width that paint takes away from the label, so the label keeps the room
            // it needs.
            size.rwidth() += _tree->_stateCellWidth;
            size.setHeight(std::max(size.height(), _tree->_checkSize.height()));
        }
        return size;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line == nullptr)
            return editor;
        // Remembered so that cancelLabelEdit can close this editor.
        _tree->_labelEditor = line;
        if (_tree->_labelTextLimit > 0)
            line->setMaxLength(_tree->_labelTextLimit);
        // A label is one line: pasted line breaks become blanks.
        QObject::connect(line, &QLineEdit::textChanged, line, [line](const QString& text) {
            if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
                return;
            const int cursor = line->cursorPosition();
            // Setting the text raises textChanged again; that second call finds no line breaks and
            // returns, which ends the recursion. The cursor is limited to the new length because a
            // pair of CR and LF shrinks to one blank.
            line->setText(singleLine(text));
            line->setCursorPosition(std::min(cursor, int(line->text().size())));
        });
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = _tree->itemFromIndex(index);
        if (line == nullptr || item == nullptr) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        if (_tree->_labelEditReported)
            return;
        // Set before the owner is called, so that an editor closing during the call, or after it,
        // does not report the same edit a second time as cancelled.
        _tree->_labelEditReported = true;
        const QString text = singleLine(line->text());
        // The label changes only when the owner agrees; otherwise the item keeps its old text.
        if (_tree->_owner->onEndLabelEdit(item, &text))
            model->setData(index, text, Qt::EditRole);
    }

    static QString singleLine(QString text)
    {
        // The pair has to go first: replaced one by one, CR and LF would leave two blanks instead
        // of one.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        // Moves the editor by the same width as paint moves the label, so the check box stays
        // visible during the edit.
        if (_tree->_showCheckboxes && index.column() == 0)
            opt.rect.setLeft(opt.rect.left() + _tree->_stateCellWidth);
        QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
    }

private:
    CTreeCtrlEx* _tree;
};

CTreeCtrlEx::CTreeCtrlEx(CTreeCtrlExOwner* owner, bool allowRootLevel, bool acceptDrops, bool showCheckboxes,
                         QWidget* parent)
    : QTreeWidget(parent),
      _owner(owner),
      _allowRootLevel(allowRootLevel),
      _acceptDrops(acceptDrops),
      _showCheckboxes(showCheckboxes),
      _dropTarget(this),
      _clock(&Ticks::now)
{
    SL_ASSERT(owner != nullptr);
    setColumnCount(1);
    setHeaderHidden(true);
    setItemDelegate(new Delegate(this));
    // Drags start from Qt's mouse handling (startDrag); their drops, the
    // marks, scrolling and expanding are this tree's own.
    setDragEnabled(true);
    setDropIndicatorShown(false);
    setAutoScroll(false);
    setAutoExpandDelay(-1);
    // With scrolling by item, one single step of the vertical bar in onDragTimer moves the tree by
    // one row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    _dragTimer.setInterval(DRAG_TIMER_MS);
    connect(&_dragTimer, &QTimer::timeout, this,
            [this] { Utils::OLE::runInsideGuard("CTreeCtrlEx::OnTimer", [this] { onDragTimer(); }); });
    // Expanding and collapsing change which rows can be seen, as scrolling does; scrollContentsBy
    // reports that case.
    connect(this, &QTreeWidget::itemExpanded, this, [this] { _owner->onVisibleItemsChanged(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { _owner->onVisibleItemsChanged(); });

    if (_showCheckboxes)
        loadStateImages(true, 0);
    if (_acceptDrops)
        _dropTarget.registerTarget(this);
}

CTreeCtrlEx::~CTreeCtrlEx()
{
    // The flag is shared by all trees. A tree destroyed while a drag is over it gets no further
    // leave or drop, so it has to clear the flag here.
    if (_isDragging)
        dragActive = false;
    _dropTarget.revoke();
}

// ---------------------------------------------------------------------------
// Check boxes, bold items, labels

void CTreeCtrlEx::loadStateImages(bool enabled, int extraWidth)
{
    QStyle* st = style();
    _checkSize = QSize(st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                       st->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    _stateCellWidth = _checkSize.width() + extraWidth;
    const qreal ratio = devicePixelRatioF();
    // The images by check state: 0 is blank, 1 unchecked, 2 checked, 3 partly checked and 4
    // unchecked but greyed, whatever `enabled` says.
    const QStyle::State marks[5] = {QStyle::State_None, QStyle::State_Off, QStyle::State_On,
                                    QStyle::State_NoChange, QStyle::State_Off};
    for (int i = 0; i < 5; ++i) {
        // Sized in device pixels so that the mark stays sharp on a scaled screen: 16 x 16 at a
        // ratio of 1.5 becomes 24 x 24.
        QPixmap image(_checkSize * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        if (i > 0) {
            QPainter painter(&image);
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = QRect(QPoint(0, 0), _checkSize);
            // This replaces the state that initFrom filled in, which is why the enabled flag is
            // added again below.
            option.state = marks[i];
            if (enabled && i != 4)
                option.state |= QStyle::State_Enabled;
            else
                option.palette.setCurrentColorGroup(QPalette::Disabled);
            st->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        }
        _stateImages[i] = image;
    }
    // The cell width is part of the size hint, so the rows need a new layout and not just a
    // repaint.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

const QPixmap& CTreeCtrlEx::stateImage(int index) const
{
    // A number outside 0 to 4 shows the nearest image, so no stored value can read past the array.
    return _stateImages[static_cast<size_t>(std::clamp(index, 0, 4))];
}

int CTreeCtrlEx::getCheckState(const QTreeWidgetItem* item) const
{
    // An item whose state was never set has no data for this role and gives 0, the blank image.
    return item->data(0, CHECK_STATE_ROLE).toInt();
}

void CTreeCtrlEx::setCheckState(QTreeWidgetItem* item, int index)
{
    SL_ASSERT(index >= 0 && index <= 4);
    item->setData(0, CHECK_STATE_ROLE, index);
}

void CTreeCtrlEx::setItemBold(QTreeWidgetItem* item, bool bold)
{
    // Changes a copy of the item's font, so its other attributes are kept.
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

// Asks the owner before a label edit starts. The view also calls this for events that start no
// edit, so the owner is asked only when the trigger is enabled, the item is editable and no editor
// is open; the other cases go straight to the base class. An agreed edit clears
// _labelEditReported, which setModelData or closeEditor sets again once the owner has heard the
// result.
bool CTreeCtrlEx::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    QTreeWidgetItem* item = itemFromIndex(index);
    const bool triggers = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
    if (state() == QAbstractItemView::EditingState || item == nullptr || !triggers ||
        !(item->flags() & Qt::ItemIsEditable))
        return QTreeWidget::edit(index, trigger, event);
    if (!_owner->onBeginLabelEdit(item))
        return false;
    _labelEditReported = false;
    _editedItem = QPersistentModelIndex(index);
    return QTreeWidget::edit(index, trigger, event);
}

// Runs after an accepted edit as well as after a cancelled one. When setModelData has already
// reported the result nothing more is said; otherwise the owner gets a null text, which stands for
// a cancelled edit.
void CTreeCtrlEx::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    QTreeWidgetItem* item = itemOf(_editedItem);
    _editedItem = QPersistentModelIndex();
    if (_labelEditReported)
        return;
    _labelEditReported = true;
    if (item != nullptr)
        _owner->onEndLabelEdit(item, nullptr);
}

void CTreeCtrlEx::cancelLabelEdit()
{
    if (!isEditingLabel() || !_labelEditor)
        return;
    // This hint closes the editor without storing its text, so closeEditor reports the edit as
    // cancelled.
    closeEditor(_labelEditor, QAbstractItemDelegate::RevertModelCache);
}

// Forgets the target together with its mark. A drop that follows without another move finds no
// target and is refused by OnDrop.
void CTreeCtrlEx::clearDropFeedback()
{
    setDropMark(QPersistentModelIndex(), DROP_INTO);
    _curDropRef = QPersistentModelIndex();
    _curDropType = DROP_INTO;
    _expandCandidate = QPersistentModelIndex();
}

void CTreeCtrlEx::setLabelTextLimit(int maxChars)
{
    // 0 means no limit, and negative values are treated as 0. The limit is applied when an editor
    // is created, so an open one keeps its old limit.
    _labelTextLimit = std::max(0, maxChars);
}

QRect CTreeCtrlEx::checkBoxRect(const QTreeWidgetItem* item) const
{
    if (!_showCheckboxes || item == nullptr)
        return {};
    // Has to match the place where Delegate::paint draws the image. The extra width of the state
    // cell is left out, so a click in that gap is not a click on the box.
    const QRect row = visualItemRect(item);
    return QRect(row.left(), row.top() + (row.height() - _checkSize.height()) / 2, _checkSize.width(),
                 _checkSize.height());
}

QTreeWidgetItem* CTreeCtrlEx::itemOf(const QPersistentModelIndex& index) const
{
    return index.isValid() ? itemFromIndex(QModelIndex(index)) : nullptr;
}

// ---------------------------------------------------------------------------
// Mouse and keys

void CTreeCtrlEx::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // A right click is handled here completely and not passed to the base class: the item becomes
    // current first, so the owner's menu opens for the item under the pointer.
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (item == nullptr)
            return;
        setCurrentItem(item);
        _owner->onContextMenu(item, pos.x(), pos.y());
        return;
    }
    _pressedCheckBox = QPersistentModelIndex();
    // Only notes the press; the click counts when the button is released over the same box.
    if (event->button() == Qt::LeftButton && item != nullptr && checkBoxRect(item).contains(pos))
        _pressedCheckBox = indexFromItem(item);
    QTreeWidget::mousePressEvent(event);
}

void CTreeCtrlEx::mouseReleaseEvent(QMouseEvent* event)
{
    // Copied and cleared before the base class runs, so no later release can use this press again.
    // If the item is deleted in the meantime, the lookup below gives null.
    const QPersistentModelIndex pressed = _pressedCheckBox;
    _pressedCheckBox = QPersistentModelIndex();
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemOf(pressed);
    if (item != nullptr && itemAt(pos) == item && checkBoxRect(item).contains(pos))
        notifyCheckBoxClickedLater(item);
}

void CTreeCtrlEx::notifyCheckBoxClickedLater(QTreeWidgetItem* item)
{
    // The owner hears of the click once the view has finished with it; an
    // item deleted meanwhile is not reported.
    const QPersistentModelIndex index(indexFromItem(item));
    // The tree is the context object, so the queued call is dropped if the tree is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, index] {
            if (QTreeWidgetItem* clicked = itemOf(index))
                _owner->onCheckBoxClicked(clicked);
        },
        Qt::QueuedConnection);
}

void CTreeCtrlEx::keyPressEvent(QKeyEvent* event)
{
    // Only a space without modifiers toggles. It is consumed even when nothing is selected, so the
    // base class does not act on it.
    if (event->key() == Qt::Key_Space && _showCheckboxes && event->modifiers() == Qt::NoModifier) {
        event->accept();
        const QList<QTreeWidgetItem*> selected = selectedItems();
        if (!selected.isEmpty())
            _owner->onCheckBoxClicked(selected.first());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CTreeCtrlEx::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A right click was answered on the press; the menu key asks for the
    // current item's menu.
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    QTreeWidgetItem* item = currentItem();
    if (item == nullptr)
        return;
    // The middle of the item's row in viewport coordinates, the same kind of position that a right
    // click passes on.
    const QPoint point = visualItemRect(item).center();
    _owner->onContextMenu(item, point.x(), point.y());
}

void CTreeCtrlEx::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    _owner->onVisibleItemsChanged();
}

// ---------------------------------------------------------------------------
// Dragging an item of this tree

void CTreeCtrlEx::startDrag(Qt::DropActions)
{
    // The base version is not called because it would itself remove the dragged rows after a move;
    // here moving the item is left to the owner.
    beginDrag(currentItem());
}

void CTreeCtrlEx::beginDrag(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    // Without the root level, the first top-level item cannot be dragged.
    if (!_allowRootLevel && item == topLevelItem(0))
        return;
    const uint64_t serial = ++lastDragSerial;
    auto* data = new TreeItemMimeData(this, serial);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The owner can refuse before anything is recorded. Deleting the drag also deletes the data,
    // which it owns.
    if (!_owner->canDrag(data, item)) {
        delete drag;
        return;
    }
    // Recorded before the drag runs, because the run returns only when the drag is over, and
    // getDragItem needs these values while this tree receives the moves.
    _dragSerial = serial;
    _dragItem = indexFromItem(item);
    const QPointer<CTreeCtrlEx> self(this);
    if (_dragRunner)
        _dragRunner(*drag);
    else
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
    if (!self)
        return;
    _dragSerial = 0;
    _dragItem = QPersistentModelIndex();
}

QTreeWidgetItem* CTreeCtrlEx::getDragItem(const QMimeData* data) const
{
    const auto* own = dynamic_cast<const TreeItemMimeData*>(data);
    // The data must come from this tree and carry the serial of the drag now running. Data left
    // from an earlier drag fails the comparison, and after a drag _dragSerial is 0, so nothing
    // matches.
    if (own == nullptr || own->source() != this || _dragSerial == 0 || own->serial() != _dragSerial)
        return nullptr;
    return itemOf(_dragItem);
}

Qt::DropAction CTreeCtrlEx::getDropEffect(const QMimeData* data, Qt::KeyboardModifiers keyState, const QPoint&,
                                          QTreeWidgetItem* target, int dropType) const
{
    // The format alone only says that some tree started the drag; getDragItem then narrows it to
    // an item of this tree.
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(TREE_ITEM_FORMAT)))
        return Qt::IgnoreAction;
    QTreeWidgetItem* dragged = getDragItem(data);
    if (dragged == nullptr)
        return Qt::IgnoreAction;
    auto* tree = const_cast<CTreeCtrlEx*>(this);
    if (!TreeUtils::canMoveItem(tree, dragged, target, dropType, _allowRootLevel))
        return Qt::IgnoreAction;
    // Ctrl makes a copy only when dropping into an item; a drop before or after one is a move even
    // with Ctrl held.
    if (dropType == DROP_INTO && (keyState & Qt::ControlModifier))
        return Qt::CopyAction;
    return Qt::MoveAction;
}

QTreeWidgetItem* CTreeCtrlEx::getCurDropRef() const
{
    return itemOf(_curDropRef);
}

// ---------------------------------------------------------------------------
// Drops onto this tree

Qt::DropAction CTreeCtrlEx::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                        const QPoint& point)
{
    // A drag whose leave or drop did not arrive is closed first, which stops the timer and brings
    // back the selection before this drag saves its own.
    if (_isDragging) {
        static const auto category = Logging::getCategory("CTreeCtrlEx::OnDragEnter");
        Logging::warn(category, L"A drag was still open over the tree; it is ended first");
        endDrag();
    }
    _isDragging = true;
    dragActive = true;
    _hasTreeItemData = data != nullptr && data->hasFormat(QString::fromLatin1(TREE_ITEM_FORMAT));
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Only the first selected item is remembered; endDrag makes it current again. The selection is
    // cleared because the drop target is highlighted in the same way as a selected row.
    _selectedBeforeDrag = selected.isEmpty() ? QPersistentModelIndex()
                                             : QPersistentModelIndex(indexFromItem(selected.first()));
    clearSelection();
    _curDropRef = QPersistentModelIndex();
    _curDropType = DROP_INTO;
    _expandCandidate = QPersistentModelIndex();
    _lastDragPoint = point;
    _dragTimer.start();
    return _owner->onDragEnter(data, keyState, point);
}

Qt::DropAction CTreeCtrlEx::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                       const QPoint& point)
{
    SL_ASSERT(_isDragging);
    _lastDragPoint = point;
    QTreeWidgetItem* hit = itemAt(point);
    QTreeWidgetItem* target = nullptr;
    int type = DROP_INTO;
    if (hit != nullptr && _hasTreeItemData) {
        const QRect label = visualItemRect(hit);
        // For a row from 100 with a height of 20 the quarter is 5 and the bottom 120: a y below
        // 105 means before the item, 105 to 115 into it, and 116 to 119 the gap underneath.
        const int quarter = label.height() / 4;
        const int bottom = label.top() + label.height();
        if (point.y() < label.top() + quarter) {
            target = hit;
            type = DROP_BEFORE;
        } else if (point.y() <= bottom - quarter) {
            target = hit;
        } else if (TreeUtils::isItemExpanded(this, hit)) {
            // The row that follows an expanded item is its first child, so the gap between them
            // means before that child and not after the item, whose place would be below all its
            // children.
            target = hit->child(0);
            type = DROP_BEFORE;
        } else {
            target = hit;
            type = DROP_AFTER;
        }
    } else if (hit != nullptr) {
        // Data that is not a tree item can only be dropped into an item, so the row is not divided
        // into zones.
        target = hit;
    } else if (viewport()->rect().contains(point)) {
        // Empty space below the rows stands for the first top-level item. In an empty tree this is
        // null, and the drop is refused.
        target = topLevelItem(0);
    }

    Qt::DropAction effect = Qt::IgnoreAction;
    if (target != nullptr) {
        try {
            effect = _owner->onDragOver(data, keyState, point, target, type);
        } catch (...) {
            // No target stays behind from before the failure.
            setDropMark(QPersistentModelIndex(), DROP_INTO);
            _curDropRef = QPersistentModelIndex();
            _curDropType = DROP_INTO;
            throw;
        }
    }
    // A refused target is stored as no target, which OnDrop relies on. The mark is set, and the
    // viewport repainted, only when the target or the type has changed.
    const QPersistentModelIndex newRef =
        effect != Qt::IgnoreAction ? QPersistentModelIndex(indexFromItem(target)) : QPersistentModelIndex();
    const int newType = effect != Qt::IgnoreAction ? type : int(DROP_INTO);
    if (newRef != _curDropRef || newType != _curDropType) {
        setDropMark(newRef, newType);
        _curDropRef = newRef;
        _curDropType = newType;
    }

    // Follows the row under the pointer, not the accepted target: a refused drop also has the type
    // DROP_INTO, so a closed item that takes no drop can still be expanded to reach its children.
    // Moving within one row keeps the waiting time running; another row starts it again.
    if (_curDropType != DROP_INTO) {
        _expandCandidate = QPersistentModelIndex();
    } else if (const QModelIndex hitIndex = hit ? indexFromItem(hit) : QModelIndex();
               QModelIndex(_expandCandidate) != hitIndex) {
        _expandCandidate = hitIndex;
        _expandCandidateSince = _clock();
        _expandCandidateDone = false;
    }
    return effect;
}

void CTreeCtrlEx::OnDragLeave()
{
    SL_ASSERT(_isDragging);
    // The selection is restored and the mark removed before the owner hears that the drag has
    // left.
    endDrag();
    _owner->onDragLeave();
}

bool CTreeCtrlEx::OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point)
{
    SL_ASSERT(_isDragging);
    // The drag ends whatever happens next; without a target nothing drops.
    const bool hasTarget = getCurDropRef() != nullptr;
    // Leaves _curDropRef and _curDropType as they are, so getCurDropRef still gives the target
    // while the owner handles the drop; the next OnDragEnter resets them.
    endDrag();
    if (!hasTarget || effect == Qt::IgnoreAction)
        return false;
    return _owner->onDrop(data, effect, point);
}

void CTreeCtrlEx::endDrag()
{
    SL_ASSERT(_isDragging);
    _dragTimer.stop();
    _isDragging = false;
    dragActive = false;
    _expandCandidate = QPersistentModelIndex();
    setDropMark(QPersistentModelIndex(), DROP_INTO);
    QTreeWidgetItem* reselect = itemOf(_selectedBeforeDrag);
    // Cleared before the item becomes current, because that change can run other code through the
    // tree's signals. If the item was deleted during the drag, nothing is selected again.
    _selectedBeforeDrag = QPersistentModelIndex();
    if (reselect != nullptr)
        setCurrentItem(reselect);
}

// The mark is only what gets painted; the target that a drop uses is kept apart in _curDropRef.
// The repaint happens even for an unchanged mark, which onDragTimer uses after scrolling.
void CTreeCtrlEx::setDropMark(const QPersistentModelIndex& target, int type)
{
    _markIndex = target;
    _markType = type;
    viewport()->update();
}

// Runs on each tick while a drag is over the tree, also when the pointer rests and no moves
// arrive. It scrolls when the pointer is near an edge, and otherwise expands the item the pointer
// has stayed on long enough.
void CTreeCtrlEx::onDragTimer()
{
    if (!_isDragging)
        return;
    const QRect client = viewport()->rect();
    const QPoint p = _lastDragPoint;
    QScrollBar* bar = nullptr;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    if (p.y() - client.top() < SCROLL_MARGIN) {
        bar = verticalScrollBar();
        action = QAbstractSlider::SliderSingleStepSub;
    } else if (client.top() + client.height() - p.y() < SCROLL_MARGIN) {
        bar = verticalScrollBar();
        action = QAbstractSlider::SliderSingleStepAdd;
    }
    // Checked after the vertical edges and writes to the same variables, so in a corner the tree
    // scrolls sideways.
    if (p.x() - client.left() < SCROLL_MARGIN) {
        bar = horizontalScrollBar();
        action = QAbstractSlider::SliderSingleStepSub;
    } else if (client.left() + client.width() - p.x() < SCROLL_MARGIN) {
        bar = horizontalScrollBar();
        action = QAbstractSlider::SliderSingleStepAdd;
    }
    if (bar != nullptr) {
        const int before = bar->value();
        bar->triggerAction(action);
        // Sets the same mark again to have it repainted at the row's new position.
        setDropMark(_curDropRef, _curDropType);
        // A tick that scrolled does not expand as well. At the end of the range the value stays
        // the same, so an item near the edge can still expand.
        if (bar->value() != before)
            return;
    }

    QTreeWidgetItem* candidate = itemOf(_expandCandidate);
    // Once expanded, an item is not expanded again during the same stay, even if it has been
    // collapsed since.
    if (candidate == nullptr || _expandCandidateDone
        || Utils::getElapsedTicks(_expandCandidateSince, _clock()) < EXPAND_DELAY_MS)
        return;
    // Also makes sure that there is a first child to scroll to below.
    if (candidate->childCount() == 0 || candidate->isExpanded())
        return;
    candidate->setExpanded(true);
    scrollToItem(candidate->child(0));
    setDropMark(_curDropRef, _curDropType);
    _expandCandidateDone = true;
}

// ---------------------------------------------------------------------------
// Drawing the marks

void CTreeCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The mark holds an index of column 0, so the row is compared through its sibling there. Only
    // the copied style option is marked as selected; the tree's real selection is not touched.
    if (_markType == DROP_INTO && _markIndex.isValid() && index.siblingAtColumn(0) == QModelIndex(_markIndex)) {
        QStyleOptionViewItem highlighted(option);
        highlighted.state |= QStyle::State_Selected;
        QTreeWidget::drawRow(painter, highlighted, index);
        return;
    }
    QTreeWidget::drawRow(painter, option, index);
}

void CTreeCtrlEx::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (_markType == DROP_INTO || !_markIndex.isValid())
        return;
    // A target inside a collapsed branch has no visible rectangle, so no line is drawn for it.
    const QRect row = visualRect(QModelIndex(_markIndex));
    if (!row.isValid())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    // For a row from 40 with a height of 20 the line lies at 40 for before and at 59 for after. It
    // starts at the row's own left edge, so its indentation shows the level at which the item
    // would land.
    const int y = _markType == DROP_BEFORE ? row.top() : row.bottom();
    painter.drawLine(row.left(), y, viewport()->width(), y);
}

} // namespace Utils::UI
