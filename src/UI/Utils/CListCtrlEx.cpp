/*
 * Runs a flat list whose order and row styles are both worked out from each row's 32-bit data
 * value. A header click reorders the key list and calls sortItems; the model's sort then compares
 * rows through Item's operator<, which leads to compareByOrder and the observer. Bold and grey
 * live in a map beside the rows, which Item::data consults whenever the view asks for a font or
 * text colour. initColumns has to run after the columns exist and before sorting or automatic
 * sizing, since both assert that there are sort keys.
 */
#include "UI/Utils/CListCtrlEx.h"

#include "Utils/Exceptions.h"

#include <QHeaderView>
#include <QStyleOptionHeader>

#include <algorithm>

namespace Utils::UI {

// ---------------------------------------------------------------------------
// Rows

CListCtrlEx::Item::Item(uint32_t data) : QTreeWidgetItem(QTreeWidgetItem::UserType), _data(data)
{
    setItemData(data);
}

void CListCtrlEx::Item::setItemData(uint32_t data)
{
    // Going through setData keeps the role value and _data equal, whichever of the two ways a
    // caller uses to change the value.
    setData(0, Qt::UserRole, QVariant::fromValue<uint32_t>(data));
}

void CListCtrlEx::Item::setData(int column, int role, const QVariant& value)
{
    // The value also stays in the row's own storage, where it can still be
    // read while the row is being destroyed.
    if (column == 0 && role == Qt::UserRole)
        _data = value.toUInt();
    QTreeWidgetItem::setData(column, role, value);
}

QVariant CListCtrlEx::Item::data(int column, int role) const
{
    // Only the font and the text colour depend on a style; other roles, and rows not in such a
    // list, get the stored value.
    if (role != Qt::FontRole && role != Qt::ForegroundRole)
        return QTreeWidgetItem::data(column, role);
    const auto* list = qobject_cast<const CListCtrlEx*>(treeWidget());
    const ItemStyle* style = list ? list->styleOf(_data) : nullptr;
    if (style == nullptr)
        return QTreeWidgetItem::data(column, role);
    if (role == Qt::FontRole && style->bold) {
        const QVariant own = QTreeWidgetItem::data(column, role);
        // A font set on the row itself is kept and merely made bold; without one the list's font
        // is the base.
        QFont font = own.isValid() ? own.value<QFont>() : list->font();
        font.setBold(true);
        return font;
    }
    if (role == Qt::ForegroundRole && style->grayed)
        return QBrush(QColor::fromRgb(GRAYED_TEXT));
    return QTreeWidgetItem::data(column, role);
}

bool CListCtrlEx::Item::operator<(const QTreeWidgetItem& other) const
{
    const auto* list = qobject_cast<const CListCtrlEx*>(treeWidget());
    const auto* row = dynamic_cast<const Item*>(&other);
    if (list == nullptr || row == nullptr)
        return QTreeWidgetItem::operator<(other);
    // The directions are already applied in compareByOrder, so "less" means "shown above", even
    // under a descending key.
    return list->compareByOrder(_data, row->_data) < 0;
}

QTreeWidgetItem* CListCtrlEx::Item::clone() const
{
    // The copy carries the same data value, so once in the same list it shares the original's
    // style.
    return new Item(*this);
}

// ---------------------------------------------------------------------------

CListCtrlEx::CListCtrlEx(ListCtrlExObserver* observer, QWidget* parent) : QTreeWidget(parent), _observer(observer)
{
    SL_ASSERT(observer != nullptr);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // The built-in sorting stays off because it knows one column only; header clicks go to
    // onColumnClicked instead.
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrlEx::onColumnClicked);
    // The signal comes before the rows go, so their indexes can still be used to look up the data
    // values.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid())
                    forgetRowStyles(first, last);
            });
    // Clearing the whole list resets the model without announcing single rows, so the styles are
    // dropped here together.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { _itemStyles.clear(); });
}

// The style map is destroyed before the base class is, so a model signal during the base's
// destruction must no longer reach the handlers that use it.
CListCtrlEx::~CListCtrlEx()
{
    // The rows go with the base; their styles are not needed then.
    disconnect(model(), nullptr, this, nullptr);
}

void CListCtrlEx::initColumns()
{
    const int numColumns = columnCount();
    SL_ASSERT(numColumns > 0);
    // Calling this again discards the user's key order and directions.
    _sortOrder.clear();
    for (int i = 0; i < numColumns; ++i)
        _sortOrder.push_back({i, true, true});
}

void CListCtrlEx::setColumnSortAscending(int column, bool ascending)
{
    for (SortKey& key : _sortOrder) {
        if (key.column == column) {
            key.defaultAscending = ascending;
            key.ascending = ascending;
            return;
        }
    }
    SL_ASSERT(false);
}

void CListCtrlEx::setSortColumn(int column)
{
    auto i = std::find_if(_sortOrder.begin(), _sortOrder.end(),
                          [column](const SortKey& key) { return key.column == column; });
    SL_ASSERT(i != _sortOrder.end());
    // Moves the key to the front and shifts those before it back by one: with columns 0, 1, 2, 3
    // and column 2 chosen, the order becomes 2, 0, 1, 3.
    std::rotate(_sortOrder.begin(), i, i + 1);
}

// The first key that tells the rows apart decides, and later keys only break ties. With column 2
// descending ahead of column 0, an observer result of 3 for column 2 returns -3 and column 0 is
// not asked. Zero means that the rows tie on every key.
int CListCtrlEx::compareByOrder(uint32_t data1, uint32_t data2) const
{
    for (const SortKey& key : _sortOrder) {
        int r = _observer->compareItems(data1, data2, key.column);
        if (!key.ascending)
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

void CListCtrlEx::sortItems()
{
    SL_ASSERT(!_sortOrder.empty());
    const SortKey& first = _sortOrder.front();
    // The rows' own comparison decides the whole order; the model is asked
    // for ascending order of the first key's column only to run it.
    model()->sort(first.column, Qt::AscendingOrder);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(first.column, first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Differs from the front key after setSortColumn until the next sort.
    _sortedColumn = first.column;
}

void CListCtrlEx::onColumnClicked(int column)
{
    if (_sortOrder.empty())
        return;
    // Has to be read before setSortColumn changes the front key. Starting from 0, 1, 2 all
    // ascending, a click on 1 gives 1, 0, 2 with 1 ascending; a second click turns 1 to
    // descending; a click on 0 then puts 0 first, ascending, while 1 stays descending behind it.
    const int previous = _sortOrder.front().column;
    setSortColumn(column);
    SortKey& first = _sortOrder.front();
    first.ascending = column == previous ? !first.ascending : first.defaultAscending;
    sortItems();
}

// ---------------------------------------------------------------------------
// Column widths

int CListCtrlEx::headerTextWidth(int column) const
{
    QStyleOptionHeader option;
    option.initFrom(header());
    option.section = column;
    option.text = headerItem()->text(column);
    option.icon = headerItem()->icon(column);
    option.fontMetrics = header()->fontMetrics();
    return header()->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header()).width();
}

int CListCtrlEx::contentWidth(int column) const
{
    // Text widths are measured directly; the delegate then sizes the widest
    // row, margins and icon included.
    const QFontMetrics normal(font());
    QFont boldFont = font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const int count = topLevelItemCount();
    // Starting at -1 lets a row with empty text, of width 0, still be chosen, so only a list
    // without rows returns 0.
    int widest = -1;
    int widestRow = -1;
    for (int row = 0; row < count; ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        const ItemStyle* style = styleOf(item->data(0, Qt::UserRole).toUInt());
        const QFontMetrics& metrics = style && style->bold ? bold : normal;
        const int width = metrics.horizontalAdvance(item->text(column));
        if (width > widest) {
            widest = width;
            widestRow = row;
        }
    }
    if (widestRow < 0)
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegate()->sizeHint(option, model()->index(widestRow, column)).width();
}

void CListCtrlEx::autoSizeColumns()
{
    SL_ASSERT(!_sortOrder.empty());
    const int sortColumn = _sortOrder.front().column;
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // The header's measured width leaves out the sort arrow, so the first key's column gets
        // room for it. A header of 60 there counts as 80; with cells 110 wide the column becomes
        // 110, and with cells 200 wide it stops at 150.
        int headerWidth = headerTextWidth(i);
        if (i == sortColumn)
            headerWidth += SORT_ARROW_ROOM;
        setColumnWidth(i, std::min(MAX_AUTO_WIDTH, std::max(headerWidth, contentWidth(i))));
    }
}

// ---------------------------------------------------------------------------
// Styles of rows

const CListCtrlEx::ItemStyle* CListCtrlEx::styleOf(uint32_t data) const
{
    // Most useful for the cell queries made while painting: a list without styles skips the
    // lookup.
    if (_itemStyles.empty())
        return nullptr;
    auto i = _itemStyles.find(data);
    return i == _itemStyles.end() ? nullptr : &i->second;
}

// The member pointer selects which flag to change. An entry exists only while at least one flag is
// set, which hasItemStyle relies on: clearing a flag that has no entry adds nothing, and clearing
// the last one erases the entry. No row needs to have the value yet.
void CListCtrlEx::setItemStyle(uint32_t data, bool ItemStyle::*flag, bool value)
{
    auto i = _itemStyles.find(data);
    if (i == _itemStyles.end()) {
        if (!value)
            return;
        i = _itemStyles.emplace(data, ItemStyle()).first;
    }
    i->second.*flag = value;
    if (!i->second.bold && !i->second.grayed)
        _itemStyles.erase(i);
    // The map is outside the model, so the view gets no change signal and has to be told to
    // repaint.
    viewport()->update();
}

void CListCtrlEx::setItemBold(uint32_t data, bool bold)
{
    setItemStyle(data, &ItemStyle::bold, bold);
}

void CListCtrlEx::setItemGrayed(uint32_t data, bool grayed)
{
    setItemStyle(data, &ItemStyle::grayed, grayed);
}

bool CListCtrlEx::isItemBold(uint32_t data) const
{
    const ItemStyle* style = styleOf(data);
    return style && style->bold;
}

bool CListCtrlEx::isItemGrayed(uint32_t data) const
{
    const ItemStyle* style = styleOf(data);
    return style && style->grayed;
}

void CListCtrlEx::forgetRowStyles(int first, int last)
{
    if (_itemStyles.empty())
        return;
    // Both ends are included. Rows that share a data value share one entry, so removing one of
    // them takes the style from the others too.
    for (int row = first; row <= last; ++row) {
        // Read from the row's base storage: a row being deleted is no
        // longer an Item.
        if (QTreeWidgetItem* item = topLevelItem(row))
            _itemStyles.erase(item->QTreeWidgetItem::data(0, Qt::UserRole).toUInt());
    }
}

void CListCtrlEx::setAlternateRowColors(bool alternate)
{
    setAlternatingRowColors(alternate);
}

// ---------------------------------------------------------------------------

CListCtrlEx::Item* CListCtrlEx::addItem(const QStringList& texts, uint32_t data)
{
    auto* item = new Item(data);
    for (int i = 0; i < texts.size(); ++i)
        item->setText(i, texts[i]);
    // The texts are set before the row joins the list, so it is inserted complete. It stays at the
    // end until the next sortItems.
    addTopLevelItem(item);
    return item;
}

CListCtrlEx::Item* CListCtrlEx::rowItem(int row) const
{
    // Null for a row number out of range and for a row that was not created as an Item.
    return dynamic_cast<Item*>(topLevelItem(row));
}

CListCtrlEx::Item* CListCtrlEx::findItem(uint32_t data) const
{
    const int count = topLevelItemCount();
    for (int row = 0; row < count; ++row) {
        auto* item = dynamic_cast<Item*>(topLevelItem(row));
        if (item != nullptr && item->itemData() == data)
            return item;
    }
    return nullptr;
}

} // namespace Utils::UI
