#include "Platform/CrashCapture/NewThreadSignalStacks.h"

#include "Platform/CrashCapture/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace Platform::CrashCapture {

namespace {

std::atomic<bool> stacksForNewThreads{false};

using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The definition this one stands in front of: the C library's, or a
// sanitizer's that in turn calls it.
ThreadCreator nextThreadCreator()
{
    static const auto next = reinterpret_cast<ThreadCreator>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// The new thread's first code. Not noexcept: pthread_exit and cancellation
// unwind through it.
void* runWithSignalStack(void* start)
{
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    std::free(start);
    // Destroyed among the thread's last steps, however it ends.
    thread_local ThreadSignalStack stack;
    return what.routine(what.argument);
}

} // namespace

void NewThreadSignalStacks::enable()
{
    stacksForNewThreads.store(true);
}

bool NewThreadSignalStacks::isEnabled()
{
    return stacksForNewThreads.load();
}

} // namespace Platform::CrashCapture

extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                             void* (*routine)(void*), void* argument) noexcept
{
    using namespace Platform::CrashCapture;
    const ThreadCreator create = nextThreadCreator();
    if (!create)
        return EAGAIN;
    if (!NewThreadSignalStacks::isEnabled())
        return create(thread, attributes, routine, argument);
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (!start)
        return EAGAIN;
    *start = {routine, argument};
    const int result = create(thread, attributes, runWithSignalStack, start);
    if (result != 0)
        std::free(start);
    return result;
}
