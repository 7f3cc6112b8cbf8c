// The queued thumbnail jobs of the image drawers. User-interface thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UI::Views {

// The queued thumbnail jobs and how many drawers wait for each. A drawer
// that stops waiting (it left the view, its image changed, it went away)
// drops its wait; a job nobody waits for any more is cancelled, together with
// the others dropped in the same turn of the event loop, in one call to the
// album database.
class ThumbnailRequests {
public:
    static void addWaiter(int32_t requestID);
    // Whether the job was answered or given up by its last waiter.
    static void dropWaiter(int32_t requestID, bool answered);
    static size_t waitingJobs();
    // Cancels the jobs collected so far now (normally done once the event
    // loop turns).
    static void flushCancellations();
    static const std::vector<int32_t>& pendingCancellations();
};

} // namespace UI::Views
