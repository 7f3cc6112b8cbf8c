// The program's one session of the disc-writing library (libburn with
// libisofs and libisoburn). It starts the library on first use: the burn
// page, or a burner. Every call of the library goes through the session's
// lock, one at a time, from whichever thread (the page's worker examines,
// the user-interface thread writes). A burner holds it across a whole step
// that keeps a drive (a write, a verification), so that nobody grabs the
// drive in between; the lock may be taken again by its holder.
//
// Burn pages, burn controllers and the main window's close release their
// hold with releaseInstance, which drops the session when nobody else
// holds it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BurnCD {

class CNumediaWrapper : public std::enable_shared_from_this<CNumediaWrapper> {
public:
    // The session; empty when the library cannot start.
    static std::shared_ptr<CNumediaWrapper> getInstance();
    static void releaseInstance();
    // Tells the user (message 7365) when the library cannot start.
    static bool componentCheck();

    // Held around every call of the library. Taking it first lets every
    // write left to end by itself (below) end.
    std::unique_lock<std::recursive_mutex> lock();
    // Leaves a cancelled write to end by itself: `step`, called under the
    // lock, answers true once it has ended and given its drive back. Nobody
    // uses the library before that; a thread of the session's waits for it
    // meanwhile, so that the caller returns at once.
    void finishLater(std::function<bool()> step);
    // Logs what the library queued, or messages taken from it before.
    static void logLibraryMessages();
    static void logLibraryMessages(const std::vector<std::string>& messages);

    // Whether the program was asked to end (a signal, the session ending);
    // a write in progress then stops and fails with message 7366. The
    // application installs the check at start-up; without one the answer
    // is false. User-interface thread only.
    using TerminationCheck = std::function<bool()>;
    static void setTerminationCheck(TerminationCheck check);
    static bool isTerminationRequested();

private:
    void finishPending();

    std::recursive_mutex mutex;
    std::deque<std::function<bool()>> pending;
    bool finishing = false;
};

} // namespace BurnCD
