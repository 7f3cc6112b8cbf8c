// The program's report list: a flat list of rows in columns, each row with a
// 32-bit data value that its owner knows it by.
//
// It sorts by several keys that the user changes by clicking column headers:
// a click on the first key's column turns its direction round; a click on
// another column makes that column the first key, in its default direction,
// and the old keys follow. Two rows are compared per column by the owner's
// ListCtrlExObserver. It also sizes its columns to their contents (at most
// 150 pixels), draws rows bold or grey by their data value, and may
// alternate the rows' background.
//
// Rows are added with addItem (the row class carries the comparison). Styles
// are kept by data value and forgotten when a row with that value is
// removed, however it is removed. User-interface thread only.
#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <map>
#include <vector>

namespace Utils::UI {

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    class ListCtrlExObserver {
    public:
        // Negative, zero or positive as the first row sorts before, with or
        // after the second in ascending order of the column.
        virtual int compareItems(uint32_t data1, uint32_t data2, int column) = 0;

    protected:
        ~ListCtrlExObserver() = default;
    };

    // A row of the list.
    class Item : public QTreeWidgetItem {
    public:
        explicit Item(uint32_t data);
        uint32_t itemData() const { return _data; }
        void setItemData(uint32_t data);

        QVariant data(int column, int role) const override;
        void setData(int column, int role, const QVariant& value) override;
        bool operator<(const QTreeWidgetItem& other) const override;
        QTreeWidgetItem* clone() const override;

    private:
        uint32_t _data;
    };

    struct SortKey {
        int column;
        bool defaultAscending;
        bool ascending;
    };

    static constexpr int MAX_AUTO_WIDTH = 150;
    static constexpr int SORT_ARROW_ROOM = 20;
    static constexpr QRgb GRAYED_TEXT = 0x808080;

    explicit CListCtrlEx(ListCtrlExObserver* observer, QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Once the columns exist: one ascending key per column, in column order.
    void initColumns();
    void setColumnSortAscending(int column, bool ascending);
    // The column's key becomes the first, keeping its directions.
    void setSortColumn(int column);
    // Sorts the rows by every key and shows the first key's arrow.
    void sortItems();
    // Each column as wide as its header text (and the arrow's room on the
    // sort column) or its widest cell, whichever is wider, but at most
    // MAX_AUTO_WIDTH.
    void autoSizeColumns();

    void setItemBold(uint32_t data, bool bold);
    void setItemGrayed(uint32_t data, bool grayed);
    bool isItemBold(uint32_t data) const;
    bool isItemGrayed(uint32_t data) const;
    bool hasItemStyle(uint32_t data) const { return _itemStyles.count(data) != 0; }

    // Odd rows on the palette's AlternateBase, even rows on Base.
    void setAlternateRowColors(bool alternate);

    // A new row at the end with the texts of its columns.
    Item* addItem(const QStringList& texts, uint32_t data);
    Item* rowItem(int row) const;
    // The first row with the data value, or null.
    Item* findItem(uint32_t data) const;

    const std::vector<SortKey>& getSortOrder() const { return _sortOrder; }
    int getSortedColumn() const { return _sortedColumn; }

    // The comparison of two rows by the whole sort order.
    int compareByOrder(uint32_t data1, uint32_t data2) const;

private:
    struct ItemStyle {
        bool bold = false;
        bool grayed = false;
    };

    void onColumnClicked(int column);
    void forgetRowStyles(int first, int last);
    void setItemStyle(uint32_t data, bool ItemStyle::*flag, bool value);
    const ItemStyle* styleOf(uint32_t data) const;
    int contentWidth(int column) const;
    int headerTextWidth(int column) const;

    std::vector<SortKey> _sortOrder;
    ListCtrlExObserver* _observer;
    int _sortedColumn = -1;
    std::map<uint32_t, ItemStyle> _itemStyles;
};

} // namespace Utils::UI
