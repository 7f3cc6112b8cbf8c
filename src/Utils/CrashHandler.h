// The crash handler.
//
// When the program fails (a fatal signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT; or std::terminate, which is where an exception escaping any
// thread ends up), the crash handler
//   1. writes "<program>_<yyyymmdd>-<hhmmss>-<pid>_crash.txt" (what happened,
//      the stack trace and the mapped code) and "..._dump.dmp" (registers,
//      the crashing thread's stack, the module map) into the
//      application-data folder: each crash's files, and the log's copy
//      ("..._log.0.txt"), under a name of their own (UTC time), so that a
//      second crash leaves the first one's report as it was. A file the
//      folder cannot take (a full disk) goes to the hand-over folder,
//   2. writes the hand-over file and starts the crash-report program
//      Trouvant with it; when a signal came on the thread that set the error
//      context, that text goes with it (and to standard error), and Trouvant
//      shows it before it offers the report; when an exception ended that
//      thread, no Trouvant is started: the program shows the text itself,
//   3. after an exception, tells the critical-error observers (at most five
//      seconds); a signal's crash path ends the process right away instead,
//   4. when Trouvant could not be started, writes message 132 to standard
//      error and at the end of the crash text; after an exception it also
//      shows it (or the error context) in a message box, which a signal's
//      crash path never shows (see below),
//   5. ends the process with exit code 1 (unless a debugger is attached, which
//      then sees the fault).
// The crash text begins with what ended the process, in a developer's words:
//
//   Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not
//           mapped to object, at address 0000000000000010
//   Fault address:  <instruction's address>, at offset 0x<offset> in the
//                   file <path of the file mapped there>
//   Signal info: si_signo 11 (SIGSEGV), si_code 1 (SEGV_MAPERR), si_addr
//                0000000000000010
//
// (one line each). A signal another process sent (kill -SEGV) names its
// sender instead ("SI_USER: sent by kill() from process 1234 (user 1000)")
// and has no fault address; a C++ exception gives its type and text
// ("Uncaught C++ exception: std::bad_alloc: std::bad_alloc") and then its
// type and, for the program's own exceptions, their full description. Then
// come the thread, the stack trace, one frame a line:
//
//   #<n> <address> <module's file name>+0x<offset from the module's start>
//        <function>+0x<offset into it>
//
// and the module list ("Modules:", the map's lines of the mapped code).
// Reports written before said "Exception code:" for the first line, and
// "Signal:" for the third.
//
// The report comes before the observers and the message box, whose code
// may fail in turn: should one of them crash again or hang, the report is
// already on its way.
//
// Only the first crash is handled; a second one on another thread waits for
// the first to end the process, one on the handling thread itself ends the
// process at once (string 130 on standard error).
//
// Inside a signal handler the crash path allocates nothing and takes no
// lock (the crashed thread may hold the allocator's, or any other): the
// stack is walked into memory set aside at start-up, as addresses only, and
// the crash-report program names the functions afterwards (nameStackFrames).
// The observers' code and a message box are not async-signal-safe, so there
// the observers are not told and no window is shown: when Trouvant cannot be
// started, the process ends at once after message 132 went to standard
// error and into the crash text.
// A watchdog, armed first thing, finishes the report should anything hang:
// whatever the crash path was doing (walking the stack, writing the files,
// copying the log, writing the hand-over file), it writes the crash text of
// what was collected (signal, code, address, the frames found by then) when
// there is none yet, removes a half-written hand-over file, writes its own
// and starts Trouvant. The log's copy is left out when the log or its copy
// is no regular file (a pipe would wait for its other end).
//
// The main program owns one CrashHandler object, built before anything else
// runs and destroyed last; the crash-report program has none.
//
// The error context: a text set around a risky step of start-up (opening the
// album database ...). When the step throws on the thread that set the
// text, the program shows that text instead of starting the crash-report
// program; when a signal stops it there, Trouvant shows the text, captioned
// with the program's file name, before it offers the report. Usage:
//
//   CrashHandler::setErrorContext(StringTable::get(10003));
//   CrashHandler::ErrorContextScope scope;
//   ... the risky step ...
//   scope.end();
//
// The context is one process-wide text with the id of the thread that set it.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

namespace Platform::CrashCapture {
class ThreadSignalStack;
}

class CrashHandler {
public:
    // Installs the handler; the destructor uninstalls it.
    CrashHandler();
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    // Installs the signal handlers and the terminate handler (again), and
    // works out the report's file paths from the current folders and log.
    // Called again after anything that may have replaced the handlers.
    static void install();
    // Puts back the handlers that were there before the first install().
    static void uninstall();

    // Gives the calling thread what the crash handler needs of it (an
    // alternate signal stack, so that its stack overflow is reported too) for
    // as long as it lives; a thread that got one as it started (every thread
    // does, see CrashSignals) keeps that one. It does not catch anything: an
    // escaping exception reaches std::terminate with the thrower's stack
    // intact.
    class ThreadGuard {
    public:
        ThreadGuard();
        ~ThreadGuard();
        ThreadGuard(const ThreadGuard&) = delete;
        ThreadGuard& operator=(const ThreadGuard&) = delete;

    private:
        std::unique_ptr<Platform::CrashCapture::ThreadSignalStack> _stack;
    };

    template <typename Body>
    static void runGuarded(Body&& body)
    {
        ThreadGuard guard;
        body();
    }

    // The last crash's files in the application-data folder:
    // "<program>_<yyyymmdd>-<hhmmss>-<process id>_dump.dmp" and "..._crash.txt"
    // (each crash's under a name of its own); "<program>_dump.dmp" and
    // "<program>_crash.txt" when there is none.
    static void getReportFilePaths(std::filesystem::path& dumpPath,
                                   std::filesystem::path& crashTextPath);

    // Writes the hand-over file and starts Trouvant with it; true when it
    // started. Empty paths are left out of the hand-over file. With diagnostic
    // true (the diagnostics dialog) the file's mode line is "Diagnostic".
    static bool startCrashReporter(const std::filesystem::path& dumpPath,
                                   const std::filesystem::path& crashTextPath, bool diagnostic);

    // The crash-report program: "Trouvant" in the main program's own folder,
    // unless set otherwise (an installed location, or a stand-in in tests).
    // An empty path returns to the default.
    static void setReporterProgram(const std::filesystem::path& program);
    static std::filesystem::path getReporterProgram();

    // The hand-over file's line of a text to show before the report (the
    // error context): this prefix, then the text on one line, with the
    // backslash, line feed and carriage return written as "\\", "\n" and
    // "\r".
    // It never reads as a report file, whose paths are absolute.
    static constexpr char HAND_OVER_MESSAGE_PREFIX[] = "Message: ";

    // Where the hand-over file goes: the user's runtime folder
    // ($XDG_RUNTIME_DIR), else $TMPDIR, else /tmp.
    static std::filesystem::path getHandOverFolder();

    // Remembers the calling thread; a text replaces the context, null clears it.
    static void setErrorContext(const wchar_t* text);
    // The context and the thread that set it; false when there is none.
    static bool getErrorContext(tstring& text, std::thread::id& thread);

    // Clears the error context when it ends, unless end() already did.
    class ErrorContextScope {
    public:
        ErrorContextScope() = default;
        ~ErrorContextScope() { end(); }
        ErrorContextScope(const ErrorContextScope&) = delete;
        ErrorContextScope& operator=(const ErrorContextScope&) = delete;
        void end();

    private:
        bool _ended = false;
    };

    // For the crash-report program: adds their functions to the frames of a
    // crash text that carry only a module and an offset (a signal's, which
    // the crash path could not name), from the symbols of the files its
    // module list names (or the dump's map, for a report of before), and
    // makes raw names readable. The text is rewritten in place; true when
    // it changed. Frames of a file changed since the crash stay unnamed.
    static bool nameStackFrames(const std::filesystem::path& crashTextPath, const std::filesystem::path& dumpPath);

    // The system report that the crash-report program sends with a report:
    // our programs, the processor, the system, the memory, the desktop
    // session, the mounted drives and the libraries in use. Never fails;
    // what cannot be read shows as "Unknown" or "unknown".
    static void writeSystemInformation(tstring& out);
    // The block of one file: its path, its modified time and its version.
    static tstring writeFileVersionInfo(const std::filesystem::path& path);
    // The parts of the report, from the system's own files.
    static void getProcessorName(int& count, tstring& text);
    static void getOperatingSystemName(tstring& text);
    static void getDesktopSessionName(tstring& text);
    static uint64_t getPhysicalMemoryMB();

    // The same parts from given texts (of /proc/cpuinfo, /proc/meminfo,
    // /etc/os-release), for reading another machine's files.
    static void parseProcessorInfo(const std::string& cpuinfo, int& count, tstring& text);
    static uint64_t parsePhysicalMemoryMB(const std::string& meminfo);
    static tstring parseOperatingSystemName(const std::string& osRelease);
};
