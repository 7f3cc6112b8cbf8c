// A pausable queue of thumbnail jobs under a lock, with the auto-reset event
// that wakes its consumer.
//
// While paused, jobs are still queued but the event is not signalled and
// getNextJob yields nothing; resuming signals the event when jobs wait.
#pragma once

#include "Thumbnails/Job.h"
#include "Utils/Event.h"
#include "Utils/Synchronize.h"

#include <deque>
#include <memory>

namespace Thumbnails {

class JobsQueue : public Utils::Synchronize::Synchronized {
public:
    JobsQueue() = default;
    // Deletes the jobs still queued.
    virtual ~JobsQueue();

    virtual void addJob(std::unique_ptr<Job> job);
    virtual bool isEmpty();
    // The front job; the queue must not be empty.
    virtual std::unique_ptr<Job> popJob();

    // Not paused and not empty.
    bool hasRunnableJob();
    // The next job, or null while the queue is empty or paused. Several
    // consumers may share the queue: a job is handed to one of them.
    std::unique_ptr<Job> getNextJob();
    void setPaused(bool paused);
    bool isPaused();

    // The consumer's wake-up (auto-reset).
    Utils::Synchronize::Event& getEvent() { return event; }

protected:
    void signalUnlessPaused();

    std::deque<std::unique_ptr<Job>> jobs;
    Utils::Synchronize::Event event{Utils::Synchronize::Event::AUTO_RESET};
    bool paused = false;
};

} // namespace Thumbnails
