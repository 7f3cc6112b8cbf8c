/*
 * Checks the helpers that move, copy, search and walk the items of a tree widget. Each test starts
 * from the same small tree, in which an item is known by its name to the test and by a number to
 * the helpers. Moves come in two kinds: to another parent the subtree is rebuilt as a new item,
 * while within one parent the same item is kept with its view state. A test therefore goes on with
 * the pointer a move returns. The searches and walks share one order, an item before its children,
 * and take a null start as the whole tree.
 */
#include "UI/Utils/TreeUtils.h"
#include "Utils/Exceptions.h"

#include <QSignalSpy>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using TreeUtils::DROP_AFTER;
using TreeUtils::DROP_BEFORE;
using TreeUtils::DROP_INTO;

namespace {

// A     1
//   A1  11
//     A1a 111
//   A2  12
//   A3  13
//     A3a 131
// B     2
//   B1  21
// C     3
//   C1  21   (the same data as B1, at another place)
class FixtureTree : public testing::Test {
protected:
    void SetUp() override
    {
        // Several items can be selected at once, which the move within one parent needs; the test
        // of a single selection changes the mode itself.
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Parents come before their children, because add() looks the parent up by name and at()
        // throws if it is not there yet.
        add(nullptr, "A", 1);
        add("A", "A1", 11);
        add("A1", "A1a", 111);
        add("A", "A2", 12);
        add("A", "A3", 13);
        add("A3", "A3a", 131);
        add(nullptr, "B", 2);
        add("B", "B1", 21);
        add(nullptr, "C", 3);
        add("C", "C1", 21);
        tree.resize(300, 400);
    }

    // A null parent puts the item at the top level. The name is the key in the map, so it has to
    // be unique; the number need not be, as B1 and C1 show.
    void add(const char* parent, const char* name, uint32_t data)
    {
        auto* item = parent ? new QTreeWidgetItem(items.at(parent)) : new QTreeWidgetItem(&tree);
        item->setText(0, QString::fromLatin1(name));
        TreeUtils::setItemData(item, data);
        items[name] = item;
    }

    QStringList childNames(QTreeWidgetItem* parent) const
    {
        QStringList names;
        // Top-level items have no parent item of their own; the invisible root holds them, so one
        // loop serves both cases.
        QTreeWidgetItem* box = parent ? parent : tree.invisibleRootItem();
        for (int i = 0; i < box->childCount(); ++i)
            names << box->child(i)->text(0);
        return names;
    }

    QTreeWidget tree;
    // Filled by add() alone. A move to another parent does not update it, so the entry of the
    // moved item must not be used afterwards.
    std::map<std::string, QTreeWidgetItem*> items;
};

} // namespace

TEST_F(FixtureTree, CanMoveItemRefusesMovesThatBreakTheTreeOrChangeNothing)
{
    struct Case {
        const char* item;
        const char* target; // nullptr: the top level
        int position;
        bool allowRootLevel;
        bool expected;
    };
    // The children of A stand in the order A1, A2, A3. Placing A2 before A3 or after A1 would
    // leave it where it is, so both are refused; before A1 or after A3 is a real change. Beside a
    // top-level item means at the top level, which is why B1 before A depends on the root flag and
    // B1 into A does not.
    const Case cases[] = {
        {"A", "A", DROP_INTO, true, false},     // into itself
        {"A", "A1", DROP_INTO, true, false},    // into its own child
        {"A", "A1a", DROP_BEFORE, true, false}, // into its own subtree
        {"A2", "A", DROP_INTO, true, false},    // already its parent
        {"A2", "B", DROP_INTO, true, true},
        {"A2", "A3", DROP_BEFORE, true, false}, // before its own next sibling
        {"A2", "A1", DROP_AFTER, true, false},  // after its own previous sibling
        {"A2", "A1", DROP_BEFORE, true, true},  // before its own previous sibling
        {"A2", "A3", DROP_AFTER, true, true},
        {"A2", "B1", DROP_BEFORE, true, true},  // beside an item of another parent
        {"B1", "A", DROP_BEFORE, false, false}, // the top level is closed
        {"B1", "A", DROP_BEFORE, true, true},
        {"B1", "C", DROP_AFTER, false, false},
        {"B1", "A", DROP_INTO, false, true}, // into a top-level item is not the top level
        {"B1", nullptr, DROP_INTO, false, false},
        {"B1", nullptr, DROP_INTO, true, true},
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* target = c.target ? items.at(c.target) : nullptr;
        EXPECT_EQ(TreeUtils::canMoveItem(&tree, items.at(c.item), target, c.position, c.allowRootLevel), c.expected)
            << c.item << " " << c.position << " " << (c.target ? c.target : "(top)") << " root "
            << c.allowRootLevel;
    }
}

TEST_F(FixtureTree, MoveToAnotherParentCopiesTheSubtreeCollapsedAndUnselected)
{
    QTreeWidgetItem* a1 = items.at("A1");
    // Icon, font and the extra role must come through the move; the expansion and selection set
    // after them must not.
    a1->setIcon(0, QIcon(QPixmap(8, 8)));
    QFont bold = a1->font(0);
    bold.setBold(true);
    a1->setFont(0, bold);
    a1->setData(0, Qt::UserRole + 1, 2); // a check state kept in a role of the caller
    a1->setExpanded(true);
    a1->setSelected(true);

    // The last argument is the item to insert before: A1 lands ahead of B1.
    QTreeWidgetItem* moved = TreeUtils::moveItem(&tree, a1, items.at("A"), items.at("B"), items.at("B1"));

    EXPECT_EQ(childNames(items.at("B")), (QStringList{"A1", "B1"}));
    EXPECT_EQ(childNames(items.at("A")), (QStringList{"A2", "A3"}));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent(), items.at("B"));
    EXPECT_EQ(moved->text(0), QStringLiteral("A1"));
    EXPECT_EQ(TreeUtils::getItemData(moved), 11u);
    EXPECT_FALSE(moved->icon(0).isNull());
    EXPECT_TRUE(moved->font(0).bold());
    EXPECT_EQ(moved->data(0, Qt::UserRole + 1).toInt(), 2);
    ASSERT_EQ(moved->childCount(), 1);
    // The child came along with its number, so the whole subtree was copied and not just its top.
    EXPECT_EQ(TreeUtils::getItemData(moved->child(0)), 111u);
    EXPECT_FALSE(moved->isExpanded());
    EXPECT_FALSE(moved->isSelected());
}

TEST_F(FixtureTree, MoveToTheEndOfTheTopLevel)
{
    // A null parent means the top level, and a null item to insert before means the end.
    QTreeWidgetItem* moved = TreeUtils::moveItem(&tree, items.at("B1"), items.at("B"), nullptr, nullptr);
    EXPECT_EQ(childNames(nullptr), (QStringList{"A", "B", "C", "B1"}));
    EXPECT_EQ(moved->parent(), nullptr);
}

TEST_F(FixtureTree, MoveWithinOneParentKeepsTheItemAndEveryonesViewState)
{
    // Gives view state to the moved item and to the siblings it passes, A1 expanded and A2
    // selected, since neither may lose it.
    QTreeWidgetItem* a3 = items.at("A3");
    QTreeWidgetItem* a1 = items.at("A1");
    items.at("A")->setExpanded(true);
    a3->setExpanded(true);
    a3->setSelected(true);
    a1->setExpanded(true);
    items.at("A2")->setSelected(true);

    QTreeWidgetItem* moved = TreeUtils::moveItem(&tree, a3, items.at("A"), items.at("A"), a1);

    // The very same item comes back, unlike in a move to another parent, so pointers to it stay
    // good.
    EXPECT_EQ(moved, a3);
    EXPECT_EQ(childNames(items.at("A")), (QStringList{"A3", "A1", "A2"}));
    EXPECT_TRUE(a3->isExpanded());
    EXPECT_TRUE(a3->isSelected());
    EXPECT_TRUE(a1->isExpanded());
    EXPECT_TRUE(items.at("A2")->isSelected());
    EXPECT_FALSE(a1->isSelected());
}

TEST_F(FixtureTree, MovingTheCurrentItemOfASingleSelectionTreeLeavesTheSelectionAlone)
{
    tree.setSelectionMode(QAbstractItemView::SingleSelection);
    tree.show();
    QTreeWidgetItem* a1 = items.at("A1");
    items.at("A")->setExpanded(true);
    tree.setCurrentItem(a1);
    // The spies start after the current item is set, so that they count just what the move itself
    // causes.
    QSignalSpy selectionChanged(&tree, &QTreeWidget::itemSelectionChanged);
    QSignalSpy currentChanged(&tree, &QTreeWidget::currentItemChanged);

    // Children are named by their numbers: 11 is A1. With true as the last argument it goes to the
    // end, and the 0, which no child of A carries, is not looked up.
    QTreeWidgetItem* moved = TreeUtils::reorderChild(&tree, items.at("A"), 11, 0, true);

    EXPECT_EQ(moved, a1);
    EXPECT_EQ(childNames(items.at("A")), (QStringList{"A2", "A3", "A1"}));
    EXPECT_EQ(tree.currentItem(), a1);
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{a1});
    // Taking the current item out of a tree normally makes Qt choose another; neither that nor the
    // return may reach a listener.
    EXPECT_EQ(selectionChanged.count(), 0);
    EXPECT_EQ(currentChanged.count(), 0);
}

TEST_F(FixtureTree, ReorderNamingAMissingChildFailsTheCheck)
{
    EXPECT_THROW(TreeUtils::reorderChild(&tree, items.at("A"), 99, 0, true), Utils::Exceptions::AssertException);
    // The number 21 does exist in the tree, but under B and C; the item to insert before has to be
    // a child of A.
    EXPECT_THROW(TreeUtils::reorderChild(&tree, items.at("A"), 11, 21, false),
                 Utils::Exceptions::AssertException);
    // A1 is a child of A already, and copying it there is refused as well.
    EXPECT_THROW(TreeUtils::copyItem(&tree, items.at("A1"), items.at("A")), Utils::Exceptions::AssertException);
}

TEST_F(FixtureTree, VisitItemsWalksInPreOrderAndStopsAtTheFirstFalse)
{
    std::vector<uint32_t> seen;
    const auto collect = [&seen](QTreeWidget*, QTreeWidgetItem* item) {
        // The walk hands over the items one by one and goes on while the callback returns true.
        seen.push_back(TreeUtils::getItemData(item));
        return true;
    };
    EXPECT_TRUE(TreeUtils::visitItems(&tree, nullptr, collect));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 11, 111, 12, 13, 131, 2, 21, 3, 21}));

    seen.clear();
    // With a start item the walk includes that item and ends with its subtree, so B is not
    // reached.
    EXPECT_TRUE(TreeUtils::visitItems(&tree, items.at("A3"), collect));
    EXPECT_EQ(seen, (std::vector<uint32_t>{13, 131}));

    int visited = 0;
    // The callback returns false on its third call; the walk ends there, reports false, and the
    // count stays at 3.
    EXPECT_FALSE(TreeUtils::visitItems(&tree, nullptr, [&visited](QTreeWidget*, QTreeWidgetItem*) {
        return ++visited < 3;
    }));
    EXPECT_EQ(visited, 3);
}

TEST_F(FixtureTree, FindByDataSearchesInPreOrderFromTheStart)
{
    // Both B1 and C1 carry 21. From the top B1 comes first; starting at C leaves just C1 to find.
    EXPECT_EQ(TreeUtils::findItemByData(&tree, nullptr, 21), items.at("B1"));
    EXPECT_EQ(TreeUtils::findItemByData(&tree, items.at("C"), 21), items.at("C1"));
    EXPECT_EQ(TreeUtils::findItemByData(&tree, nullptr, 131), items.at("A3a"));
    EXPECT_EQ(TreeUtils::findItemByData(&tree, items.at("B"), 131), nullptr);
    // Looks at direct children alone, with null standing for the top level.
    EXPECT_EQ(TreeUtils::findChildByData(&tree, nullptr, 3), items.at("C"));
    EXPECT_EQ(TreeUtils::findChildByData(&tree, items.at("A"), 111), nullptr); // a grandchild
}

TEST_F(FixtureTree, SubtreeAndExpansionQueries)
{
    EXPECT_TRUE(TreeUtils::isInSubtree(&tree, items.at("A"), items.at("A1a")));
    // A null ancestor stands for the tree itself, which contains each item.
    EXPECT_TRUE(TreeUtils::isInSubtree(&tree, nullptr, items.at("B1")));
    EXPECT_FALSE(TreeUtils::isInSubtree(&tree, items.at("A1"), items.at("A2")));

    items.at("A2")->setExpanded(true); // no children: never counts as expanded
    items.at("A1")->setExpanded(true);
    EXPECT_FALSE(TreeUtils::isItemExpanded(&tree, items.at("A2")));
    EXPECT_TRUE(TreeUtils::isItemExpanded(&tree, items.at("A1")));
    EXPECT_FALSE(TreeUtils::isItemExpanded(&tree, items.at("B")));
}
