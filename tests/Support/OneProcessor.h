// Runs a check with the test program narrowed to one processor it may use
// (as taskset would), then gives it back every processor it had.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>

namespace Testing {

// What `fn` answers on one processor; -1 when the processors cannot be
// narrowed (a failure is recorded).
template <class Fn>
int onOneProcessor(Fn fn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        ADD_FAILURE() << "sched_getaffinity failed";
        return -1;
    }
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) {
        ADD_FAILURE() << "sched_setaffinity failed";
        return -1;
    }
    const int answer = fn();
    EXPECT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    return answer;
}

// The processors the test program may use now.
inline int allowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    EXPECT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    return CPU_COUNT(&allowed);
}

} // namespace Testing
