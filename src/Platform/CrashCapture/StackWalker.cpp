#include "Platform/CrashCapture/StackWalker.h"

#include "Platform/CrashCapture/CrashDumpWriter.h"
#include "Platform/CrashCapture/SafeWriter.h"

#define UNW_LOCAL_ONLY
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <libunwind.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

// unw_get_proc_name reads the module's symbols through the allocator: never
// inside a signal handler, where the interrupted thread may hold its lock.
size_t collect(unw_cursor_t& cursor, StackFrame* frames, size_t maxFrames, bool withNames)
{
    size_t count = 0;
    while (count < maxFrames) {
        StackFrame& frame = frames[count];
        unw_word_t ip = 0, sp = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0)
            break;
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        frame.sp = sp;
        frame.named = false;
        frame.name[0] = '\0';
        frame.offset = 0;
        unw_word_t offset = 0;
        if (withNames && unw_get_proc_name(&cursor, frame.name, sizeof(frame.name), &offset) == 0) {
            frame.named = true;
            frame.offset = offset;
        } else {
            frame.name[0] = '\0';
        }
        frame.ip = ip;
        std::atomic_signal_fence(std::memory_order_release);
        frame.visible = true;
        ++count;
        if (unw_step(&cursor) <= 0)
            break;
    }
    return count;
}

// One word of the process's memory, or false where nothing readable is:
// the kernel checks the address, so a bad one makes no second fault.
[[maybe_unused]] bool readWord(uintptr_t address, uintptr_t& word)
{
    struct iovec local = {&word, sizeof(word)};
    struct iovec remote = {reinterpret_cast<void*>(address), sizeof(word)};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(word));
}

#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool CAN_RETURN_TO_CALLER = true;
#else
constexpr bool CAN_RETURN_TO_CALLER = false;
#endif

// A call through a null function pointer stops at address 0, where there is
// no code and so nothing to unwind by; the call left its return address on
// top of the stack (x86-64) or in the link register (AArch64). Makes the
// context the caller's, just after that call; false when there is no
// return address to follow.
bool returnToCaller(ucontext_t& context)
{
#if defined(__x86_64__)
    uintptr_t returnAddress = 0;
    const uintptr_t sp = CrashDumpWriter::stackPointer(&context);
    if (!readWord(sp, returnAddress) || returnAddress == 0)
        return false;
    context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(returnAddress);
    context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp + sizeof(uintptr_t));
    return true;
#elif defined(__aarch64__)
    context.uc_mcontext.pc = context.uc_mcontext.regs[30];
    return context.uc_mcontext.pc != 0;
#else
    (void)context;
    return false;
#endif
}

} // namespace

void StackWalker::prepare()
{
    // The first use sets up libunwind's own state (under its lock) and
    // learns the loaded modules' unwind tables.
    StackFrame frames[4];
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0)
        collect(cursor, frames, 4, false);
}

size_t StackWalker::walkFrom(void* signalContext, StackFrame* frames, size_t maxFrames)
{
    unw_cursor_t cursor;
    if (!CAN_RETURN_TO_CALLER || CrashDumpWriter::instructionPointer(signalContext) != 0) {
        auto* context = static_cast<unw_context_t*>(signalContext);
        if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) < 0)
            return 0;
        return collect(cursor, frames, maxFrames, false);
    }

    // Frame 0 is the null address itself; the walk goes on from the caller,
    // whose address is a return address like any caller's.
    if (maxFrames == 0)
        return 0;
    frames[0].sp = CrashDumpWriter::stackPointer(signalContext);
    frames[0].named = false;
    frames[0].name[0] = '\0';
    frames[0].offset = 0;
    frames[0].ip = 0;
    std::atomic_signal_fence(std::memory_order_release);
    frames[0].visible = true;
    ucontext_t caller = *static_cast<const ucontext_t*>(signalContext);
    if (maxFrames == 1 || !returnToCaller(caller) || unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(&caller), 0) < 0)
        return 1;
    return 1 + collect(cursor, frames + 1, maxFrames - 1, false);
}

size_t StackWalker::walk(StackFrame* frames, size_t maxFrames)
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) < 0 || unw_init_local(&cursor, &context) < 0)
        return 0;
    // Leave out walk() itself.
    if (unw_step(&cursor) <= 0)
        return 0;
    return collect(cursor, frames, maxFrames, true);
}

void StackWalker::demangle(const char* mangled, char* out, size_t capacity)
{
    SafeText result(out, capacity);
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    result.text(status == 0 && readable ? readable : mangled);
    std::free(readable);
}

} // namespace Platform::CrashCapture
