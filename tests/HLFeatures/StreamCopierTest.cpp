// Copies handed to one copier thread: whole, each into its own temporary
// file, and a stopped copier or a cancel never leaves its caller waiting.
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// The files flushed (fdatasync) while `watchedFile` is set: the size each
// had then, for the file with that inode.
std::mutex flushesLock;
ino_t watchedFile = 0;
std::vector<uint64_t> flushedAtSizes;

extern "C" int fdatasync(int fd)
{
    using Call = int (*)(int);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fdatasync"));
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        std::lock_guard lock(flushesLock);
        if (watchedFile != 0 && status.st_ino == watchedFile)
            flushedAtSizes.push_back(uint64_t(status.st_size));
    }
    return next(fd);
}

namespace {

namespace fs = std::filesystem;

class StreamCopierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvanel-streamcopier-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "from");
        fs::create_directories(dir / "to");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path sourceOf(const std::string& name, size_t bytes)
    {
        std::mt19937 noise{static_cast<uint32_t>(bytes)};
        std::string data(bytes, '\0');
        for (char& c : data)
            c = char(noise());
        const fs::path path = dir / "from" / name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    static std::string contentsOf(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    size_t filesIn(const fs::path& folder) const
    {
        return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir;
};

// The page cache's count of a file's pages not yet on the disk (dirty or
// being written), through cachestat(2); -1 where the kernel has no such
// call (before 6.5).
int64_t pagesNotOnDisk(const fs::path& path)
{
    struct Range {
        uint64_t offset, length;
    } range{0, 0};
    struct Stat {
        uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    constexpr long CACHESTAT = 451;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const long result = fd < 0 ? -1 : ::syscall(CACHESTAT, fd, &range, &counts, 0);
    if (fd >= 0)
        ::close(fd);
    return result == 0 ? int64_t(counts.dirty + counts.writeback) : -1;
}

struct StreamCopierCancel : Images::ProgressObserver {
    bool onProgress(int) override { return false; }
};

TEST_F(StreamCopierTest, CopiesHandedOverTogetherArriveWholeUnderTheirOwnNames)
{
    // Empty, short, and longer than the pieces a copy is made in.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"empty.jpg", 0}, {"small.jpg", 1000}, {"photo.jpg", 1'500'000}, {"long.mov", 9'000'000}, {"last.jpg", 7}};
    Import::StreamCopier copier;
    std::vector<std::unique_ptr<Import::TemporaryCopy>> copies;
    for (const auto& [name, bytes] : files) {
        copies.push_back(std::make_unique<Import::TemporaryCopy>(dir / "to"));
        copies.back()->startStreamFrom(sourceOf(name, bytes), copier);
    }
    // Taken in the order given, as a run names them.
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        copies[i]->finishStream(nullptr);
        EXPECT_TRUE(copies[i]->streamEnded());
        copies[i]->finish({1'700'000'000, 0}, false);
        const fs::path named = copies[i]->publish(files[i].first, false);
        EXPECT_EQ(named, dir / "to" / files[i].first);
        EXPECT_EQ(contentsOf(named), contentsOf(dir / "from" / files[i].first));
    }
    copies.clear();
    EXPECT_EQ(filesIn(dir / "to"), files.size());
}

// A long copy is on the disk when its stream ends: whoever flushes the
// disk next (the catalogue's log, on the window's thread) does not wait
// for it.
TEST_F(StreamCopierTest, ALongCopyIsOnTheDiskWhenItsStreamEnds)
{
    std::string block(1 << 20, '\0');
    std::mt19937 noise{7};
    for (char& c : block)
        c = char(noise());
    const fs::path source = dir / "from" / "clip.mp4";
    {
        std::ofstream out(source, std::ios::binary);
        for (int i = 0; i < 72; ++i) {
            block[size_t(i)] ^= 1;
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    Import::TemporaryCopy copy(dir / "to");
    copy.streamFrom(source, nullptr);
    const int64_t pending = pagesNotOnDisk(copy.getTemporaryPath());
    if (pending < 0)
        GTEST_SKIP() << "the kernel tells no file's dirty pages (cachestat)";
    EXPECT_EQ(pending, 0);
    copy.finish({1'700'000'000, 0}, false);
    const fs::path named = copy.publish("clip.mp4", false);
    EXPECT_EQ(fs::file_size(named), 72u << 20);
    EXPECT_TRUE(contentsOf(named) == contentsOf(source));
}

// Cancelled half way through a long video, a copy has left little of it in
// the disk's cache: the disk was flushed as the copy went, so the next
// flush, whoever asks for it (the catalogue's commit, the settings' save
// as the run ends), does not wait for a gigabyte to reach the disk.
TEST_F(StreamCopierTest, ALongCopyCancelledHalfWayLeavesLittleUnflushed)
{
    constexpr uint64_t length = 256ull << 20, unflushedAtMost = 100ull << 20;
    const fs::path source = dir / "from" / "clip.mp4";
    {
        // Sparse: quick to make, read as zeros and written whole.
        std::ofstream(source, std::ios::binary).put('\1');
        fs::resize_file(source, length);
    }
    struct CancelHalfWay : Images::ProgressObserver {
        bool onProgress(int percent) override { return percent < 50; }
    } cancel;

    Import::TemporaryCopy copy(dir / "to");
    struct stat status {};
    ASSERT_EQ(::stat(copy.getTemporaryPath().c_str(), &status), 0);
    {
        std::lock_guard lock(flushesLock);
        watchedFile = status.st_ino;
        flushedAtSizes.clear();
    }
    Import::StreamCopier copier;
    copy.startStreamFrom(source, copier);
    EXPECT_THROW(copy.finishStream(&cancel), Utils::Exceptions::ActivityException);
    // The copying ends after its piece; the wait sees it end.
    copy.finishStream(nullptr);
    const uint64_t reached = fs::file_size(copy.getTemporaryPath());
    std::vector<uint64_t> flushes;
    {
        std::lock_guard lock(flushesLock);
        watchedFile = 0;
        flushes = flushedAtSizes;
    }
    ASSERT_GE(reached, length / 2);
    ASSERT_LT(reached, length);
    const uint64_t lastFlushed = flushes.empty() ? 0 : flushes.back();
    EXPECT_LE(reached - lastFlushed, unflushedAtMost)
        << "copied " << reached << " bytes, " << flushes.size() << " flushes";
}

TEST_F(StreamCopierTest, AStoppedCopierAndACancelLeaveNobodyWaiting)
{
    // A pipe whose writer stays silent keeps the copier on its first copy.
    const fs::path pipe = dir / "from" / "stuck";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    auto copier = std::make_unique<Import::StreamCopier>();
    auto stuck = std::make_unique<Import::TemporaryCopy>(dir / "to");
    stuck->startStreamFrom(pipe, *copier);
    auto queued = std::make_unique<Import::TemporaryCopy>(dir / "to");
    queued->startStreamFrom(sourceOf("queued.jpg", 5000), *copier);
    EXPECT_FALSE(queued->streamEnded());

    // A cancel returns at once, though the copy under way cannot move.
    StreamCopierCancel cancel;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(stuck->finishStream(&cancel), Utils::Exceptions::ActivityException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The copier stopped: the copy queued behind is dropped and its waiter
    // told so, not left waiting for a copier that is gone.
    copier.reset();
    EXPECT_TRUE(queued->streamEnded());
    EXPECT_THROW(queued->finishStream(nullptr), Utils::Exceptions::SystemException);

    // Nothing of either copy stays in the folder.
    stuck.reset();
    queued.reset();
    EXPECT_EQ(filesIn(dir / "to"), 0u);
    ::close(writer);
}

} // namespace
