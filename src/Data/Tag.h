// One tag of the tag tree, owned by its parent (the root tag by the tags
// manager).
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Data {

class IDSet;

class Tag {
public:
    Tag() = default;
    Tag(int32_t id, int32_t parentID, const tstring& name);

    // Adds the ids of every descendant (not the tag's own), depth first.
    void collectSubtreeIDs(IDSet& ids) const;
    // Whether the tag with that id is this tag or one of its descendants.
    bool subtreeContains(int32_t tagID) const;

    int32_t id = INVALID_ID;
    int32_t parentID = INVALID_ID;
    tstring name;
    std::vector<std::unique_ptr<Tag>> children;
    // The tag's number in a depth-first walk of the whole tree, parents
    // before children: the root is 0, the first top-level tag 1.
    int32_t index = 0;
};

} // namespace Data
