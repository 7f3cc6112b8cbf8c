// The program's application object.
//
// It owns the main loop's idle processing: when the top-level event loop is
// about to wait, one idle turn delivers the calls that worker threads queued
// for this thread (for about 8 ms at most; the rest go on at the next turn),
// then serves a few of the thumbnail views' pending file images. Turns follow
// each other through a zero-interval timer only while work remains; with
// nothing pending no timer runs and the process sleeps.
//
// The idle count is the number of turns since the user's last input, which
// resets it. Inside the loop of a modal window (the tip of the day, the
// About box, a question) a turn still delivers the queued calls and serves
// the pending file images, so thumbnails keep arriving behind the dialog;
// only the main window's refresh waits. No turn runs inside any other
// nested loop (an open menu, a drag, a progress session pumping events),
// nor while the catalogue has a transaction open.
//
// The rest of the start-up and the shut-down join this class with the main
// frame.
#pragma once

#include "Utils/AsyncCallReceiver.h"

#include <QEvent>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

namespace Utils::Exceptions {
class SLException;
}

class CQuilloraApp : public QApplication {
public:
    // The share of one idle turn that queued calls may take.
    static constexpr std::chrono::milliseconds ASYNC_CALLS_BUDGET {8};
    // At most this many pending file images are served in one turn.
    static constexpr int MAX_PENDING_IMAGES_PER_TURN = 5;

    CQuilloraApp(int& argc, char** argv);
    ~CQuilloraApp() override;

    // The running application object, or null.
    static CQuilloraApp* getInstance();

    // One idle turn; true while idle work remains.
    bool OnIdle(int count);
    // How many pending file images a turn with this idle count serves: none
    // for the first two turns after activity, then one more per turn, at
    // most MAX_PENDING_IMAGES_PER_TURN.
    static int pendingImagesAllowance(int count);

    // The receiver of the calls that worker threads post to this thread.
    Utils::AsyncCallReceiver& getAsyncCalls() { return _asyncCalls; }

    // Work done once after activity, in the first idle turn (the toolbars'
    // command states, the status bar's counts). Set by the main frame.
    void setIdleRefresh(std::function<void()> refresh) { _idleRefresh = std::move(refresh); }
    // Asks for that refresh at the next idle turn, for work that changes
    // what is shown without the user's input (a page shown from a queued
    // call after the click that asked for it).
    void requestIdleRefresh();

    // Whether an idle timer is pending, that is, idle work remains.
    bool isIdleTimerActive() const { return _idleTimer.isActive(); }

    // A failure (an exception) in the handler of any event ends neither
    // the program nor the loop that delivered it (HandlerFailures): one in
    // the user's input is shown in the error dialog, one in anything else
    // (a repaint, a size change, a timer, a drag, a queued call, a socket or
    // file notice) is logged once for each kind of receiver and event. So
    // is one in the idle turn.
    bool notify(QObject* receiver, QEvent* event) override;
    // Whether a failure in the handler of such an event is one in what the
    // user just did.
    static bool isUserActionEvent(QEvent::Type type);

    // Whether the catalogue has a transaction open: a change is in progress.
    static bool isCatalogueChanging();

    // False until the start-up has restored the window layout.
    bool startupComplete = false;

private:
    void onAboutToBlock();
    static std::string failurePlace(QEvent::Type type, QObject* receiver);
    // The queued calls and the pending file images of one turn.
    bool deliverIdleWork(int count);
    bool isInNestedLoop() const;
    bool isModalWindowLoop() const;

    Utils::AsyncCallReceiver _asyncCalls;
    QTimer _idleTimer;
    int _idleCount = 0;
    bool _inIdle = false;
    bool _refreshRequested = false;
    // The modal window whose loop the last idle turn ran in.
    QPointer<QWidget> _waitingDialog;
    std::function<void()> _idleRefresh;
};
