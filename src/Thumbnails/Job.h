// The base of the thumbnail jobs that wait in a JobsQueue.
#pragma once

namespace Thumbnails {

class Job {
public:
    Job() = default;
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Hands this finished job to its observer, which owns it from then on:
    // the caller gives up its ownership before the call.
    virtual void notifyCompleted() = 0;
};

} // namespace Thumbnails
