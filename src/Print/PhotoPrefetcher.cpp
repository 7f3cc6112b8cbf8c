#include "Print/PhotoPrefetcher.h"

#include "Images/CNBitmap.h"
#include "Platform/Codecs/PixelBuffer.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressObserver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>


namespace Print {

namespace {

// How often a taker waiting for a worker answers the progress window.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(40);
// Rows shaped between two looks at the observer.
constexpr int ROWS_BETWEEN_LOOKS = 64;

// A picture's pixels (a mapping of their own, never the heap), given back
// with the last QImage that shares them.
struct Pixels {
    uint8_t* p = nullptr;
    Codecs::PixelMemory::Free free;
};

// QImage calls this with the record it was built with, on whichever thread drops the last copy;
// the record itself is deleted after its memory is freed.
void freePixels(void* info)
{
    std::unique_ptr<Pixels> pixels(static_cast<Pixels*>(info));
    pixels->free(pixels->p);
}

QImage mappedPicture(int width, int height, QImage::Format format)
{
    // Four bytes a pixel keep each row on the 32-bit boundary QImage asks for: 1800 x 1200 takes a
    // stride of 7200 and 8,640,000 bytes.
    const qsizetype stride = qsizetype(width) * 4;
    const size_t bytes = size_t(stride) * size_t(height);
    auto pixels = std::make_unique<Pixels>();
    pixels->p = Codecs::PixelMemory::allocateMapped(bytes, pixels->free);
    if (!pixels->p)
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"PhotoPrefetcher: no memory for a picture of %I64u bytes", uint64_t(bytes)),
            uint32_t(ENOMEM));
    QImage picture(pixels->p, width, height, stride, format, &freePixels, pixels.get());
    // A null QImage has not taken the memory over, and deleting the record alone would not free
    // it, so both go here before the throw.
    if (picture.isNull()) {
        freePixels(pixels.release());
        throw Utils::Exceptions::SystemException(L"PhotoPrefetcher: no picture of the size", uint32_t(EINVAL));
    }
    // From here the picture owns the record and frees it through freePixels().
    pixels.release();
    return picture;
}

void lookAt(Images::ProgressObserver* observer)
{
    if (observer && !observer->onProgress(100))
        throw Utils::Exceptions::ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED);
}

// The decoded picture (B, G, R or B, G, R, A bytes a pixel) turned and cut
// as the photo asks, 32 bits a pixel: what the page's painter takes as it
// is, without a conversion of its own.
QImage shaped(const QImage& decoded, const PhotoPrefetcher::Photo& photo, Images::ProgressObserver* observer)
{
    const int channels = decoded.depth() / 8;
    SL_ASSERT(channels == 3 || channels == 4);
    const QSize turned = photo.rotate ? decoded.size().transposed() : decoded.size();
    // The part is in turned coordinates, so the bounds are transposed first; clipping to them
    // keeps the loops below from reading outside the decoded rows.
    const QRect keep = photo.part.isEmpty() ? QRect(QPoint(0, 0), turned) : photo.part & QRect(QPoint(0, 0), turned);
    if (keep.isEmpty())
        throw Utils::Exceptions::SLException(L"PhotoPrefetcher: the part kept is outside the picture");
    QImage picture = mappedPicture(keep.width(), keep.height(),
                                   channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const uchar* source = decoded.constBits();
    const qsizetype sourceStride = decoded.bytesPerLine();
    const qsizetype stride = picture.bytesPerLine();
    uchar* target = picture.bits();
    // Turned a quarter clockwise, the pixel (x, y) is the decoded one at
    // (y, height - 1 - x): a row of the turned picture is a column read
    // upwards.
    const qsizetype step = photo.rotate ? -sourceStride : channels;
    for (int y = 0; y < keep.height(); ++y) {
        if (y % ROWS_BETWEEN_LOOKS == 0)
            lookAt(observer);
        const int tx = keep.x();
        const int ty = keep.y() + y;
        const uchar* in = photo.rotate ? source + qsizetype(decoded.height() - 1 - tx) * sourceStride + ty * channels
                                       : source + qsizetype(ty) * sourceStride + tx * channels;
        auto* out = reinterpret_cast<uint32_t*>(target + qsizetype(y) * stride);
        if (channels == 4) {
            for (int x = 0; x < keep.width(); ++x, in += step)
                out[x] = uint32_t(in[3]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        } else {
            // Bytes 10, 20, 30 (B, G, R) become 0xff1e140a, with the alpha set to opaque.
            for (int x = 0; x < keep.width(); ++x, in += step)
                out[x] = 0xff000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        }
    }
    return picture;
}

} // namespace

struct PhotoPrefetcher::Job {
    enum State { WAITING, QUEUED, RUNNING, DONE };

    Photo photo;
    State state = WAITING;
    std::atomic<bool> stop{false};
    QImage picture;
    std::exception_ptr failure;
};

// A worker's decode goes on until its job is dropped.
class PhotoPrefetcher::StopObserver : public Images::ProgressObserver {
public:
    explicit StopObserver(const std::atomic<bool>& stop) : stop(stop) {}
    bool onProgress(int) override { return !stop.load(); }

private:
    const std::atomic<bool>& stop;
};

QImage PhotoPrefetcher::decode(const Photo& photo, Images::ProgressObserver* observer)
{
    CNBitmap bitmap;
    {
        // The bytes read here live only in this block, so they are released before shaped()
        // allocates the final picture.
        Utils::Buffer read;
        if (!photo.bytes)
            Utils::readFile(photo.path, read, observer);
        const Utils::Buffer& bytes = photo.bytes ? *photo.bytes : read;
        bitmap.decodeResized(bytes.data(), bytes.length(), photo.path, photo.decodeSize.width(),
                             photo.decodeSize.height(), observer);
    }
    return shaped(bitmap.toQImage(), photo, observer);
}

// Both counts are raised to at least 1: with a window of 0 no photo would ever reach a worker. The
// threads start in the body and use the other members at once, so `workers` must stay declared
// after them.
PhotoPrefetcher::PhotoPrefetcher(int workerCount, size_t ahead, Decoder decoder)
    : decoder(std::move(decoder)), ahead(std::max<size_t>(1, ahead))
{
    for (int i = 0; i < std::max(1, workerCount); ++i)
        workers.emplace_back([this] { work(); });
}

// Dropping the jobs first lets running decodes stop early, which shortens the joins. `quit` is set
// under the mutex so that a worker about to sleep cannot miss it.
PhotoPrefetcher::~PhotoPrefetcher()
{
    clear();
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void PhotoPrefetcher::add(Photo photo)
{
    auto job = std::make_shared<Job>();
    job->photo = std::move(photo);
    queue.push_back(std::move(job));
    startWork();
}

void PhotoPrefetcher::startWork()
{
    bool started = false;
    {
        std::lock_guard lock(mutex);
        // With `ahead` 3 and photos A to E added, A, B and C are handed out; once A is taken the
        // window is B, C, D and only D is new. A photo with an empty path holds a place in the
        // window but is never handed out.
        for (size_t i = 0; i < std::min(ahead, queue.size()); ++i) {
            Job& job = *queue[i];
            if (job.state != Job::WAITING || job.photo.path.empty())
                continue;
            job.state = Job::QUEUED;
            todo.push_back(queue[i]);
            started = true;
        }
    }
    if (started)
        wake.notify_all();
}

void PhotoPrefetcher::clear()
{
    std::lock_guard lock(mutex);
    for (const auto& job : queue)
        job->stop = true;
    queue.clear();
    todo.clear();
}

std::optional<QImage> PhotoPrefetcher::take(const Photo& photo, const std::function<bool()>& goOn)
{
    const auto match = std::find_if(queue.begin(), queue.end(), [&](const std::shared_ptr<Job>& job) {
        return job->photo.sameShape(photo);
    });
    if (match == queue.end())
        return std::nullopt;
    // This copy keeps the job alive past the erase below, which also invalidates match.
    const std::shared_ptr<Job> job = *match;
    {
        std::lock_guard lock(mutex);
        for (auto dropped = queue.begin(); dropped != match; ++dropped)
            (*dropped)->stop = true;
        // Dropped jobs not started yet are never started.
        std::erase_if(todo, [](const std::shared_ptr<Job>& queued) { return queued->stop.load(); });
    }
    queue.erase(queue.begin(), match + 1);
    // The match above ignores the path, so it is compared here: a job with an empty path was never
    // handed out and waiting for it would not end, and one for another file holds the wrong
    // picture.
    if (job->photo.path.empty() || job->photo.path != photo.path) {
        job->stop = true;
        {
            std::lock_guard lock(mutex);
            std::erase(todo, job);
        }
        startWork();
        return std::nullopt;
    }
    // Its place goes to the next photo at once.
    startWork();
    const auto answer = [&] {
        if (goOn())
            return;
        clear();
        job->stop = true;
        throw Utils::Exceptions::ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED);
    };
    // Once a photo at least: many short waits make a long page too.
    answer();
    std::unique_lock lock(mutex);
    while (job->state != Job::DONE) {
        if (finished.wait_for(lock, POLL_INTERVAL, [&] { return job->state == Job::DONE; }))
            break;
        // The lock is let go while goOn runs, so workers can take jobs and store results
        // meanwhile.
        lock.unlock();
        answer();
        lock.lock();
    }
    lock.unlock();
    // A worker's failure surfaces here, on the taker's thread. The worker writes nothing to the
    // job after DONE, so it is read without the lock.
    if (job->failure)
        std::rethrow_exception(job->failure);
    return std::move(job->picture);
}

void PhotoPrefetcher::work()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return quit || !todo.empty(); });
            if (quit)
                return;
            job = todo.front();
            todo.pop_front();
            job->state = Job::RUNNING;
        }
        QImage picture;
        std::exception_ptr failure;
        if (!job->stop) {
            try {
                StopObserver observer(job->stop);
                picture = decoder(job->photo, &observer);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        {
            std::lock_guard lock(mutex);
            job->picture = std::move(picture);
            job->failure = failure;
            job->state = Job::DONE;
        }
        finished.notify_all();
    }
}

} // namespace Print
