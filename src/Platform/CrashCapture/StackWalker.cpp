#include "Platform/CrashCapture/StackWalker.h"

#include "Platform/CrashCapture/SafeWriter.h"

#define UNW_LOCAL_ONLY
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <libunwind.h>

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
        std::atomic_signal_fence(std::memory_order_release);
        frame.ip = ip;
        ++count;
        if (unw_step(&cursor) <= 0)
            break;
    }
    return count;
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
    auto* context = static_cast<unw_context_t*>(signalContext);
    if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) < 0)
        return 0;
    return collect(cursor, frames, maxFrames, false);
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
