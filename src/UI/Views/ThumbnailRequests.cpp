/*
 * Counts the waiters of each queued thumbnail job and gathers the jobs that lost their last one.
 * dropWaiter() posts a single zero-delay timer for the first of them, and flushCancellations()
 * then passes the whole batch to the data manager. The state lives on the heap and is not deleted,
 * so late calls still find it.
 */
#include "UI/Views/ThumbnailRequests.h"

#include "Data/DataManager.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QCoreApplication>
#include <QTimer>

#include <unordered_map>

namespace UI::Views {

namespace {

struct RequestsState {
    std::unordered_map<int32_t, int32_t> waiters;
    std::vector<int32_t> cancellations;
    bool flushPosted = false;
};

RequestsState& requestsState()
{
    static RequestsState* state = new RequestsState();
    return *state;
}

} // namespace

void ThumbnailRequests::addWaiter(int32_t requestID)
{
    SL_ASSERT(requestID != Data::INVALID_ID);
    ++requestsState().waiters[requestID];
}

void ThumbnailRequests::dropWaiter(int32_t requestID, bool answered)
{
    RequestsState& state = requestsState();
    auto i = state.waiters.find(requestID);
    if (i == state.waiters.end())
        return;
    // An answer ends the job for every waiter at once: the entry goes even if others are counted,
    // and their later drops find nothing and return.
    if (--i->second > 0 && !answered)
        return;
    state.waiters.erase(i);
    if (answered)
        return;
    state.cancellations.push_back(requestID);
    if (!state.flushPosted && QCoreApplication::instance()) {
        state.flushPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { flushCancellations(); });
    }
}

size_t ThumbnailRequests::waitingJobs()
{
    return requestsState().waiters.size();
}

void ThumbnailRequests::flushCancellations()
{
    RequestsState& state = requestsState();
    state.flushPosted = false;
    if (state.cancellations.empty())
        return;
    std::vector<int32_t> ids;
    // The swap empties the shared list before the call, so an ID added meanwhile waits for the
    // next flush.
    ids.swap(state.cancellations);
    try {
        if (Data::DataManager::getConnection())
            Data::theDataManager.cancelThumbnailRequests(ids);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("ThumbnailRequests::flushCancellations"), e,
                              L"Queued thumbnails could not be cancelled");
    }
}

const std::vector<int32_t>& ThumbnailRequests::pendingCancellations()
{
    return requestsState().cancellations;
}

} // namespace UI::Views
