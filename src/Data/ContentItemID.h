// The stored identity of one item of a section: the item's own row id
// (image instance, note or child section) and its item type. A section's
// stored order is a sequence of these, 8 bytes each, little-endian.
#pragma once

#include <cstdint>

namespace Data {

struct ContentItemID {
    int32_t id = 0;
    int32_t itemType = 0;

    bool operator==(const ContentItemID&) const = default;
};

static_assert(sizeof(ContentItemID) == 8);

} // namespace Data
