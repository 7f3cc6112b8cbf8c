/*
 * Writes a crash dump to an open descriptor: signal details, registers, stack frames, a raw copy
 * of the stack and the process's memory map, in that order. noteProcessStrings has to run ahead of
 * a crash to be of use: it leaves in processStringsStart the address at which the stack copy must
 * stop, and write reads it. Registers and stack pointer come from the signal context in
 * CrashDumpInfo; without one the dump has neither register values nor stack bytes.
 */
#include "Platform/CrashCapture/CrashDumpWriter.h"

#include "Platform/CrashCapture/ProcessMaps.h"
#include "Platform/CrashCapture/SafeWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

#if defined(__x86_64__)
// Pairs a slot of the saved register array with the name printed for it.
struct RegisterName {
    int index;
    const char* name;
};
// The order here is the order in the dump. ERR, TRAPNO and CR2 describe the fault itself; CR2
// holds the address of a page fault.
constexpr RegisterName REGISTERS[] = {
    {REG_RIP, "RIP"}, {REG_RSP, "RSP"}, {REG_RBP, "RBP"}, {REG_RAX, "RAX"}, {REG_RBX, "RBX"},
    {REG_RCX, "RCX"}, {REG_RDX, "RDX"}, {REG_RSI, "RSI"}, {REG_RDI, "RDI"}, {REG_R8, "R8"},
    {REG_R9, "R9"},   {REG_R10, "R10"}, {REG_R11, "R11"}, {REG_R12, "R12"}, {REG_R13, "R13"},
    {REG_R14, "R14"}, {REG_R15, "R15"}, {REG_EFL, "EFLAGS"}, {REG_ERR, "ERR"},
    {REG_TRAPNO, "TRAPNO"}, {REG_CR2, "CR2"},
};
#endif

void writeRegisters(SafeWriter& out, const void* context)
{
    // Written even without a context, so the section's heading is present in either case.
    out.text("Registers:\n");
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    for (const auto& reg : REGISTERS)
        out.text("  ").text(reg.name).text("=").hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[reg.index]), 16).text("\n");
#elif defined(__aarch64__)
    // X0 to X30; the stack pointer is not one of the numbered registers and is saved apart from
    // them.
    for (int i = 0; i < 31; ++i)
        out.text("  X").dec(i).text("=").hex(uc->uc_mcontext.regs[i], 16).text("\n");
    out.text("  SP=").hex(uc->uc_mcontext.sp, 16).text("\n");
    out.text("  PC=").hex(uc->uc_mcontext.pc, 16).text("\n");
    out.text("  PSTATE=").hex(uc->uc_mcontext.pstate, 16).text("\n");
#else
    (void)uc;
#endif
}

// The lowest address of the strings the kernel put at the top of the main
// thread's stack (the argument and environment strings, the program's
// name, the random bytes), as far as start-up could learn it; 0 when
// unknown.
uintptr_t processStringsStart = 0;

void lowerTo(uintptr_t& bound, uintptr_t address)
{
    // 0 means unknown on both sides: as an address it is ignored, as a bound it gives way to the
    // first known address. Lowering 0 by 0x7010, 0 and 0x7000 leaves 0x7000.
    if (address != 0 && (bound == 0 || address < bound))
        bound = address;
}

// Fields 48 and 50 of /proc/self/stat: where the argument and environment
// strings begin.
void readStringsFromStat(uintptr_t& bound)
{
    int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // One byte is held back for the terminator that strrchr and strtoull rely on.
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return;
    text[n] = 0;
    // The command name (field 2) may hold spaces: count from its end.
    char* p = std::strrchr(text, ')');
    if (!p)
        return;
    // The parenthesis closes field 2, so the first space after it begins field 3. The count
    // therefore goes up before it is compared, and the number starts one past the space.
    int field = 2;
    for (++p; *p && field < 51; ++p) {
        if (*p != ' ')
            continue;
        ++field;
        if (field == 48 || field == 50)
            lowerTo(bound, static_cast<uintptr_t>(std::strtoull(p + 1, nullptr, 10)));
    }
}

void copyMaps(SafeWriter& out)
{
    // The flush sends out everything up to this heading before the map is opened.
    out.text("Maps:\n").flush();
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    // One read may return only part of the map, so reading goes on until the end. An interrupted
    // call is repeated; any other error ends the section with what was copied so far.
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.bytes(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
}

} // namespace

void CrashDumpWriter::noteProcessStrings()
{
    // Gathered in a local, so processStringsStart changes once, straight to the lowest address
    // found.
    uintptr_t bound = 0;
    readStringsFromStat(bound);
    // The random bytes lie just above the tables and below every string.
    lowerTo(bound, static_cast<uintptr_t>(::getauxval(AT_RANDOM)));
    // getauxval gives 0 for an entry that is missing, which lowerTo ignores.
    lowerTo(bound, static_cast<uintptr_t>(::getauxval(AT_EXECFN)));
    processStringsStart = bound;
}

uintptr_t CrashDumpWriter::stackPointer(const void* context)
{
    // 0 tells write that there is no stack to copy.
    if (!context)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return uc->uc_mcontext.sp;
#else
    (void)uc;
    return 0;
#endif
}

uintptr_t CrashDumpWriter::instructionPointer(const void* context)
{
    // As in stackPointer, 0 stands for an address that is not known.
    if (!context)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uc->uc_mcontext.pc;
#else
    (void)uc;
    return 0;
#endif
}

bool CrashDumpWriter::write(int fd, const CrashDumpInfo& info)
{
    SafeWriter out(fd);
    out.text("ORVANEL CRASH DUMP 1\n");
    out.text("Process: ").dec(getpid()).text("\n");
    out.text("Thread: ").dec(info.threadId).text("\n");
    out.text("Signal: ").dec(info.signal).text(" Code: ").dec(info.signalCode);
    out.text(" Address: ").hex(info.faultAddress, 16).text("\n");
    writeRegisters(out, info.context);

    // The count comes first, so a reader knows how many lines belong to this section.
    out.text("Frames: ").dec(static_cast<int64_t>(info.frameCount)).text("\n");
    for (size_t i = 0; i < info.frameCount; ++i) {
        const StackFrame& frame = info.frames[i];
        out.text("  ").hex(frame.ip, 16).text(" ").hex(frame.sp, 16).text(" ");
        if (frame.named)
            out.text(frame.name).text("+").hex(frame.offset);
        out.text("\n");
    }

    // Copy only what lies inside the readable region of the stack pointer,
    // so that the copy itself can never fault.
    uintptr_t sp = stackPointer(info.context);
    // Without a map, a stack pointer or a region around it, start and end both stay 0 and the
    // section is written with a length of 0.
    const MemoryRegion* region = info.maps && sp ? info.maps->find(sp) : nullptr;
    uintptr_t start = 0, end = 0;
    if (region && region->readable) {
        // A leaf function may keep data below the stack pointer without moving it, so the copy
        // starts RED_ZONE bytes lower, though not below the region.
        start = sp - RED_ZONE >= region->start ? sp - RED_ZONE : region->start;
        // A deep stack is cut at its high end, which keeps the newest frames.
        end = region->end - start > MAX_STACK_BYTES ? start + MAX_STACK_BYTES : region->end;
    }
    // The user's environment and command line never leave the process: the
    // copy ends below them.
    const uintptr_t strings = processStringsStart != 0
                                  ? processStringsStart
                                  : static_cast<uintptr_t>(::getauxval(AT_RANDOM));
    // With start 0x1000, end 0x9000 and strings at 0x8000, the copy ends at 0x8000. If the strings
    // begin at or below start in the same region, the bytes from start up may belong to them and
    // nothing is copied. Strings in another region, as for a different thread's stack, change
    // nothing.
    if (strings > start && strings < end)
        end = strings;
    else if (strings != 0 && strings <= start && region && strings >= region->start)
        end = start;
    // The length precedes the raw bytes because these may contain newlines or text that looks like
    // a heading; a reader has to count, not search.
    out.text("Stack: ").hex(start, 16).text(" ").dec(static_cast<int64_t>(end - start)).text("\n");
    if (end > start)
        out.bytes(reinterpret_cast<const void*>(start), end - start);
    out.text("\n");
    copyMaps(out);
    return out.flush();
}

} // namespace Platform::CrashCapture
