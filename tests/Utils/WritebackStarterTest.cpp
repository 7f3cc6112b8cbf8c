// The files whose writing was asked for on the writeback thread are not held
// open past a sync of their disk: a copy removed after a run ends gives its
// room back at once, and its disk can be unmounted.
#include "Utils/FileUtils.h"
#include "Utils/WritebackStarter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The disk's queue as on a busy disk: the first asking waits until the test
// lets it go, every later one until the test ends.
class BusyDiskQueue {
public:
    BusyDiskQueue()
    {
        Utils::WritebackStarter::setAskForTests([this](int, uint64_t) {
            std::unique_lock lock(mutex);
            const bool first = asks++ == 0;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return ended || (first && firstLetGo); });
        });
    }
    ~BusyDiskQueue()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
        // The thread is out of the asking before the test's files go.
        Utils::WritebackStarter::instance().settle();
        Utils::WritebackStarter::setAskForTests(nullptr);
    }

    bool waitForFirstAsking()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return asks > 0; });
    }
    void letFirstGo()
    {
        {
            std::lock_guard lock(mutex);
            firstLetGo = true;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int asks = 0;
    bool firstLetGo = false;
    bool ended = false;
};

// The files among `files` that this process holds open.
std::vector<fs::path> heldOpen(const std::vector<fs::path>& files)
{
    std::vector<fs::path> held;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        for (const auto& file : files)
            if (target.rfind(file.string(), 0) == 0)
                held.push_back(file);
    }
    return held;
}

// Whether none of `files` is held open any more before `timeout` ends.
bool closedWithin(const std::vector<fs::path>& files, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!heldOpen(files).empty()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class WritebackStarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvanel-writeback-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a file and hands a descriptor of it to the writeback thread.
    fs::path handedOver(const std::string& name)
    {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(20000, 'x');
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(descriptor, 0) << path;
        if (descriptor >= 0)
            Utils::WritebackStarter::instance().add(descriptor, 0);
        return path;
    }

    fs::path dir;
};

TEST_F(WritebackStarterTest, NoFileStaysOpenAfterTheSyncOfItsDisk)
{
    BusyDiskQueue queue;
    // One file being asked about while the others wait their turn behind
    // it, as at the end of a run on a busy disk.
    std::vector<fs::path> files{handedOver("asked.jpg")};
    ASSERT_TRUE(queue.waitForFirstAsking());
    for (const char* name : {"waiting1.jpg", "waiting2.jpg", "waiting3.jpg"})
        files.push_back(handedOver(name));
    ASSERT_EQ(heldOpen(files).size(), files.size());

    // The sync itself is not what is looked at here (on a shared disk it
    // can take long).
    Utils::setFileSystemSyncForTests([](const fs::path&) { return true; });
    auto synced = std::async(std::launch::async, [&] { return Utils::syncFileSystems({dir}, nullptr); });
    // Those never asked about are closed at once; the sync then waits for
    // the one being asked about.
    const std::vector<fs::path> waiting(files.begin() + 1, files.end());
    EXPECT_TRUE(closedWithin(waiting, 10s));
    queue.letFirstGo();
    ASSERT_EQ(synced.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(synced.get());
    Utils::setFileSystemSyncForTests(nullptr);

    EXPECT_EQ(heldOpen(files), std::vector<fs::path>());
}

} // namespace
