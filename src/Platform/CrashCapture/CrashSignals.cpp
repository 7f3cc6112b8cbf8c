#include "Platform/CrashCapture/CrashSignals.h"

#include "Platform/CrashCapture/NewThreadSignalStacks.h"
#include "Platform/CrashCapture/SafeWriter.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

constexpr size_t SIGNAL_COUNT = sizeof(CrashSignals::FATAL_SIGNALS) / sizeof(int);
struct sigaction previousActions[SIGNAL_COUNT];
bool installed = false;

} // namespace

bool CrashSignals::install(CrashSignalHandler handler)
{
    // The main thread keeps its alternate stack for the life of the process;
    // the threads started from now on get theirs as they start.
    static ThreadSignalStack mainThreadStack;
    NewThreadSignalStacks::enable();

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
