// The large blocks behind the pictures, and the few kept for reuse.
#include "Platform/Codecs/PixelBuffer.h"

#include <array>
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

void freeBlock(uint8_t* p)
{
    ::operator delete[](p, std::align_val_t(HUGE_PAGE));
}

} // namespace

uint8_t* allocate(size_t bytes, Free& free)
{
    free.hugeBytes = 0;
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
    void* p = ::operator new[](rounded, std::align_val_t(HUGE_PAGE), std::nothrow);
    if (!p)
        return nullptr;
    ::madvise(p, rounded, MADV_HUGEPAGE); // a refusal leaves ordinary pages
    free.hugeBytes = rounded;
    return static_cast<uint8_t*>(p);
}

void release(uint8_t* p, size_t bytes)
{
    if (bytes > KEPT_BYTES) {
        freeBlock(p);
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
                freeBlock(b.p);
                b = Block{};
            }
            total += b.bytes;
        }
    }
    if (evicted.p)
        freeBlock(evicted.p);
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
            freeBlock(b.p);
}

} // namespace Codecs::PixelMemory
