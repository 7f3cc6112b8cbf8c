// A disk whose queue is full, as far as the writeback thread can tell: while
// the object lives, each asking for a file's writing takes `delay` (the
// thread holding the file open meanwhile), and those under way end at once
// when it goes, before the asking is put back.
#pragma once

#include "Utils/WritebackStarter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Testing {

class SlowWriteback {
public:
    explicit SlowWriteback(std::chrono::milliseconds delay)
    {
        Utils::WritebackStarter::setAskForTests([this, delay](int, uint64_t) {
            std::unique_lock lock(mutex);
            ended.wait_for(lock, delay, [this] { return over; });
        });
    }
    ~SlowWriteback()
    {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        ended.notify_all();
        Utils::WritebackStarter::instance().settle();
        Utils::WritebackStarter::setAskForTests(nullptr);
    }
    SlowWriteback(const SlowWriteback&) = delete;
    SlowWriteback& operator=(const SlowWriteback&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
};

} // namespace Testing
