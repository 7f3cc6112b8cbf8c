#include "HLFeatures/Import/ReadAhead.h"

#include "HLFeatures/Import/TemporaryCopy.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/Processors.h"
#include "Utils/ProgressObserver.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace Import {

namespace fs = std::filesystem;

namespace {

// Stops a worker's read and thumbnail once the job is no longer wanted.
class StopObserver : public Images::ProgressObserver {
public:
    StopObserver(const std::atomic<bool>& stopping, const std::atomic<bool>& abandoned)
        : stopping(stopping), abandoned(abandoned)
    {
    }
    bool onProgress(int) override
    {
        return !stopping.load(std::memory_order_relaxed) && !abandoned.load(std::memory_order_relaxed);
    }

private:
    const std::atomic<bool>& stopping;
    const std::atomic<bool>& abandoned;
};

} // namespace

ReadAhead::ReadAhead(uint64_t budgetBytes, unsigned numWorkers) : budget(budgetBytes)
{
    if (numWorkers == 0) {
        // One per core the process may run on: the user-interface thread
        // mostly waits for them, entering a file in the catalogue takes a
        // fraction of its thumbnail's time (and its copy is written here
        // too). More workers than cores only take turns with that thread.
        numWorkers = unsigned(std::clamp(Utils::usableProcessors(), 1, 16));
    }
    for (unsigned i = 0; i < numWorkers; ++i)
        workers.emplace_back([this] { work(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    // The copies of files never taken (a cancel) go without the caller
    // waiting for the file system: behind a long file being freed, each
    // removal may wait the better part of a second.
    std::vector<std::unique_ptr<TemporaryCopy>> dropped;
    for (const auto& job : jobs)
        if (job->copy)
            dropped.push_back(std::move(job->copy));
    TemporaryCopy::discardAside(std::move(dropped));
}

void ReadAhead::copyInto(const fs::path& folder)
{
    std::lock_guard lock(mutex);
    copyFolder = folder;
}

bool ReadAhead::prepare(const fs::path& path, Utils::Buffer& bytes)
{
    {
        std::lock_guard lock(mutex);
        if (byPath.count(path.native()) != 0)
            return false;
        auto job = std::make_unique<Job>();
        job->path = path;
        job->given = true;
        job->contents.fileContents.takeOver(bytes);
        job->contents.fileContentsIsValid = true;
        byPath.emplace(path.native(), job.get());
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
    return true;
}

void ReadAhead::schedule(const std::vector<fs::path>& paths, bool makeThumbnails,
                         std::vector<Signatures> catalogued)
{
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < paths.size(); ++i) {
            const fs::path& path = paths[i];
            auto job = std::make_unique<Job>();
            job->path = path;
            job->makeThumbnail = makeThumbnails;
            if (i < catalogued.size())
                job->catalogued = std::move(catalogued[i]);
            FileStamp stamp;
            if (!stampOf(path, stamp) || stamp.size > budget)
                job->state = State::DROPPED; // read by the caller, as without us
            job->size = stamp.size;
            if (byPath.emplace(path.native(), job.get()).second)
                jobs.push_back(std::move(job));
        }
    }
    changed.notify_all();
}

bool ReadAhead::stampOf(const fs::path& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = uint64_t(st.st_size);
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

ReadAhead::Job* ReadAhead::nextJob()
{
    for (auto& job : jobs) {
        if (job->state != State::WAITING)
            continue;
        // In order: a file that does not fit waits for the ones before it
        // to be taken; one file always fits.
        if ((held != 0 && held + job->size > budget) || filesHeld >= MAX_FILES_AHEAD)
            return nullptr;
        return job.get();
    }
    return nullptr;
}

void ReadAhead::work()
{
    static const auto category = Logging::getCategory("ReadAhead::work");
    std::unique_lock lock(mutex);
    for (;;) {
        Job* job = nullptr;
        changed.wait(lock, [&] { return stopping || (job = nextJob()) != nullptr; });
        if (stopping)
            return;
        job->state = State::READING;
        held += job->size;
        ++filesHeld;
        const fs::path path = job->path;
        fs::path copyTo = copyFolder;
        const bool given = job->given;
        const bool makeThumbnail = job->makeThumbnail;
        const Signatures catalogued = std::move(job->catalogued);
        Data::FileContents contents;
        if (given)
            contents.takeOver(job->contents);
        lock.unlock();
        // The job stays in the list while it is READING: take() waits for
        // it and nothing else removes it.
        FileStamp before, after;
        StopObserver observer(stopping, job->abandoned);
        contents.progressObserver = &observer;
        bool ok = given || stampOf(path, before);
        if (given) {
            // The bytes stay whatever happens: the caller has no others. A
            // thumbnail that could not be made here is made by the catalogue.
            try {
                contents.prepareAhead(path);
            } catch (...) {
                // Stopped (SLException and std::exception are unrelated:
                // nothing may leave the thread).
                contents.thumbnailIsValid = false;
            }
        } else if (ok) {
            try {
                // Bytes the catalogue holds already cost nothing more: it
                // makes nothing of them, and no copy of them is written.
                const Data::FileSig& signature = contents.getSignature(path);
                const bool held = catalogued && std::find(catalogued->begin(), catalogued->end(), signature) !=
                                                    catalogued->end();
                if (held)
                    copyTo.clear();
                else if (makeThumbnail)
                    contents.prepareAhead(path);
                ok = stampOf(path, after) && after == before;
            } catch (const Utils::Exceptions::SLException& e) {
                Logging::debug(category, L"Not read ahead: %s", e.getMessage());
                ok = false;
            } catch (const std::exception&) {
                ok = false;
            }
        }
        contents.progressObserver = nullptr;
        std::unique_ptr<TemporaryCopy> copy;
        if (ok && !copyTo.empty() && contents.fileContentsIsValid && observer.onProgress(0)) {
            try {
                copy = std::make_unique<TemporaryCopy>(copyTo);
                // Its writing to the disk starts once it is taken: a copy
                // dropped before (a cancel) goes from memory at once.
                copy->write(contents.fileContents.data(), contents.fileContents.length());
            } catch (const Utils::Exceptions::SLException& e) {
                // The caller writes it and reports what goes wrong.
                Logging::debug(category, L"Not copied ahead: %s", e.getMessage());
                copy.reset();
            } catch (const std::exception&) {
                copy.reset();
            }
        }
        lock.lock();
        // Only bytes let go of let another job start: the other workers are
        // woken only then, the caller of take() always.
        const bool freed = job->abandoned || !ok;
        if (job->abandoned) {
            release(*job);
            job->state = State::DROPPED;
            trimFront();
        } else if (ok) {
            job->contents.takeOver(contents);
            job->copy = std::move(copy);
            job->stamp = before;
            job->state = State::READY;
        } else {
            job->state = State::FAILED;
            release(*job);
        }
        done.notify_all();
        if (freed)
            changed.notify_all();
    }
}

void ReadAhead::abandon(Job& job)
{
    if (job.state == State::READING) {
        job.abandoned = true;
        return;
    }
    if (job.state == State::READY)
        release(job);
    job.state = State::DROPPED;
}

void ReadAhead::trimFront()
{
    while (!jobs.empty() && jobs.front()->state == State::DROPPED) {
        byPath.erase(jobs.front()->path.native());
        jobs.pop_front();
    }
}

void ReadAhead::release(Job& job)
{
    held -= std::min(held, job.size);
    filesHeld -= std::min(filesHeld, 1u);
    job.contents = Data::FileContents();
    job.copy.reset(); // not taken: the temporary file goes
}

bool ReadAhead::take(const fs::path& path, Data::FileContents& contents,
                     const std::function<bool()>& keepWaiting, std::unique_ptr<TemporaryCopy>* copy)
{
    std::unique_lock lock(mutex);
    const auto found = byPath.find(path.native());
    if (found == byPath.end())
        return false;
    Job& job = *found->second;
    // The files before this one will not be asked for: they go, unless a
    // worker still reads one (it is dropped when its read ends).
    for (auto i = jobs.begin(); i != jobs.end() && i->get() != &job; ++i)
        abandon(**i);
    // Never to be read (too large for the budget): the caller reads it. It
    // goes with the ones before it, so nothing of it is used after.
    if (job.state == State::DROPPED) {
        trimFront();
        lock.unlock();
        changed.notify_all();
        return false;
    }
    // Not started yet (the workers were busy with the files just dropped,
    // or have only just started): a worker takes it up next, its reads
    // stopped, so the wait is short, and the caller never makes a large
    // file's thumbnail itself without a word to the progress window.
    trimFront();
    changed.notify_all();
    while (job.state == State::WAITING || job.state == State::READING) {
        done.wait_for(lock, std::chrono::milliseconds(50));
        if (job.state != State::WAITING && job.state != State::READING)
            break;
        lock.unlock();
        const bool wait = keepWaiting();
        lock.lock();
        if (!wait)
            break;
    }
    bool handed = false;
    if (job.state == State::READY) {
        // Changed since it was read: the caller reads it again.
        FileStamp now;
        if (job.given || (stampOf(path, now) && now == job.stamp)) {
            contents.takeOver(job.contents);
            if (copy != nullptr)
                *copy = std::move(job.copy);
            handed = true;
        }
    }
    abandon(job);
    trimFront();
    lock.unlock();
    changed.notify_all();
    return handed;
}

uint64_t ReadAhead::heldBytes() const
{
    std::lock_guard lock(mutex);
    return held;
}

unsigned ReadAhead::filesBeingRead() const
{
    std::lock_guard lock(mutex);
    return unsigned(
        std::count_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->state == State::READING; }));
}

} // namespace Import
