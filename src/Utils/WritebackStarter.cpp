#include "Utils/WritebackStarter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace Utils {

namespace {

// The disk keeps what it was given in a cache of its own until something
// flushes it, and the next flush, whoever asks for it, waits for all of
// it: a second or more after a long copy. The catalogue's log asks for one
// now and then in a commit on the window's thread (when the log starts
// again). So the copies flush the disk themselves, off that thread, once
// this much was written since the last flush.
constexpr uint64_t FLUSH_AFTER = 64ull << 20;
std::atomic<uint64_t> unflushedBytes{0};

std::mutex askForTestsLock;
std::function<void(int, uint64_t)> askForTests;

} // namespace

WritebackStarter& WritebackStarter::instance()
{
    static WritebackStarter starter;
    return starter;
}

bool WritebackStarter::flushDueAfter(uint64_t written)
{
    if (unflushedBytes.fetch_add(written, std::memory_order_relaxed) + written < FLUSH_AFTER)
        return false;
    unflushedBytes.store(0, std::memory_order_relaxed);
    return true;
}

void WritebackStarter::setAskForTests(std::function<void(int descriptor, uint64_t offset)> ask)
{
    std::lock_guard lock(askForTestsLock);
    askForTests = std::move(ask);
}

void WritebackStarter::add(int descriptor, uint64_t offset)
{
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        pending.emplace_back(descriptor, offset);
    }
    wake.notify_one();
}

void WritebackStarter::settle()
{
    std::deque<std::pair<int, uint64_t>> dropped;
    std::unique_lock lock(mutex);
    dropped.swap(pending);
    lock.unlock();
    for (const auto& [descriptor, offset] : dropped)
        ::close(descriptor);
    lock.lock();
    asked.wait(lock, [this] { return !asking; });
}

WritebackStarter::~WritebackStarter()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (thread.joinable())
        thread.join();
}

void WritebackStarter::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        if (pending.empty())
            return;
        const auto [descriptor, offset] = pending.front();
        pending.pop_front();
        asking = true;
        const bool ending = stopping;
        lock.unlock();
        // Only a hint: a failure changes nothing, the run's final sync
        // writes the file anyway. The program ending meanwhile only leaves
        // the rest to the system.
        if (!ending) {
            std::function<void(int, uint64_t)> ask;
            {
                std::lock_guard testLock(askForTestsLock);
                ask = askForTests;
            }
            if (ask) {
                ask(descriptor, offset);
            } else {
                ::sync_file_range(descriptor, off64_t(offset), 0, SYNC_FILE_RANGE_WRITE);
                struct stat status {};
                if (::fstat(descriptor, &status) == 0 && uint64_t(status.st_size) > offset &&
                    flushDueAfter(uint64_t(status.st_size) - offset))
                    ::fdatasync(descriptor);
            }
        }
        ::close(descriptor);
        lock.lock();
        asking = false;
        asked.notify_all();
    }
}

} // namespace Utils
