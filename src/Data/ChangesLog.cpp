/*
 * Stores copies and moves keyed by source id, the first record for an id winning, and beside them
 * a list of handled ids that moves and deletions extend but copies do not.
 */
#include "Data/ChangesLog.h"

#include <algorithm>

namespace Data {

void ChangesLog::clear()
{
    createdItems.clear();
    movedItems.clear();
    deletedItems.clear();
    handledItems.clear();
}

ChangesLog::CreatedItem ChangesLog::getCreatedItem(int32_t srcContentItemID) const
{
    auto i = createdItems.find(srcContentItemID);
    return i == createdItems.end() ? CreatedItem{} : i->second;
}

ChangesLog::MovedItem ChangesLog::getMovedItem(int32_t srcContentItemID) const
{
    auto i = movedItems.find(srcContentItemID);
    return i == movedItems.end() ? MovedItem{} : i->second;
}

void ChangesLog::addCreatedItem(const CreatedItem& item)
{
    createdItems.emplace(item.srcContentItemID, item);
}

void ChangesLog::addMovedItem(const MovedItem& item)
{
    if (!movedItems.emplace(item.srcContentItemID, item).second)
        return;
    handledItems.push_back(item.srcContentItemID);
}

void ChangesLog::addDeletedItem(SavedSectionItem* item)
{
    // Read before the list takes the item over, so the item is not touched afterwards.
    const int32_t id = item->getContentItemID();
    deletedItems.add(item);
    // An id already listed keeps its first place: with 5, 7 listed, deleting 5 leaves 5, 7.
    if (std::find(handledItems.begin(), handledItems.end(), id) == handledItems.end())
        handledItems.push_back(id);
}

} // namespace Data
