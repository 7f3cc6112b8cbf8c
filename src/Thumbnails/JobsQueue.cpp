#include "Thumbnails/JobsQueue.h"

#include "Utils/Exceptions.h"

namespace Thumbnails {

using Utils::Synchronize::Locker;

JobsQueue::~JobsQueue() = default;

void JobsQueue::addJob(std::unique_ptr<Job> job)
{
    Locker locker(*this);
    jobs.push_back(std::move(job));
    signalUnlessPaused();
}

bool JobsQueue::isEmpty()
{
    Locker locker(*this);
    return jobs.empty();
}

std::unique_ptr<Job> JobsQueue::popJob()
{
    Locker locker(*this);
    SL_ASSERT(!jobs.empty());
    std::unique_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    return job;
}

bool JobsQueue::hasRunnableJob()
{
    Locker locker(*this);
    return !paused && !isEmpty();
}

std::unique_ptr<Job> JobsQueue::getNextJob()
{
    Locker locker(*this);
    if (!hasRunnableJob())
        return nullptr;
    std::unique_ptr<Job> job = popJob();
    // The event is auto-reset and wakes one consumer: the one that took a
    // job passes the wake-up on while jobs are left, so that every free
    // consumer of a pool gets one.
    if (hasRunnableJob())
        event.set();
    return job;
}

void JobsQueue::setPaused(bool pause)
{
    Locker locker(*this);
    paused = pause;
    if (!paused && !isEmpty())
        event.set();
}

bool JobsQueue::isPaused()
{
    Locker locker(*this);
    return paused;
}

void JobsQueue::signalUnlessPaused()
{
    if (!paused)
        event.set();
}

} // namespace Thumbnails
