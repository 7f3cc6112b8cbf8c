// The progress session of a long operation on the user-interface thread.
//
// Only one session runs in the process at a time. A long operation (import,
// backup, a batch edit, the database clean-up ...) starts one with begin(),
// sets its caption and lines, moves its bar, asks isCancelled() between its
// steps (ErrorHandler::throwIfCancelled turns a cancel into an
// ActivityException) and ends it with end() or endWhenClosed(), which also
// delete it. ProgressThread::Scope ends a session on every way out.
//
// This class is the interface that code below the user interface sees. The
// UI toolkit supplies the real session (a progress dialog in src/UI/Utils):
// it derives from ProgressThread, implements the protected operations, and
// the application installs a factory that makes it with setFactory() at
// start-up. Despite the name no thread is involved: the dialog lives on the
// user-interface thread and each progress call pumps its events (at most
// every 200 ms). Tests install a factory that makes a fake.
//
// While it runs, a session is a critical-error observer: when the program is
// about to die, onCriticalError makes the dialog go away.
#pragma once

#include "Utils/CriticalErrorNotifier.h"
#include "Utils/ProgressLine.h"
#include "Utils/Utils.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace Utils::UI {

class ProgressThread : public CriticalErrorNotifier::CriticalErrorObserver {
public:
    using Factory = std::function<std::unique_ptr<ProgressThread>()>;

    // Installs what makes the real sessions; an empty factory removes it.
    static void setFactory(Factory factory);

    // Starts the session of the process: none may be running, and a factory
    // must be installed (assertion checks).
    static ProgressThread* begin();
    // The running session, or null.
    static ProgressThread* getInstance();

    void setCaption(uint32_t stringId);
    void setCaption(const tstring& text);
    // Line 0 or 1 (assertion check); a path line is shortened to fit. A
    // line is only sent to the dialog when it changed, and setting line 0
    // empties line 1, so callers set line 0 first.
    void setLine(int line, uint32_t stringId, bool isPath = false);
    void setLine(int line, const tstring& text, bool isPath = false);
    // Both lines as last set, to put them back after a nested step.
    std::array<ProgressLine, 2> getLines() const { return _lines; }
    void setLines(const std::array<ProgressLine, 2>& lines);

    virtual void showEstimatedTime(bool show) = 0;
    // 0 <= current <= maximum.
    virtual void setProgressAndMax(int64_t current, int64_t maximum) = 0;
    // Pumps pending events (at most every 200 ms) and advances the bar.
    virtual void incProgress(int64_t delta) = 0;
    // Pumps pending events and moves the bar forwards to `current`; a
    // position below the current one or past the maximum is refused (and
    // logged).
    virtual void setProgress(int64_t current) = 0;
    // Pumps pending events and reads the position and the maximum.
    virtual void getProgress(int64_t& current, int64_t& maximum) = 0;
    // Pumps pending events and tells whether the user pressed Cancel.
    virtual bool isCancelled() = 0;
    // Pumps pending events and enables or disables the Cancel button.
    virtual void enableCancel(bool enable) = 0;
    // Halts the dialog's animation while another window (a message box, a
    // prompt for a disc) waits for the user; counted, so each pause needs
    // its resume.
    virtual void pauseAnimation() = 0;
    virtual void resumeAnimation() = 0;

    // Closes the dialog at once, re-enables the main window and deletes the
    // session.
    void end();
    // Unless the session was cancelled, shows the finished state ("Done",
    // "&Close") and waits until the user closes it; then ends it like end().
    void endWhenClosed();

    // Ends the running session, if any, when it goes out of scope, so that a
    // failing operation never leaves its dialog behind.
    class Scope {
    public:
        explicit Scope(ProgressThread* session) : _session(session) {}
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ProgressThread* operator->() const { return _session; }
        ProgressThread* get() const { return _session; }
        // Ends the session now; the scope then does nothing.
        void end();
        void endWhenClosed();

    private:
        ProgressThread* _session;
    };

    // A Scope for an operation whose steps reach the session through a
    // pointer of their own (a member): it points that pointer at the session
    // and clears it on every way out, before the session ends. Given a
    // running session (a caller's) it uses that one and leaves it running.
    class BoundScope {
    public:
        // `pointer` must be null (assertion check).
        explicit BoundScope(ProgressThread*& pointer, ProgressThread* running = nullptr);
        ~BoundScope() { _pointer = nullptr; }
        BoundScope(const BoundScope&) = delete;
        BoundScope& operator=(const BoundScope&) = delete;
        // Ends a session this scope began, as Scope does; the pointer keeps
        // its value until the scope ends.
        void end() { _scope.end(); }
        void endWhenClosed() { _scope.endWhenClosed(); }

    private:
        ProgressThread*& _pointer;
        Scope _scope;
    };

    ~ProgressThread() override;

protected:
    ProgressThread() = default;

    virtual void applyCaption(const tstring& text) = 0;
    virtual void applyLine(int line, const tstring& text, bool isPath) = 0;
    // Closes the dialog and re-enables the main window.
    virtual void close() = 0;
    // Shows the finished state and returns when the user closed the dialog.
    virtual void waitUntilClosed() = 0;

private:
    std::array<ProgressLine, 2> _lines;
};

} // namespace Utils::UI
