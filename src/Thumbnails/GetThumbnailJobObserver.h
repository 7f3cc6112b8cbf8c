// Receives the finished thumbnail jobs (the album database).
#pragma once

#include <memory>

namespace Thumbnails {

class GetThumbnailJob;

class GetThumbnailJobObserver {
public:
    // Called on the reader thread with neither the queue's lock nor the data
    // lock held; the observer owns the job from then on.
    virtual void OnJobCompleted(std::unique_ptr<GetThumbnailJob> job) = 0;

protected:
    ~GetThumbnailJobObserver() = default;
};

} // namespace Thumbnails
