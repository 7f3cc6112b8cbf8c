/*
 * Replaces the program's array new and delete with versions built on malloc and free, and
 * remembers the address of a block whose size equals the watched one. Deleting the block forgets
 * the address, so count() gives those still alive. watch() empties the set first, so earlier
 * blocks are not counted.
 */
#include "LiveBuffers.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

std::atomic<size_t> watchedBytes{0};

std::mutex& liveLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<void*>& live()
{
    // Not destroyed at exit, so array deletes during static destruction still find a set.
    static auto* set = new std::unordered_set<void*>;
    return *set;
}

void* allocate(size_t bytes)
{
    // malloc(0) may return null, which would look like a failed allocation.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && bytes == watchedBytes.load()) {
        std::lock_guard guard(liveLock());
        live().insert(p);
    }
    return p;
}

void release(void* p)
{
    if (p && watchedBytes.load() != 0) {
        std::lock_guard guard(liveLock());
        live().erase(p);
    }
    std::free(p);
}

} // namespace

namespace Testing::LiveBuffers {

void watch(size_t bytes)
{
    std::lock_guard guard(liveLock());
    live().clear();
    watchedBytes = bytes;
}

size_t count()
{
    std::lock_guard guard(liveLock());
    return live().size();
}

} // namespace Testing::LiveBuffers

void* operator new[](std::size_t bytes)
{
    if (void* p = allocate(bytes))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return allocate(bytes);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
