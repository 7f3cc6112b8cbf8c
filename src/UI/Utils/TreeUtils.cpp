/*
 * Finds, walks and moves tree items, with the invisible root standing in for a null parent so that
 * the top level works like any other. A move under another parent clones the item, deletes the old
 * one and then puts the clone in its place through reorderChild; a move under the same parent is
 * reorderChild alone. reorderChild finds its items by their data, so duplicate data among siblings
 * would make it pick the first match.
 */
#include "UI/Utils/TreeUtils.h"

#include "Utils/Exceptions.h"

#include <QSignalBlocker>
#include <QTreeWidget>

#include <vector>

namespace TreeUtils {

namespace {

// The item that holds the parent's children; the top level's is the tree's
// invisible root.
QTreeWidgetItem* childrenOf(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    return parent ? parent : tree->invisibleRootItem();
}

QTreeWidgetItem* siblingAt(QTreeWidgetItem* item, int offset)
{
    // parent() is null for a top-level item, and the invisible root is what gives such an item an
    // index.
    QTreeWidgetItem* parent = item->parent() ? item->parent() : item->treeWidget()->invisibleRootItem();
    const int index = parent->indexOfChild(item) + offset;
    // Stepping past either end gives null: the first child with offset -1 yields index -1.
    return index >= 0 && index < parent->childCount() ? parent->child(index) : nullptr;
}

QTreeWidgetItem* findInSubtree(QTreeWidgetItem* item, uint32_t data)
{
    if (getItemData(item) == data)
        return item;
    const int count = item->childCount();
    for (int i = 0; i < count; ++i) {
        if (QTreeWidgetItem* found = findInSubtree(item->child(i), data))
            return found;
    }
    return nullptr;
}

bool visitBelow(QTreeWidget* tree, QTreeWidgetItem* item, const ItemVisitor& visitor)
{
    // The count is read once per level, so a visitor must not add or remove siblings during the
    // walk.
    const int count = item->childCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = item->child(i);
        // The visitor sees the child before its descendants, and a false at any depth passes up
        // through every level and ends the walk.
        if (!visitor(tree, child) || !visitBelow(tree, child, visitor))
            return false;
    }
    return true;
}

// The expanded items of the subtree (the view keeps expansion, not the
// items).
void collectExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out)
{
    if (item->childCount() == 0)
        return;
    if (item->isExpanded())
        out.push_back(item);
    // Goes below collapsed items too, so expansion hidden inside them is also remembered.
    for (int i = 0; i < item->childCount(); ++i)
        collectExpanded(item->child(i), out);
}

} // namespace

uint32_t getItemData(const QTreeWidgetItem* item)
{
    // An item whose data was never set reads as 0, like one that holds 0.
    return item->data(0, Qt::UserRole).toUInt();
}

void setItemData(QTreeWidgetItem* item, uint32_t data)
{
    item->setData(0, Qt::UserRole, QVariant::fromValue<uint32_t>(data));
}

bool isItemExpanded(QTreeWidget*, QTreeWidgetItem* item)
{
    return item != nullptr && item->childCount() > 0 && item->isExpanded();
}

bool isInSubtree(QTreeWidget*, QTreeWidgetItem* subtreeRoot, QTreeWidgetItem* item)
{
    if (subtreeRoot == nullptr)
        return true;
    // Climbs from the item to the top, so an item lies in its own subtree, and a null item lies in
    // none but the whole tree.
    for (; item != nullptr; item = item->parent()) {
        if (item == subtreeRoot)
            return true;
    }
    return false;
}

QTreeWidgetItem* findChildByData(QTreeWidget* tree, QTreeWidgetItem* parent, uint32_t data)
{
    QTreeWidgetItem* children = childrenOf(tree, parent);
    const int count = children->childCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = children->child(i);
        if (getItemData(child) == data)
            return child;
    }
    return nullptr;
}

QTreeWidgetItem* findItemByData(QTreeWidget* tree, QTreeWidgetItem* start, uint32_t data)
{
    if (start != nullptr)
        return findInSubtree(start, data);
    const int count = tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        if (QTreeWidgetItem* found = findInSubtree(tree->topLevelItem(i), data))
            return found;
    }
    return nullptr;
}

bool visitItems(QTreeWidget* tree, QTreeWidgetItem* start, const ItemVisitor& visitor)
{
    if (start != nullptr && !visitor(tree, start))
        return false;
    return visitBelow(tree, childrenOf(tree, start), visitor);
}

QTreeWidgetItem* copyItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* newParent)
{
    // Both sides are null for a top-level item copied to the top level, so this check covers that
    // case too.
    SL_ASSERT(item->parent() != newParent);
    QTreeWidgetItem* copy = item->clone();
    childrenOf(tree, newParent)->addChild(copy);
    return copy;
}

bool canMoveItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* target, int position,
                 bool allowRootLevel)
{
    if (target == nullptr)
        return allowRootLevel;
    // Also refuses the item itself as target, since it belongs to its own subtree.
    if (isInSubtree(tree, item, target))
        return false;
    // Dropping into the present parent is refused even when the item is not its last child.
    if (position == DROP_INTO)
        return target != item->parent();
    // Next to a top-level target the item would itself be at the top level.
    if (target->parent() == nullptr && !allowRootLevel)
        return false;
    if (target->parent() != item->parent())
        return true;
    // With siblings A, B, C, moving A before B changes nothing and is refused, while A before C is
    // allowed; the last line mirrors this for B after A.
    if (position == DROP_BEFORE)
        return target != siblingAt(item, 1);
    return target != siblingAt(item, -1);
}

QTreeWidgetItem* reorderChild(QTreeWidget* tree, QTreeWidgetItem* parent, uint32_t dataOfItemToMove,
                              uint32_t dataOfItemToPrecede, bool atEnd)
{
    QTreeWidgetItem* itemToMove = findChildByData(tree, parent, dataOfItemToMove);
    SL_ASSERT(itemToMove != nullptr);
    QTreeWidgetItem* itemToPrecede = nullptr;
    if (!atEnd) {
        itemToPrecede = findChildByData(tree, parent, dataOfItemToPrecede);
        SL_ASSERT(itemToPrecede != nullptr);
        SL_ASSERT(itemToPrecede != itemToMove);
    }
    QTreeWidgetItem* children = childrenOf(tree, parent);
    const int from = children->indexOfChild(itemToMove);
    int to = itemToPrecede ? children->indexOfChild(itemToPrecede) : children->childCount();
    // Taking the item out shifts later siblings down by one. Moving child 1 before child 4 gives
    // place 3; moving it before child 2 gives place 1, where it already is, and nothing is
    // touched.
    if (to > from)
        --to;
    if (to == from)
        return itemToMove;

    // Taking the item out drops what the view knew of it, and the view may
    // move the current item and the selection to a neighbour; put all of it
    // back so that the move is a change of place only.
    std::vector<QTreeWidgetItem*> expanded;
    // Must run before takeChild, while the view still knows which items are expanded.
    collectExpanded(itemToMove, expanded);
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    QTreeWidgetItem* current = tree->currentItem();
    {
        // Listeners to the tree's own signals are not told of the passing changes to selection,
        // current item and expansion.
        const QSignalBlocker blocker(tree);
        children->takeChild(from);
        children->insertChild(to, itemToMove);
        // The view holds the expansion, so it can be set only once the item is back in the tree.
        for (QTreeWidgetItem* item : expanded)
            item->setExpanded(true);
        tree->clearSelection();
        // NoUpdate moves the current item without selecting it; the loop below then restores
        // exactly the earlier selection.
        if (current != nullptr)
            tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* item : selected)
            item->setSelected(true);
    }
    tree->viewport()->update();
    SL_ASSERT(getItemData(itemToMove) == dataOfItemToMove);
    return itemToMove;
}

QTreeWidgetItem* moveItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* oldParent,
                          QTreeWidgetItem* newParent, QTreeWidgetItem* itemToPrecede)
{
    SL_ASSERT(item->parent() == oldParent);
    // Both values are read first because the item is gone after the delete, and reorderChild finds
    // the clone by its data.
    const uint32_t dataOfItemToMove = getItemData(item);
    const bool atEnd = itemToPrecede == nullptr;
    const uint32_t dataOfItemToPrecede = atEnd ? 0 : getItemData(itemToPrecede);
    if (newParent != oldParent) {
        // The clone arrives as the last child, so with atEnd set reorderChild finds it already in
        // place.
        copyItem(tree, item, newParent);
        // Frees the descendants as well, so neither the new parent nor the item to precede may lie
        // below the item; canMoveItem refuses such targets.
        delete item;
    }
    return reorderChild(tree, newParent, dataOfItemToMove, dataOfItemToPrecede, atEnd);
}

} // namespace TreeUtils
