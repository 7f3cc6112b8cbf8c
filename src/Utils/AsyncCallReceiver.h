// The receiving end of AsyncCaller on one thread (the user-interface
// thread; the application object owns it).
//
// Posted calls arrive as events and wait in a first-in, first-out queue until
// the application's idle processing calls deliverPending(), so a call never
// runs in the middle of other work: not inside a progress session pumping
// events, an open menu or a drag. The loop of a modal window, which only
// waits for the user, delivers them. While no receiver exists on a caller's thread, posted calls
// are logged and dropped. Calls still waiting when the receiver goes are
// dropped with their arguments.
#pragma once

#include <QEvent>
#include <QObject>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace Utils {

class AsyncCallerBase;
class AsyncCallParamsBase;

class AsyncCallReceiver : public QObject {
public:
    // The event type that carries one call.
    static const QEvent::Type ASYNC_CALL_EVENT;

    // Becomes the receiver of the calling thread; one per thread.
    AsyncCallReceiver();
    ~AsyncCallReceiver() override;

    // Performs the queued calls in order; calls whose target is gone are
    // dropped. On the receiver's thread.
    void deliverPending();
    // Performs queued calls in order, calls queued meanwhile included, until
    // none is left or `budget` is spent (the call running when it runs out is
    // finished). True while calls remain for a later turn.
    bool deliverPending(std::chrono::nanoseconds budget);
    // Whether calls wait for deliverPending().
    bool hasPending() const { return !_pending.empty(); }

    // The receiver of a thread, under the registry's lock, handed to `post`;
    // false when the thread has none (the call is then not posted).
    static bool postTo(std::thread::id thread, AsyncCallerBase* caller,
                       std::unique_ptr<AsyncCallParamsBase> block);

protected:
    bool event(QEvent* e) override;

private:
    struct Pending {
        AsyncCallerBase* caller;
        std::unique_ptr<AsyncCallParamsBase> block;
    };
    std::deque<Pending> _pending;
    const std::thread::id _thread;
};

} // namespace Utils
