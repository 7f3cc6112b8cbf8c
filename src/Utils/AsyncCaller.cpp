/*
 * Keeps a locked registry of live callers by id, which decides whether a posted call is still
 * performed. post() sends a block to the owner thread's receiver; deliverCall() later looks up the
 * block's id and passes it to dispatch(), which invokes it. Each step takes over the block.
 */
#include "Utils/AsyncCaller.h"

#include "Utils/AsyncCallReceiver.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace Utils {

namespace {

std::atomic<uint32_t> lastCallerId{0};

// The live callers by id.
struct LiveCallers {
    std::mutex lock;
    std::unordered_map<uint32_t, AsyncCallerBase*> byId;
};

LiveCallers& liveCallers()
{
    static auto* callers = new LiveCallers; // outlives every static caller
    return *callers;
}

} // namespace

AsyncCallerBase::AsyncCallerBase()
    : _id(lastCallerId.fetch_add(1) + 1), _ownerThread(std::this_thread::get_id())
{
    auto& live = liveCallers();
    std::lock_guard guard(live.lock);
    live.byId[_id] = this;
}

AsyncCallerBase::~AsyncCallerBase()
{
    auto& live = liveCallers();
    std::lock_guard guard(live.lock);
    live.byId.erase(_id);
}

void AsyncCallerBase::dispatch(AsyncCallParamsBase* block)
{
    std::unique_ptr<AsyncCallParamsBase> owned(block);
    SL_ASSERT(owned->getCallerId() == _id);
    owned->invoke();
}

bool AsyncCallerBase::deliverCall(AsyncCallerBase* caller, AsyncCallParamsBase* block)
{
    std::unique_ptr<AsyncCallParamsBase> owned(block);
    {
        auto& live = liveCallers();
        std::lock_guard guard(live.lock);
        const auto it = live.byId.find(owned->getCallerId());
        // If caller 7 is gone and caller 8 sits at its old address, the lookup of 7 finds nothing
        // and the call is dropped.
        if (it == live.byId.end() || it->second != caller)
            return false;
    }
    // The lock is released by now, so the invoked function can build or destroy callers without
    // deadlocking on it.
    caller->dispatch(owned.release());
    return true;
}

void AsyncCallerBase::post(AsyncCallParamsBase* block)
{
    std::unique_ptr<AsyncCallParamsBase> owned(block);
    if (AsyncCallReceiver::postTo(_ownerThread, this, std::move(owned)))
        return;
    // The call is lost; its block went with the failed post.
    Logging::warn(Logging::getCategory("AsyncCaller::postToMyThread"),
                  L"The main window doesn't exist");
}

} // namespace Utils
