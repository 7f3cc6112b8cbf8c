// The crash handler.
//
// The error context: a text set around a risky step of start-up (opening the
// album database ...). When the step crashes on the thread that set the
// text, the crash handler shows that text instead of starting the
// crash-report program. Usage:
//
//   CrashHandler::setErrorContext(StringTable::get(10003));
//   CrashHandler::ErrorContextScope scope;
//   ... the risky step ...
//   scope.end();
//
// The context is one process-wide text with the id of the thread that set it.
#pragma once

#include "Utils/Utils.h"

#include <thread>

class CrashHandler {
public:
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
};
