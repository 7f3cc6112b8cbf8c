// Small definitions shared by every part of the album database.
#pragma once

#include <cstdint>

namespace Data {

// No row: never stored as an id; as a position, the end of a list.
constexpr int32_t INVALID_ID = 0;

// Where an item of a section stands: on the section's page, in its shoebox,
// or as its title image.
enum SectionCategory : int32_t {
    IS_TITLE = -1,
    CATEG_USED = 0,
    CATEG_NOT_USED = 1,
};

// What happened to one item of a section (the third argument of an item
// change told to the observers).
enum SectionItemChange : int32_t {
    ITEM_INSERTED = 0,
    ITEM_REUSED = 1,
    ITEM_REMOVED = 2,
    ITEM_MOVED = 3,
};

} // namespace Data
