// The base of every worker thread.
//
// An ActiveObject owns its thread, a stop event, a message event and a
// one-message mailbox. The subclass builds itself and then calls resume(),
// which starts the thread: init() runs first on it, then run(). run() should
// end soon after the stop event is set; it waits for work with
// waitForStopOrMessage() or, together with descriptors of its own, with
// Event::waitAny() on getStopEvent() and getMessageEvent().
//
// A worker that ends by itself and answers true to shouldCollectOnExit() is
// handed to the ThreadsCollector, which deletes it once its thread has ended.
// Any other worker is stopped and deleted by its owner; the owner's
// destructor calls stop() first, which never returns while the thread runs.
//
// An exception escaping init() or run() ends the process through
// std::terminate, where the crash handler takes over.
#pragma once

#include "Utils/Event.h"
#include "Utils/Synchronize.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Utils {

class ActiveObject : public Synchronize::Synchronized {
public:
    static constexpr int32_t MSG_NOTHING = 0;
    // How long stop() waits before it reports a thread that does not end.
    static constexpr int STOP_TIMEOUT_MS = 5000;

    enum Priority {
        PRIORITY_IDLE,         // runs only when nothing else wants the processor
        PRIORITY_LOWEST,
        PRIORITY_BELOW_NORMAL,
        PRIORITY_NORMAL,
    };

    enum WaitResult { WAIT_STOP, WAIT_MESSAGE, WAIT_TIMEOUT };

    explicit ActiveObject(Priority priority = PRIORITY_NORMAL);
    // Joins a thread that still runs (a subclass that owns a running thread
    // calls stop() in its own destructor first, before its members go).
    virtual ~ActiveObject();
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // Leaves a message for the worker. The mailbox holds one: posting while a
    // message is pending fails the check "message == MSG_NOTHING".
    void postMessage(int32_t message, void* data);

    // Sets the stop event and waits for the thread to end. After
    // STOP_TIMEOUT_MS it logs the stuck thread and goes on waiting: nothing
    // the thread uses is freed while it runs. On the worker's own thread it
    // only sets the event.
    void stop();
    // Sets the stop event and returns at once.
    void signalStop();
    // True while the thread has started and not ended.
    bool isRunning() const;

protected:
    // Starts the thread; called once by the subclass when it is fully built.
    void resume();

    virtual void init() = 0;
    virtual void run() = 0;
    virtual bool shouldCollectOnExit() = 0;

    Synchronize::Event& getStopEvent() { return _stopEvent; }
    Synchronize::Event& getMessageEvent() { return _messageEvent; }
    bool isStopRequested() const { return _stopEvent.isSet(); }

    // Waits for the stop event or a message (ms; Event::INFINITE_WAIT for no
    // limit). The stop event wins when both are set.
    WaitResult waitForStopOrMessage(int timeoutMs);
    // Empties the mailbox: true and the message when one was pending.
    bool takeMessage(int32_t& message, void*& data);
    // How long stop() waits before it reports the thread (STOP_TIMEOUT_MS).
    void setStopTimeout(int timeoutMs) { _stopTimeoutMs = timeoutMs; }

private:
    void threadProc();
    void applyPriority();
    void joinThread();

    std::thread _thread;
    std::atomic<bool> _launched{false};
    Priority _priority;
    int _stopTimeoutMs = STOP_TIMEOUT_MS;
    Synchronize::Event _stopEvent{Synchronize::Event::MANUAL_RESET};
    Synchronize::Event _messageEvent{Synchronize::Event::AUTO_RESET};
    Synchronize::Event _finished{Synchronize::Event::MANUAL_RESET};
    int32_t _message = MSG_NOTHING; // the mailbox, under the object's lock
    void* _messageData = nullptr;
};

} // namespace Utils
