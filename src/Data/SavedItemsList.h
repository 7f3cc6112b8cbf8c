// The saved items of one deletion, owned; restored from the last to the
// first, so that every item finds the item that followed it already back.
#pragma once

#include "Data/SavedSectionItem.h"

#include <memory>
#include <vector>

namespace Data {

class SavedItemsList {
public:
    SavedItemsList() = default;
    SavedItemsList(const SavedItemsList&) = delete;
    SavedItemsList& operator=(const SavedItemsList&) = delete;

    void add(SavedSectionItem* item) { items.emplace_back(item); }
    // 12 plus, per item, its own estimate and 4.
    int32_t getSize() const;
    void clear() { items.clear(); }
    // Restores every item, last first, inside one change scope and one
    // layouts scope (each changed order is written once, at the end).
    void restoreAll();

    bool empty() const { return items.empty(); }
    size_t size() const { return items.size(); }
    const SavedSectionItem& at(size_t i) const { return *items[i]; }
    SavedSectionItem& at(size_t i) { return *items[i]; }

private:
    std::vector<std::unique_ptr<SavedSectionItem>> items;
};

} // namespace Data
