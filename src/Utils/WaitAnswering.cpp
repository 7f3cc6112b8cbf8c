#include "Utils/WaitAnswering.h"

#include <QThreadPool>

#include <system_error>
#include <thread>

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
    if (pool->tryStart(job))
        return;
    // Every kept thread is busy: one may be held for good by a disk that
    // no longer answers (a flush left behind by a cancelled burn), so the
    // job does not queue behind them but gets a thread of its own.
    try {
        std::thread(job).detach();
    } catch (const std::system_error&) {
        pool->start(std::move(job));
    }
}

} // namespace Utils
