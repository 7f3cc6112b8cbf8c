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

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

namespace BurnCD {

class CNumediaWrapper : public std::enable_shared_from_this<CNumediaWrapper> {
public:
    // The session; empty when the library cannot start.
    static std::shared_ptr<CNumediaWrapper> getInstance();
    static void releaseInstance();
    // Tells the user (message 7365) when the library cannot start.
    static bool componentCheck();

    // Held around every call of the library.
    std::unique_lock<std::recursive_mutex> lock();
    // Runs `job` on a thread of its own, holding the lock throughout: a
    // write whose drive nobody may grab until it has ended, and which the
    // user-interface thread only watches (it may stop watching a cancelled
    // one, which then ends by itself).
    void runAside(std::function<void()> job);
    // Waits until every job run aside has ended, without the lock,
    // answering the progress window meanwhile: a Cancel there ends in
    // ActivityException (the jobs go on by themselves). Whoever locks the
    // session after it does not wait for the library.
    void waitUntilIdle(Utils::UI::ProgressThread* progress);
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
    std::recursive_mutex mutex;
    // The jobs run aside that have not ended.
    std::atomic<int> jobsAside{0};
};

} // namespace BurnCD
