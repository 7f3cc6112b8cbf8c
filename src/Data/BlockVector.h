// A sequence held in blocks of a fixed number of elements, for the
// catalogue's tables of a record per image. Unlike a vector it never holds
// an old and a new copy of itself at once and never moves its elements to
// grow, and its unused room is at most one block, where a doubled vector
// may leave half of itself unused. Elements are reached by index, an
// element's address holds until it is dropped, and the room past the end
// of the last block holds default elements.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Data {

template <class T>
class BlockVector {
public:
    // About 16 to 32 KB a block, a power of two elements.
    static constexpr size_t BLOCK_ELEMENTS = std::bit_floor(std::max<size_t>(32768 / sizeof(T), 16));

    BlockVector() = default;
    // A moved-from vector is left empty.
    BlockVector(BlockVector&& other) noexcept
        : blocks(std::move(other.blocks)), count(std::exchange(other.count, 0))
    {
    }
    BlockVector& operator=(BlockVector&& other) noexcept
    {
        blocks = std::move(other.blocks);
        count = std::exchange(other.count, 0);
        return *this;
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // The elements the blocks made so far hold.
    size_t capacity() const { return blocks.size() * BLOCK_ELEMENTS; }

    T& operator[](size_t i) { return blocks[i / BLOCK_ELEMENTS][i % BLOCK_ELEMENTS]; }
    const T& operator[](size_t i) const { return blocks[i / BLOCK_ELEMENTS][i % BLOCK_ELEMENTS]; }
    T& back() { return (*this)[count - 1]; }
    const T& back() const { return (*this)[count - 1]; }

    T& push_back(T value)
    {
        if (count == capacity())
            blocks.push_back(std::make_unique<T[]>(BLOCK_ELEMENTS));
        T& added = (*this)[count++];
        added = std::move(value);
        return added;
    }
    // Drops the elements from `newCount` on (each set back to a default
    // one, so that what they own is freed) and the blocks left empty.
    void truncate(size_t newCount)
    {
        for (size_t i = newCount; i < count; ++i)
            (*this)[i] = T();
        count = std::min(count, newCount);
        blocks.resize((count + BLOCK_ELEMENTS - 1) / BLOCK_ELEMENTS);
    }
    // Room in the list of blocks for `elements`: a run of that many
    // push_backs then never moves the list.
    void reserve(size_t elements) { blocks.reserve((elements + BLOCK_ELEMENTS - 1) / BLOCK_ELEMENTS); }
    void clear()
    {
        blocks = std::vector<std::unique_ptr<T[]>>();
        count = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t count = 0;
};

} // namespace Data
