// The item changes of one section category collected within one outermost
// change scope, each list in the order recorded.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Data {

struct SectionChanges {
    // {content item id, successor content item id}
    std::vector<std::pair<int32_t, int32_t>> insertedItems;
    std::vector<int32_t> reusedItems;
    std::vector<int32_t> removedItems;
    std::vector<std::pair<int32_t, int32_t>> repositionedItems;

    bool empty() const
    {
        return insertedItems.empty() && reusedItems.empty() && removedItems.empty()
            && repositionedItems.empty();
    }
};

} // namespace Data
