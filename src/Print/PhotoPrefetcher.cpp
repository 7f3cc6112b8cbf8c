#include "Print/PhotoPrefetcher.h"

#include "Images/CNBitmap.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressObserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

namespace Print {

namespace {

// How often a taker waiting for a worker answers the progress window.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(40);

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

QImage PhotoPrefetcher::decode(const std::filesystem::path& path, const QSize& size, Images::ProgressObserver* observer)
{
    Utils::Buffer bytes;
    Utils::readFile(path, bytes, observer);
    CNBitmap bitmap;
    bitmap.decodeResized(bytes.data(), bytes.length(), path, size.width(), size.height(), observer);
    return bitmap.toQImage().copy();
}

PhotoPrefetcher::PhotoPrefetcher(int workerCount, size_t ahead, Decoder decoder)
    : decoder(std::move(decoder)), ahead(std::max<size_t>(1, ahead))
{
    for (int i = 0; i < std::max(1, workerCount); ++i)
        workers.emplace_back([this] { work(); });
}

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

std::optional<QImage> PhotoPrefetcher::take(size_t item, const QSize& decodeSize, const std::filesystem::path& path,
                                            const std::function<bool()>& goOn)
{
    const auto match = std::find_if(queue.begin(), queue.end(), [&](const std::shared_ptr<Job>& job) {
        return job->photo.item == item && job->photo.decodeSize == decodeSize;
    });
    if (match == queue.end())
        return std::nullopt;
    const std::shared_ptr<Job> job = *match;
    {
        std::lock_guard lock(mutex);
        for (auto dropped = queue.begin(); dropped != match; ++dropped)
            (*dropped)->stop = true;
        // Dropped jobs not started yet are never started.
        std::erase_if(todo, [](const std::shared_ptr<Job>& queued) { return queued->stop.load(); });
    }
    queue.erase(queue.begin(), match + 1);
    if (job->photo.path.empty() || job->photo.path != path) {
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
        lock.unlock();
        answer();
        lock.lock();
    }
    lock.unlock();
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
                picture = decoder(job->photo.path, job->photo.decodeSize, &observer);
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
