// Operations on the items of a tree widget: finding them by their data,
// walking them, and checking and carrying out the move of an item with its
// subtree.
//
// An item's data is a 32-bit value in Qt::UserRole of column 0, which the
// callers use as the item's identity: no two siblings share one. A null
// parent stands for the tree's top level.
#pragma once

#include <cstdint>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace TreeUtils {

// Where an item goes relative to a target.
enum DropPosition : int {
    DROP_BEFORE = 0, // the target's previous sibling
    DROP_INTO = 1,   // the target's last child
    DROP_AFTER = 2,  // the target's next sibling
};

uint32_t getItemData(const QTreeWidgetItem* item);
void setItemData(QTreeWidgetItem* item, uint32_t data);

// The item has children and shows them.
bool isItemExpanded(QTreeWidget* tree, QTreeWidgetItem* item);
// The item is the root or lies below it; a null root is the whole tree.
bool isInSubtree(QTreeWidget* tree, QTreeWidgetItem* subtreeRoot, QTreeWidgetItem* item);
// The first direct child of the parent with this data, or null.
QTreeWidgetItem* findChildByData(QTreeWidget* tree, QTreeWidgetItem* parent, uint32_t data);
// Depth first, in pre-order, from the start item (the whole tree for null).
QTreeWidgetItem* findItemByData(QTreeWidget* tree, QTreeWidgetItem* start, uint32_t data);

using ItemVisitor = std::function<bool(QTreeWidget* tree, QTreeWidgetItem* item)>;
// Calls the visitor on the start item (unless null), then depth first in
// pre-order on everything below it. The first false stops the walk and is
// returned.
bool visitItems(QTreeWidget* tree, QTreeWidgetItem* start, const ItemVisitor& visitor);

// A copy of the item with its descendants (texts, icons, data, fonts, check
// states, flags) as the last child of the new parent, which must not be the
// item's own parent. The copy is collapsed and unselected.
QTreeWidgetItem* copyItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* newParent);

// Whether moving the item to the position relative to the target changes
// something and keeps the tree sound: never into its own subtree, never to
// where it already is, and at the top level only when allowed. A null target
// is the top level.
bool canMoveItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* target,
                 int position, bool allowRootLevel);

// Places the parent's child with the data before the child with the other
// data, or last. The item keeps its identity; it and its siblings keep
// their selection and expansion.
QTreeWidgetItem* reorderChild(QTreeWidget* tree, QTreeWidgetItem* parent, uint32_t dataOfItemToMove,
                              uint32_t dataOfItemToPrecede, bool atEnd);

// Moves the item to the new parent before the item to precede (last when
// null). Under another parent the item is copied and the old one deleted:
// the new item is returned, collapsed and unselected. Under the same parent
// the item itself is returned.
QTreeWidgetItem* moveItem(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* oldParent,
                          QTreeWidgetItem* newParent, QTreeWidgetItem* itemToPrecede);

} // namespace TreeUtils
