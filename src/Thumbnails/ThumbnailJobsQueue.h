// The one queue of thumbnail work of the program, owned by the album
// database and consumed by the thumbnail reader.
//
// Requests for thumbnails come in as GetThumbnailJobs, each answered with a
// fresh request id; requests for the same image are merged into one job, and
// urgent ones go to the front, behind the urgent jobs already waiting.
// Images whose thumbnails are only to be created and stored wait in an
// ordered set of ids and become CreateThumbnailJobs when no get job is left,
// in ascending image-id order.
//
// Invariants: an image id occurs at most once among the queued get jobs and
// the images awaiting creation together; jobsByImage holds exactly the
// queued get jobs of catalogue images; plain-file jobs are never merged; the
// urgent jobs are the first numUrgentJobs entries of the queue.
//
// Lock order: the data lock, then this queue's lock. Under its lock the
// queue calls out only to report the remaining count and to delete jobs.
#pragma once

#include "Thumbnails/ImageIdSet.h"
#include "Thumbnails/JobsQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Thumbnails {

class GetThumbnailJob;
class GetThumbnailJobObserver;

class ThumbnailJobsQueue : public JobsQueue {
public:
    // Told the work remaining (queued get jobs + running jobs + images
    // awaiting creation) after every change, from any thread and under the
    // queue's lock: the main window posts it on to its status bar.
    using RemainingListener = std::function<void(int32_t remaining)>;

    // The observer is given to every creation job.
    explicit ThumbnailJobsQueue(GetThumbnailJobObserver* observer);
    ~ThumbnailJobsQueue() override;

    void setRemainingListener(RemainingListener listener);

    // Jobs enter only through requestThumbnail: this fails the check.
    void addJob(std::unique_ptr<Job> job) override;
    // Neither get jobs nor images awaiting creation.
    bool isEmpty() override;
    // Get jobs first (the urgent ones first), then creations in ascending
    // image-id order; the job is counted as executing until it is deleted.
    std::unique_ptr<Job> popJob() override;

    // Takes the job (it may be deleted at once when merged into a queued
    // one) and returns the new request id.
    int32_t requestThumbnail(std::unique_ptr<GetThumbnailJob> job, bool urgent);
    void addImageToCreate(int32_t imageID);
    // In any order; ascending ids (the start-up's) go in fastest.
    void addImagesToCreate(const std::vector<int32_t>& imageIDs);
    // Withdraws requesters; ids held by no queued job are ignored.
    void cancelRequest(const std::vector<int32_t>& requestIDs);
    // Called by a job's destructor once a reader took it.
    void jobFinished(GetThumbnailJob* job);

    // The count that the listener is told.
    int32_t getRemainingCount();

private:
    void mergeWithPending(std::unique_ptr<GetThumbnailJob>& job, bool urgent);
    void markPendingJob(int32_t imageID);
    void removeJobAt(size_t position);
    void removeJob(GetThumbnailJob* job);
    void postRemainingCount();
    static GetThumbnailJob* asGetJob(const std::unique_ptr<Job>& job);

    int32_t nextRequestID = 1;
    int32_t numUrgentJobs = 0;
    // Jobs a reader took and that still exist (a finished job may wait in
    // the user-interface thread's calls); the queue's end unhooks them.
    std::set<GetThumbnailJob*> executingJobs;
    ImageIdSet thumbnailCreationJobs;
    GetThumbnailJobObserver* observer;
    std::map<int32_t, GetThumbnailJob*> jobsByImage;
    RemainingListener remainingListener;
};

} // namespace Thumbnails
