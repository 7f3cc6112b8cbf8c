// An image record shared by the image table and the placements that show
// the image. The count of holders lives in the record's own block, so a
// holder costs one pointer: the image table keeps an entry for every
// catalogued image, a catalogue several placements an image.
//
// A shared record is never changed: a holder that wants to change its
// record takes one of its own first (ImageInstance::editImage). Only a sole
// holder can reach a record whose count is one (any other that could copy
// it would hold it already), so isShared() answers for certain under the
// holder's own lock.
#pragma once

#include "Data/Image.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Data {

class SharedImage {
public:
    SharedImage() = default;
    // A new record, a copy of `image`, held by this one alone.
    explicit SharedImage(const Image& image) : block(new Block{{1}, image}) {}
    SharedImage(const SharedImage& other) noexcept : block(other.block)
    {
        if (block)
            block->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedImage(SharedImage&& other) noexcept : block(std::exchange(other.block, nullptr)) {}
    SharedImage& operator=(SharedImage other) noexcept
    {
        std::swap(block, other.block);
        return *this;
    }
    ~SharedImage()
    {
        if (block && block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete block;
    }

    explicit operator bool() const { return block != nullptr; }
    const Image* get() const { return block ? &block->image : nullptr; }
    const Image& operator*() const { return block->image; }
    const Image* operator->() const { return &block->image; }
    bool isShared() const { return block && block->holders.load(std::memory_order_acquire) > 1; }
    // The record to change in place; only for a sole holder (see above).
    Image& own() { return block->image; }

private:
    struct Block {
        std::atomic<uint32_t> holders;
        Image image;
    };
    Block* block = nullptr;
};

} // namespace Data
