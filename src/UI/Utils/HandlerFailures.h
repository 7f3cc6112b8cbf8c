// What becomes of a failure (an exception) that leaves the handler of an
// event: it never ends the program.
//
// A failure in what the user just did (a click, a key, a command) is logged
// and shown in the error dialog (caption "Error", OK); the program goes on.
// A failure in work that comes by itself (a repaint, a timer, the idle turn,
// a queued call, a socket or file notice) is logged once for its place and
// never shown: it may come again at once, and a dialog would only bring the
// next one.
//
// One error dialog at a time: a failure while it is shown (in its own loop)
// is logged only. A failure of the user's action while an operation is in
// progress (the check given to setOperationCheck: the catalogue has a
// transaction open) is not stopped at its event: it goes on to that
// operation, whose own handler ends it first, and is reported where the
// operation's own event was delivered.
//
// An ActivityException has had its dialog already (or was the user's
// cancel), an AppErrorException too: both are only logged.
//
// User-interface thread only.
#pragma once

#include "Utils/Exceptions.h"

#include <exception>
#include <functional>
#include <string>

namespace Utils::UI::HandlerFailures {

enum class Origin { USER_ACTION, BACKGROUND };

// The check whether an operation is in progress; none: never.
void setOperationCheck(std::function<bool()> operationInProgress);

// Whether a failure of this origin must go on to an operation in progress
// instead of being reported here.
bool mustGoOn(Origin origin);

// Logs the failure at `place` (a background one once), and shows a user's
// one in the error dialog.
void report(Origin origin, const std::string& place, const Exceptions::SLException* exception,
            const char* what);

// Whether the error dialog is open.
bool isDialogShown();

// Forgets which places were logged, so that tests start afresh.
void forgetLoggedPlaces();

// Runs `handler`; a failure that leaves it is reported as above (or goes on).
template <typename Handler> void run(Origin origin, const std::string& place, Handler&& handler)
{
    try {
        handler();
    } catch (const Exceptions::SLException& e) {
        if (mustGoOn(origin))
            throw;
        report(origin, place, &e, nullptr);
    } catch (const std::exception& e) {
        if (mustGoOn(origin))
            throw;
        report(origin, place, nullptr, e.what());
    }
}

} // namespace Utils::UI::HandlerFailures
