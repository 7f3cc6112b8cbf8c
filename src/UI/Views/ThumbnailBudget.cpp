/*
 * Adds up the bytes of the thumbnails held by a group of drawers and makes the longest absent ones
 * give theirs up once the total passes the limit. Holders away from the view form a doubly linked
 * list threaded through the drawers themselves, so joining or leaving it needs no search. Stores,
 * departures and a new limit lead to enforce(), which releases from the head.
 */
#include "UI/Views/ThumbnailBudget.h"

#include "UI/Views/BaseImageDrawer.h"
#include "Utils/Exceptions.h"

namespace UI::Views {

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
    // The loop relies on releaseForBudget() to come back through thumbnailReleased(), which lowers
    // heldBytes and unlinks the head. With 70 held, a limit of 64 and far holders of 4 each, two
    // are released and 62 remain.
    while (heldBytes > limit && farHead)
        farHead->releaseForBudget();
    enforcing = false;
}

} // namespace UI::Views
