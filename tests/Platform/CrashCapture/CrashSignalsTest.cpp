/*
 * Checks that threads have an alternate signal stack before their body runs, however they are
 * started, and that it is unmapped when they end. Further tests cover the guard object, the signal
 * mask of new threads and the loading of a library that starts a thread. The threads report
 * through variables of the test that started them, so a test joins them, or waits on an atomic,
 * before it reads the result.
 */
#include "Platform/CrashCapture/CrashSignals.h"

#include "Support/ChildProcess.h"
#include "Support/TestPaths.h"

#include <QThread>
#include <QThreadPool>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using Platform::CrashCapture::ThreadSignalStack;

namespace {

// Runs `body` on a new thread started one way, and waits for it.
struct ThreadStarter {
    const char* name;
    // Must not return before the body has ended, because the body writes to a local variable of
    // the caller.
    void (*run)(const std::function<void()>& body);
};

// Receives a pointer to the caller's function object, not a copy. It stays valid because the
// starter joins the thread before it returns.
void* runBodyOfPlainThread(void* body)
{
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

const ThreadStarter STARTERS[] = {
    {"std::thread", [](const std::function<void()>& body) { std::thread(body).join(); }},
    {"QThread",
     [](const std::function<void()>& body) {
         // The wait below has to come before this pointer goes out of scope, as destroying a
         // QThread that still runs ends the program.
         std::unique_ptr<QThread> thread(QThread::create(body));
         thread->start();
         thread->wait();
     }},
    {"a QThreadPool of its own",
     [](const std::function<void()>& body) {
         QThreadPool pool;
         pool.start(body);
         pool.waitForDone();
     }},
    {"the global QThreadPool",
     [](const std::function<void()>& body) {
         // Waiting ends the pool's threads: the body gets a new one, not
         // one started before this test.
         QThreadPool::globalInstance()->waitForDone();
         QThreadPool::globalInstance()->start(body);
         QThreadPool::globalInstance()->waitForDone();
     }},
    {"pthread_create",
     [](const std::function<void()>& body) {
         pthread_t thread;
         // A failed assertion leaves only this lambda, which also skips the join of a thread that
         // was never made.
         ASSERT_EQ(pthread_create(&thread, nullptr, runBodyOfPlainThread, const_cast<std::function<void()>*>(&body)), 0);
         pthread_join(thread, nullptr);
     }},
};

// A thread that a static initialiser starts, before main() and before
// anything could install a thread-start hook at run time.
const size_t stackOfThreadStartedBeforeMain = [] {
    // Written by the thread and read after the join, so the two never touch it at the same time.
    size_t size = 0;
    std::thread([&size] { size = ThreadSignalStack::currentSize(); }).join();
    return size;
}();

stack_t currentSignalStack()
{
    // With no new stack given, sigaltstack changes nothing and only reports the calling thread's
    // present one.
    stack_t stack = {};
    sigaltstack(nullptr, &stack);
    return stack;
}

} // namespace

TEST(ThreadSignalStack, EveryThreadHasItsAlternateStackBeforeItsBodyRuns)
{
    for (const auto& starter : STARTERS) {
        SCOPED_TRACE(starter.name);
        size_t size = 0;
        starter.run([&size] { size = ThreadSignalStack::currentSize(); });
        EXPECT_GE(size, ThreadSignalStack::SIZE);
    }
    EXPECT_GE(stackOfThreadStartedBeforeMain, ThreadSignalStack::SIZE);
}

TEST(ThreadSignalStack, WhatTheThreadReturnsOrPassesToPthreadExitReachesItsJoiner)
{
    pthread_t thread;
    // Static, so that its address is still valid after the thread that returned it has ended, and
    // the lambdas need no capture, which pthread_create could not take.
    static int answer = 42;
    ASSERT_EQ(pthread_create(&thread, nullptr, [](void*) -> void* { return &answer; }, nullptr), 0);
    void* result = nullptr;
    pthread_join(thread, &result);
    EXPECT_EQ(result, &answer);
    ASSERT_EQ(pthread_create(&thread, nullptr, [](void*) -> void* { pthread_exit(&answer); }, nullptr), 0);
    // Cleared so that the second check cannot pass on the pointer left by the first join.
    result = nullptr;
    pthread_join(thread, &result);
    EXPECT_EQ(result, &answer);
}

TEST(ThreadSignalStack, AGuardOnAThreadThatHasItsStackLeavesItInPlace)
{
    struct Seen {
        stack_t before = {}, inside = {}, after = {};
    } seen;
    std::thread([&seen] {
        seen.before = currentSignalStack();
        {
            ThreadSignalStack guard;
            seen.inside = currentSignalStack();
        }
        seen.after = currentSignalStack();
    }).join();
    // A clear SS_DISABLE flag shows that the thread had its stack before the guard was made.
    // Otherwise the comparisons below could hold between disabled stacks.
    EXPECT_FALSE(seen.before.ss_flags & SS_DISABLE);
    for (const stack_t& stack : {seen.inside, seen.after}) {
        EXPECT_EQ(stack.ss_sp, seen.before.ss_sp);
        EXPECT_EQ(stack.ss_size, seen.before.ss_size);
        EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
    }
}

TEST(ThreadSignalStack, AGuardReplacesASmallerStackAndPutsItBack)
{
    std::thread([] {
        // Static, as it is still the thread's alternate stack when the lambda returns and must not
        // vanish with its locals.
        alignas(16) static char small[64 * 1024];
        stack_t mine = {};
        mine.ss_sp = small;
        mine.ss_size = sizeof(small);
        // Takes the place of the stack that the thread was started with, so the guard finds this
        // one of 64 KiB.
        ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
        {
            ThreadSignalStack guard;
            EXPECT_EQ(ThreadSignalStack::currentSize(), ThreadSignalStack::SIZE);
        }
        const stack_t after = currentSignalStack();
        EXPECT_EQ(after.ss_sp, static_cast<void*>(small));
        EXPECT_EQ(after.ss_size, sizeof(small));
    }).join();
}

TEST(ThreadSignalStack, AThreadStartedWithEverySignalBlockedRunsWithTheFatalOnesUnblocked)
{
    // As GLib starts its threads: every signal blocked in the creator, whose
    // mask the new thread inherits.
    sigset_t all, before;
    sigfillset(&all);
    // The mask of the test's own thread is kept in `before` and put back after the join, so that
    // the signals do not stay blocked for later tests.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &all, &before), 0);
    sigset_t seen;
    sigemptyset(&seen);
    // The new thread reads its own mask, which is the inherited one as changed before its body
    // began.
    std::thread([&seen] { pthread_sigmask(SIG_SETMASK, nullptr, &seen); }).join();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    for (int signal : Platform::CrashCapture::CrashSignals::FATAL_SIGNALS)
        EXPECT_EQ(sigismember(&seen, signal), 0) << signal;
    // The others stay as the creator set them.
    for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1})
        EXPECT_EQ(sigismember(&seen, signal), 1) << signal;
}

namespace {

// What a thread that ends one way tells its test: where its alternate stack
// is; it ends once told to go on.
struct EndingThread {
    // Null until the thread has noted its stack, which is what the test waits for.
    std::atomic<void*> stack{nullptr};
    std::atomic<bool> goOn{false};
};

// Holds the thread alive after it has noted its stack, so that the test can see the memory mapped
// before the thread may end.
void noteStackAndWait(void* thread)
{
    auto& ending = *static_cast<EndingThread*>(thread);
    ending.stack.store(currentSignalStack().ss_sp);
    while (!ending.goOn.load())
        std::this_thread::yield();
}

void* endByPthreadExit(void* thread)
{
    noteStackAndWait(thread);
    pthread_exit(nullptr);
}

void* endByReturn(void* thread)
{
    noteStackAndWait(thread);
    return nullptr;
}

void* endByCancellation(void* thread)
{
    // Does not look at `goOn`: this thread ends only by being cancelled.
    static_cast<EndingThread*>(thread)->stack.store(currentSignalStack().ss_sp);
    for (;;)
        pause(); // a cancellation point
}

// mincore fails for a range that is not mapped. It also fails for an address that is not at the
// start of a page, so the check on the living thread is needed to give the later "not mapped" its
// meaning.
bool isMapped(void* address)
{
    unsigned char resident;
    return mincore(address, 4096, &resident) == 0;
}

} // namespace

TEST(ThreadSignalStack, TheStackGoesWhenTheThreadEndsByReturnPthreadExitOrCancellation)
{
    struct Case {
        const char* way;
        void* (*routine)(void*);
        bool cancel;
    } cases[] = {
        {"return", endByReturn, false},
        {"pthread_exit", endByPthreadExit, false},
        {"cancellation", endByCancellation, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        EndingThread ending;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, c.routine, &ending), 0);
        while (!ending.stack.load())
            std::this_thread::yield();
        EXPECT_TRUE(isMapped(ending.stack.load()));
        if (c.cancel)
            pthread_cancel(thread);
        // Lets the first two routines go on to their end; the cancelled one never reads it.
        ending.goOn.store(true);
        pthread_join(thread, nullptr);
        // Only after the join is the thread sure to have ended and its stack to be gone.
        EXPECT_FALSE(isMapped(ending.stack.load()));
    }
}

TEST(ThreadSignalStack, ALibraryWhoseInitialiserStartsAndJoinsAThreadLoads)
{
    // In a program of its own, with a time limit: a thread start that waits
    // for the loader hangs dlopen for ever.
    const auto library = Testing::builtFile("tests/Platform/CrashCapture/thread_in_initialiser.so");
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    Testing::ChildProcess child;
    ASSERT_TRUE(child.start({Testing::builtFile("tests/Platform/CrashCapture/load_library").string(), library.string()}));
    std::string output;
    // The limit turns a load that hangs into a failed test, and since the load runs in a child,
    // the test process itself is not caught in it.
    EXPECT_EQ(child.finish(output, std::chrono::seconds(20)), 0) << "dlopen did not return within 20 s";
    EXPECT_EQ(output, "loaded\n");
}
