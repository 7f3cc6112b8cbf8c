// Speed of the toolkit's tree and list controls, on the offscreen platform.
//
// A tree of 5,000 items, 5 levels deep:
//  - one drag-move event over the tree during the tree's own drag (hit
//    test, drop position, the owner's answer through getDropEffect, marks),
//    target under 1 ms;
//  - moving a subtree of 1,000 items to another parent, under 50 ms;
//  - findItemByData over the whole tree, under 1 ms.
// A list of 10,000 rows in 4 columns, each figure against the toolkit's
// own QTreeWidget doing the same work on the same rows, ours and it timed
// in turn (best of several against best of several), the target about a
// quarter above the ratio measured:
//  - filling it, sortItems and autoSizeColumns together, against a
//    QTreeWidget filled, sorted on the first column and every column sized
//    to all its rows (resizeColumnToContents): within 0.9 times;
//  - a header click that sorts by a new first key, against
//    QTreeWidget::sortItems on the same column: the best of 7 clicks on
//    each of the four columns summed, on the thread's processor time,
//    within 0.72 times (see CLICK_TARGET for what it measures).
// Each figure is the best of several runs.
//
//   UIControlsBench
#include "BenchSupport.h"
#include "UI/Utils/CListCtrlEx.h"
#include "UI/Utils/CTreeCtrlEx.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Utils::UI::CListCtrlEx;
using Utils::UI::CTreeCtrlEx;

constexpr int RUNS = 7;

// The shortest of `runs` runs, each on the clock less the thread's waits
// for a processor: the work is the calling thread's alone, and another
// program on the same processors made the header click's clock ratio move
// from 0.71 to 0.87 between two unchanged runs.
double bestOf(int runs, const std::function<void()>& fn)
{
    return Bench::bestLessWaits(runs, fn);
}

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.3f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                Bench::verdict(Bench::below(seconds, limit)));
}

class Owner : public CTreeCtrlEx::CTreeCtrlExOwner {
public:
    void onContextMenu(QTreeWidgetItem*, int, int) override {}
    void onCheckBoxClicked(QTreeWidgetItem*) override {}
    bool canDrag(QMimeData*, QTreeWidgetItem*) override { return true; }
    Qt::DropAction onDragEnter(const QMimeData*, Qt::KeyboardModifiers, const QPoint&) override
    {
        return Qt::MoveAction;
    }
    Qt::DropAction onDragOver(const QMimeData* data, Qt::KeyboardModifiers keys, const QPoint& point,
                              QTreeWidgetItem* target, int type) override
    {
        ++overs;
        return tree->getDropEffect(data, keys, point, target, type);
    }
    void onDragLeave() override {}
    bool onDrop(const QMimeData*, Qt::DropAction, const QPoint&) override { return true; }
    void onVisibleItemsChanged() override {}
    CTreeCtrlEx* tree = nullptr;
    int overs = 0;
};

// Items with `width` children each down to the fifth level, until `left`
// runs out.
void fillLevel(QTreeWidgetItem* parent, int depth, int& left, uint32_t& nextData, int width = 5)
{
    for (int i = 0; i < width && left > 0; ++i) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, QStringLiteral("Item %1").arg(nextData));
        TreeUtils::setItemData(item, nextData++);
        --left;
        if (depth < 5)
            fillLevel(item, depth + 1, left, nextData, width);
    }
}

void benchTree()
{
    Owner owner;
    CTreeCtrlEx tree(&owner, true, true, true);
    owner.tree = &tree;
    tree.resize(300, 600);
    uint32_t nextData = 1;
    // A subtree of 1,000 items to move, then the rest of the 5,000.
    auto* moving = new QTreeWidgetItem(&tree);
    TreeUtils::setItemData(moving, nextData++);
    moving->setText(0, QStringLiteral("Moving"));
    int left = 999;
    fillLevel(moving, 2, left, nextData, 6);
    if (left != 0)
        std::printf("the subtree to move is short of %d items: MISSED\n", left), Bench::check(false);
    left = 5000 - 1000;
    while (left > 0) {
        auto* top = new QTreeWidgetItem(&tree);
        top->setText(0, QStringLiteral("Top %1").arg(nextData));
        TreeUtils::setItemData(top, nextData++);
        --left;
        fillLevel(top, 2, left, nextData);
    }
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tree.topLevelItem(i)->setExpanded(true);
    tree.show();
    (void)QTest::qWaitForWindowExposed(&tree);

    // Drag-move events during the tree's own drag of one item.
    tree.setDragRunner([&tree, &owner](QDrag& drag) {
        const QMimeData* data = drag.mimeData();
        QDragEnterEvent enter(QPoint(50, 50), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> y(20, 580);
        const int events = 2000;
        const double total = bestOf(RUNS, [&] {
            for (int i = 0; i < events; ++i) {
                QDragMoveEvent move(QPoint(60, y(random)), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton,
                                    {});
                QCoreApplication::sendEvent(tree.viewport(), &move);
            }
        });
        report("tree: one drag-move event (5,000 items)", total / events, 0.001);
        std::printf("tree: the owner heard of %d of %d drag-move events %s\n", owner.overs, events,
                    Bench::verdict(Bench::check(owner.overs >= events)));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(tree.viewport(), &leave);
        return Qt::IgnoreAction;
    });
    tree.beginDrag(tree.topLevelItem(3));

    // Moving the 1,000-item subtree between two parents and back.
    QTreeWidgetItem* parentA = tree.topLevelItem(1);
    QTreeWidgetItem* parentB = tree.topLevelItem(2);
    const uint32_t movingData = TreeUtils::getItemData(moving);
    moving = TreeUtils::moveItem(&tree, moving, nullptr, parentA, nullptr);
    QTreeWidgetItem* from = parentA;
    const double move = bestOf(RUNS, [&] {
        QTreeWidgetItem* to = from == parentA ? parentB : parentA;
        moving = TreeUtils::moveItem(&tree, moving, from, to, to->child(0));
        from = to;
    });
    report("tree: moveItem of a 1,000-item subtree", move, 0.050);
    std::printf("tree: the moved subtree kept its data %s\n",
                Bench::verdict(Bench::check(TreeUtils::getItemData(moving) == movingData)));

    const int finds = 100;
    const double find = bestOf(RUNS, [&] {
        for (int i = 0; i < finds; ++i) {
            if (TreeUtils::findItemByData(&tree, nullptr, 999999) != nullptr)
                std::abort();
        }
    });
    report("tree: findItemByData over the whole tree", find / finds, 0.001);
}

struct Row {
    QString cells[4];
};

class RowsObserver : public CListCtrlEx::ListCtrlExObserver {
public:
    int compareItems(uint32_t data1, uint32_t data2, int column) override
    {
        return QString::compare(rows[data1].cells[column], rows[data2].cells[column]);
    }
    std::vector<Row> rows;
};

void benchList()
{
    RowsObserver observer;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> number(0, 999999);
    const int rowCount = 10000;
    for (int i = 0; i < rowCount; ++i) {
        Row row;
        row.cells[0] = QStringLiteral("IMG_%1.JPG").arg(number(random));
        row.cells[1] = QStringLiteral("/home/user/Pictures/%1").arg(number(random) % 300);
        row.cells[2] = QStringLiteral("%1 KB").arg(number(random) % 5000);
        row.cells[3] = QStringLiteral("2024-%1-%2").arg(number(random) % 12 + 1).arg(number(random) % 28 + 1);
        observer.rows.push_back(row);
    }
    const QStringList labels = {QStringLiteral("Name"), QStringLiteral("Folder"), QStringLiteral("Size"),
                                QStringLiteral("Date")};

    // Ours, and the toolkit's own tree control doing the same work on the
    // same rows (filled, sorted on the first column, every column sized to
    // all its rows), in turn, so that both meet the same load; the target
    // sits about a quarter above the ratio measured.
    constexpr double FILL_TARGET = 0.9;
    double fill = 1e100, plainFill = 1e100;
    for (int run = 0; run < RUNS; ++run) {
        fill = std::min(fill, bestOf(1, [&] {
            CListCtrlEx list(&observer);
            list.setHeaderLabels(labels);
            list.initColumns();
            for (uint32_t i = 0; i < uint32_t(rowCount); ++i) {
                const Row& r = observer.rows[i];
                list.addItem({r.cells[0], r.cells[1], r.cells[2], r.cells[3]}, i);
            }
            list.sortItems();
            list.autoSizeColumns();
        }));
        plainFill = std::min(plainFill, bestOf(1, [&] {
            QTreeWidget plain;
            plain.setHeaderLabels(labels);
            plain.header()->setResizeContentsPrecision(-1);
            for (uint32_t i = 0; i < uint32_t(rowCount); ++i) {
                const Row& r = observer.rows[i];
                plain.addTopLevelItem(new QTreeWidgetItem(QStringList{r.cells[0], r.cells[1], r.cells[2], r.cells[3]}));
            }
            plain.sortItems(0, Qt::AscendingOrder);
            for (int column = 0; column < 4; ++column)
                plain.resizeColumnToContents(column);
        }));
    }
    std::printf("%-58s %9.3f ms  (QTreeWidget %.3f ms, ratio %.2f, target < %.2f) %s\n",
                "list: fill 10,000 rows, sortItems, autoSizeColumns", fill * 1000, plainFill * 1000,
                fill / plainFill, FILL_TARGET, Bench::verdict(Bench::below(fill, FILL_TARGET * plainFill)));

    CListCtrlEx list(&observer);
    list.setHeaderLabels(labels);
    list.initColumns();
    QTreeWidget plain;
    plain.setColumnCount(4);
    for (uint32_t i = 0; i < uint32_t(rowCount); ++i) {
        const Row& r = observer.rows[i];
        const QStringList texts = {r.cells[0], r.cells[1], r.cells[2], r.cells[3]};
        list.addItem(texts, i);
        plain.addTopLevelItem(new QTreeWidgetItem(texts));
    }
    list.sortItems();
    // Ours and the plain sort in turn, so that both meet the same load
    // (see CLICK_TARGET for what it measures). A sort's cost depends on the column and on the order
    // the last one left: the best of one side and the best of the other,
    // each over all columns, compared a cheap column of one with a dear
    // one of the other (the ratio spread 0.47-0.72 from one process to
    // the next). Each column's best of 7 on each side is kept, every click
    // after the column before it, and the figure is the sum over the four
    // columns, on the thread's processor time.
    // On an AMD EPYC (family 26) beside builds and memory-bound work on the
    // other processors it measures 0.51-0.62 over 17 processes, and 0.74-
    // 0.89 with the click made half again as slow; the target sits between.
    constexpr double CLICK_TARGET = 0.72;
    double clicks[4] = {1e100, 1e100, 1e100, 1e100}, sorts[4] = {1e100, 1e100, 1e100, 1e100};
    emit list.header()->sectionClicked(3);
    plain.sortItems(3, Qt::AscendingOrder);
    for (int run = 0; run < RUNS; ++run) {
        for (int column = 0; column < 4; ++column) {
            clicks[column] = std::min(clicks[column], Bench::processorTimeEach(1, [&] {
                emit list.header()->sectionClicked(column);
            }));
            sorts[column] = std::min(sorts[column], Bench::processorTimeEach(1, [&] {
                plain.sortItems(column, Qt::AscendingOrder);
            }));
        }
    }
    const double click = clicks[0] + clicks[1] + clicks[2] + clicks[3];
    const double baseline = sorts[0] + sorts[1] + sorts[2] + sorts[3];
    std::printf("list: each column's best, header click / QTreeWidget::sortItems (ms): %.2f/%.2f %.2f/%.2f "
                "%.2f/%.2f %.2f/%.2f\n",
                clicks[0] * 1000, sorts[0] * 1000, clicks[1] * 1000, sorts[1] * 1000, clicks[2] * 1000,
                sorts[2] * 1000, clicks[3] * 1000, sorts[3] * 1000);
    std::printf("%-58s %9.3f ms  (QTreeWidget::sortItems %.3f ms, ratio %.2f, target < %.2f) %s\n",
                "list: header click sorting by a new first key", click * 1000, baseline * 1000, click / baseline,
                CLICK_TARGET, Bench::verdict(Bench::below(click, CLICK_TARGET * baseline)));
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchTree();
    benchList();
    return Bench::finish();
}
