// Asks the disk to start writing files, on a thread of its own: asking waits
// whenever the disk's queue is full (for long on a busy disk), and the
// caller, the window's thread, must not. It holds a descriptor of each file
// until it has asked, or until a sync of the files' disk makes the asking
// pointless (see settle()).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace Utils {

class WritebackStarter {
public:
    static WritebackStarter& instance();

    // Takes over the descriptor; the bytes from `offset` on are asked for,
    // and the disk flushed when the copies wrote enough since its last
    // flush.
    void add(int descriptor, uint64_t offset);
    // Closes the descriptors not yet asked about, unasked, and waits for
    // the one being asked about: called before a sync, which writes every
    // file anyway. After it the program holds none of the files open, so a
    // file removed then gives its room back at once and its disk can be
    // unmounted.
    void settle();

    // Counts bytes written by a copy; true when a flush of the disk is due
    // (the count then starts again): the copies flush it themselves, off the
    // window's thread, every so often.
    static bool flushDueAfter(uint64_t written);

    // For tests: what the thread calls with each descriptor and offset in
    // place of asking the disk (null puts the asking back).
    static void setAskForTests(std::function<void(int descriptor, uint64_t offset)> ask);

    ~WritebackStarter();
    WritebackStarter(const WritebackStarter&) = delete;
    WritebackStarter& operator=(const WritebackStarter&) = delete;

private:
    WritebackStarter() = default;
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    // Told when the descriptor being asked about is closed.
    std::condition_variable asked;
    std::deque<std::pair<int, uint64_t>> pending;
    bool asking = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace Utils
