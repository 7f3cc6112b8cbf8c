// Records keyed by catalogue id, kept in one vector sorted by id: a tenth of
// the memory of a node per record (a map) at a million records, and a look-up
// is a binary search.
//
// The catalogue hands out ids in increasing order, so a new record almost
// always goes at the end. A removed record leaves its slot behind, marked
// unused (its value reset), and the slots are compacted once more than half
// of them are unused: removing many records costs no move of the whole table
// each. A record entered again under an id whose slot is unused takes that
// slot back. Pointers and references into the table hold until the next
// change. Not locked: its owner's lock guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Data {

template <class Value>
class IdTable {
public:
    // Room for `count` records, so that a load of known size grows the
    // vector once.
    void reserve(size_t count) { entries.reserve(count); }
    void clear()
    {
        entries = {};
        used = 0;
    }
    // The number of records.
    size_t size() const { return used; }
    bool empty() const { return used == 0; }

    Value* find(int32_t id)
    {
        auto i = position(id);
        return i != entries.end() && i->id == id && i->used ? &i->value : nullptr;
    }
    const Value* find(int32_t id) const { return const_cast<IdTable*>(this)->find(id); }
    bool contains(int32_t id) const { return find(id) != nullptr; }

    // Enters the record of the id, or replaces the one there.
    Value& set(int32_t id, Value value)
    {
        if (entries.empty() || entries.back().id < id) {
            entries.push_back(Slot{id, true, std::move(value)});
            ++used;
            return entries.back().value;
        }
        auto i = position(id);
        if (i != entries.end() && i->id == id) {
            if (!i->used) {
                i->used = true;
                ++used;
            }
            i->value = std::move(value);
            return i->value;
        }
        i = entries.insert(i, Slot{id, true, std::move(value)});
        ++used;
        return i->value;
    }

    // Removes the record of the id; false when there is none.
    bool erase(int32_t id)
    {
        auto i = position(id);
        if (i == entries.end() || i->id != id || !i->used)
            return false;
        i->used = false;
        i->value = Value();
        --used;
        const size_t unused = entries.size() - used;
        if (unused > MIN_COMPACTED && unused > used)
            std::erase_if(entries, [](const Slot& slot) { return !slot.used; });
        return true;
    }

    // Calls `visit(id, value)` for every record, ids ascending.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (const Slot& slot : entries)
            if (slot.used)
                visit(slot.id, slot.value);
    }

private:
    // Unused entries below this number are never worth a compaction.
    static constexpr size_t MIN_COMPACTED = 64;

    struct Slot {
        int32_t id;
        bool used;
        Value value;
    };

    typename std::vector<Slot>::iterator position(int32_t id)
    {
        return std::lower_bound(entries.begin(), entries.end(), id,
                                [](const Slot& slot, int32_t wanted) { return slot.id < wanted; });
    }

    std::vector<Slot> entries;
    size_t used = 0;
};

} // namespace Data
