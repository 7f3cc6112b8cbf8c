// The position of each of a set of catalogue ids in their ascending list,
// for the start-up's millions of look-ups (is this placement's image there,
// which image does it mark placed).
//
// The catalogue hands out ids from 1 upwards, so they are dense: then a
// table indexed by the id answers at once. Ids far sparser than that (a
// catalogue after mass deletions, or damaged) fall back to a binary search
// of the list, so that a stray huge id costs no huge table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Data {

class IdIndex {
public:
    static constexpr int32_t NONE = -1;

    IdIndex() = default;
    // `ids` ascending, without repeats.
    explicit IdIndex(std::vector<int32_t> ids) : ids(std::move(ids))
    {
        if (this->ids.empty() || this->ids.front() < 0)
            return;
        const size_t highest = size_t(this->ids.back());
        if (highest > DENSE_FACTOR * this->ids.size() + DENSE_SLACK)
            return;
        dense.assign(highest + 1, NONE);
        for (size_t i = 0; i < this->ids.size(); ++i)
            dense[size_t(this->ids[i])] = int32_t(i);
    }

    size_t size() const { return ids.size(); }
    int32_t idAt(size_t index) const { return ids[index]; }

    // The id's position in the list, or NONE.
    int32_t indexOf(int32_t id) const
    {
        if (!dense.empty())
            return id >= 0 && size_t(id) < dense.size() ? dense[size_t(id)] : NONE;
        auto i = std::lower_bound(ids.begin(), ids.end(), id);
        return i != ids.end() && *i == id ? int32_t(i - ids.begin()) : NONE;
    }
    bool contains(int32_t id) const { return indexOf(id) != NONE; }

private:
    // The table costs at most this many entries per id listed.
    static constexpr size_t DENSE_FACTOR = 4;
    static constexpr size_t DENSE_SLACK = 1024;

    std::vector<int32_t> ids;
    std::vector<int32_t> dense;
};

} // namespace Data
