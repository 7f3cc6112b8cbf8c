/*
 * Merges thumbnail requests per image and hands the work to readers through popJob.
 * requestThumbnail passes a new job through mergeWithPending and queues what is left of it, while
 * addImageToCreate and addImagesToCreate mark a queued job or add the id to thumbnailCreationJobs.
 * popJob moves work into executingJobs, and jobFinished takes it out again. Methods that hold the
 * lock call others that take it again, so the lock has to be recursive.
 */
#include "Thumbnails/ThumbnailJobsQueue.h"

#include "Thumbnails/GetThumbnailJob.h"
#include "Utils/Exceptions.h"

#include <algorithm>

namespace Thumbnails {

using Utils::Synchronize::Locker;

ThumbnailJobsQueue::ThumbnailJobsQueue(GetThumbnailJobObserver* observer) : observer(observer) {}

ThumbnailJobsQueue::~ThumbnailJobsQueue()
{
    Locker locker(*this);
    // A job in a reader's hands can outlive the queue; with the link cleared, its destructor has
    // no queue left to report to.
    for (GetThumbnailJob* job : executingJobs)
        job->queue = nullptr;
    jobsByImage.clear();
    thumbnailCreationJobs.clear();
    jobs.clear();
}

void ThumbnailJobsQueue::setRemainingListener(RemainingListener listener)
{
    Locker locker(*this);
    remainingListener = std::move(listener);
}

void ThumbnailJobsQueue::addJob(std::unique_ptr<Job>)
{
    SL_ASSERT(false);
}

// Images awaiting creation count too, so the base class's hasRunnableJob and getNextJob also hand
// them out when no get job waits.
bool ThumbnailJobsQueue::isEmpty()
{
    Locker locker(*this);
    return jobs.empty() && thumbnailCreationJobs.empty();
}

GetThumbnailJob* ThumbnailJobsQueue::asGetJob(const std::unique_ptr<Job>& job)
{
    return dynamic_cast<GetThumbnailJob*>(job.get());
}

int32_t ThumbnailJobsQueue::requestThumbnail(std::unique_ptr<GetThumbnailJob> job, bool urgent)
{
    SL_ASSERT(job != nullptr);
    Locker locker(*this);
    const int32_t requestID = nextRequestID++;
    job->addRequestID(requestID);
    // Must come before the new entry in jobsByImage: replacing a queued job erases the entry of
    // that image id.
    mergeWithPending(job, urgent);
    if (job) {
        const int32_t imageID = job->getRequestedImageID();
        if (imageID != Data::INVALID_ID)
            jobsByImage[imageID] = job.get();
        // An urgent job goes behind the urgent ones already there: with U1, U2, N1 queued and
        // numUrgentJobs 2, U3 lands at index 2, giving U1, U2, U3, N1.
        if (urgent) {
            jobs.insert(jobs.begin() + numUrgentJobs, std::move(job));
            ++numUrgentJobs;
        } else {
            jobs.push_back(std::move(job));
        }
    }
    postRemainingCount();
    signalUnlessPaused();
    return requestID;
}

// Joins the new job with what waits for its image. Leaves `job` empty when
// it was merged into the queued job.
void ThumbnailJobsQueue::mergeWithPending(std::unique_ptr<GetThumbnailJob>& job, bool urgent)
{
    const int32_t imageID = job->getRequestedImageID();
    if (imageID == Data::INVALID_ID)
        return;
    auto i = jobsByImage.find(imageID);
    if (i == jobsByImage.end()) {
        if (thumbnailCreationJobs.erase(imageID))
            job->creationPending = true;
        return;
    }
    GetThumbnailJob* queued = i->second;
    // The queued job keeps its place and answers the new request id as well; the new job is
    // deleted here.
    if (!urgent) {
        queued->addRequestIDs(job->requestIDs);
        job.reset();
        return;
    }
    job->addRequestIDs(queued->requestIDs);
    job->creationPending = queued->creationPending;
    // Cleared first, or removeJobAt would put the image back among those awaiting creation
    // although the new job now carries that task.
    queued->creationPending = false;
    removeJob(queued);
}

void ThumbnailJobsQueue::addImageToCreate(int32_t imageID)
{
    Locker locker(*this);
    markPendingJob(imageID);
    postRemainingCount();
    signalUnlessPaused();
}

void ThumbnailJobsQueue::addImagesToCreate(const std::vector<int32_t>& imageIDs)
{
    Locker locker(*this);
    for (int32_t imageID : imageIDs)
        markPendingJob(imageID);
    postRemainingCount();
    signalUnlessPaused();
}

void ThumbnailJobsQueue::markPendingJob(int32_t imageID)
{
    // A queued get job of the image creates its thumbnail when it runs.
    auto i = jobsByImage.find(imageID);
    if (i != jobsByImage.end()) {
        i->second->creationPending = true;
        return;
    }
    thumbnailCreationJobs.insert(imageID);
}

std::unique_ptr<Job> ThumbnailJobsQueue::popJob()
{
    Locker locker(*this);
    std::unique_ptr<Job> job;
    if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
        SL_ASSERT(asGetJob(job) != nullptr);
        if (numUrgentJobs > 0)
            --numUrgentJobs;
    } else {
        SL_ASSERT(!thumbnailCreationJobs.empty());
        job = std::make_unique<CreateThumbnailJob>(observer, thumbnailCreationJobs.takeFirst());
    }
    GetThumbnailJob* getJob = asGetJob(job);
    executingJobs.insert(getJob);
    getJob->queue = this;
    // From here on a new request for the image gets its own job instead of joining one that is
    // already running.
    if (getJob->getRequestedImageID() != Data::INVALID_ID)
        jobsByImage.erase(getJob->getRequestedImageID());
    postRemainingCount();
    return job;
}

void ThumbnailJobsQueue::jobFinished(GetThumbnailJob* job)
{
    Locker locker(*this);
    SL_ASSERT(executingJobs.count(job) == 1);
    executingJobs.erase(job);
    postRemainingCount();
}

void ThumbnailJobsQueue::cancelRequest(const std::vector<int32_t>& requestIDs)
{
    Locker locker(*this);
    for (int32_t requestID : requestIDs) {
        for (size_t position = 0; position < jobs.size(); ++position) {
            GetThumbnailJob* job = asGetJob(jobs[position]);
            SL_ASSERT(job != nullptr);
            auto& ids = job->requestIDs;
            if (std::find(ids.begin(), ids.end(), requestID) == ids.end())
                continue;
            job->removeRequestID(requestID);
            if (ids.empty())
                removeJobAt(position);
            // removeJobAt may have deleted the job that `ids` refers to and shifted the positions,
            // so the search has to end here.
            break;
        }
    }
    postRemainingCount();
}

void ThumbnailJobsQueue::removeJobAt(size_t position)
{
    // Keeps the job alive past the erase below, because creationPending is still read afterwards.
    // The jobsByImage entry goes first, or markPendingJob would find the job that is being
    // removed.
    std::unique_ptr<Job> owned = std::move(jobs[position]);
    GetThumbnailJob* job = asGetJob(owned);
    SL_ASSERT(job != nullptr);
    const int32_t imageID = job->getRequestedImageID();
    if (imageID != Data::INVALID_ID)
        jobsByImage.erase(imageID);
    if (static_cast<int32_t>(position) < numUrgentJobs)
        --numUrgentJobs;
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(position));
    // The creation that was merged into the job still has to happen.
    if (job->creationPending)
        markPendingJob(imageID);
}

void ThumbnailJobsQueue::removeJob(GetThumbnailJob* job)
{
    auto i = std::find_if(jobs.begin(), jobs.end(),
                          [job](const std::unique_ptr<Job>& queued) { return queued.get() == job; });
    SL_ASSERT(i != jobs.end());
    removeJobAt(static_cast<size_t>(i - jobs.begin()));
}

// Taking a job leaves the sum unchanged: 2 queued, 0 running and 5 to create make 7, and so do 1,
// 1 and 5 after popJob.
int32_t ThumbnailJobsQueue::getRemainingCount()
{
    Locker locker(*this);
    return static_cast<int32_t>(jobs.size()) + static_cast<int32_t>(executingJobs.size()) +
           static_cast<int32_t>(thumbnailCreationJobs.size());
}

void ThumbnailJobsQueue::postRemainingCount()
{
    if (remainingListener)
        remainingListener(getRemainingCount());
}

} // namespace Thumbnails
