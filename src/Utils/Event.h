// A Win32-style event for worker threads: set, reset and waited for, with a
// time-out, alone or together with other events and file descriptors.
//
// A manual-reset event stays set until reset; an auto-reset event wakes one
// waiter and clears itself. Several sets before a wait count as one. Each
// event is an eventfd, readable while the event is set, so a worker can wait
// for its stop event and, say, an inotify descriptor in one poll().
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace Utils::Synchronize {

class Event {
public:
    enum ResetMode { MANUAL_RESET, AUTO_RESET };
    static constexpr int INFINITE_WAIT = -1;
    static constexpr int WAIT_TIMEOUT = -1;

    explicit Event(ResetMode mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Whether the event is set, without consuming an auto-reset event.
    bool isSet() const;

    // Waits until the event is set or the time-out (ms; INFINITE_WAIT for
    // none) passes. True when set; an auto-reset event is then cleared.
    bool wait(int timeoutMs);

    // The descriptor that is readable while the event is set.
    int fd() const { return _fd; }

    // Waits for the first of several events and extra descriptors (readable
    // or hung up). Returns the index of the one that fired, events first in
    // their order, then the descriptors; WAIT_TIMEOUT when the time ran out.
    // A fired auto-reset event is consumed.
    static int waitAny(std::initializer_list<Event*> events, int timeoutMs,
                       std::initializer_list<int> fds = {});

private:
    // Takes the set state of an auto-reset event; false when another waiter
    // was first.
    bool consume();

    // Noticed by a successful waiter after the kernel told it of the set, so
    // that what the setter wrote before set() is visible to it.
    void acquire() const { (void)_sets.load(std::memory_order_acquire); }

    int _fd;
    ResetMode _mode;
    std::atomic<uint64_t> _sets{0};
};

} // namespace Utils::Synchronize
