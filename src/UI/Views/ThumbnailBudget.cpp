#include "UI/Views/ThumbnailBudget.h"

#include "Data/DataManager.h"
#include "UI/Views/BaseImageDrawer.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <QCoreApplication>
#include <QTimer>

#include <unordered_map>

namespace UI::Views {

// -- the budget -------------------------------------------------------------------

// The panel deletes its drawers before their budget.
ThumbnailBudget::~ThumbnailBudget() = default;

ThumbnailBudget& ThumbnailBudget::shared()
{
    // Never destroyed: drawers may be deleted during the program's exit.
    static ThumbnailBudget* budget = new ThumbnailBudget();
    return *budget;
}

void ThumbnailBudget::setLimit(size_t bytes)
{
    limit = bytes;
    enforce();
}

void ThumbnailBudget::thumbnailStored(BaseImageDrawer* drawer, size_t bytes)
{
    heldBytes += bytes;
    ++holderCount;
    if (!drawer->nearView)
        leftView(drawer);
    else
        enforce();
}

void ThumbnailBudget::thumbnailReleased(BaseImageDrawer* drawer, size_t bytes)
{
    SL_ASSERT(heldBytes >= bytes && holderCount > 0);
    heldBytes -= bytes;
    --holderCount;
    unlink(drawer);
}

void ThumbnailBudget::leftView(BaseImageDrawer* drawer)
{
    if (drawer->heldBytes == 0)
        return;
    unlink(drawer);
    drawer->farHolder = true;
    drawer->budgetPrev = farTail;
    drawer->budgetNext = nullptr;
    if (farTail)
        farTail->budgetNext = drawer;
    else
        farHead = drawer;
    farTail = drawer;
    ++farCount;
    enforce();
}

void ThumbnailBudget::cameNear(BaseImageDrawer* drawer)
{
    unlink(drawer);
}

void ThumbnailBudget::unlink(BaseImageDrawer* drawer)
{
    if (!drawer->farHolder)
        return;
    if (drawer->budgetPrev)
        drawer->budgetPrev->budgetNext = drawer->budgetNext;
    else
        farHead = drawer->budgetNext;
    if (drawer->budgetNext)
        drawer->budgetNext->budgetPrev = drawer->budgetPrev;
    else
        farTail = drawer->budgetPrev;
    drawer->budgetPrev = drawer->budgetNext = nullptr;
    drawer->farHolder = false;
    --farCount;
}

void ThumbnailBudget::enforce()
{
    if (enforcing)
        return;
    enforcing = true;
    while (heldBytes > limit && farHead)
        farHead->releaseForBudget();
    enforcing = false;
}

// -- queued jobs ------------------------------------------------------------------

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
