// What one move or copy of section items did, so that its command can undo
// it and redo it with the same ids: the copies it created, the items it
// moved, the items it deleted (with their undo copies) and the source items
// it handled, in order.
#pragma once

#include "Data/SavedItemsList.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Data {

class ChangesLog {
public:
    struct CreatedItem {
        int32_t srcContentItemID = 0;
        int32_t dstContentItemID = 0;
        int32_t dstNativeID = 0;
    };
    struct MovedItem {
        int32_t srcContentItemID = 0;
        int32_t srcSuccessorItemID = 0;
        int32_t dstContentItemID = 0;
    };

    ChangesLog() = default;
    ~ChangesLog() { clear(); }
    ChangesLog(const ChangesLog&) = delete;
    ChangesLog& operator=(const ChangesLog&) = delete;

    void clear();

    // The record entered for the source item, or a record of zeros.
    CreatedItem getCreatedItem(int32_t srcContentItemID) const;
    MovedItem getMovedItem(int32_t srcContentItemID) const;

    // Each record is entered once; a later one for the same key is ignored.
    void addCreatedItem(const CreatedItem& item);
    void addMovedItem(const MovedItem& item);
    // Takes ownership of the saved item.
    void addDeletedItem(SavedSectionItem* item);

    std::map<int32_t, CreatedItem> createdItems;
    std::map<int32_t, MovedItem> movedItems;
    SavedItemsList deletedItems;
    std::vector<int32_t> handledItems;
};

} // namespace Data
