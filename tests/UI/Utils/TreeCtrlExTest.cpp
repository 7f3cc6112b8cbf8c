/*
 * Drives the tree control with hand-made drag, mouse, key and wheel events and checks what it
 * reports to its owner and how it changes. The fixture's build() makes a small tree, links it with
 * a recording owner and gives it a clock that tests move by hand. A drag follows the order enter,
 * move, then drop or leave; the move settles the target that a later drop uses. Scrolling and
 * expanding during a drag are stepped by calling the drag timer directly. The last test edits a
 * label inside a dialog instead of using the fixture.
 */
#include "UI/Utils/CTreeCtrlEx.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include "Support/Screenshot.h"
#include "Support/TempDir.h"

#include "LogReader.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Utils::UI::CTreeCtrlEx;

namespace {

// Records what the tree tells its owner; the drag answers are the tree's
// own getDropEffect unless a test replaces them.
class FakeOwner : public CTreeCtrlEx::CTreeCtrlExOwner {
public:
    // One record serves for both drag-over calls and drops, so that tests can compare target and
    // position in the same way.
    struct Over {
        QTreeWidgetItem* target;
        int type;
    };

    void onContextMenu(QTreeWidgetItem* item, int x, int y) override
    {
        menuItem = item;
        menuPoint = QPoint(x, y);
    }
    void onCheckBoxClicked(QTreeWidgetItem* item) override { checkClicks.push_back(item); }
    bool canDrag(QMimeData*, QTreeWidgetItem* item) override
    {
        // The start is noted before the answer is given, so a refused drag is recorded too; an
        // empty list means the owner was not even asked.
        dragStarts.push_back(item);
        return allowDrag;
    }
    Qt::DropAction onDragEnter(const QMimeData*, Qt::KeyboardModifiers, const QPoint&) override
    {
        ++enters;
        return Qt::MoveAction;
    }
    Qt::DropAction onDragOver(const QMimeData* data, Qt::KeyboardModifiers keys, const QPoint& point,
                              QTreeWidgetItem* target, int type) override
    {
        // The call is recorded before it may throw. After that a throw goes first, then a test's
        // own answer, and last the tree's own effect.
        overs.push_back({target, type});
        if (throwOnDragOver)
            throw Utils::Exceptions::SLException(L"refused by the owner");
        if (answerOver)
            return answerOver(data, keys, point, target, type);
        return tree->getDropEffect(data, keys, point, target, type);
    }
    void onDragLeave() override { ++leaves; }
    bool onDrop(const QMimeData*, Qt::DropAction effect, const QPoint&) override
    {
        // An int is no std::exception, so it can only be caught by a catch-all handler. It is
        // thrown before anything is recorded, so a failed drop leaves no entry in drops.
        if (throwOnDrop)
            throw 42;
        // The call does not pass the target or position, so they are read from the tree while the
        // drop is still under way.
        drops.push_back({tree->getCurDropRef(), tree->getCurDropType()});
        dropEffects.push_back(effect);
        return true;
    }
    void onVisibleItemsChanged() override { ++visibleChanges; }

    // Not owned. It must be set before a drag reaches the owner, because onDragOver and onDrop go
    // through it.
    CTreeCtrlEx* tree = nullptr;
    QTreeWidgetItem* menuItem = nullptr;
    QPoint menuPoint;
    std::vector<QTreeWidgetItem*> checkClicks;
    std::vector<QTreeWidgetItem*> dragStarts;
    bool allowDrag = true;
    int enters = 0;
    int leaves = 0;
    std::vector<Over> overs;
    std::vector<Over> drops;
    std::vector<Qt::DropAction> dropEffects;
    int visibleChanges = 0;
    bool throwOnDragOver = false;
    bool throwOnDrop = false;
    // When empty, onDragOver falls back on the tree's getDropEffect.
    std::function<Qt::DropAction(const QMimeData*, Qt::KeyboardModifiers, const QPoint&, QTreeWidgetItem*, int)>
        answerOver;
};

// Drag events as the platform delivers them to the tree's viewport; the
// answer is the effect the tree accepted (none when it refused).
Qt::DropAction sendDrag(QWidget* viewport, QEvent::Type type, const QPoint& pos, const QMimeData* data,
                        Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // A leave event has no position, data or answer, so the other arguments are ignored and
    // callers need not look at the result.
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        return Qt::IgnoreAction;
    }
    // Enter and move events both derive from QDropEvent, so one pointer can hold any of the three
    // and read the answer from it.
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(pos, actions, data, Qt::LeftButton, keys);
    else if (type == QEvent::DragMove)
        event = std::make_unique<QDragMoveEvent>(pos, actions, data, Qt::LeftButton, keys);
    else
        event = std::make_unique<QDropEvent>(QPointF(pos), actions, data, Qt::LeftButton, keys);
    // sendEvent returns after the tree has handled the event, so the answer can be read right
    // away.
    QCoreApplication::sendEvent(viewport, event.get());
    return event->isAccepted() ? event->dropAction() : Qt::IgnoreAction;
}

// Overlapping matches count as well, because the search goes on one character after each hit: "aa"
// is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The caller owns the result; sending it in a drag event does not pass on ownership.
QMimeData* fileDrag()
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    return data;
}

// A tree of
//   R1 (expanded): C1, C2
//   R2 (collapsed): D1
//   R3
// with many more top-level items below when asked, in a shown window.
class TreeTest : public testing::Test {
protected:
    // Tests call this themselves, not SetUp, since they need different options. The rows on view
    // are then R1, C1, C2, R2, R3 and the extra items, each of which is collapsed over one child.
    void build(bool allowRootLevel = true, bool showCheckboxes = false, int extraItems = 0)
    {
        tree = std::make_unique<CTreeCtrlEx>(&owner, allowRootLevel, true, showCheckboxes);
        owner.tree = tree.get();
        // The tree reads the time from the fixture's counter, so a test passes time by adding to
        // it and never has to wait.
        tree->setClock([this] { return now; });
        tree->resize(220, 300);
        // A parent must be added before its children: add() looks it up by name, and at() throws
        // for a name it does not hold.
        add(nullptr, "R1", 1);
        add("R1", "C1", 11);
        add("R1", "C2", 12);
        add(nullptr, "R2", 2);
        add("R2", "D1", 21);
        add(nullptr, "R3", 3);
        for (int i = 0; i < extraItems; ++i) {
            const std::string name = "X" + std::to_string(i);
            add(nullptr, name.c_str(), 100 + i);
            add(name.c_str(), (name + "a").c_str(), 1000 + i);
        }
        items.at("R1")->setExpanded(true);
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        // Expanding R1 and showing the window may already have counted as changes, so tests start
        // from zero.
        owner.visibleChanges = 0;
    }

    QTreeWidgetItem* add(const char* parent, const char* name, uint32_t data)
    {
        auto* item = parent ? new QTreeWidgetItem(items.at(parent)) : new QTreeWidgetItem(tree.get());
        item->setText(0, QString::fromLatin1(name));
        TreeUtils::setItemData(item, data);
        // The map keeps plain pointers to items that the tree owns. After a test deletes an item,
        // its entry and those of its children must not be used again.
        items[name] = item;
        return item;
    }

    QWidget* viewport() const { return tree->viewport(); }
    QRect rowOf(const char* name) const { return tree->visualItemRect(items.at(name)); }
    // A point at the given fraction of the row's height.
    QPoint at(const char* name, double fraction) const
    {
        const QRect r = rowOf(name);
        // A fraction from 0 to below 1 stays inside the row. With a row 20 high, 0.1 gives 2
        // pixels below its top, 0.5 gives 10 and 0.9 gives 18.
        return QPoint(r.left() + 10, r.top() + int(r.height() * fraction));
    }

    // A drag of the item started by the tree itself; `during` runs while
    // it is under way, with the drag's data.
    void dragItem(CTreeCtrlEx& source, QTreeWidgetItem* item, const std::function<void(const QMimeData*)>& during)
    {
        // The runner takes the place of the platform's drag loop, so the drag lasts exactly as
        // long as the call of `during`. It holds `during` by reference, so it is set anew for each
        // drag.
        source.setDragRunner([&during](QDrag& drag) {
            during(drag.mimeData());
            return Qt::IgnoreAction;
        });
        source.beginDrag(item);
    }

    // The owner is declared before the tree and so destroyed after it, which keeps the tree's
    // pointer to it valid to the end.
    FakeOwner owner;
    std::unique_ptr<CTreeCtrlEx> tree;
    std::map<std::string, QTreeWidgetItem*> items;
    uint32_t now = 50000;
};

} // namespace

TEST_F(TreeTest, DropPositionFollowsThePartOfTheRowUnderThePointer)
{
    build();
    QMimeData treeData;
    // The format alone marks this as a tree item's drag; no drag runs here, and the positions do
    // not need one.
    treeData.setData(QString::fromLatin1(CTreeCtrlEx::TREE_ITEM_FORMAT), "0");
    std::unique_ptr<QMimeData> files(fileDrag());
    const QRect last = rowOf("R3");
    struct Case {
        const char* what;
        const QMimeData* data;
        QPoint point;
        const char* target;
        int type;
    };
    // The outer quarters of a row mean before and after, the middle means into. Below an expanded
    // row comes its first child, so the lower quarter of R1 becomes "before C1". Files are not
    // placed between items, so they get "into" anywhere on the row. Below the last row the target
    // is the first top-level item.
    const Case cases[] = {
        {"upper quarter", &treeData, at("R2", 0.1), "R2", CTreeCtrlEx::DROP_BEFORE},
        {"middle", &treeData, at("R2", 0.5), "R2", CTreeCtrlEx::DROP_INTO},
        {"lower quarter, collapsed", &treeData, at("R2", 0.9), "R2", CTreeCtrlEx::DROP_AFTER},
        {"lower quarter, expanded", &treeData, at("R1", 0.9), "C1", CTreeCtrlEx::DROP_BEFORE},
        {"lower quarter, no children", &treeData, at("R3", 0.9), "R3", CTreeCtrlEx::DROP_AFTER},
        {"files, upper quarter", files.get(), at("R2", 0.1), "R2", CTreeCtrlEx::DROP_INTO},
        {"files, lower quarter", files.get(), at("R1", 0.9), "R1", CTreeCtrlEx::DROP_INTO},
        {"empty area below", &treeData, QPoint(20, last.bottom() + 40), "R1", CTreeCtrlEx::DROP_INTO},
    };
    // The owner accepts everything, so the result depends on the position alone; a refused move
    // would leave the tree with no current target.
    owner.answerOver = [](auto...) { return Qt::MoveAction; };
    for (const Case& c : cases) {
        owner.overs.clear();
        sendDrag(viewport(), QEvent::DragEnter, c.point, c.data);
        EXPECT_EQ(sendDrag(viewport(), QEvent::DragMove, c.point, c.data), Qt::MoveAction) << c.what;
        ASSERT_FALSE(owner.overs.empty()) << c.what;
        EXPECT_EQ(owner.overs.back().target, items.at(c.target)) << c.what;
        EXPECT_EQ(owner.overs.back().type, c.type) << c.what;
        EXPECT_EQ(tree->getCurDropRef(), items.at(c.target)) << c.what;
        EXPECT_EQ(tree->getCurDropType(), c.type) << c.what;
        // Closing the drag keeps the cases apart, as the next enter would otherwise meet one that
        // is still open.
        sendDrag(viewport(), QEvent::DragLeave, {}, nullptr);
    }
}

TEST_F(TreeTest, EffectsOfDraggingItems)
{
    build();
    // Both trees share the owner, but owner.tree still points to the fixture's tree.
    CTreeCtrlEx other(&owner, true, true, false);
    auto* stranger = new QTreeWidgetItem(&other);
    stranger->setText(0, QStringLiteral("S"));

    // An item of another tree gives no item and no effect here.
    dragItem(other, stranger, [&](const QMimeData* data) {
        EXPECT_EQ(tree->getDragItem(data), nullptr);
        EXPECT_EQ(other.getDragItem(data), stranger);
        EXPECT_EQ(tree->getDropEffect(data, {}, {}, items.at("R2"), CTreeCtrlEx::DROP_INTO), Qt::IgnoreAction);
    });

    struct Case {
        const char* target;
        int type;
        Qt::KeyboardModifiers keys;
        Qt::DropAction expected;
    };
    // R2 is the dragged item. Control turns a drop into an item into a copy, while a drop before
    // an item stays a move even with Control. D1 is R2's child, and "before R3" is the place R2
    // already has, so both give no effect.
    const Case cases[] = {
        {"R3", CTreeCtrlEx::DROP_INTO, Qt::ControlModifier, Qt::CopyAction},
        {"R3", CTreeCtrlEx::DROP_INTO, Qt::NoModifier, Qt::MoveAction},
        {"R1", CTreeCtrlEx::DROP_BEFORE, Qt::ControlModifier, Qt::MoveAction},
        {"D1", CTreeCtrlEx::DROP_INTO, Qt::NoModifier, Qt::IgnoreAction}, // into its own child
        {"R3", CTreeCtrlEx::DROP_BEFORE, Qt::NoModifier, Qt::IgnoreAction}, // where it already is
    };
    dragItem(*tree, items.at("R2"), [&](const QMimeData* data) {
        EXPECT_EQ(tree->getDragItem(data), items.at("R2"));
        for (const Case& c : cases) {
            EXPECT_EQ(tree->getDropEffect(data, c.keys, {}, items.at(c.target), c.type), c.expected)
                << c.target << " " << c.type;
        }
    });
    // Once the drag is over its data names nothing.
    QMimeData stale;
    stale.setData(QString::fromLatin1(CTreeCtrlEx::TREE_ITEM_FORMAT), "1");
    EXPECT_EQ(tree->getDragItem(&stale), nullptr);

}

TEST_F(TreeTest, WithoutRootLevelTheFirstTopLevelItemIsNotDragged)
{
    build(false);
    bool ran = false;
    dragItem(*tree, items.at("R1"), [&ran](const QMimeData*) { ran = true; });
    EXPECT_FALSE(ran);
    // The owner was not asked either, so the tree itself turns the drag down before canDrag.
    EXPECT_TRUE(owner.dragStarts.empty());

    dragItem(*tree, items.at("R2"), [&ran](const QMimeData*) { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(owner.dragStarts, std::vector<QTreeWidgetItem*>{items.at("R2")});

    owner.allowDrag = false; // the owner cancels
    ran = false;
    dragItem(*tree, items.at("R3"), [&ran](const QMimeData*) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST_F(TreeTest, AnItemDraggedWithinTheTreeDropsWhereTheOwnerAllowed)
{
    build();
    // The events are sent from inside the drag, because the data names the dragged item only while
    // that drag is running.
    dragItem(*tree, items.at("R3"), [&](const QMimeData* data) {
        EXPECT_EQ(sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), data), Qt::MoveAction);
        // No answer is replaced here, so the copy comes from the tree's own rule for Control on a
        // drop into an item.
        EXPECT_EQ(sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), data, Qt::ControlModifier),
                  Qt::CopyAction);
        // One flag belongs to this tree and the other is static, shared by the trees; both must be
        // down again once the drag is over.
        EXPECT_TRUE(tree->isDragging());
        EXPECT_TRUE(CTreeCtrlEx::getIsDragging());
        EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R2", 0.5), data, Qt::ControlModifier), Qt::CopyAction);
    });
    ASSERT_EQ(owner.drops.size(), 1u);
    EXPECT_EQ(owner.drops[0].target, items.at("R2"));
    EXPECT_EQ(owner.drops[0].type, CTreeCtrlEx::DROP_INTO);
    EXPECT_EQ(owner.dropEffects[0], Qt::CopyAction);
    EXPECT_FALSE(tree->isDragging());
    EXPECT_FALSE(CTreeCtrlEx::getIsDragging());
    EXPECT_FALSE(tree->isDragTimerActive());
}

TEST_F(TreeTest, ADropWithoutTargetIsRefusedAndTheNextDragWorks)
{
    build();
    std::unique_ptr<QMimeData> files(fileDrag());
    owner.answerOver = [](auto...) { return Qt::IgnoreAction; };
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    EXPECT_EQ(sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get()), Qt::IgnoreAction);
    EXPECT_EQ(tree->getCurDropRef(), nullptr);
    // The refused move left no target, so the drop is turned down without a call to the owner and
    // still closes the drag. The second half shows that nothing of it hinders the next one.
    EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R2", 0.5), files.get()), Qt::IgnoreAction);
    EXPECT_TRUE(owner.drops.empty());
    EXPECT_FALSE(tree->isDragging());
    EXPECT_FALSE(CTreeCtrlEx::getIsDragging());
    EXPECT_FALSE(tree->isDragTimerActive());

    owner.answerOver = [](auto...) { return Qt::CopyAction; };
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get());
    EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R2", 0.5), files.get()), Qt::CopyAction);
    ASSERT_EQ(owner.drops.size(), 1u);
    EXPECT_EQ(owner.drops[0].target, items.at("R2"));
}

TEST_F(TreeTest, AnOwnerThatThrowsLeavesOneLogLineAndNoDragBehind)
{
    Logging::Logger::destroyInstance(); // a log in this test's own folder
    build();
    std::unique_ptr<QMimeData> files(fileDrag());
    owner.answerOver = [](auto...) { return Qt::CopyAction; };
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    // This accepted move sets R2 as the target, so that the failing move after it has something to
    // clear.
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get());
    owner.throwOnDragOver = true;
    EXPECT_EQ(sendDrag(viewport(), QEvent::DragMove, at("R3", 0.5), files.get()), Qt::IgnoreAction);
    EXPECT_EQ(tree->getCurDropRef(), nullptr); // nothing left from before the failure
    // A failed move counts as a refusal and does not end the drag, which stays open until the
    // leave.
    EXPECT_TRUE(tree->isDragging());
    sendDrag(viewport(), QEvent::DragLeave, {}, nullptr);
    EXPECT_FALSE(tree->isDragging());
    EXPECT_FALSE(CTreeCtrlEx::getIsDragging());

    owner.throwOnDragOver = false;
    owner.throwOnDrop = true;
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get());
    // A failing drop, unlike a failing move, ends the drag on its own, so no leave follows.
    EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R2", 0.5), files.get()), Qt::IgnoreAction);
    EXPECT_FALSE(tree->isDragging());
    EXPECT_FALSE(CTreeCtrlEx::getIsDragging());
    EXPECT_FALSE(tree->isDragTimerActive());

    const std::string log = Testing::readTestLog();
    // Each failure must be logged once, the first with its message. The two "Caught" texts do not
    // contain each other, so the counts stay apart.
    EXPECT_EQ(countOf(log, "MyOleDropTarget::OnDragOver"), 1u) << log;
    EXPECT_EQ(countOf(log, "Caught an exception"), 1u) << log;
    EXPECT_EQ(countOf(log, "refused by the owner"), 1u) << log;
    EXPECT_EQ(countOf(log, "MyOleDropTarget::OnDrop"), 1u) << log;
    EXPECT_EQ(countOf(log, "Caught an unknown exception"), 1u) << log;
}

TEST_F(TreeTest, AnEnterWhileADragIsOpenEndsTheOldOne)
{
    Logging::Logger::destroyInstance();
    build();
    std::unique_ptr<QMimeData> files(fileDrag());
    tree->setCurrentItem(items.at("R3"));
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    // Entering clears the selection for the time of the drag, and leaving puts it back.
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    EXPECT_TRUE(tree->isDragging());
    EXPECT_EQ(owner.enters, 2);
    sendDrag(viewport(), QEvent::DragLeave, {}, nullptr);
    EXPECT_FALSE(tree->isDragging());
    // R3 comes back although the second enter found the selection already empty; had that empty
    // state been saved in its place, nothing would be selected here.
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{items.at("R3")});
    EXPECT_EQ(countOf(Testing::readTestLog(), "A drag was still open"), 1u);
}

TEST_F(TreeTest, ItemsDeletedDuringADragAreForgotten)
{
    build();
    std::unique_ptr<QMimeData> files(fileDrag());
    owner.answerOver = [](auto...) { return Qt::CopyAction; };
    tree->setCurrentItem(items.at("R3"));
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get()); // target and expand candidate
    ASSERT_EQ(tree->getCurDropRef(), items.at("R2"));
    // R2 is at once the drop target and the item waiting to be expanded, and D1 goes with it. A
    // pointer kept to any of them would now dangle.
    delete items.at("R2");
    delete items.at("R3"); // selected before the drag
    EXPECT_EQ(tree->getCurDropRef(), nullptr);

    // 5000 is past the one-second wait, so a remembered R2 would be expanded by this timer call.
    now += 5000;
    tree->onDragTimer();
    EXPECT_FALSE(tree->isDragging() && tree->getCurDropRef() != nullptr);
    // The pointer is on a valid row, but no move has set a new target since the deletion, so the
    // drop is refused.
    EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R1", 0.5), files.get()), Qt::IgnoreAction);
    EXPECT_TRUE(owner.drops.empty());
    EXPECT_FALSE(tree->isDragging());

    // The tree goes on as before.
    sendDrag(viewport(), QEvent::DragEnter, at("R1", 0.5), files.get());
    sendDrag(viewport(), QEvent::DragMove, at("R1", 0.5), files.get());
    EXPECT_EQ(sendDrag(viewport(), QEvent::Drop, at("R1", 0.5), files.get()), Qt::CopyAction);
    ASSERT_EQ(owner.drops.size(), 1u);
    EXPECT_EQ(owner.drops[0].target, items.at("R1"));
}

TEST_F(TreeTest, TheDragTimerScrollsNearTheEdgesOneLineATime)
{
    build(true, false, 60);
    for (int i = 0; i < 60; i += 7)
        items.at("X" + std::to_string(i))->setText(0, QString(200, QLatin1Char('w')));
    // A stretched last column takes the width of the view, and the width of 2000 set below would
    // not hold.
    tree->header()->setStretchLastSection(false);
    tree->setColumnWidth(0, 2000);
    QCoreApplication::processEvents();
    ASSERT_GT(tree->horizontalScrollBar()->maximum(), 100);
    // Both bars start away from their ends, so that they can move either way.
    tree->verticalScrollBar()->setValue(10);
    tree->horizontalScrollBar()->setValue(100);
    std::unique_ptr<QMimeData> files(fileDrag());
    const QRect client = viewport()->rect();
    struct Case {
        const char* where;
        QPoint point;
        int vertical;   // lines
        int horizontal; // direction only
    };
    // In the corner both edges are near, and the sideways scroll wins: the vertical bar does not
    // move.
    const Case cases[] = {
        {"near the top", QPoint(client.center().x(), 5), -1, 0},
        {"near the bottom", QPoint(client.center().x(), client.height() - 5), 1, 0},
        {"top left corner", QPoint(3, 3), 0, -1},
        {"middle", client.center(), 0, 0},
    };
    for (const Case& c : cases) {
        sendDrag(viewport(), QEvent::DragEnter, c.point, files.get());
        // The move leaves its point with the tree, and the timer calls go by that point without
        // further events.
        sendDrag(viewport(), QEvent::DragMove, c.point, files.get());
        const int v = tree->verticalScrollBar()->value();
        const int h = tree->horizontalScrollBar()->value();
        owner.visibleChanges = 0;
        tree->onDragTimer();
        EXPECT_EQ(tree->verticalScrollBar()->value() - v, c.vertical) << c.where;
        const int moved = tree->horizontalScrollBar()->value() - h;
        // This gives the sign of the movement, -1, 0 or 1, since the size of a sideways step is
        // not part of the check.
        EXPECT_EQ((moved > 0) - (moved < 0), c.horizontal) << c.where;
        EXPECT_EQ(owner.visibleChanges > 0, c.vertical != 0 || c.horizontal != 0) << c.where;
        tree->onDragTimer();
        // The value is compared with the one from before both calls, so two steps add up. The top
        // case takes the bar from 10 to 8, and the bottom case brings it back to 10.
        EXPECT_EQ(tree->verticalScrollBar()->value() - v, 2 * c.vertical) << c.where;
        sendDrag(viewport(), QEvent::DragLeave, {}, nullptr);
    }
}

TEST_F(TreeTest, HoveringOverACollapsedItemExpandsItOnceAfterASecond)
{
    build(true, false, 3);
    std::unique_ptr<QMimeData> files(fileDrag());
    owner.answerOver = [](auto...) { return Qt::IgnoreAction; }; // a refused drop still expands
    QTreeWidgetItem* r2 = items.at("R2");
    sendDrag(viewport(), QEvent::DragEnter, at("R2", 0.5), files.get());
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get());
    // The wait began with the move at 50000, so 50999 is still too early and 51000 is the first
    // moment that counts.
    now += 999;
    tree->onDragTimer();
    EXPECT_FALSE(r2->isExpanded());
    now += 1;
    tree->onDragTimer();
    EXPECT_TRUE(r2->isExpanded());
    r2->setExpanded(false);
    now += 3000;
    // The pointer is still over the same item, so its wait does not start again, however much time
    // has passed.
    sendDrag(viewport(), QEvent::DragMove, at("R2", 0.5), files.get());
    tree->onDragTimer();
    EXPECT_FALSE(r2->isExpanded()) << "expanded twice";

    // Another item restarts the wait.
    QTreeWidgetItem* x0 = items.at("X0");
    sendDrag(viewport(), QEvent::DragMove, at("X0", 0.5), files.get());
    now += 600;
    tree->onDragTimer();
    sendDrag(viewport(), QEvent::DragMove, at("X1", 0.5), files.get());
    // X0 was reached at 54000 and X1 at 54600, and it is now 55200. A wait that was not restarted
    // would have run 1200 and expanded an item; X1 has had only 600 and gets its full 1000 at
    // 55600.
    now += 600;
    tree->onDragTimer();
    EXPECT_FALSE(x0->isExpanded());
    EXPECT_FALSE(items.at("X1")->isExpanded());
    now += 400;
    tree->onDragTimer();
    EXPECT_TRUE(items.at("X1")->isExpanded());
    EXPECT_FALSE(x0->isExpanded());
    sendDrag(viewport(), QEvent::DragLeave, {}, nullptr);
}

TEST_F(TreeTest, SpaceCallsTheOwnerAtOnceAndAClickOnTheBoxAfterwards)
{
    build(true, true);
    QTreeWidgetItem* r3 = items.at("R3");
    tree->setCheckState(r3, 1);
    tree->setCurrentItem(r3);
    tree->setFocus();
    QTest::keyClick(tree.get(), Qt::Key_Space);
    // Exactly one entry also shows that setting the state from code, as done above, does not call
    // the owner.
    EXPECT_EQ(owner.checkClicks, std::vector<QTreeWidgetItem*>{r3});

    owner.checkClicks.clear();
    QTreeWidgetItem* r2 = items.at("R2");
    const QPoint box = tree->checkBoxRect(r2).center();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, box);
    // The call is left to the event loop. By the time the owner hears of the click, the clicked
    // item is already the current one, as checked next.
    EXPECT_TRUE(owner.checkClicks.empty()) << "called before the click was finished";
    EXPECT_EQ(tree->currentItem(), r2);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.checkClicks, std::vector<QTreeWidgetItem*>{r2});

    // A click on the label is no click on the box.
    owner.checkClicks.clear();
    // The row's centre moved 20 to the right is well away from the box at the start of the row.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rowOf("R3").center() + QPoint(20, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.checkClicks.empty());
}

TEST_F(TreeTest, TheFiveCheckBoxStatesAreDrawn)
{
    build(true, true);
    const char* names[] = {"R1", "C1", "C2", "R2", "R3"};
    // The states 0 to 4 go to the names in order, so R2 gets 3, which is read back below.
    for (int state = 0; state < 5; ++state)
        tree->setCheckState(items.at(names[state]), state);
    EXPECT_EQ(tree->getCheckState(items.at("R2")), 3);

    std::vector<QImage> images;
    for (int state = 0; state < 5; ++state)
        images.push_back(tree->stateImage(state).toImage());
    // Blank means that each pixel is fully transparent. State 0 must be so, as it stands for a row
    // without a box.
    const auto isBlank = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 0)
                    return false;
        return true;
    };
    EXPECT_TRUE(isBlank(images[0]));
    // Each pair of the states 1 to 4 is compared once, six pairs in all, so no two can share an
    // image.
    for (int a = 1; a < 5; ++a) {
        EXPECT_FALSE(isBlank(images[size_t(a)])) << a;
        for (int b = a + 1; b < 5; ++b)
            EXPECT_NE(images[size_t(a)], images[size_t(b)]) << a << " and " << b;
    }

    // Both cuts below are in one format, so that comparing them as images compares their pixels.
    const QImage shot = Testing::saveScreenshot(*tree).convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(Testing::isBlank(shot));
    // The checked row's box is drawn where the tree says it is.
    const QRect box = tree->checkBoxRect(items.at("C2")).translated(viewport()->pos());
    const QImage drawn = shot.copy(box).convertToFormat(QImage::Format_ARGB32);
    // The same rectangle is moved down so that it ends two pixels above the lower edge, under the
    // last row. In a shot 300 high, a box 16 high would start at 300 - 16 - 2 = 282.
    const QImage background = shot.copy(box.translated(0, -box.top() + shot.height() - box.height() - 2))
                                  .convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(drawn, background);
    // States run from 0 to 4, and 5 must fail the check instead of being stored.
    EXPECT_THROW(tree->setCheckState(items.at("R1"), 5), Utils::Exceptions::AssertException);
}

TEST_F(TreeTest, ARightClickSelectsTheItemAndGivesTheClientPoint)
{
    build();
    const QPoint point = rowOf("R2").center();
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(owner.menuItem, items.at("R2"));
    EXPECT_EQ(owner.menuPoint, point);
    EXPECT_EQ(tree->currentItem(), items.at("R2"));
    EXPECT_TRUE(items.at("R2")->isSelected());

    // Clearing the record lets the next check tell "not called" from a value left by the first
    // click.
    owner.menuItem = nullptr;
    // Five rows leave the lower end of the view empty, so this point is on no item and the owner
    // gets no call.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, viewport()->height() - 5));
    EXPECT_EQ(owner.menuItem, nullptr);
}

TEST_F(TreeTest, VisibleItemsChangeAfterScrollingWheelAndExpandingOnly)
{
    build(true, false, 40);
    // R2 is in view and stays collapsed, so the click changes the selection without moving a row.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rowOf("R2").center());
    EXPECT_EQ(owner.visibleChanges, 0) << "a click that moves nothing";

    tree->verticalScrollBar()->setValue(3);
    EXPECT_GT(owner.visibleChanges, 0);

    owner.visibleChanges = 0;
    QWheelEvent wheel(QPointF(50, 50), QPointF(tree->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The delta of -120 is one notch downwards, and with 40 extra items there is room left to
    // scroll.
    QCoreApplication::sendEvent(viewport(), &wheel);
    EXPECT_GT(owner.visibleChanges, 0);

    owner.visibleChanges = 0;
    // Expanding from code is reported as well, not just expanding by mouse or key.
    items.at("X5")->setExpanded(true);
    EXPECT_GT(owner.visibleChanges, 0);
}

TEST(TreeLabelEditInDialog, EnterAndEscapeEndTheEditAndPressNoButton)
{
    FakeOwner owner;
    struct Case {
        int key;
        QString expected;
    };
    const Case cases[] = {{Qt::Key_Return, QStringLiteral("Renamed")}, {Qt::Key_Enter, QStringLiteral("Renamed")},
                          {Qt::Key_Escape, QStringLiteral("Old")}};
    for (const Case& c : cases) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* tree = new CTreeCtrlEx(&owner, true, false, false, &dialog);
        owner.tree = tree;
        tree->setLabelTextLimit(255);
        layout->addWidget(tree);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        // Return in a dialog presses the default button and Escape closes the dialog, so either
        // would show below if the key got past the editor.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        layout->addWidget(ok);
        auto* item = new QTreeWidgetItem(tree);
        item->setText(0, QStringLiteral("Old"));
        // Without this flag Qt opens no editor for the item.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        tree->editItem(item);
        auto* editor = tree->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), 255);
        editor->setText(QStringLiteral("Renamed"));
        // The guarded pointer turns null if the editor is deleted, so it can still be asked about
        // after the key.
        const QPointer<QLineEdit> watched(editor);
        QTest::keyClick(editor, Qt::Key(c.key));
        QCoreApplication::processEvents();
        // processEvents called like this does not carry out deleteLater requests, so they are sent
        // explicitly to finish the removal of the editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(item->text(0), c.expected) << c.key;
        EXPECT_TRUE(dialog.isVisible()) << c.key;
        // A rejected dialog has the result 0 too, so for Escape it is the visibility check above
        // that shows the dialog was not closed.
        EXPECT_EQ(dialog.result(), 0) << c.key;
        EXPECT_TRUE(watched.isNull() || !watched->isVisible()) << c.key;
    }
}
