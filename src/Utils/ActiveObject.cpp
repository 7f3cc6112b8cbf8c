#include "Utils/ActiveObject.h"

#include "Utils/CrashHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ThreadsCollector.h"

#include <pthread.h>
#include <cerrno>
#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Utils {

ActiveObject::ActiveObject(Priority priority) : _priority(priority) {}

ActiveObject::~ActiveObject()
{
    // A subclass that forgot stop() would have its members freed under a
    // running thread already; at least the base parts stay until it ends.
    if (isRunning() && _thread.get_id() != std::this_thread::get_id()) {
        signalStop();
        _finished.wait(Synchronize::Event::INFINITE_WAIT);
    }
    joinThread();
}

void ActiveObject::resume()
{
    SL_ASSERT(!_launched.load());
    // The new thread waits for this lock, so the thread object is stored
    // before anything can end the thread and join it.
    Synchronize::Locker locker(*this);
    _launched = true;
    _thread = std::thread(&ActiveObject::threadProc, this);
}

void ActiveObject::threadProc()
{
    // resume() holds the lock until the thread object is stored; the
    // collector may join it as soon as this procedure ends.
    {
        Synchronize::Locker started(*this);
    }
    applyPriority();
    CrashHandler::runGuarded([this] {
        init();
        run();
    });
    if (shouldCollectOnExit())
        ThreadsCollector::collectOnExit(this);
    // Nothing of this object is touched after this: its owner or the
    // collector may delete it at once.
    _finished.set();
}

namespace {

// Lowers the calling thread's priority by `steps` of nice from what it
// started with (the nice of the thread that started it). Relative, so a
// program already started at a low priority (with nice) never has its
// workers raised above itself; 19 is the lowest there is.
void lowerThreadPriorityBy(int steps)
{
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, std::min(19, current + steps));
}

} // namespace

void ActiveObject::applyPriority()
{
    switch (_priority) {
    case PRIORITY_IDLE: {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        break;
    }
    case PRIORITY_LOWEST:
        lowerThreadPriorityBy(10);
        break;
    case PRIORITY_BELOW_NORMAL:
        lowerThreadPriorityBy(5);
        break;
    case PRIORITY_NORMAL:
        break;
    }
}

void ActiveObject::postMessage(int32_t message, void* data)
{
    Synchronize::Locker locker(*this);
    SL_ASSERT(_message == MSG_NOTHING);
    _message = message;
    _messageData = data;
    _messageEvent.set();
}

bool ActiveObject::takeMessage(int32_t& message, void*& data)
{
    Synchronize::Locker locker(*this);
    message = _message;
    data = _messageData;
    _message = MSG_NOTHING;
    _messageData = nullptr;
    return message != MSG_NOTHING;
}

ActiveObject::WaitResult ActiveObject::waitForStopOrMessage(int timeoutMs)
{
    if (_stopEvent.isSet())
        return WAIT_STOP;
    switch (Synchronize::Event::waitAny({&_stopEvent, &_messageEvent}, timeoutMs)) {
    case 0:
        return WAIT_STOP;
    case 1:
        return WAIT_MESSAGE;
    default:
        return WAIT_TIMEOUT;
    }
}

void ActiveObject::signalStop()
{
    _stopEvent.set();
}

void ActiveObject::stop()
{
    signalStop();
    if (!_thread.joinable() || _thread.get_id() == std::this_thread::get_id())
        return;
    if (!_finished.wait(_stopTimeoutMs)) {
        // Freeing the object now would pull it from under the running thread.
        Logging::warn(Logging::getCategory("ActiveObject::stop"),
                      L"The thread did not end within %d ms; waiting until it does", _stopTimeoutMs);
        _finished.wait(Synchronize::Event::INFINITE_WAIT);
    }
    joinThread();
}

bool ActiveObject::isRunning() const
{
    return _launched.load() && !_finished.isSet();
}

void ActiveObject::joinThread()
{
    if (!_thread.joinable())
        return;
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach();
        return;
    }
    _thread.join();
}

} // namespace Utils
