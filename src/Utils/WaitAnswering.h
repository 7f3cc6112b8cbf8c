// Waiting for work done on another thread without leaving the progress
// window unanswered: the waiting thread calls `answer` (which looks at the
// window, and may throw on a cancel) every `interval` until the work is
// done.
#pragma once

#include <chrono>
#include <future>
#include <utility>

namespace Utils {

// The result of `pending`, answering the window while it is not ready.
template <class T, class Answer>
T waitAnswering(std::future<T>& pending, Answer&& answer,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    while (pending.wait_for(interval) != std::future_status::ready)
        answer();
    return pending.get();
}

// Runs `work` on a thread of its own and answers the window meanwhile;
// returns what `work` returns (or throws what it threw). If `answer`
// throws, the work is still waited for before the exception leaves, so
// work that refers to the caller's objects never outlives them.
template <class Work, class Answer>
auto runAnswering(Work&& work, Answer&& answer, std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    auto pending = std::async(std::launch::async, std::forward<Work>(work));
    return waitAnswering(pending, std::forward<Answer>(answer), interval);
}

} // namespace Utils
