// Records keyed by catalogue id, kept sorted by id in a BlockVector: a
// tenth of the memory of a node per record (a map) at a million records, a
// look-up is a binary search, and a growing table neither copies its
// records nor leaves half of its room unused.
//
// The catalogue hands out ids in increasing order, so a new record almost
// always goes at the end. A removed record leaves its slot behind, marked
// unused (its value reset), and the slots are compacted once more than half
// of them are unused: removing many records costs no move of the whole table
// each. A record entered again under an id whose slot is unused takes that
// slot back. Pointers and references into the table hold until the next
// change. Not locked: its owner's lock guards it.
#pragma once

#include "Data/BlockVector.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Data {

template <class Value>
class IdTable {
public:
    // Room for `count` records, so that a load of known size grows the
    // table's list of blocks once.
    void reserve(size_t count) { entries.reserve(count); }
    void clear()
    {
        entries.clear();
        used = 0;
    }
    // The number of records.
    size_t size() const { return used; }
    bool empty() const { return used == 0; }

    Value* find(int32_t id)
    {
        const size_t i = position(id);
        if (i == entries.size())
            return nullptr;
        Slot& slot = entries[i];
        return slot.id == id && slot.used ? &slot.value : nullptr;
    }
    const Value* find(int32_t id) const { return const_cast<IdTable*>(this)->find(id); }
    bool contains(int32_t id) const { return find(id) != nullptr; }

    // Enters the record of the id, or replaces the one there.
    Value& set(int32_t id, Value value)
    {
        if (entries.empty() || entries.back().id < id) {
            ++used;
            return entries.push_back(Slot{id, true, std::move(value)}).value;
        }
        const size_t i = position(id);
        Slot& found = entries[i];
        if (found.id == id) {
            if (!found.used) {
                found.used = true;
                ++used;
            }
            found.value = std::move(value);
            return found.value;
        }
        // Out of order: every slot from `i` on moves up one.
        entries.push_back(Slot());
        for (size_t j = entries.size() - 1; j > i; --j)
            entries[j] = std::move(entries[j - 1]);
        entries[i] = Slot{id, true, std::move(value)};
        ++used;
        return entries[i].value;
    }

    // Removes the record of the id; false when there is none.
    bool erase(int32_t id)
    {
        const size_t i = position(id);
        if (i == entries.size() || entries[i].id != id || !entries[i].used)
            return false;
        entries[i].used = false;
        entries[i].value = Value();
        --used;
        const size_t unused = entries.size() - used;
        if (unused > MIN_COMPACTED && unused > used)
            compact();
        return true;
    }

    // Calls `visit(id, value)` for every record, ids ascending.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].used)
                visit(entries[i].id, entries[i].value);
    }

private:
    // Unused entries below this number are never worth a compaction.
    static constexpr size_t MIN_COMPACTED = 64;

    struct Slot {
        int32_t id = 0;
        bool used = false;
        Value value{};
    };

    // The first slot whose id is not below `id`; the size when none is.
    size_t position(int32_t id) const
    {
        size_t first = 0, count = entries.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (entries[first + half].id < id) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }

    // The used slots move down over the unused ones, in order.
    void compact()
    {
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].used)
                continue;
            if (kept != i)
                entries[kept] = std::move(entries[i]);
            ++kept;
        }
        entries.truncate(kept);
    }

    BlockVector<Slot> entries;
    size_t used = 0;
};

} // namespace Data
