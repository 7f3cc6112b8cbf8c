/*
 * Keeps a list of workers and deletes those whose threads have ended. collectOnExit puts a worker
 * on the list through add, and the collector's own thread calls collect after each interval that
 * passes without a stop. The list is touched under the collector's lock.
 */
#include "Utils/ThreadsCollector.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <atomic>

namespace Utils {

namespace {

// Lives outside the collector so that it can still be read after the collector is destroyed, when
// getInstance would return a dead object.
std::atomic<bool> collectorAlive{false};

// Builds the collector during static initialisation, before any worker ends.
[[maybe_unused]] const bool collectorBuilt = (ThreadsCollector::getInstance(), true);

} // namespace

ThreadsCollector& ThreadsCollector::getInstance()
{
    static ThreadsCollector instance;
    return instance;
}

void ThreadsCollector::collectOnExit(ActiveObject* object)
{
    if (!collectorAlive.load())
        return;
    getInstance().add(object);
}

ThreadsCollector::ThreadsCollector()
{
    collectorAlive.store(true);
    resume();
}

ThreadsCollector::~ThreadsCollector()
{
    collectorAlive.store(false);
    collect();
    stop();
    Synchronize::Locker locker(*this);
    _objects.clear();
}

void ThreadsCollector::add(ActiveObject* object)
{
    Synchronize::Locker locker(*this);
    _objects.push_back(object);
}

void ThreadsCollector::run()
{
    for (;;) {
        try {
            if (getStopEvent().wait(COLLECT_INTERVAL_MS))
                return;
        } catch (const Exceptions::SLException&) {
            Logging::error(Logging::getCategory("ThreadsCollector::run"), L"events.Lock() failed");
            return;
        }
        collect();
    }
}

void ThreadsCollector::collect()
{
    std::vector<ActiveObject*> finished;
    {
        Synchronize::Locker locker(*this);
        // Running workers move to the front. The rest leave the list within the same locked step,
        // so the destructor and the collector's thread cannot both delete one worker.
        auto stillRunning = std::partition(_objects.begin(), _objects.end(),
                                           [](ActiveObject* o) { return o->isRunning(); });
        finished.assign(stillRunning, _objects.end());
        _objects.erase(stillRunning, _objects.end());
    }
    // Deleted outside the lock: a finishing worker never waits for a delete.
    for (ActiveObject* object : finished)
        delete object;
}

} // namespace Utils
