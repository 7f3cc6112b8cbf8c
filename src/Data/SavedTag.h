// A detached copy of a tag subtree with its image assignments, kept by the
// tag commands so that a deleted tag can be put back under its old ids and
// at its old place.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Data {

class SavedTag {
public:
    int32_t id = INVALID_ID;
    int32_t parentID = INVALID_ID;
    tstring name;
    // The sibling that followed the tag when it was saved; INVALID_ID when
    // it was the last child.
    int32_t nextSiblingID = INVALID_ID;
    IDSet imageIDs;
    std::vector<std::unique_ptr<SavedTag>> children;
};

} // namespace Data
