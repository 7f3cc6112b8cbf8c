#include "Utils/WaitAnswering.h"

#include <QThreadPool>

namespace Utils {

void runOnAsideThread(std::function<void()> job)
{
    // A few callers at once at most (a sync of the disks, a turn of a
    // photo); the threads are kept for the program's life.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(4);
        threads->setExpiryTimeout(-1);
        return threads;
    }();
    pool->start(std::move(job));
}

} // namespace Utils
