// Work done aside while the caller keeps answering the window.
#include "Utils/WaitAnswering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// The caller answers on its own thread until the work is done, and gets the
// work's result; the work runs elsewhere, on a thread kept for the next
// work (a new thread a job makes large jobs several times slower). A job
// may start before the thread of the one before is idle again, and then
// goes to another of the (at most four) kept threads: of eight jobs in a
// row, at least four run on a thread that ran one before.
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

} // namespace
