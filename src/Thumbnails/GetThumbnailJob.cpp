/*
 * Keeps the target, the request ids and the file bytes of one thumbnail request, and passes the
 * finished job on. notifyCompleted gives the job to its observer; destroying it later reports back
 * to the queue if it is still linked to one.
 */
#include "Thumbnails/GetThumbnailJob.h"

#include "Thumbnails/GetThumbnailJobObserver.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Utils/Exceptions.h"

#include <algorithm>

namespace Thumbnails {

GetThumbnailJob::GetThumbnailJob(GetThumbnailJobObserver* observer, int32_t imageID,
                                 const std::filesystem::path& imagePath)
    : observer(observer), imageID(imageID)
{
    if (imageID == Data::INVALID_ID) {
        SL_ASSERT(!imagePath.empty());
        requestedPath = imagePath;
    } else {
        SL_ASSERT(imagePath.empty());
    }
}

GetThumbnailJob::~GetThumbnailJob()
{
    // The pointer is null unless a reader was given the job, so dropping a waiting job reports
    // nothing.
    if (queue)
        queue->jobFinished(this);
}

void GetThumbnailJob::notifyCompleted()
{
    SL_ASSERT(observer != nullptr);
    // Ownership moves here: the job must be on the heap, and may be gone when the call returns.
    observer->OnJobCompleted(std::unique_ptr<GetThumbnailJob>(this));
}

void GetThumbnailJob::addRequestID(int32_t requestID)
{
    requestIDs.push_back(requestID);
}

void GetThumbnailJob::addRequestIDs(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids) {
        auto j = std::find(requestIDs.begin(), requestIDs.end(), id);
        SL_ASSERT(j == requestIDs.end());
        requestIDs.push_back(id);
    }
}

void GetThumbnailJob::removeRequestID(int32_t requestID)
{
    auto i = std::find(requestIDs.begin(), requestIDs.end(), requestID);
    SL_ASSERT(i != requestIDs.end());
    requestIDs.erase(i);
}

void GetThumbnailJob::releaseFileContents()
{
    fileContents.release();
    fileContentsIsValid = false;
}

namespace {

int32_t validImageID(int32_t imageID)
{
    // Checked while the base's arguments are evaluated, before any part of the job exists.
    SL_ASSERT(imageID != Data::INVALID_ID);
    return imageID;
}

} // namespace

CreateThumbnailJob::CreateThumbnailJob(GetThumbnailJobObserver* observer, int32_t imageID)
    : GetThumbnailJob(observer, validImageID(imageID), {})
{
}

} // namespace Thumbnails
