/*
 * Checks the names and meanings given to signals and their codes, and the three questions that
 * sort a code: is it a fault, was it sent by a process, does it come with an address. One table
 * runs through all five functions, and a few single checks cover the signal names.
 */
#include "Platform/CrashCapture/SignalNames.h"

#include <csignal>
#include <gtest/gtest.h>

using Platform::CrashCapture::SignalNames;

// The names and words of signal(7) and sigaction(2); what counts as a fault
// decides whether a report gives an address or a sender.
TEST(SignalNames, NameEachCodeAndTellFaultsFromSentSignals)
{
    // Names need signal and code together: SEGV_MAPERR, BUS_ADRALN and FPE_INTDIV all have the
    // value 1, which for SIGABRT means nothing. The three flags are asked with the code alone.
    // Codes of zero or below, such as SI_USER, come from a process; positive ones are faults, even
    // unknown ones like 99. SI_KERNEL is positive too but carries no address.
    struct Case {
        int signal;
        int code;
        const char* codeName;
        const char* codeMeaning;
        bool fault;
        bool sent;
        bool address;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR", "address not mapped to object", true, false, true},
        {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR", "invalid permissions for mapped object", true, false, true},
        // A general protection fault on x86: a fault without an address.
        {SIGSEGV, SI_KERNEL, "SI_KERNEL", "sent by the kernel", true, false, false},
        {SIGSEGV, SI_USER, "SI_USER", "sent by kill()", false, true, false},
        {SIGABRT, SI_TKILL, "SI_TKILL", "sent by tkill() or tgkill()", false, true, false},
        {SIGBUS, SI_QUEUE, "SI_QUEUE", "sent by sigqueue()", false, true, false},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN", "invalid address alignment", true, false, true},
        {SIGFPE, FPE_INTDIV, "FPE_INTDIV", "integer divide by zero", true, false, true},
        {SIGFPE, FPE_FLTINV, "FPE_FLTINV", "floating-point invalid operation", true, false, true},
        {SIGILL, ILL_PRVOPC, "ILL_PRVOPC", "privileged opcode", true, false, true},
        // A code the signal does not define.
        {SIGSEGV, 99, "", "unknown code", true, false, true},
        {SIGABRT, 1, "", "unknown code", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SignalNames::name(c.signal)) + " " + std::to_string(c.code));
        EXPECT_STREQ(SignalNames::codeName(c.signal, c.code), c.codeName);
        EXPECT_STREQ(SignalNames::codeMeaning(c.signal, c.code), c.codeMeaning);
        EXPECT_EQ(SignalNames::isFault(c.code), c.fault);
        EXPECT_EQ(SignalNames::isSentByProcess(c.code), c.sent);
        EXPECT_EQ(SignalNames::hasFaultAddress(c.code), c.address);
    }
    EXPECT_STREQ(SignalNames::name(SIGBUS), "SIGBUS");
    EXPECT_STREQ(SignalNames::meaning(SIGILL), "illegal instruction");
    // A signal without an entry of its own gets this general word, not null or an empty string.
    EXPECT_STREQ(SignalNames::name(SIGUSR1), "signal");
}
