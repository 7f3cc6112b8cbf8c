/*
 * Translates a signal number and its si_code into fixed strings through switches and constant
 * tables. codeName() and codeMeaning() both go through findCode(), which picks the table, and
 * supply their own fallback when it returns null, so callers get a string for any input. The three
 * predicates classify the code by its value alone, without the signal. There is no mutable state,
 * so calls can come in any order.
 */
#include "Platform/CrashCapture/SignalNames.h"

#include <csignal>

namespace Platform::CrashCapture {

namespace {

struct Code {
    int code;
    const char* name;
    const char* meaning;
};

// The codes any signal may carry.
constexpr Code GENERAL_CODES[] = {
    {SI_USER, "SI_USER", "sent by kill()"},
    {SI_KERNEL, "SI_KERNEL", "sent by the kernel"},
    {SI_QUEUE, "SI_QUEUE", "sent by sigqueue()"},
    {SI_TIMER, "SI_TIMER", "a POSIX timer expired"},
    {SI_MESGQ, "SI_MESGQ", "a POSIX message queue changed state"},
    {SI_ASYNCIO, "SI_ASYNCIO", "an asynchronous I/O completed"},
    {SI_SIGIO, "SI_SIGIO", "queued SIGIO"},
    {SI_TKILL, "SI_TKILL", "sent by tkill() or tgkill()"},
};

// The last two codes are written as numbers, so this table compiles without their constants in the
// headers.
constexpr Code SEGV_CODES[] = {
    {SEGV_MAPERR, "SEGV_MAPERR", "address not mapped to object"},
    {SEGV_ACCERR, "SEGV_ACCERR", "invalid permissions for mapped object"},
    {3, "SEGV_BNDERR", "failed address bound checks"},
    {4, "SEGV_PKUERR", "access denied by memory protection keys"},
};

constexpr Code BUS_CODES[] = {
    {BUS_ADRALN, "BUS_ADRALN", "invalid address alignment"},
    {BUS_ADRERR, "BUS_ADRERR", "nonexistent physical address"},
    {BUS_OBJERR, "BUS_OBJERR", "object-specific hardware error"},
    {4, "BUS_MCEERR_AR", "hardware memory error consumed on a machine check"},
    {5, "BUS_MCEERR_AO", "hardware memory error detected in process but not consumed"},
};

constexpr Code ILL_CODES[] = {
    {ILL_ILLOPC, "ILL_ILLOPC", "illegal opcode"},
    {ILL_ILLOPN, "ILL_ILLOPN", "illegal operand"},
    {ILL_ILLADR, "ILL_ILLADR", "illegal addressing mode"},
    {ILL_ILLTRP, "ILL_ILLTRP", "illegal trap"},
    {ILL_PRVOPC, "ILL_PRVOPC", "privileged opcode"},
    {ILL_PRVREG, "ILL_PRVREG", "privileged register"},
    {ILL_COPROC, "ILL_COPROC", "coprocessor error"},
    {ILL_BADSTK, "ILL_BADSTK", "internal stack error"},
};

constexpr Code FPE_CODES[] = {
    {FPE_INTDIV, "FPE_INTDIV", "integer divide by zero"},
    {FPE_INTOVF, "FPE_INTOVF", "integer overflow"},
    {FPE_FLTDIV, "FPE_FLTDIV", "floating-point divide by zero"},
    {FPE_FLTOVF, "FPE_FLTOVF", "floating-point overflow"},
    {FPE_FLTUND, "FPE_FLTUND", "floating-point underflow"},
    {FPE_FLTRES, "FPE_FLTRES", "floating-point inexact result"},
    {FPE_FLTINV, "FPE_FLTINV", "floating-point invalid operation"},
    {FPE_FLTSUB, "FPE_FLTSUB", "subscript out of range"},
};

// N comes from the array itself, so a table can gain entries without a count to update. Null means
// the code is not listed.
template <size_t N>
const Code* find(const Code (&codes)[N], int code)
{
    for (const Code& entry : codes) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

const Code* findCode(int signal, int code)
{
    // Positive codes repeat between signals: 1 is SEGV_MAPERR for SIGSEGV but FPE_INTDIV for
    // SIGFPE, so the signal must choose the table. SI_KERNEL is positive too, yet shared by all
    // signals, so it has to be caught here; without this test it would be looked up in a signal's
    // own table and reported as unknown.
    if (code <= 0 || code == SI_KERNEL)
        return find(GENERAL_CODES, code);
    switch (signal) {
    case SIGSEGV: return find(SEGV_CODES, code);
    case SIGBUS: return find(BUS_CODES, code);
    case SIGILL: return find(ILL_CODES, code);
    case SIGFPE: return find(FPE_CODES, code);
    default: return nullptr;
    }
}

} // namespace

const char* SignalNames::name(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

const char* SignalNames::meaning(int signal)
{
    switch (signal) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGFPE: return "arithmetic error";
    case SIGILL: return "illegal instruction";
    case SIGABRT: return "aborted";
    default: return "fatal signal";
    }
}

const char* SignalNames::codeName(int signal, int code)
{
    const Code* entry = findCode(signal, code);
    return entry ? entry->name : "";
}

const char* SignalNames::codeMeaning(int signal, int code)
{
    const Code* entry = findCode(signal, code);
    return entry ? entry->meaning : "unknown code";
}

bool SignalNames::isFault(int code)
{
    // SI_USER is 0 and the other general codes except SI_KERNEL are negative, so the sign alone
    // separates them; SI_KERNEL is positive and counts as a fault.
    return code > 0;
}

bool SignalNames::isSentByProcess(int code)
{
    // Not the opposite of isFault(): SI_TIMER, for example, is false in both.
    return code == SI_USER || code == SI_TKILL || code == SI_QUEUE;
}

bool SignalNames::hasFaultAddress(int code)
{
    return code > 0 && code != SI_KERNEL;
}

} // namespace Platform::CrashCapture
