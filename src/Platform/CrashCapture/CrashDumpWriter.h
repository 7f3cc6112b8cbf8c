// The compact dump of a crash: what a developer needs to read the crash
// after the process is gone, written without allocation from a signal
// handler or from the terminate path.
//
// Layout (text lines, except the stack bytes):
//   ORVANEL CRASH DUMP 1
//   Process: <pid>
//   Thread: <kernel thread id>
//   Signal: <number> Code: <si_code> Address: <hex>     (0 0 0 for a C++ exception)
//   Registers:
//     <NAME>=<hex>                                      (one per register)
//   Frames: <count>
//     <ip hex> <sp hex> <raw function name>+<hex offset>
//   Stack: <start address hex> <byte count>
//   <the bytes, as they are>
//   Maps:
//   <the text of /proc/self/maps at the time of the crash>
// The stack bytes start at the stack pointer (less the 128-byte red zone)
// and end at the top of the stack's region, at most 64 KiB, and always
// below the process's argument and environment strings.
#pragma once

#include "Platform/CrashCapture/StackWalker.h"

#include <cstddef>

namespace Platform::CrashCapture {

class ProcessMaps;

struct CrashDumpInfo {
    int signal = 0;
    int signalCode = 0;
    uintptr_t faultAddress = 0;
    const void* context = nullptr; // ucontext_t of the crashing thread
    long threadId = 0;
    const StackFrame* frames = nullptr;
    size_t frameCount = 0;
    const ProcessMaps* maps = nullptr; // loaded; bounds the stack copy
};

class CrashDumpWriter {
public:
    static constexpr size_t MAX_STACK_BYTES = 64 * 1024;
    static constexpr size_t RED_ZONE = 128;

    // Learns where the argument and environment strings lie; called once at
    // start-up, before anything changes the environment.
    static void noteProcessStrings();
    // Writes the dump to an open descriptor; false when a write failed.
    static bool write(int fd, const CrashDumpInfo& info);
    // The stack pointer and instruction pointer of a ucontext_t.
    static uintptr_t stackPointer(const void* context);
    static uintptr_t instructionPointer(const void* context);
};

} // namespace Platform::CrashCapture
