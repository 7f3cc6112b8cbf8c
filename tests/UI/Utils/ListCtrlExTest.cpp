/*
 * Drives a sortable list widget with a table of five rows and checks the row order, column widths,
 * row styles and painted backgrounds. Each item carries the index of its row in the observer's
 * vector, and when the list sorts it passes two such indexes to compareItems. The vector therefore
 * has to hold a row before the list can compare it. ListTest builds and shows a new list for each
 * of its tests, while the last test uses a bare list to check what happens without columns.
 */
#include "UI/Utils/CListCtrlEx.h"
#include "Utils/Exceptions.h"

#include "Support/Screenshot.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using Utils::UI::CListCtrlEx;

namespace {

struct Row {
    QString name;
    int size;
    QString kind;
};

// Compares the rows of a table by column: 0 name, 1 size, 2 kind.
class TableObserver : public CListCtrlEx::ListCtrlExObserver {
public:
    explicit TableObserver(std::vector<Row> rows) : rows(std::move(rows)) {}
    int compareItems(uint32_t data1, uint32_t data2, int column) override
    {
        const Row& a = rows.at(data1);
        const Row& b = rows.at(data2);
        switch (column) {
        case 0:
            return QString::compare(a.name, b.name);
        case 1:
            // Gives 1, 0 or -1: sizes 4 and 2 give 1 - 0 = 1, and equal sizes give 0, which leaves
            // the order to the next sort key.
            return (a.size > b.size) - (a.size < b.size);
        default:
            return QString::compare(a.kind, b.kind);
        }
    }
    std::vector<Row> rows;
};

class ListTest : public testing::Test {
protected:
    ListTest()
        : observer({{"delta", 4, "jpg"},
                    {"alpha", 2, "png"},
                    {"charlie", 2, "jpg"},
                    {"bravo", 9, "png"},
                    {"echo", 2, "jpg"}}),
          list(&observer)
    {
        list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
        list.initColumns();
        // Each item's data is its index here, so findItem(3) below is bravo wherever sorting has
        // put it.
        for (uint32_t i = 0; i < observer.rows.size(); ++i) {
            const Row& r = observer.rows[i];
            list.addItem({r.name, QString::number(r.size), r.kind}, i);
        }
        list.resize(500, 300);
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out << list.topLevelItem(i)->text(0);
        return out;
    }

    void clickHeader(int column)
    {
        // The middle of the section keeps the press clear of its edges, where a header would start
        // a resize.
        QHeaderView* header = list.header();
        const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                           header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // Declared before `list`, which gets its address: the observer is built first and destroyed
    // last.
    TableObserver observer;
    CListCtrlEx list;
};

} // namespace

TEST_F(ListTest, HeaderClicksTurnTheFirstKeyRoundAndPutANewColumnFirst)
{
    list.sortItems();
    EXPECT_EQ(names(), (QStringList{"alpha", "bravo", "charlie", "delta", "echo"}));
    EXPECT_EQ(list.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);

    clickHeader(0);
    EXPECT_EQ(names(), (QStringList{"echo", "delta", "charlie", "bravo", "alpha"}));
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(0);
    EXPECT_EQ(names(), (QStringList{"alpha", "bravo", "charlie", "delta", "echo"}));
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // Size sorts descending by default; the name, now second, breaks ties.
    list.setColumnSortAscending(1, false);
    clickHeader(0); // names descending
    // Size descending puts bravo (9) and delta (4) first; the three rows of size 2 follow with
    // their names descending: echo, charlie, alpha.
    clickHeader(1);
    EXPECT_EQ(list.getSortOrder()[0].column, 1);
    EXPECT_EQ(list.getSortOrder()[1].column, 0);
    EXPECT_EQ(list.getSortedColumn(), 1);
    EXPECT_EQ(list.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(names(), (QStringList{"bravo", "delta", "echo", "charlie", "alpha"}));

    // Ties by the second key, in that key's own direction.
    clickHeader(0); // names first again, in their default direction
    clickHeader(2); // kind ascending, then names ascending, then size descending
    // The jpg rows charlie, delta and echo come before the png rows alpha and bravo. No two names
    // are equal, so the size never decides.
    EXPECT_EQ(names(), (QStringList{"charlie", "delta", "echo", "alpha", "bravo"}));
}

TEST_F(ListTest, ColumnsAreSizedToTheirContentsUpToALimit)
{
    const QString wide = QString(80, QLatin1Char('W'));
    ASSERT_GT(list.fontMetrics().horizontalAdvance(wide), 400);
    // The observer needs row 5 before the list gets an item with that data, since a comparison
    // looks it up by index.
    observer.rows.push_back({wide, 1, "x"});
    list.addItem({wide, QStringLiteral("1"), QStringLiteral("x")}, 5);

    list.setSortColumn(2);
    list.autoSizeColumns();
    EXPECT_EQ(list.columnWidth(0), CListCtrlEx::MAX_AUTO_WIDTH);
    const int sizeWidth = list.columnWidth(1); // short contents: the header's width
    const int kindWidth = list.columnWidth(2); // the same, with room for the arrow
    EXPECT_GE(sizeWidth, list.header()->fontMetrics().horizontalAdvance(QStringLiteral("Size")));
    EXPECT_LT(sizeWidth, 60);

    // With the same label over both columns their header widths are equal, so the difference that
    // remains is the room for the arrow of sorted column 2.
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Size")});
    list.autoSizeColumns();
    EXPECT_EQ(list.columnWidth(2), list.columnWidth(1) + CListCtrlEx::SORT_ARROW_ROOM);
    EXPECT_EQ(list.columnWidth(1), sizeWidth);
    EXPECT_GT(kindWidth, 0);
}

TEST_F(ListTest, StylesSurviveSortingAndAreForgottenWithTheirRow)
{
    enum Removal { TAKE, DELETE_ITEM, CLEAR };
    // Every round needs all five rows at its start, so each one puts back what it removed.
    for (Removal removal : {TAKE, DELETE_ITEM, CLEAR}) {
        list.setItemBold(3, true);
        list.setItemGrayed(4, true);
        list.sortItems();
        CListCtrlEx::Item* bravo = list.findItem(3);
        ASSERT_NE(bravo, nullptr);
        EXPECT_TRUE(bravo->data(1, Qt::FontRole).value<QFont>().bold()) << removal;
        EXPECT_EQ(list.findItem(4)->data(0, Qt::ForegroundRole).value<QBrush>().color(),
                  QColor::fromRgb(CListCtrlEx::GRAYED_TEXT));
        EXPECT_FALSE(list.findItem(1)->data(0, Qt::FontRole).value<QFont>().bold());

        switch (removal) {
        case TAKE:
            // takeTopLevelItem hands the item to the caller, who has to delete it. An item deleted
            // directly, as in the next case, leaves the tree by itself.
            delete list.takeTopLevelItem(list.indexOfTopLevelItem(bravo));
            break;
        case DELETE_ITEM:
            delete bravo;
            break;
        case CLEAR:
            list.clear();
            break;
        }
        EXPECT_FALSE(list.hasItemStyle(3)) << removal;
        EXPECT_EQ(list.hasItemStyle(4), removal != CLEAR) << removal;
        CListCtrlEx::Item* again = list.addItem({"bravo", "9", "png"}, 3);
        EXPECT_FALSE(again->data(0, Qt::FontRole).value<QFont>().bold()) << removal;
        // clear() took the other four rows too. Empty cells do for size and kind, because sorting
        // asks the observer and not the cell texts.
        if (removal == CLEAR) {
            for (uint32_t i = 0; i < observer.rows.size(); ++i) {
                if (i != 3)
                    list.addItem({observer.rows[i].name, "", ""}, i);
            }
        }
        list.setItemGrayed(4, false);
    }
}

TEST_F(ListTest, ClearingAStyleThatWasNeverSetLeavesNoEntry)
{
    list.setItemGrayed(2, false);
    list.setItemBold(2, false);
    EXPECT_FALSE(list.hasItemStyle(2));
    list.setItemBold(2, true);
    list.setItemGrayed(2, true);
    // The row still counts as styled while either bold or grayed is set; only clearing the second
    // one removes it.
    list.setItemBold(2, false);
    EXPECT_TRUE(list.isItemGrayed(2));
    list.setItemGrayed(2, false);
    EXPECT_FALSE(list.hasItemStyle(2));
}

TEST_F(ListTest, AlternatingRowsUseThePalettesBackgrounds)
{
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xE0, 0xE0, 0xE0));
    list.setPalette(palette);
    list.setAlternateRowColors(true);
    list.setColumnWidth(0, 60);
    list.sortItems();
    const QImage shot = Testing::saveScreenshot(list);
    EXPECT_FALSE(Testing::isBlank(shot));
    // Item rectangles and section positions count from the viewport, the screenshot from the whole
    // list with its header.
    const QPoint offset = list.viewport()->pos();
    const auto background = [&](int row) {
        const QRect r = list.visualItemRect(list.topLevelItem(row));
        // Three pixels in from the right end of the kind column, past its short text, so that the
        // pixel shows the background.
        const int x = list.header()->sectionViewportPosition(2) + list.columnWidth(2) - 3;
        return shot.pixelColor(offset + QPoint(x, r.center().y()));
    };
    EXPECT_EQ(background(0), QColor(Qt::white));
    EXPECT_EQ(background(1), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(background(2), QColor(Qt::white));
}

TEST(ListChecks, SortingNeedsColumnsAndKeysMustExist)
{
    TableObserver observer({});
    CListCtrlEx list(&observer);
    EXPECT_THROW(list.sortItems(), Utils::Exceptions::AssertException);
    list.setColumnCount(2);
    list.initColumns();
    // The two columns are numbered 0 and 1, so there is no column 5 to sort by.
    EXPECT_THROW(list.setSortColumn(5), Utils::Exceptions::AssertException);
    EXPECT_THROW(list.setColumnSortAscending(5, true), Utils::Exceptions::AssertException);
}
