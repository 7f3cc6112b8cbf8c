#pragma once

#include <cstdint>

namespace Images {

// What the image details know of one EXIF/TIFF tag: the string ids of its
// name, of the names of its values and of its unit format (0: none).
struct TagDefinition {
    uint32_t tag;
    uint32_t nameId;
    uint32_t valueNamesId;
    uint32_t unitFormatId;
};

namespace TagDefinitionTable {

// The row of a tag, or null for a tag the details do not know.
const TagDefinition* find(uint32_t tag);

} // namespace TagDefinitionTable
} // namespace Images
