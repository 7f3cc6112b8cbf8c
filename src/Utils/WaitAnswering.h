// Work done on another thread while the waiting thread keeps the progress
// window answered: the waiting thread calls `answer` (which looks at the
// window, and may throw on a cancel) every `interval` until the work is
// done.
//
// The work runs on threads kept for it (startAside): a thread keeps the
// memory it freed, so a run of large jobs (a photo's bytes turned one after
// another) reuses it; a new thread for every job is handed fresh pages that
// the system must zero, which made each job several times slower. When
// every kept thread is busy, a job gets a thread of its own rather than
// wait behind them (one may never end: a flush on a dead disk).
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace Utils {

// Hands `job` to one of the kept threads, or to one of its own when they
// are all busy.
void runOnAsideThread(std::function<void()> job);

// Starts `work` on a kept thread; its result (or exception) comes through
// the future, which does not wait for the work when it is destroyed.
template <class Work>
auto startAside(Work&& work)
{
    using Result = std::invoke_result_t<std::decay_t<Work>&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
    std::future<Result> pending = task->get_future();
    runOnAsideThread([task] { (*task)(); });
    return pending;
}

// The result of `pending`, answering the window while it is not ready.
template <class T, class Answer>
T waitAnswering(std::future<T>& pending, Answer&& answer,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    while (pending.wait_for(interval) != std::future_status::ready)
        answer();
    return pending.get();
}

// Runs `work` on a kept thread and answers the window meanwhile; returns
// what `work` returns (or throws what it threw). If `answer` throws, the
// work is still waited for before the exception leaves, so work that
// refers to the caller's objects never outlives them.
template <class Work, class Answer>
auto runAnswering(Work&& work, Answer&& answer, std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    auto pending = startAside(std::forward<Work>(work));
    struct WaitOnExit {
        decltype(pending)& work;
        ~WaitOnExit()
        {
            if (work.valid())
                work.wait();
        }
    } waitOnExit{pending};
    return waitAnswering(pending, std::forward<Answer>(answer), interval);
}

} // namespace Utils
