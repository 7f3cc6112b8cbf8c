// The call stack of the crashing thread, through libunwind.
//
// walkFrom() is for a signal handler: it fills caller-provided frames with
// the instruction address and the stack pointer only, allocating nothing and
// taking no lock that the interrupted thread may hold (libunwind's local
// unw_step reads the unwind tables in place). The functions' names are found
// afterwards, in another process, from the module map (ModuleSymbols).
// walk() also names each function, with the offset into it; finding a name
// may allocate, so it is for ordinary contexts only (the terminate path).
// demangle() turns a raw name into the C++ form; it allocates too.
//
// A frame becomes visible (visible set) only once it is complete, so that a
// walk cut short still leaves its first frames readable.
//
// A signal that interrupted address 0 (a call through a null function
// pointer) gives that address as frame 0 and goes on from the return
// address the call left: the callers are all there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::CrashCapture {

struct StackFrame {
    uintptr_t ip = 0;
    uintptr_t sp = 0;
    uintptr_t offset = 0; // from the start of the function, when named
    bool named = false;
    bool visible = false; // complete: set last
    char name[256] = {};
};

class StackWalker {
public:
    // Makes libunwind set itself up now, outside any signal handler.
    static void prepare();
    // The stack of the thread interrupted by a signal; `signalContext` is the
    // ucontext_t handed to an SA_SIGINFO handler. Returns the frame count.
    // The frames carry addresses only. Async-signal-safe.
    static size_t walkFrom(void* signalContext, StackFrame* frames, size_t maxFrames);
    // The stack of the caller, starting at the caller's own frame.
    static size_t walk(StackFrame* frames, size_t maxFrames);

    // The readable form of a mangled name into `out` (cut at capacity);
    // a name that is not mangled is copied. Not async-signal-safe.
    static void demangle(const char* mangled, char* out, size_t capacity);
};

} // namespace Platform::CrashCapture
