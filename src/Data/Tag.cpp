/*
 * Builds tag nodes and walks their subtrees recursively, to gather ids or look for one.
 */
#include "Data/Tag.h"

#include "Data/IDSet.h"

#include <algorithm>

namespace Data {

Tag::Tag(int32_t id_, int32_t parentID_, const tstring& name_)
    : id(id_), parentID(parentID_), name(name_)
{
}

void Tag::collectSubtreeIDs(IDSet& ids) const
{
    for (const auto& child : children) {
        ids.addID(child->id);
        child->collectSubtreeIDs(ids);
    }
}

bool Tag::subtreeContains(int32_t tagID) const
{
    if (id == tagID)
        return true;
    // Stops at the first child whose subtree has the id; a leaf gives false.
    return std::any_of(children.begin(), children.end(),
                       [tagID](const auto& child) { return child->subtreeContains(tagID); });
}

} // namespace Data
