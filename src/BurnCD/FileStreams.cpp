#include "BurnCD/FileStreams.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/WaitAnswering.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

namespace BurnCD::FileStreams {

namespace fs = std::filesystem;

void fail(const wchar_t* call, const fs::path& path, int error)
{
    throw Utils::Exceptions::SystemException(
        Utils::formatted(L"%s(\"%s\") failed", call, Utils::pathToText(path)), uint32_t(error));
}

void failRead(const wchar_t* call, const fs::path& path, int error)
{
    throw ReadError(Utils::formatted(L"%s(\"%s\") failed", call, Utils::pathToText(path)), uint32_t(error));
}

InputFile::InputFile(const fs::path& path) : path(path), fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (!fd)
        failRead(L"open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failRead(L"fstat", path, errno);
    fileSize = uint64_t(st.st_size);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

size_t InputFile::read(void* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd.get(), static_cast<char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failRead(L"read", path, errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

void writeAll(int fd, const void* data, size_t length, const fs::path& path)
{
    if (!Utils::writeAll(fd, data, length))
        fail(L"write", path, errno);
}

namespace {

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    TemporaryFile(fs::path path, int descriptor) : path(std::move(path)), fd(descriptor) {}
    fs::path path;
    Utils::FileDescriptor fd;
    bool kept = false;
    ~TemporaryFile()
    {
        fd.close();
        if (!kept && !path.empty())
            ::unlink(path.c_str());
    }
};

// A large file is written behind: past its first WRITE_BEHIND_FROM bytes
// each piece is handed to the disk as soon as it is written, and the
// writer waits for what lies WRITE_BEHIND_WINDOW bytes back to be on it.
// The file's unwritten pages then stay a few megabytes: otherwise a file of
// gigabytes fills the page cache until the system holds the writer for
// seconds within one piece, and the progress window with it. (What the
// waits would report, a failing disk, the flush at the end of the burn
// reports.)
constexpr uint64_t WRITE_BEHIND_FROM = uint64_t(64) << 20;
constexpr uint64_t WRITE_BEHIND_WINDOW = uint64_t(32) << 20;

// For tests: called on the copying thread as each piece of a large file is
// handed to the disk, where the disk may keep the thread waiting.
std::function<void(uint64_t)>& handedToDiskHook()
{
    static std::function<void(uint64_t)> hook;
    return hook;
}

class WriteBehind {
public:
    explicit WriteBehind(int fd) : fd(fd) {}

    // The file's bytes up to `end` are written.
    void written(uint64_t start, uint64_t end)
    {
        if (end <= WRITE_BEHIND_FROM)
            return;
        if (const auto& hook = handedToDiskHook())
            hook(end);
        ::sync_file_range(fd, off64_t(start), off64_t(end - start), SYNC_FILE_RANGE_WRITE);
        if (end - waited <= WRITE_BEHIND_WINDOW)
            return;
        const uint64_t until = end - WRITE_BEHIND_WINDOW;
        ::sync_file_range(fd, off64_t(waited), off64_t(until - waited),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited = until;
    }

private:
    int fd;
    uint64_t waited = 0;
};

// Copies piece by piece; `afterPiece` is told the bytes copied so far after
// each piece and returns false to stop.
void copyPieces(InputFile& input, int out, const fs::path& source, const fs::path& target,
                const std::function<bool(uint64_t)>& afterPiece)
{
    WriteBehind behind(out);
    uint64_t done = 0;
    bool useCopyRange = true;
    std::vector<uint8_t> buffer;
    for (;;) {
        ssize_t moved = -1;
        if (useCopyRange) {
            moved = ::copy_file_range(input.descriptor(), nullptr, out, nullptr, Utils::FILE_PIECE_SIZE, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                useCopyRange = false;
                continue;
            }
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EROFS ||
                              errno == EACCES || errno == EPERM))
                fail(L"copy_file_range", target, errno);
            if (moved < 0)
                failRead(L"copy_file_range", source, errno);
        } else {
            buffer.resize(Utils::FILE_PIECE_SIZE);
            moved = ssize_t(input.read(buffer.data(), buffer.size()));
            writeAll(out, buffer.data(), size_t(moved), target);
        }
        if (moved == 0)
            break;
        behind.written(done, done + uint64_t(moved));
        done += uint64_t(moved);
        if (!afterPiece(done))
            return;
    }
}

void streamInto(InputFile& input, int out, const fs::path& source, const fs::path& target,
                const PieceDone& pieceDone)
{
    if (input.size() <= WRITE_BEHIND_FROM) {
        copyPieces(input, out, source, target, [&pieceDone](uint64_t done) {
            if (pieceDone)
                pieceDone(done);
            return true;
        });
        return;
    }
    // A large file is copied on a kept thread while this one is told the
    // progress every 50 ms: a disk that others keep busy can hold a write,
    // or the asking for one, for a second and more, and the progress window
    // and its Cancel must not wait on it. A cancel stops the copy after the
    // piece in hand, which is waited for: the copy uses the descriptors.
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{false};
    Utils::runAnswering(
        [&] {
            copyPieces(input, out, source, target, [&](uint64_t bytes) {
                done.store(bytes);
                return !stop.load();
            });
        },
        [&] {
            if (!pieceDone)
                return;
            try {
                pieceDone(done.load());
            } catch (...) {
                stop.store(true);
                throw;
            }
        },
        std::chrono::milliseconds(50));
    if (pieceDone)
        pieceDone(done.load());
}

} // namespace

void copyFile(const fs::path& source, const fs::path& target, int64_t modifiedTime, const PieceDone& pieceDone)
{
    InputFile input(source);
    int out = -1;
    // (The descriptor is known only once the file is made.)
    fs::path temporaryPath = Utils::createTemporaryFileIn(target.parent_path(), out);
    TemporaryFile temporary(std::move(temporaryPath), out);
    if (temporary.path.empty())
        fail(L"open", target.parent_path(), errno);
    // Readable by everyone, as a disc's files are.
    ::fchmod(out, 0644);
    streamInto(input, out, source, target, pieceDone);
    if (!temporary.fd.close())
        fail(L"close", target, errno);
    Utils::setCorrectFileModifiedTime(temporary.path, modifiedTime);
    // A file already at the target (one that came into the folder since the
    // disc was found blank) is never replaced: the burn fails instead.
    if (!Utils::renameNoReplace(temporary.path, target))
        fail(L"renameat2", target, errno);
    temporary.kept = true;
}

namespace {

std::function<bool(const fs::path&)>& flushForTests()
{
    static std::function<bool(const fs::path&)> flush;
    return flush;
}

} // namespace

void setHandedToDiskForTests(std::function<void(uint64_t)> hook)
{
    handedToDiskHook() = std::move(hook);
}

void setFlushForTests(std::function<bool(const fs::path&)> flush)
{
    flushForTests() = std::move(flush);
}

void syncFileSystem(const fs::path& path, const std::function<void()>& waiting)
{
    std::function<bool(const fs::path&)> sync = flushForTests();
    if (!sync)
        sync = [](const fs::path& folder) { return Utils::syncFileSystem(folder); };
    // A cancel leaves the flush to end on its own: the future does not wait
    // for it when it goes.
    auto flushing = Utils::startAside([path, sync] {
        const bool ok = sync(path);
        return std::make_pair(ok, errno);
    });
    const auto [ok, error] = Utils::waitAnswering(flushing, waiting, std::chrono::milliseconds(50));
    if (!ok)
        fail(L"syncfs", path, error);
}

} // namespace BurnCD::FileStreams
