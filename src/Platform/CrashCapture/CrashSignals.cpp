#include "Platform/CrashCapture/CrashSignals.h"

#include "Platform/CrashCapture/SafeWriter.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

constexpr size_t SIGNAL_COUNT = sizeof(CrashSignals::FATAL_SIGNALS) / sizeof(int);
struct sigaction previousActions[SIGNAL_COUNT];
bool installed = false;

using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The definition this file's pthread_create stands in front of: the C
// library's, or a sanitizer's that in turn calls it.
ThreadCreator nextThreadCreator()
{
    static const auto next = reinterpret_cast<ThreadCreator>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// The fatal signals reach their handler whatever mask the creator of the
// calling thread gave it: a fault whose signal is blocked would end the
// process at once, without a report. Libraries start their threads with
// every signal blocked (GLib does) so that the asynchronous ones go to the
// main thread; those stay as they were.
void unblockFatalSignals()
{
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int signal : CrashSignals::FATAL_SIGNALS)
        sigaddset(&fatal, signal);
    pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
}

// Each started thread's ThreadSignalStack hangs on this key, whose
// destructor releases it however the thread ends (by returning, by
// pthread_exit, by cancellation), after the thread's thread_local objects
// are gone. A thread_local would do the same but registers its destructor
// with __cxa_thread_atexit, which takes the loader's lock: a thread started
// while another thread is in dlopen (a library's initialiser that starts a
// thread and joins it) would wait for that dlopen, for ever in that case.
// pthread_once and pthread_key_create take no lock of the loader.
pthread_once_t stackKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t stackKey;
bool stackKeyMade = false;

void releaseThreadSignalStack(void* stack)
{
    delete static_cast<ThreadSignalStack*>(stack);
}

void makeStackKey()
{
    stackKeyMade = pthread_key_create(&stackKey, releaseThreadSignalStack) == 0;
}

// A new thread's first code. Not noexcept: pthread_exit and cancellation
// unwind through it.
void* runWithSignalStack(void* start)
{
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    std::free(start);
    unblockFatalSignals();
    pthread_once(&stackKeyOnce, makeStackKey);
    auto* stack = new (std::nothrow) ThreadSignalStack;
    if (stack && stackKeyMade && pthread_setspecific(stackKey, stack) == 0)
        return what.routine(what.argument);
    // No key to hang it on (the process ran out of keys): released when the
    // routine returns or unwinds.
    const std::unique_ptr<ThreadSignalStack> owned(stack);
    return what.routine(what.argument);
}

} // namespace

bool CrashSignals::install(CrashSignalHandler handler)
{
    // The main thread keeps its alternate stack for the life of the process.
    static ThreadSignalStack mainThreadStack;
    unblockFatalSignals();

    struct sigaction action = {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler enters it again (and ends the
    // process there) instead of being blocked and killing it silently.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    bool ok = true;
    for (size_t i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction previous = {};
        if (sigaction(FATAL_SIGNALS[i], &action, &previous) != 0) {
            ok = false;
            continue;
        }
        // Installing twice keeps what was there before the first time.
        if (!installed)
            previousActions[i] = previous;
    }
    installed = true;
    return ok;
}

void CrashSignals::uninstall()
{
    if (!installed)
        return;
    for (size_t i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(FATAL_SIGNALS[i], &previousActions[i], nullptr);
    installed = false;
}

void CrashSignals::restoreDefault(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool CrashSignals::isDebuggerAttached()
{
    char text[4096];
    const long got = readSmallFile("/proc/self/status", text, sizeof(text));
    if (got < 0)
        return false;
    const size_t length = static_cast<size_t>(got);
    static const char key[] = "TracerPid:";
    for (size_t i = 0; i + sizeof(key) - 1 <= length; ++i) {
        size_t k = 0;
        while (key[k] && text[i + k] == key[k])
            ++k;
        if (key[k])
            continue;
        const char* p = text + i + k;
        while (*p == ' ' || *p == '\t')
            ++p;
        return *p >= '1' && *p <= '9';
    }
    return false;
}

long CrashSignals::currentThreadId()
{
    return syscall(SYS_gettid);
}

ThreadSignalStack::ThreadSignalStack()
{
    if (currentSize() >= SIZE)
        return;
    if (sigaltstack(nullptr, &_previous) != 0)
        _previous.ss_flags = SS_DISABLE;
    _memory = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (_memory == MAP_FAILED) {
        _memory = nullptr;
        return;
    }
    stack_t stack = {};
    stack.ss_sp = _memory;
    stack.ss_size = SIZE;
    _installed = sigaltstack(&stack, nullptr) == 0;
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (_installed) {
        stack_t stack = {};
        stack.ss_flags = SS_DISABLE;
        sigaltstack((_previous.ss_flags & SS_DISABLE) ? &stack : &_previous, nullptr);
    }
    if (_memory)
        munmap(_memory, SIZE);
}

size_t ThreadSignalStack::currentSize()
{
    stack_t current = {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE))
        return 0;
    return current.ss_size;
}

} // namespace Platform::CrashCapture

// Every thread the program or a library starts with pthread_create starts
// here: std::thread, QThread, the threads of the Qt thread pools and of the
// libraries (GLib's "gmain" among them). The new thread unblocks the fatal
// signals and makes its alternate signal stack before it runs any of its own
// code.
extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                             void* (*routine)(void*), void* argument) noexcept
{
    using namespace Platform::CrashCapture;
    const ThreadCreator create = nextThreadCreator();
    if (!create)
        return EAGAIN;
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (!start)
        return EAGAIN;
    *start = {routine, argument};
    const int result = create(thread, attributes, runWithSignalStack, start);
    if (result != 0)
        std::free(start);
    return result;
}
