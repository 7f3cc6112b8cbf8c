// The fatal signals of a crash and the stacks their handler runs on.
//
// install() routes SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT to one
// handler that runs on the thread's alternate signal stack (so that a stack
// overflow can still be reported) and may be re-entered by a fault inside
// itself. Each thread keeps a ThreadSignalStack while it runs: install()
// gives the calling thread one for the life of the process (and unblocks the
// fatal signals there).
//
// Which threads are covered: every thread started through pthread_create,
// which this layer defines in front of the C library's. The program starts
// its threads in many ways (std::thread, QThread, the Qt thread pools, which
// start their own) and so do the libraries it uses (GLib's "gmain" thread);
// all of them meet there. Before such a thread runs any of its own code it
// unblocks the fatal signals, whatever mask its creator gave it (GLib starts
// its threads with every signal blocked, and a fault whose signal is blocked
// ends the process without calling any handler), and gets its stack, which
// stays until the thread ends (by returning, by pthread_exit or by
// cancellation). Starting a thread takes no lock of the dynamic loader.
//
// Not covered: threads the C library starts itself without pthread_create's
// exported entry (the helper threads of SIGEV_THREAD timers and of the
// asynchronous I/O calls, a thread made with a bare clone). They have no
// alternate stack and keep the mask they were started with (the C library
// blocks every signal in its helpers): a fault there may end the process
// without a report. The program gives such threads no work of its own.
#pragma once

#include <csignal>

namespace Platform::CrashCapture {

using CrashSignalHandler = void (*)(int signal, siginfo_t* info, void* context);

class CrashSignals {
public:
    static constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

    // Installs the handler for every fatal signal; false when one failed.
    static bool install(CrashSignalHandler handler);
    // Puts back what was installed before install().
    static void uninstall();
    // Back to the system's default action for one signal (so that re-raising
    // it, or returning from the handler, ends the process the usual way).
    static void restoreDefault(int signal);

    // Whether a debugger (ptrace) is attached to the process; safe in a
    // signal handler.
    static bool isDebuggerAttached();
    // The kernel's id of the calling thread; safe in a signal handler.
    static long currentThreadId();
};

// An alternate signal stack for the calling thread, for as long as the
// object lives. A thread that has one of at least SIZE already (it was
// started with one) keeps it, also after the object is gone; a smaller one
// is put back when the object goes. Must be destroyed on the thread that
// made it.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    // Enough for the crash path, with room for unwinding and demangling.
    static constexpr size_t SIZE = 256 * 1024;

    // The size of the calling thread's alternate signal stack; 0 when it
    // has none.
    static size_t currentSize();

private:
    void* _memory = nullptr;
    bool _installed = false;
    stack_t _previous = {};
};

} // namespace Platform::CrashCapture
