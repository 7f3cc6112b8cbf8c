// Starting processes from the crash path: async-signal-safe (_Fork, execve,
// pipes; no allocation, no shell).
#pragma once

#include <cstddef>

namespace Platform::CrashCapture {

class SafeProcess {
public:
    // Starts `path` with the argument list `argv` (argv[0] first, ended by a
    // null), detached: in a new session, with no signal blocked, not a child
    // of this process. True when the program was executed; false when it
    // could not be (missing, not executable, no process).
    static bool startDetached(const char* path, const char* const argv[]);

    // Runs `work(context)` in a child process (a copy of this one, with only
    // the calling thread) and waits for it up to timeoutMs; a child that
    // takes longer is killed. True when the child ended with status 0. Lets
    // the crash path do work that is not async-signal-safe without risking
    // the process that reports.
    static bool runInChild(void (*work)(void* context), void* context, int timeoutMs);
};

} // namespace Platform::CrashCapture
