// Locks of the program.
//
// Synchronized is the lockable base class: a recursive lock that counts how
// often its holder took it, so that a thread deep inside nested locks can let
// go completely while it waits for another thread (unlockAll) and take the
// same depth back afterwards (relock). Lock and Locker hold one for a scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Utils::Synchronize {

class Synchronized {
public:
    Synchronized() = default;
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

    void lock();
    void unlock();
    // Releases every hold of the calling thread and returns how many there
    // were. Only the holder may call it.
    int32_t unlockAll();
    // Takes the lock `num` times (num >= 1), as unlockAll left it.
    void relock(int32_t num);

    // Whether the calling thread holds the lock.
    bool isHeldByCurrentThread() const;

private:
    std::recursive_mutex _lock;
    std::atomic<std::thread::id> _owner{};
    int32_t _numLocked = 0; // changed only by the holder, inside the lock
};

// Holds a Synchronized object from construction to the end of the scope, or
// until unlock().
class Lock {
public:
    explicit Lock(Synchronized& object) : _object(object) { lock(); }
    ~Lock()
    {
        if (_count > 0)
            _object.unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock()
    {
        if (_count > 0)
            return;
        _object.lock();
        _count = 1;
    }
    void unlock()
    {
        if (_count <= 0)
            return;
        _count = 0;
        _object.unlock();
    }
    bool isLocked() const { return _count > 0; }

private:
    Synchronized& _object;
    int32_t _count = 0;
};

// The plain scoped form: enters on construction, leaves on destruction.
class Locker {
public:
    explicit Locker(Synchronized& object) : _object(object) { _object.lock(); }
    ~Locker() { _object.unlock(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    Synchronized& _object;
};

} // namespace Utils::Synchronize
