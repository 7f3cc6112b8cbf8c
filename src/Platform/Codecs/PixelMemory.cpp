// The large blocks behind the pictures, and the few kept for reuse.
#include "Platform/Codecs/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include <sys/mman.h>

namespace Codecs::PixelMemory {

namespace {

struct Block {
    uint8_t* p = nullptr;
    size_t bytes = 0;
};

struct Kept {
    std::mutex lock;
    std::array<Block, KEPT_BLOCKS> blocks{};
};

Kept& kept()
{
    static Kept k;
    return k;
}

// A block of its own mapping, aligned to HUGE_PAGE (`bytes` is a multiple
// of it): never from the heap, where blocks made on one thread and let go
// on another, between smaller ones, leave holes that keep the heap large.
uint8_t* mapBlock(size_t bytes)
{
    const size_t span = bytes + HUGE_PAGE;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start)
        ::munmap(p, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (start + span > end)
        ::munmap(reinterpret_cast<void*>(end), start + span - end);
    return reinterpret_cast<uint8_t*>(aligned);
}

void freeBlock(const Block& block)
{
    ::munmap(block.p, block.bytes);
}

} // namespace

uint8_t* allocate(size_t bytes, Free& free)
{
    free = {};
    if (bytes < HUGE_PAGES_FROM)
        return new (std::nothrow) uint8_t[bytes];
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    {
        // A kept block of this size or up to a quarter larger.
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        Block* fit = nullptr;
        for (Block& b : k.blocks)
            if (b.p && b.bytes >= rounded && b.bytes - rounded <= rounded / 4 && (!fit || b.bytes < fit->bytes))
                fit = &b;
        if (fit) {
            free.hugeBytes = fit->bytes;
            return std::exchange(*fit, Block{}).p;
        }
    }
    uint8_t* p = mapBlock(rounded);
    if (!p)
        return nullptr;
    ::madvise(p, rounded, MADV_HUGEPAGE); // a refusal leaves ordinary pages
    free.hugeBytes = rounded;
    return p;
}

uint8_t* allocateMapped(size_t bytes, Free& free)
{
    if (bytes >= HUGE_PAGES_FROM)
        return allocate(bytes, free);
    free = {};
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    free.mappedBytes = bytes;
    return static_cast<uint8_t*>(p);
}

void unmap(uint8_t* p, size_t bytes)
{
    ::munmap(p, bytes);
}

void release(uint8_t* p, size_t bytes)
{
    if (bytes > KEPT_BYTES) {
        freeBlock({p, bytes});
        return;
    }
    // The system may reclaim the pages while they are kept; a later write
    // then faults in zeroed ones, as into fresh memory.
    ::madvise(p, bytes, MADV_FREE);
    Block evicted;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        // The newest block stays; older ones go while over the limits.
        Block incoming{p, bytes};
        for (Block& b : k.blocks)
            std::swap(b, incoming);
        evicted = incoming;
        size_t total = 0;
        for (Block& b : k.blocks) {
            if (b.p && total + b.bytes > KEPT_BYTES) {
                freeBlock(b);
                b = Block{};
            }
            total += b.bytes;
        }
    }
    if (evicted.p)
        freeBlock(evicted);
}

void releaseKept()
{
    std::array<Block, KEPT_BLOCKS> blocks{};
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        std::swap(blocks, k.blocks);
    }
    for (Block& b : blocks)
        if (b.p)
            freeBlock(b);
}

} // namespace Codecs::PixelMemory
