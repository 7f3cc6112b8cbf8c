// An ordered set of ids (images, sections, tags) without duplicates.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>
#include <set>

namespace Data {

class IDSet : public std::set<int32_t> {
public:
    // Enters the id unless it is INVALID_ID.
    void addID(int32_t id)
    {
        if (id != INVALID_ID)
            insert(id);
    }

    bool contains(int32_t id) const { return find(id) != end(); }

    // The set becomes the union of itself and the other.
    void addAll(const IDSet& other) { insert(other.begin(), other.end()); }
};

} // namespace Data
