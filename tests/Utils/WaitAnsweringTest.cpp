// Work done aside while the caller keeps answering the window.
#include "Utils/WaitAnswering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The caller answers on its own thread until the work is done, and gets the
// work's result; the work runs elsewhere, on a thread kept for the next
// work (a new thread a job makes large jobs several times slower). A job
// may start before the thread of the one before is idle again, and then
// goes to another of the (at most four) kept threads, or to one of its own
// when they are all busy: of eight jobs in a row, at least four run on a
// thread that ran one before.
TEST(RunAnswering, TheCallerAnswersUntilTheWorkIsDone)
{
    const std::thread::id caller = std::this_thread::get_id();
    int onAThreadThatRanOne = 0;
    for (int round = 0; round < 8; ++round) {
        std::atomic<int> answers = 0;
        bool answeredElsewhere = false;
        std::thread::id worker;
        bool ranOneBefore = false;
        // The work ends only once the caller answered a few times.
        const int result = Utils::runAnswering(
            [&] {
                static thread_local int jobsHere = 0;
                ranOneBefore = jobsHere++ > 0;
                worker = std::this_thread::get_id();
                while (answers < 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 42;
            },
            [&] {
                answeredElsewhere = answeredElsewhere || std::this_thread::get_id() != caller;
                ++answers;
            },
            std::chrono::milliseconds(1));
        EXPECT_EQ(result, 42);
        EXPECT_GE(answers, 3);
        EXPECT_FALSE(answeredElsewhere);
        EXPECT_NE(worker, caller);
        onAThreadThatRanOne += ranOneBefore ? 1 : 0;
    }
    EXPECT_GE(onAThreadThatRanOne, 4);
}

// What the work throws reaches the caller; what the answer throws (a
// cancel) leaves only once the work is done, so work that uses the
// caller's objects never outlives them.
TEST(RunAnswering, ExceptionsLeaveOnlyAfterTheWork)
{
    EXPECT_THROW(Utils::runAnswering([]() -> int { throw std::runtime_error("work"); }, [] {}),
                 std::runtime_error);

    std::atomic<bool> workDone = false;
    bool doneWhenCaught = false;
    try {
        Utils::runAnswering(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                workDone = true;
            },
            [] { throw std::logic_error("cancelled"); }, std::chrono::milliseconds(1));
        ADD_FAILURE() << "the answer's exception was lost";
    } catch (const std::logic_error&) {
        doneWhenCaught = workDone;
    }
    EXPECT_TRUE(doneWhenCaught);
}

// Work left running for good (a flush on a disk that no longer answers)
// never holds up the next: with more such jobs than threads kept, a new
// job still runs and its caller gets its result.
TEST(RunAnswering, WorkHeldForGoodHoldsUpNoOtherWork)
{
    struct Held {
        std::mutex lock;
        std::condition_variable changed;
        int started = 0;
        bool released = false;
    };
    auto held = std::make_shared<Held>();
    std::vector<std::future<void>> stuck;
    for (int job = 0; job < 6; ++job)
        stuck.push_back(Utils::startAside([held] {
            std::unique_lock guard(held->lock);
            ++held->started;
            held->changed.notify_all();
            held->changed.wait(guard, [&] { return held->released; });
        }));
    const auto release = [&] {
        std::lock_guard guard(held->lock);
        held->released = true;
        held->changed.notify_all();
    };
    {
        std::unique_lock guard(held->lock);
        const bool allStarted =
            held->changed.wait_for(guard, std::chrono::seconds(10), [&] { return held->started == 6; });
        EXPECT_TRUE(allStarted) << "every held job runs at once, " << held->started << " did";
    }
    std::future<int> next = Utils::startAside([] { return 7; });
    const bool ran = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release();
    ASSERT_TRUE(ran) << "a job queued behind the held ones";
    EXPECT_EQ(next.get(), 7);
    for (auto& job : stuck)
        job.wait();
}

} // namespace
