// Turns a request to end the program (SIGTERM, SIGINT, SIGHUP at logout)
// into an orderly end: from the moment the signal arrives requested() is
// true, and as soon as the event loop runs the watch's action runs, as the
// user's own close would (the main window closes; a dialog program closes
// its dialogs with closeDialogs).
//
// One watch exists at a time; it puts the previous handlers back when it
// goes. User-interface thread only (the signal handler itself only sets a
// flag and writes to a pipe).
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace Utils::UI {

class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> action);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // A signal arrived since the watch began.
    static bool requested();

    // Ends every open dialog's loop as if it had been cancelled; the caller
    // of exec() sees requested() and goes no further.
    static void closeDialogs();

private:
    std::function<void()> _action;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace Utils::UI
