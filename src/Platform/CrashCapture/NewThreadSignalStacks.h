// An alternate signal stack for every thread the process starts, in place
// before the thread runs any code of its own.
//
// A thread without one cannot have its stack overflow reported: the kernel
// finds no room to run the crash handler on and ends the process without a
// trace. The program starts threads in many ways (std::thread, QThread, the
// Qt thread pools, which start their own, and the libraries' threads), and
// all of them meet in pthread_create: this layer defines it in front of the
// C library's. Once enable() was called, a new thread first makes its
// ThreadSignalStack, which stays until the thread ends (by returning, by
// pthread_exit or by cancellation), and only then runs its start routine.
// A thread whose start fails keeps nothing; nothing else changes.
#pragma once

namespace Platform::CrashCapture {

class NewThreadSignalStacks {
public:
    // For every thread started from now on; threads already running keep
    // what they have. CrashSignals::install() calls it.
    static void enable();
    static bool isEnabled();
};

} // namespace Platform::CrashCapture
