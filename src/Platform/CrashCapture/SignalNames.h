// The words of signal(7) and sigaction(2) for a fatal signal and its si_code:
// what a crash report says of the signal that ended the program. Every
// function returns a static text and is safe in a signal handler.
#pragma once

namespace Platform::CrashCapture {

class SignalNames {
public:
    // "SIGSEGV", or "signal" for one the crash handler does not catch.
    static const char* name(int signal);
    // "segmentation fault", "bus error", ...
    static const char* meaning(int signal);
    // The si_code's constant ("SEGV_MAPERR", "SI_USER", ...) and what it
    // means ("address not mapped to object", "sent by kill()", ...); "" and
    // "unknown code" for a code the system does not define for the signal.
    static const char* codeName(int signal, int code);
    static const char* codeMeaning(int signal, int code);

    // The kernel raised the signal for an instruction of the process (a
    // code of the signal's own, or SI_KERNEL): a real fault.
    static bool isFault(int code);
    // Another process, or the process itself, sent the signal (kill(),
    // tkill(), tgkill(), sigqueue(), so also abort() and raise()): si_pid
    // and si_uid name the sender, and si_addr holds no address.
    static bool isSentByProcess(int code);
    // A fault whose si_addr is the address it concerns (SI_KERNEL gives
    // none).
    static bool hasFaultAddress(int code);
};

} // namespace Platform::CrashCapture
