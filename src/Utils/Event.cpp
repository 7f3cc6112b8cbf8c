/*
 * Builds set, reset and wait on the counter of an eventfd: non-zero means set, and reading it
 * returns it to zero. Both forms of waiting end in waitAny, which polls for readiness and then
 * takes an auto-reset event by reading its counter. An atomic count beside the descriptor carries
 * the memory ordering from setter to waiter.
 */
#include "Utils/Event.h"

#include "Utils/Exceptions.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace Utils::Synchronize {

namespace {

using Clock = std::chrono::steady_clock;

// Worked out anew for each poll, so interruptions and lost races do not lengthen the wait: of 500
// ms with 200 spent, 300 remain; with 600 spent, 0. A negative time-out stays -1, which poll takes
// as endless.
int remainingMs(int timeoutMs, Clock::time_point start)
{
    if (timeoutMs < 0)
        return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

} // namespace

Event::Event(ResetMode mode, bool initiallySet)
    : _fd(eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)), _mode(mode)
{
    if (_fd < 0)
        throw Exceptions::SystemException(L"Event.eventfd()", static_cast<uint32_t>(errno));
}

Event::~Event()
{
    close(_fd);
}

void Event::set()
{
    // A waiter may free the event as soon as the write wakes it: nothing of
    // the object is touched after it.
    const int fd = _fd;
    _sets.fetch_add(1, std::memory_order_release);
    const uint64_t one = 1;
    // Fails only when the counter is about to overflow, and then it is set.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof(one));
}

void Event::reset()
{
    consume();
}

bool Event::consume()
{
    // With EFD_NONBLOCK a clear event makes the read fail at once instead of blocking. A read
    // takes the whole count, so of two racing waiters only one gets the eight bytes.
    uint64_t value = 0;
    return read(_fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

bool Event::isSet() const
{
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
        return false;
    acquire();
    return true;
}

bool Event::wait(int timeoutMs)
{
    return waitAny({this}, timeoutMs) == 0;
}

int Event::waitAny(std::initializer_list<Event*> events, int timeoutMs,
                   std::initializer_list<int> fds)
{
    std::vector<pollfd> polled;
    polled.reserve(events.size() + fds.size());
    for (Event* e : events)
        polled.push_back({e->_fd, POLLIN, 0});
    for (int fd : fds)
        polled.push_back({fd, POLLIN, 0});

    const auto start = Clock::now();
    for (;;) {
        const int n = poll(polled.data(), polled.size(), remainingMs(timeoutMs, start));
        if (n < 0 && errno != EINTR)
            throw Exceptions::SystemException(L"Event::waitAny.poll()", static_cast<uint32_t>(errno));
        if (n > 0) {
            int index = 0;
            for (Event* e : events) {
                if (polled[index].revents & POLLIN) {
                    // Another waiter may have emptied the event since poll returned; the search
                    // then moves on. The first match wins, and later events stay set for the next
                    // call.
                    if (e->_mode == MANUAL_RESET || e->consume()) {
                        e->acquire();
                        return index;
                    }
                }
                ++index;
            }
            for (size_t i = events.size(); i < polled.size(); ++i) {
                if (polled[i].revents)
                    return static_cast<int>(i);
            }
        }
        // Either the time ran out or another waiter took an auto-reset event.
        if (n == 0 && remainingMs(timeoutMs, start) == 0)
            return WAIT_TIMEOUT;
    }
}

} // namespace Utils::Synchronize
