#include "BurnCD/FileStreams.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file large enough to be written behind (past its first 64 MB).
constexpr size_t LARGE = size_t(80) << 20;

fs::path makeLargeFile(const fs::path& folder)
{
    std::vector<char> bytes(LARGE);
    std::mt19937 random(5);
    for (size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char(random());
    const fs::path path = folder / "large.bin";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::vector<char> contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A disk that holds the copy's first hand-over past 64 MB until the test
// lets it go (or 10 s pass, so that a fault ends the test instead of
// hanging it).
class HeldDisk {
public:
    HeldDisk()
    {
        BurnCD::FileStreams::setHandedToDiskForTests([this](uint64_t) {
            if (held.exchange(true))
                return;
            holding = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            holding = false;
        });
    }
    ~HeldDisk() { BurnCD::FileStreams::setHandedToDiskForTests(nullptr); }

    std::atomic<bool> held{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
};

// The burn's progress window is answered (and its Cancel looked at) while
// the disk keeps a piece of a large file waiting.
TEST(FileStreams, ALargeFileIsToldItsProgressWhileTheDiskHoldsAPiece)
{
    Testing::TempDir temp;
    const fs::path source = makeLargeFile(temp.path());
    HeldDisk disk;
    int answersWhileHeld = 0;
    uint64_t last = 0;
    bool backwards = false;
    BurnCD::FileStreams::copyFile(source, temp / "copy.bin", 1700000000, [&](uint64_t bytes) {
        backwards = backwards || bytes < last;
        last = bytes;
        if (disk.holding && ++answersWhileHeld >= 3)
            disk.released = true;
    });
    EXPECT_TRUE(disk.held);
    EXPECT_GE(answersWhileHeld, 3) << "no progress was told while the disk held the copy";
    EXPECT_FALSE(backwards);
    EXPECT_EQ(last, LARGE);
    EXPECT_TRUE(contentsOf(temp / "copy.bin") == contentsOf(source));
}

// A cancel while the disk holds the copy stops it: nothing appears at the
// target and no part of it is left in the folder.
TEST(FileStreams, ACancelWhileTheDiskHoldsALargeFileLeavesNothing)
{
    Testing::TempDir temp;
    const fs::path source = makeLargeFile(temp.path());
    fs::create_directories(temp / "disc");
    HeldDisk disk;
    struct Cancelled : std::runtime_error {
        Cancelled() : std::runtime_error("cancelled") {}
    };
    EXPECT_THROW(BurnCD::FileStreams::copyFile(source, temp / "disc" / "copy.bin", 1700000000,
                                               [&](uint64_t) {
                                                   if (disk.holding) {
                                                       disk.released = true;
                                                       throw Cancelled();
                                                   }
                                               }),
                 Cancelled);
    EXPECT_TRUE(disk.held);
    EXPECT_TRUE(fs::is_empty(temp / "disc"));
}

} // namespace
