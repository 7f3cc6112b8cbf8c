// The worker that deletes workers whose threads ended by themselves.
//
// A finishing worker that asks to be collected registers itself here; once a
// second the collector deletes every registered worker whose thread has fully
// ended. A finishing worker therefore never waits for anyone, and its object
// lives up to about a second longer than its thread. One collector exists,
// built before main() and destroyed among the static destructors.
#pragma once

#include "Utils/ActiveObject.h"

#include <vector>

namespace Utils {

class ThreadsCollector : public ActiveObject {
public:
    static constexpr int COLLECT_INTERVAL_MS = 1000;

    static ThreadsCollector& getInstance();
    // Registers a finishing worker with the collector (called by the
    // worker's own thread as it ends). When the collector is already gone
    // (the process is ending) the object is left alone.
    static void collectOnExit(ActiveObject* object);

    ThreadsCollector();
    // Deletes the finished workers once more and stops; workers that still
    // run are forgotten, never freed under their threads.
    ~ThreadsCollector() override;

    void add(ActiveObject* object);

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    void collect();

    std::vector<ActiveObject*> _objects; // under the lock
};

} // namespace Utils
