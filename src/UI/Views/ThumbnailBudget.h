// How much thumbnail memory the image drawers of one panel may hold.
// User-interface thread only.
//
// A drawer near the view (the visible rows and one screen above and below)
// keeps its thumbnail. A drawer that leaves the view keeps it too while the
// panel's drawers hold less than the budget; past it, the drawers that left
// the view first (the farthest, as the user scrolls) release theirs and ask
// again when they come back. The near band itself is never cut: when it needs
// more than the budget, the budget is what it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BaseImageDrawer;

namespace UI::Views {

class ThumbnailBudget {
public:
    static constexpr size_t DEFAULT_LIMIT = size_t(64) << 20; // 64 MB

    explicit ThumbnailBudget(size_t limit = DEFAULT_LIMIT) : limit(limit) {}
    ~ThumbnailBudget();
    ThumbnailBudget(const ThumbnailBudget&) = delete;
    ThumbnailBudget& operator=(const ThumbnailBudget&) = delete;

    // The budget of drawers that were given none (one for the program).
    static ThumbnailBudget& shared();

    void setLimit(size_t bytes);
    size_t getLimit() const { return limit; }
    // The bytes of every thumbnail held by this budget's drawers.
    size_t getHeldBytes() const { return heldBytes; }
    size_t getHolderCount() const { return holderCount; }
    size_t getFarHolderCount() const { return farCount; }

    // Called by the drawers.
    void thumbnailStored(BaseImageDrawer* drawer, size_t bytes);
    void thumbnailReleased(BaseImageDrawer* drawer, size_t bytes);
    // A holder left the view (it becomes the newest candidate for release)
    // or came back (it is no candidate any more).
    void leftView(BaseImageDrawer* drawer);
    void cameNear(BaseImageDrawer* drawer);

private:
    void unlink(BaseImageDrawer* drawer);
    void enforce();

    size_t limit;
    size_t heldBytes = 0;
    size_t holderCount = 0;
    size_t farCount = 0;
    bool enforcing = false;
    // The holders away from the view, the one that left first at the head.
    BaseImageDrawer* farHead = nullptr;
    BaseImageDrawer* farTail = nullptr;
};

} // namespace UI::Views
