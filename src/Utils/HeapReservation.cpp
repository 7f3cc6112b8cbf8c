#include "Utils/HeapReservation.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace Utils {

namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t MIN_RESERVE = size_t(8) << 20;
constexpr size_t MAX_RESERVE = size_t(1) << 30;
// The allocator's defaults for the two thresholds changed meanwhile.
constexpr int DEFAULT_MMAP_THRESHOLD = 128 * 1024;
constexpr int DEFAULT_TRIM_THRESHOLD = 128 * 1024;

} // namespace

HeapReservation::HeapReservation(size_t bytes)
{
    if (bytes < MIN_RESERVE)
        return;
    if (bytes > MAX_RESERVE)
        bytes = MAX_RESERVE;
    // Served from the heap itself, not from a mapping of its own, and kept
    // there once freed: the heap's free top is the room.
    if (mallopt(M_MMAP_THRESHOLD, int(bytes + HUGE_PAGE)) == 0)
        return;
    active = true;
    mallopt(M_TRIM_THRESHOLD, int(bytes * 2));
    void* block = std::malloc(bytes);
    if (!block)
        return;
    const auto first = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (last > first)
        advised = madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
    std::free(block);
}

HeapReservation::~HeapReservation()
{
    if (!active)
        return;
    mallopt(M_MMAP_THRESHOLD, DEFAULT_MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, DEFAULT_TRIM_THRESHOLD);
    malloc_trim(0);
}

} // namespace Utils
