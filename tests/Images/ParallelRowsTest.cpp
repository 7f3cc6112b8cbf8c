// The row bands: every row done once whatever the picture's size, a refusal
// of the progress stops the run, and no more threads than the processors
// the process may run on (taskset narrows them; more threads than that
// only take turns with the window's thread).
#include "Images/ParallelRows.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Images::ParallelRows::run;

// Narrows the calling thread to `count` of its processors while it lives.
class NarrowedAffinity {
public:
    explicit NarrowedAffinity(int count)
    {
        CPU_ZERO(&saved);
        ok = sched_getaffinity(0, sizeof saved, &saved) == 0 && CPU_COUNT(&saved) >= count;
        if (!ok)
            return;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        ok = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved, &saved); }
    bool ok = false;

private:
    cpu_set_t saved;
};

TEST(ParallelRows, EveryRowOnceAndTheEndReported)
{
    struct Case {
        int rows;
        int64_t pixelsPerRow;
    };
    const Case cases[] = {
        {1, 1},          // one row
        {7, 10},         // small: the calling thread alone
        {4000, 6000},    // a 24 MP picture: every thread
        {100000, 3},     // many narrow rows
        {3, 10000000},   // fewer rows than threads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.pixelsPerRow);
        std::vector<std::atomic<int>> visits(size_t(c.rows));
        int lastPercent = -1;
        bool ordered = true;
        const bool finished = run(
            c.rows, c.pixelsPerRow,
            [&](int first, int end) {
                ASSERT_LE(0, first);
                ASSERT_LT(first, end);
                ASSERT_LE(end, c.rows);
                for (int row = first; row < end; ++row)
                    visits[size_t(row)].fetch_add(1);
            },
            [&](int percent) {
                ordered = ordered && percent >= lastPercent && percent <= 100;
                lastPercent = percent;
                return true;
            });
        EXPECT_TRUE(finished);
        EXPECT_TRUE(ordered);
        EXPECT_EQ(100, lastPercent);
        for (int row = 0; row < c.rows; ++row)
            ASSERT_EQ(1, visits[size_t(row)].load()) << "row " << row;
    }
}

TEST(ParallelRows, RefusedProgressStopsTheRun)
{
    // On one processor the calling thread does every band, so the stop
    // comes right after the band that passed a tenth.
    NarrowedAffinity narrowed(1);
    ASSERT_TRUE(narrowed.ok);
    int done = 0;
    const bool finished = run(
        20000, 4000, [&](int first, int end) { done += end - first; },
        [](int percent) { return percent < 10; });
    EXPECT_FALSE(finished);
    EXPECT_GE(done, 2000);
    EXPECT_LT(done, 2200);
}

TEST(ParallelRows, NoMoreThreadsThanTheProcessorsAllowed)
{
    for (const int allowed : {1, 2}) {
        SCOPED_TRACE(testing::Message() << allowed << " processors");
        NarrowedAffinity narrowed(allowed);
        if (!narrowed.ok) {
            GTEST_SKIP() << "this process may not run on " << allowed << " processors";
        }
        std::mutex mutex;
        std::set<std::thread::id> threads;
        const bool finished = run(
            4000, 6000,
            [&](int, int) {
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            },
            nullptr);
        EXPECT_TRUE(finished);
        EXPECT_GE(size_t(allowed), threads.size());
    }
}

} // namespace
