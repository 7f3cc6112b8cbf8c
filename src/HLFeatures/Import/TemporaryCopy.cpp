#include "HLFeatures/Import/TemporaryCopy.h"

#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressObserver.h"
#include "Utils/RemovalsAside.h"
#include "Utils/Utils.h"
#include "Utils/WritebackStarter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Import {

namespace fs = std::filesystem;
using Utils::Exceptions::SystemException;

namespace {

// A long file is copied a piece at a time, each followed by a progress
// call; the disk may lag behind by WRITE_BEHIND bytes.
constexpr size_t STREAM_PIECE_SIZE = Utils::FILE_PIECE_SIZE * 4;
constexpr uint64_t WRITE_BEHIND = 8 * STREAM_PIECE_SIZE;

// A temporary file at least this long is removed on a thread of its own.
constexpr uint64_t REMOVE_IN_BACKGROUND = 16ull << 20;

[[noreturn]] void fail(const wchar_t* call, const fs::path& path, int error)
{
    throw SystemException(Utils::formatted(L"TemporaryCopy: %s(\"%s\") failed", call,
                                           Utils::pathToText(path)),
                          uint32_t(error));
}

} // namespace

// A stream's copying, done on a copier's thread: the disk may keep a piece
// waiting for a second or more (its queue full, a journal commit), and the
// caller, the window's thread, reports progress and sees a cancel
// meanwhile. The job holds descriptors of its own, so a cancelled caller
// returns at once and leaves it to end after its current piece.
struct StreamJob {
    int in = -1, out = -1;
    uint64_t total = 0;
    fs::path source;
    // Bytes to write instead of a source to read.
    std::shared_ptr<const Utils::Buffer> bytes;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t done = 0;
    uint64_t writtenBack = 0, waitedFor = 0;
    bool finished = false;
    const wchar_t* failedCall = nullptr;
    int error = 0;

    ~StreamJob()
    {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
    }

    // Ends the job unrun (its copier stopped).
    void drop()
    {
        std::lock_guard lock(mutex);
        failedCall = L"copy_file_range";
        error = ECANCELED;
        finished = true;
        changed.notify_all();
    }

    void run()
    {
        bool useCopyRange = true;
        std::vector<uint8_t> buffer;
        // counted: the bytes told to flushDueAfter so far.
        uint64_t copied = 0, askedFor = 0, waited = 0, counted = 0;
        bool flushedAlong = false; // a long copy is flushed at its end too
        const auto failWith = [&](const wchar_t* call, int code) {
            std::lock_guard lock(mutex);
            failedCall = call;
            error = code;
        };
        while (!stop.load(std::memory_order_relaxed)) {
            ssize_t moved = -1;
            if (bytes) {
                const size_t piece = size_t(std::min<uint64_t>(STREAM_PIECE_SIZE, bytes->length() - copied));
                if (piece > 0 && !Utils::writeAll(out, bytes->data() + copied, piece)) {
                    failWith(L"write", errno);
                    break;
                }
                moved = ssize_t(piece);
            } else if (useCopyRange) {
                moved = ::copy_file_range(in, nullptr, out, nullptr, STREAM_PIECE_SIZE, 0);
                if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                  errno == EOPNOTSUPP)) {
                    useCopyRange = false;
                    continue;
                }
            } else {
                buffer.resize(Utils::FILE_PIECE_SIZE);
                moved = ::read(in, buffer.data(), buffer.size());
                if (moved > 0 && !Utils::writeAll(out, buffer.data(), size_t(moved))) {
                    failWith(L"write", errno);
                    break;
                }
            }
            if (moved < 0) {
                if (errno == EINTR)
                    continue;
                failWith(useCopyRange ? L"copy_file_range" : L"read", errno);
                break;
            }
            if (moved == 0) {
                // A long copy leaves the disk's cache flushed (see
                // WritebackStarter::flushDueAfter) before its caller goes
                // on; a failed flush is a failed write.
                if ((Utils::WritebackStarter::flushDueAfter(copied - counted) || flushedAlong) &&
                    ::fdatasync(out) != 0)
                    failWith(L"fdatasync", errno);
                break;
            }
            copied += uint64_t(moved);
            // The disk writes a long file as it comes, a piece at a time,
            // and the copy keeps at most a few pieces ahead of it: never a
            // pile of it at the end (which a cancel, removing the file,
            // waits for too). A file no longer than that lead (a photo) is
            // left to finish(), whose asking does not keep the caller
            // waiting on a busy disk.
            if (copied > WRITE_BEHIND) {
                ::sync_file_range(out, off64_t(askedFor), off64_t(copied - askedFor), SYNC_FILE_RANGE_WRITE);
                askedFor = copied;
            }
            if (copied > WRITE_BEHIND) {
                const uint64_t upTo = copied - WRITE_BEHIND;
                ::sync_file_range(out, off64_t(waited), off64_t(upTo - waited),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
                waited = upTo;
                // The disk's cache is flushed as the copy goes, not only at
                // its end: a copy cancelled (or failed) half way through a
                // video leaves no gigabyte there for the next sync, whoever
                // asks for it, to wait for.
                if (Utils::WritebackStarter::flushDueAfter(waited - counted)) {
                    if (::fdatasync(out) != 0) {
                        failWith(L"fdatasync", errno);
                        break;
                    }
                    flushedAlong = true;
                }
                counted = waited;
            }
            std::lock_guard lock(mutex);
            done = copied;
            writtenBack = askedFor;
            waitedFor = waited;
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
};

namespace {

// Whether the failed call was the copy's writing (else its reading).
bool writesTarget(const wchar_t* call)
{
    return std::wstring(call) == L"write" || std::wstring(call) == L"fdatasync";
}

// How often at least the caller reports progress and looks for a cancel
// while a piece is under way.
constexpr auto STREAM_POLL = std::chrono::milliseconds(50);

} // namespace

struct StreamCopier::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<StreamJob>> jobs;
    std::shared_ptr<StreamJob> current;
    bool stopping = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping)
                return;
            current = std::move(jobs.front());
            jobs.pop_front();
            const std::shared_ptr<StreamJob> job = current;
            lock.unlock();
            job->run();
            lock.lock();
            current.reset();
        }
    }
};

StreamCopier::StreamCopier() : queue(std::make_shared<Queue>())
{
    // The thread keeps the queue alive: a stopped copier does not wait for
    // the piece under way.
    std::thread([queue = queue] { queue->run(); }).detach();
}

StreamCopier::~StreamCopier()
{
    std::deque<std::shared_ptr<StreamJob>> dropped;
    {
        std::lock_guard lock(queue->mutex);
        queue->stopping = true;
        dropped.swap(queue->jobs);
        if (queue->current)
            queue->current->stop = true;
    }
    queue->wake.notify_one();
    for (const auto& job : dropped)
        job->drop();
}

void StreamCopier::add(std::shared_ptr<StreamJob> job)
{
    {
        std::lock_guard lock(queue->mutex);
        SL_ASSERT(!queue->stopping);
        queue->jobs.push_back(std::move(job));
    }
    queue->wake.notify_one();
}

TemporaryCopy::TemporaryCopy(const fs::path& folder) : file(folder) {}

TemporaryCopy::~TemporaryCopy()
{
    // A copying still under way ends after its piece, on its own.
    if (stream)
        stream->stop = true;
    // Removing a long file the disk has written can take a second or more
    // (its blocks are freed, and discarded on an SSD, at the last of the
    // unlink and the close): a cancel does not wait for it, so both happen
    // on a thread of their own, which the program waits for before it ends.
    if (file.owned() && writtenBack >= REMOVE_IN_BACKGROUND) {
        file.release();
        const int descriptor = file.takeDescriptor();
        Utils::removeFileAside(file.path(), descriptor);
    }
}

void TemporaryCopy::discardAside(std::vector<std::unique_ptr<TemporaryCopy>> copies)
{
    std::vector<std::pair<fs::path, int>> files;
    for (const std::unique_ptr<TemporaryCopy>& copy : copies) {
        if (copy->stream)
            copy->stream->stop = true;
        if (!copy->file.owned())
            continue;
        copy->file.release();
        files.emplace_back(copy->file.path(), copy->file.takeDescriptor());
    }
    copies.clear();
    Utils::removeFilesAside(std::move(files));
}

void TemporaryCopy::write(const uint8_t* data, size_t length)
{
    file.write(data, length);
}

void TemporaryCopy::writeWith(const std::function<void(int descriptor)>& writer)
{
    writer(file.descriptor());
}

int TemporaryCopy::checkSource(const fs::path& source, struct stat& status)
{
    // Non-blocking: a FIFO in the file's place must not hang the run.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int error = 0;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    if (fd >= 0)
        ::close(fd);
    return error;
}

void TemporaryCopy::streamFrom(const fs::path& source, Images::ProgressObserver* observer)
{
    StreamCopier copier;
    startStreamFrom(source, copier);
    finishStream(observer);
}

void TemporaryCopy::startStreamFrom(const fs::path& source, StreamCopier& copier)
{
    SL_ASSERT(!stream && file.descriptor() >= 0);
    auto job = std::make_shared<StreamJob>();
    job->in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (job->in < 0)
        fail(L"open", source, errno);
    struct stat st {};
    if (::fstat(job->in, &st) != 0)
        fail(L"fstat", source, errno);
    job->out = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (job->out < 0)
        fail(L"fcntl", file.path(), errno);
    job->total = uint64_t(st.st_size);
    job->source = source;
    stream = job;
    copier.add(std::move(job));
}

void TemporaryCopy::startWriteFrom(std::shared_ptr<const Utils::Buffer> bytes, StreamCopier& copier)
{
    SL_ASSERT(!stream && file.descriptor() >= 0 && bytes);
    auto job = std::make_shared<StreamJob>();
    job->out = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (job->out < 0)
        fail(L"fcntl", file.path(), errno);
    job->total = bytes->length();
    job->source = file.path();
    job->bytes = std::move(bytes);
    stream = job;
    copier.add(std::move(job));
}

bool TemporaryCopy::streamEnded() const
{
    if (!stream)
        return true;
    std::lock_guard lock(stream->mutex);
    return stream->finished;
}

void TemporaryCopy::finishStream(Images::ProgressObserver* observer)
{
    SL_ASSERT(stream);
    StreamJob& job = *stream;
    const uint64_t total = job.total;
    std::unique_lock lock(job.mutex);
    for (;;) {
        // A short file may be copied before this thread waits at all.
        if (!job.finished)
            job.changed.wait_for(lock, STREAM_POLL);
        const uint64_t done = job.done;
        writtenBack = job.writtenBack;
        waitedFor = job.waitedFor;
        if (job.finished)
            break;
        if (observer == nullptr)
            continue;
        // A source whose size was 0 when opened (a pipe, a file still
        // growing) shows 0 %, and its cancel is obeyed as any other.
        lock.unlock();
        const bool goOn = observer->onProgress(total == 0 ? 0 : int(std::min<uint64_t>(100, done * 100 / total)));
        lock.lock();
        if (!goOn) {
            // The job ends after its current piece, on its own: the cancel
            // does not wait for the disk.
            job.stop = true;
            lock.unlock();
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        }
    }
    lock.unlock();
    const std::shared_ptr<StreamJob> ended = std::move(stream);
    if (ended->failedCall != nullptr)
        fail(ended->failedCall, writesTarget(ended->failedCall) ? file.path() : ended->source,
             ended->error);
    if (observer != nullptr && total > 0 && !observer->onProgress(100))
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

void TemporaryCopy::startWriteback()
{
    if (file.descriptor() < 0)
        return;
    const int descriptor = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    // A failure changes nothing: the run's final sync writes it anyway.
    if (descriptor >= 0)
        Utils::WritebackStarter::instance().add(descriptor, writtenBack);
}

void TemporaryCopy::finish(const struct timespec& modifiedTime, bool durable)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, modifiedTime};
    if (::futimens(file.descriptor(), times) != 0)
        fail(L"futimens", file.path(), errno);
    if (!durable)
        startWriteback();
    file.close(durable);
}

fs::path TemporaryCopy::publish(const std::string& requestedName, bool durable)
{
    return file.publish(requestedName, durable);
}

fs::path TemporaryCopy::publishInto(const fs::path& targetFolder, const std::string& requestedName,
                                    bool durable)
{
    return file.publishInto(targetFolder, requestedName, durable);
}

} // namespace Import
