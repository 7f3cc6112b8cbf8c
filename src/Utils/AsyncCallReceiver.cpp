#include "Utils/AsyncCallReceiver.h"

#include "Utils/AsyncCaller.h"
#include "Utils/Exceptions.h"

#include <QCoreApplication>
#include <mutex>
#include <unordered_map>

namespace Utils {

namespace {

// One posted call on its way to a receiver. A call still inside its event
// when the event is discarded (its receiver went) frees its argument.
class AsyncCallEvent : public QEvent {
public:
    AsyncCallEvent(AsyncCallerBase* caller, std::unique_ptr<AsyncCallParamsBase> block)
        : QEvent(AsyncCallReceiver::ASYNC_CALL_EVENT), caller(caller), block(std::move(block))
    {
    }

    AsyncCallerBase* caller;
    std::unique_ptr<AsyncCallParamsBase> block;
};

struct Receivers {
    std::mutex lock;
    std::unordered_map<std::thread::id, AsyncCallReceiver*> byThread;
};

Receivers& receiverRegistry()
{
    static auto* all = new Receivers; // outlives every static caller
    return *all;
}

} // namespace

const QEvent::Type AsyncCallReceiver::ASYNC_CALL_EVENT =
    static_cast<QEvent::Type>(QEvent::registerEventType());

AsyncCallReceiver::AsyncCallReceiver() : _thread(std::this_thread::get_id())
{
    auto& all = receiverRegistry();
    std::lock_guard guard(all.lock);
    SL_ASSERT(all.byThread.count(_thread) == 0);
    all.byThread[_thread] = this;
}

AsyncCallReceiver::~AsyncCallReceiver()
{
    auto& all = receiverRegistry();
    std::lock_guard guard(all.lock);
    all.byThread.erase(_thread);
    // The events still posted to this object are deleted by QObject, and
    // with them their calls.
}

bool AsyncCallReceiver::postTo(std::thread::id thread, AsyncCallerBase* caller,
                               std::unique_ptr<AsyncCallParamsBase> block)
{
    auto& all = receiverRegistry();
    std::lock_guard guard(all.lock);
    const auto it = all.byThread.find(thread);
    if (it == all.byThread.end())
        return false;
    QCoreApplication::postEvent(it->second, new AsyncCallEvent(caller, std::move(block)));
    return true;
}

bool AsyncCallReceiver::event(QEvent* e)
{
    if (e->type() != ASYNC_CALL_EVENT)
        return QObject::event(e);
    auto* call = static_cast<AsyncCallEvent*>(e);
    _pending.push_back({call->caller, std::move(call->block)});
    return true;
}

void AsyncCallReceiver::deliverPending()
{
    // Calls may post further calls; those wait for the next idle turn.
    for (size_t n = _pending.size(); n > 0 && !_pending.empty(); --n) {
        Pending next = std::move(_pending.front());
        _pending.pop_front();
        AsyncCallerBase::deliverCall(next.caller, next.block.release());
    }
}

bool AsyncCallReceiver::deliverPending(std::chrono::nanoseconds budget)
{
    // Calls that arrive while one runs (a call that pumps events) are
    // appended and delivered in the same turn, as long as the budget lasts;
    // the one that ends the budget is always completed.
    const auto start = std::chrono::steady_clock::now();
    while (!_pending.empty()) {
        Pending next = std::move(_pending.front());
        _pending.pop_front();
        AsyncCallerBase::deliverCall(next.caller, next.block.release());
        if (std::chrono::steady_clock::now() - start >= budget)
            break;
    }
    return !_pending.empty();
}

} // namespace Utils
