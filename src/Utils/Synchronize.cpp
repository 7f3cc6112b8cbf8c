#include "Utils/Synchronize.h"

#include "Utils/Exceptions.h"

namespace Utils::Synchronize {

void Synchronized::lock()
{
    _lock.lock();
    _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++_numLocked;
}

void Synchronized::unlock()
{
    if (--_numLocked == 0)
        _owner.store(std::thread::id(), std::memory_order_relaxed);
    _lock.unlock();
}

bool Synchronized::isHeldByCurrentThread() const
{
    return _owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

int32_t Synchronized::unlockAll()
{
    // Another thread's count means nothing to the caller: a thread that does
    // not hold the lock holds it zero times.
    const int32_t numLocked = isHeldByCurrentThread() ? _numLocked : 0;
    SL_ASSERT(numLocked >= 1);
    for (int32_t i = 0; i < numLocked; ++i)
        unlock();
    return numLocked;
}

void Synchronized::relock(int32_t num)
{
    SL_ASSERT(num >= 1);
    for (int32_t i = 0; i < num; ++i)
        lock();
}

} // namespace Utils::Synchronize
