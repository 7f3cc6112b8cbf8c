// The program's one session of the disc-writing library (libburn with
// libisofs and libisoburn). It starts the library on first use: the burn
// page, or a burner. Every call of the library goes through the session's
// lock, one at a time, from whichever thread (the page's worker examines,
// the user-interface thread writes).
//
// Burn pages, burn controllers and the main window's close release their
// hold with releaseInstance, which drops the session when nobody else
// holds it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace BurnCD {

class CNumediaWrapper {
public:
    // The session; empty when the library cannot start.
    static std::shared_ptr<CNumediaWrapper> getInstance();
    static void releaseInstance();
    // Tells the user (message 7365) when the library cannot start.
    static bool componentCheck();

    // Held around every call of the library.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }
    // Logs what the library queued.
    static void logLibraryMessages();

    // Whether the program was asked to end (a signal, the session ending);
    // a write in progress then stops and fails with message 7366. The
    // application installs the check at start-up; without one the answer
    // is false. User-interface thread only.
    using TerminationCheck = std::function<bool()>;
    static void setTerminationCheck(TerminationCheck check);
    static bool isTerminationRequested();

private:
    std::mutex mutex;
};

} // namespace BurnCD
