// The call stack of the crashing thread, through libunwind.
//
// walk() and walkFrom() are async-signal-safe: they fill caller-provided
// frames with the instruction address, the stack pointer and the raw
// (mangled) name of the function with the offset into it. demangle() turns
// such a name into the C++ form; it allocates and so is for ordinary
// contexts only (the terminate path, or a child process after fork).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::CrashCapture {

struct StackFrame {
    uintptr_t ip = 0;
    uintptr_t sp = 0;
    uintptr_t offset = 0; // from the start of the function, when named
    bool named = false;
    char name[256] = {};
};

class StackWalker {
public:
    // The stack of the thread interrupted by a signal; `signalContext` is the
    // ucontext_t handed to an SA_SIGINFO handler. Returns the frame count.
    static size_t walkFrom(void* signalContext, StackFrame* frames, size_t maxFrames);
    // The stack of the caller, starting at the caller's own frame.
    static size_t walk(StackFrame* frames, size_t maxFrames);

    // The readable form of a mangled name into `out` (cut at capacity);
    // a name that is not mangled is copied. Not async-signal-safe.
    static void demangle(const char* mangled, char* out, size_t capacity);
};

} // namespace Platform::CrashCapture
