// The folder tree's check boxes: the boxes of 100,000 folders against a
// collection of 50 entries, and a tick repainted over an expanded tree of
// 10,000 expanded rows, once the tree has listed them all, against the
// toolkit's own tree view of the same rows (R); the boxes against the bare
// comparisons of the folders' forms with the entries' (R). Offscreen;
// prints its own figures (best of 3 or more).
//
//   FolderTreeBench [folder [height]]   the tree of 10,000 folders is made
//                                       there; the window is `height` pixels
//                                       high (default: all rows on screen)
#include "BenchSupport.h"

#include "HLFeatures/PathFolder.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/FolderTreeModel.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The tick and repaint's most, as a ratio to the toolkit's own tree: a
// quarter above what it measured unchanged (1.11 to 1.13, quiet and beside
// a build on the other processors; AMD EPYC, Zen 5, lscpu family 26, model
// 2, 8 processors, the bench on 4-7), so that rows drawn half again as
// slowly miss (1.9 before let them pass). The boxes' 1.5 sits a sixth to a
// quarter above what they measured on that machine (1.18 to 1.39).
constexpr double REPAINT_TARGET = 1.40;

// The rows shown below `index`: its children, and theirs where expanded.
int rowsShownBelow(const QTreeView& tree, const QModelIndex& index)
{
    const QAbstractItemModel* model = tree.model();
    int rows = 0;
    for (int row = 0; row < model->rowCount(index); ++row) {
        const QModelIndex child = model->index(row, 0, index);
        rows += 1 + (tree.isExpanded(child) ? rowsShownBelow(tree, child) : 0);
    }
    return rows;
}

// The ticked folders among the 100,000, worked out from how the entries
// were chosen: every folder below a selected "a" folder but the 50 below
// the blocked "b" folder in it.
int tickedByConstruction(int folders, int entries)
{
    int ticked = 0;
    for (int i = 0; i < folders; ++i) {
        const int a = i / 1000, b = i / 50;
        bool selected = false, blocked = false;
        for (int e = 0; e < entries; e += 2) {
            selected = selected || a == e * 2;
            blocked = blocked || (a == e * 2 && b == e * 40);
        }
        ticked += selected && !blocked ? 1 : 0;
    }
    return ticked;
}

// The toolkit's own tree view over a model of the same shape (the tree's
// row, 100 folders of 99, each row checkable with a folder's icon), the
// same size, every row expanded; each run is one tick and its repaint.
class PlainTree {
public:
    PlainTree(const QSize& size, const QIcon& icon)
    {
        top = new QStandardItem(icon, QStringLiteral("tree"));
        top->setCheckable(true);
        for (int i = 0; i < 100; ++i) {
            auto* folder = new QStandardItem(icon, QStringLiteral("f%1").arg(i));
            folder->setCheckable(true);
            for (int j = 0; j < 99; ++j) {
                auto* child = new QStandardItem(icon, QStringLiteral("g%1").arg(j));
                child->setCheckable(true);
                folder->appendRow(child);
            }
            top->appendRow(folder);
        }
        model.appendRow(top);
        view.setHeaderHidden(true);
        view.setModel(&model);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            std::fprintf(stderr, "the toolkit's tree was never shown\n");
        view.expandRecursively(model.index(0, 0), 1);
        QCoreApplication::processEvents();
    }
    void tickAndRepaint()
    {
        top->setCheckState(top->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        view.viewport()->repaint();
    }

private:
    QStandardItemModel model;
    QTreeView view;
    QStandardItem* top = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path top = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvanel-bench-tree";

    // 100,000 folder paths, 50 entries ticking and unticking among them.
    std::vector<PathFolder> folders;
    folders.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        folders.emplace_back(top / ("a" + std::to_string(i / 1000)) / ("b" + std::to_string(i / 50)) /
                             ("c" + std::to_string(i)));
    FoldersCollection collection;
    for (int i = 0; i < 50; ++i) {
        const fs::path path = top / ("a" + std::to_string(i * 2));
        if (i % 2 == 0)
            collection.selectFolder(PathFolder(path));
        else
            collection.blockFolder(PathFolder(top / ("a" + std::to_string((i - 1) * 2)) /
                                              ("b" + std::to_string((i - 1) * 40))));
    }
    FolderTreeModel model;
    model.setCollection(&collection);
    // R: the least the boxes need, each folder's form compared with each
    // entry's both ways, in plain strings; the two are timed in turn, the
    // best of 15 each, so that the machine's speed weighs on both alike.
    std::vector<std::string> entryForms;
    for (const FoldersCollection::FolderEntry& entry : collection.getEntries())
        entryForms.push_back(static_cast<const PathFolder&>(*entry.folder).getComparableForm());
    int checked = 0;
    long plainHits = 0;
    double boxes = 1e100, bare = 1e100;
    for (int run = 0; run < 15; ++run) {
        boxes = std::min(boxes, Bench::bestOf(1, [&] {
                             checked = 0;
                             for (const PathFolder& folder : folders)
                                 checked += model.checkStateOf(folder) != Qt::Unchecked;
                         }));
        bare = std::min(bare, Bench::bestOf(1, [&] {
                             plainHits = 0;
                             for (const PathFolder& folder : folders) {
                                 const std::string& form = folder.getComparableForm();
                                 for (const std::string& entry : entryForms)
                                     plainHits += form.starts_with(entry) + entry.starts_with(form);
                             }
                         }));
    }
    std::printf("R: each folder's form against each entry's, both ways  %7.1f ms (%ld found)\n", bare * 1000,
                plainHits);
    std::printf("boxes of 100,000 folders, 50 entries  %7.1f ms (%.2f x R; target <= 1.5; %d ticked) %s\n",
                boxes * 1000, boxes / bare, checked, Bench::verdict(Bench::atMost(boxes / bare, 1.5)));
    const int expectedTicked = tickedByConstruction(100000, 50);
    std::printf("  folders ticked: %d (expected %d) %s\n", checked, expectedTicked,
                Bench::verdict(Bench::check(checked == expectedTicked)));

    // An expanded tree of 10,000 visible rows.
    if (!fs::exists(top / "tree")) {
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 99; ++j)
                fs::create_directories(top / "tree" / ("f" + std::to_string(i)) / ("g" + std::to_string(j)));
    }
    CShellFolderTree tree;
    tree.setCheckable(true);
    // A tall window: every one of the 10,000 expanded rows is painted.
    tree.resize(400, argc > 2 ? std::atoi(argv[2]) : 10000 * 20);
    tree.show();
    if (!QTest::qWaitForWindowExposed(&tree))
        std::fprintf(stderr, "the tree was never shown\n");
    tree.selectPath(top / "tree");
    // The tree lists each folder on a worker thread: the rows come over
    // several turns of the event loop, and a folder listed late is
    // expanded once its rows are there. Measured once all 10,000 are.
    constexpr int ROWS = 10000;
    const QModelIndex treeRow = tree.currentIndex();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int listed = 0;
    while ((listed = rowsShownBelow(tree, treeRow)) < ROWS && std::chrono::steady_clock::now() < deadline) {
        tree.expandRecursively(treeRow, 1);
        QTest::qWait(20);
    }
    std::printf("  rows listed and expanded below the tree: %d (expected %d) %s\n", listed, ROWS,
                Bench::verdict(Bench::check(listed == ROWS)));
    // Ours and the toolkit's own tree timed in turn, the best of 7 of each,
    // so that the machine's load weighs on both; what a run leaves posted
    // (the whole window to paint again, the boxes having changed) is done
    // before the next, outside the timing.
    const QIcon folderIcon = tree.QTreeView::model()->index(0, 0, treeRow).data(Qt::DecorationRole).value<QIcon>();
    PlainTree plainTree(tree.size(), folderIcon);
    double repaint = 1e9, plain = 1e9;
    for (int run = 0; run < 7; ++run) {
        QCoreApplication::processEvents();
        repaint = std::min(repaint, Bench::bestOf(1, [&] {
            tree.toggleFolder(top / "tree");
            tree.viewport()->repaint();
        }));
        QCoreApplication::processEvents();
        plain = std::min(plain, Bench::bestOf(1, [&] { plainTree.tickAndRepaint(); }));
    }
    std::printf("R: the toolkit's own tree, the same rows and boxes, repainted %7.1f ms\n", plain * 1000);
    // Painting 10,000 rows is mostly the toolkit's: its own tree of the same
    // rows is the reference (it alone takes well over 50 ms a repaint).
    std::printf("tick and repaint of 10,000 rows        %7.1f ms (%.2f x R; target <= %.2f; a window of %d pixels) %s\n",
                repaint * 1000, repaint / plain, REPAINT_TARGET, tree.height(),
                Bench::verdict(Bench::atMost(repaint / plain, REPAINT_TARGET)));

    // The same tick with the boxes of all 10,000 rows asked of the model, as
    // painting them asks: the program's own share, without the toolkit's
    // clearing and filling of a window 200,000 pixels high.
    QAbstractItemModel* rows = tree.QTreeView::model();
    int boxesShown = 0, rowsWalked = 0;
    const double asked = Bench::bestOf(3, [&] {
        tree.toggleFolder(top / "tree");
        boxesShown = rowsWalked = 0;
        for (QModelIndex index = tree.indexAt(QPoint(0, 0)); index.isValid(); index = tree.indexBelow(index)) {
            ++rowsWalked;
            boxesShown += rows->data(index, Qt::CheckStateRole).toInt() != Qt::Unchecked;
            rows->data(index, Qt::DisplayRole);
            rows->data(index, Qt::DecorationRole);
        }
    });
    std::printf("tick and the boxes of every row        %7.1f ms (%d rows, %d ticked)\n", asked * 1000,
                rowsWalked, boxesShown);

    // A window of a real screen's height over the expanded tree.
    tree.resize(400, 1080);
    QCoreApplication::processEvents();
    const double screen = Bench::bestOf(3, [&] {
        tree.toggleFolder(top / "tree");
        tree.viewport()->repaint();
    });
    std::printf("tick and repaint, 1,080-pixel window   %7.1f ms (information)\n", screen * 1000);
    return Bench::finish();
}
