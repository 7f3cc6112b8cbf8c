// Turns a request to end the program (SIGTERM, SIGINT, SIGHUP at logout)
// into an orderly end: from the moment the signal arrives requested() is
// true, and as soon as the event loop runs every open dialog is closed as if
// cancelled, so the run returns and deletes what it made.
//
// One watch exists at a time; it puts the previous handlers back when it
// goes. User-interface thread only (the signal handler itself only sets a
// flag and writes to a pipe).
#pragma once

#include <memory>

class QSocketNotifier;

class TerminationWatch {
public:
    TerminationWatch();
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // A signal arrived since the watch began.
    static bool requested();

private:
    void closeDialogs();

    std::unique_ptr<QSocketNotifier> _notifier;
};
