/*
 * Checks the queue that joins thumbnail requests into jobs, orders them and reports how many
 * remain. The fixture's tests enter requests and creations, then mostly drain the queue into plain
 * records whose order, request ids and creation flags are compared. Destroying a popped job is
 * what finishes it, so a job kept alive still counts as remaining. Request ids start at 1 in a new
 * queue, and several expectations rely on that.
 */
#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/GetThumbnailJobObserver.h"
#include "Thumbnails/ThumbnailJobsQueue.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Thumbnails::CreateThumbnailJob;
using Thumbnails::GetThumbnailJob;
using Thumbnails::ThumbnailJobsQueue;

namespace {

// The tests look at jobs straight from the queue, so completions are ignored; a job handed over
// here is destroyed along with the parameter.
class NullObserver : public Thumbnails::GetThumbnailJobObserver {
public:
    void OnJobCompleted(std::unique_ptr<GetThumbnailJob>) override {}
};

// What the reader would see of one popped job.
struct Popped {
    int32_t imageID;
    std::vector<int32_t> requestIDs;
    bool creation;
    // Set on a get job that also carries the image's creation, whereas the flag above marks a job
    // that is itself a creation.
    bool creationPending;
};

class ThumbnailJobsQueueTest : public ::testing::Test {
protected:
    ThumbnailJobsQueueTest()
    {
        // Registered in the constructor's body, when counts already exists although it is declared
        // after the queue.
        queue.setRemainingListener([this](int32_t count) { counts.push_back(count); });
    }

    int32_t request(int32_t imageID, bool urgent = false)
    {
        // An image job has an id and an empty path, a file job has id 0 and a path; the job's
        // constructor rejects other combinations.
        return queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, imageID, std::filesystem::path()),
                                      urgent);
    }
    int32_t requestFile(const char* path)
    {
        return queue.requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, 0, path), false);
    }

    // Pops every runnable job (each is finished, i.e. deleted, at once).
    std::vector<Popped> drain()
    {
        std::vector<Popped> out;
        while (std::unique_ptr<Thumbnails::Job> job = queue.getNextJob()) {
            // Creation jobs pass through this cast too and the result is used unchecked, so
            // CreateThumbnailJob has to remain a GetThumbnailJob. The request ids are copied
            // because the job is destroyed at the end of the pass.
            auto* get = dynamic_cast<GetThumbnailJob*>(job.get());
            out.push_back({get->getRequestedImageID(), get->requestIDs, get->isCreationJob(), get->creationPending});
        }
        return out;
    }

    static std::vector<int32_t> imageOrder(const std::vector<Popped>& popped)
    {
        std::vector<int32_t> ids;
        for (const Popped& p : popped)
            ids.push_back(p.imageID);
        return ids;
    }

    // Declared before the queue, which is given its address, and therefore destroyed after it.
    NullObserver observer;
    ThumbnailJobsQueue queue{&observer};
    std::vector<int32_t> counts;
};

TEST_F(ThumbnailJobsQueueTest, RequestsForOneImageShareOneJobAndFreshIds)
{
    const int32_t first = request(7);
    const int32_t second = request(7);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(queue.getRemainingCount(), 1);

    const auto popped = drain();
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].requestIDs, (std::vector<int32_t>{1, 2}));
}

TEST_F(ThumbnailJobsQueueTest, UrgentRequestTakesOverQueuedJobBehindEarlierUrgentOnes)
{
    request(1);
    request(2);
    request(3, true);
    // This is the fourth request, so it gets id 4 and takes over the job holding id 2; the merged
    // job carries {4, 2}. It stands behind the urgent 3 and ahead of the urgent 4.
    const int32_t urgentTwo = request(2, true);
    request(4, true);

    const auto popped = drain();
    EXPECT_EQ(imageOrder(popped), (std::vector<int32_t>{3, 2, 4, 1}));
    // The urgent job carries its own id first, then the old job's.
    EXPECT_EQ(popped[1].requestIDs, (std::vector<int32_t>{urgentTwo, 2}));
}

TEST_F(ThumbnailJobsQueueTest, GetJobsComeBeforeCreationsWhichComeInAscendingOrder)
{
    // Entered first and out of order, yet they come last and sorted: requests go ahead of
    // creations, the urgent one foremost.
    queue.addImagesToCreate({30, 10, 20});
    request(50);
    request(40, true);

    const auto popped = drain();
    EXPECT_EQ(imageOrder(popped), (std::vector<int32_t>{40, 50, 10, 20, 30}));
    EXPECT_FALSE(popped[1].creation);
    EXPECT_TRUE(popped[2].creation);
}

TEST_F(ThumbnailJobsQueueTest, RequestForImageAwaitingCreationTakesTheCreationAlong)
{
    queue.addImageToCreate(5);
    const int32_t id = request(5);
    // The creation now travels with the request's job, so the two count as one.
    EXPECT_EQ(queue.getRemainingCount(), 1);

    // Withdrawing the only requester leaves the creation to do.
    queue.cancelRequest({id});
    auto popped = drain();
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_TRUE(popped[0].creation);
    EXPECT_EQ(popped[0].imageID, 5);
}

TEST_F(ThumbnailJobsQueueTest, CreationPendingMovesWithAnUrgentTakeOver)
{
    queue.addImageToCreate(5);
    request(5);
    const int32_t urgent = request(5, true);
    // Id 1 belongs to the first request, whose job the urgent one took over. With both ids
    // withdrawn nobody wants the picture, but the creation must have moved along and still be due.
    queue.cancelRequest({1});
    queue.cancelRequest({urgent});
    const auto popped = drain();
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_TRUE(popped[0].creation);
}

TEST_F(ThumbnailJobsQueueTest, CreationOfImageAlreadyQueuedMakesNoSecondEntry)
{
    request(8);
    queue.addImageToCreate(8);
    queue.addImageToCreate(9);
    queue.addImageToCreate(9);
    // Image 8 has a get job that takes its creation along, and the second entry of 9 adds nothing,
    // so two jobs remain.
    EXPECT_EQ(queue.getRemainingCount(), 2);

    const auto popped = drain();
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_TRUE(popped[0].creationPending);
    EXPECT_EQ(popped[1].imageID, 9);
}

TEST_F(ThumbnailJobsQueueTest, CancellingRemovesOnlyThatRequester)
{
    const int32_t a = request(3);
    const int32_t b = request(3);
    // The unknown id 999 is passed over without an error, and b keeps the shared job alive.
    queue.cancelRequest({a, 999});
    auto popped = drain();
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].requestIDs, (std::vector<int32_t>{b}));
}

TEST_F(ThumbnailJobsQueueTest, CancellingATakenJobHasNoEffect)
{
    const int32_t id = request(3);
    std::unique_ptr<Thumbnails::Job> running = queue.getNextJob();
    ASSERT_NE(running, nullptr);
    // A job already popped is out of reach of cancelling: it keeps its request id and counts as
    // remaining until it is destroyed.
    queue.cancelRequest({id});
    EXPECT_EQ(dynamic_cast<GetThumbnailJob*>(running.get())->requestIDs, (std::vector<int32_t>{id}));
    EXPECT_EQ(queue.getRemainingCount(), 1);
    running.reset();
    EXPECT_EQ(queue.getRemainingCount(), 0);
}

TEST_F(ThumbnailJobsQueueTest, PlainFileJobsAreNeverMerged)
{
    // Both jobs have image id 0 and even the same path, so joining by either would wrongly leave
    // one.
    requestFile("/photos/a.jpg");
    requestFile("/photos/a.jpg");
    EXPECT_EQ(drain().size(), 2u);
}

TEST_F(ThumbnailJobsQueueTest, PausedQueueYieldsNothingAndResumingWakesTheReader)
{
    queue.setPaused(true);
    request(1);
    queue.addImageToCreate(2);
    // While paused, the queue accepts work but neither signals the reader nor hands out a job.
    EXPECT_FALSE(queue.getEvent().isSet());
    EXPECT_EQ(queue.getNextJob(), nullptr);

    queue.setPaused(false);
    // A wait of 0 does not block, so it succeeds only if resuming has already set the event.
    EXPECT_TRUE(queue.getEvent().wait(0));
    EXPECT_EQ(drain().size(), 2u);
}

TEST_F(ThumbnailJobsQueueTest, RemainingCountCoversQueuedRunningAndCreationsUntilZero)
{
    request(1);
    request(2);
    queue.addImagesToCreate({3, 4});
    EXPECT_EQ(counts.back(), 4);

    std::unique_ptr<Thumbnails::Job> running = queue.getNextJob();
    EXPECT_EQ(counts.back(), 4); // one queued job became a running one
    // Finishes the queued request and both creations, three of the four, so only the running job
    // is left to count.
    drain();
    EXPECT_EQ(counts.back(), 1);
    running.reset();
    EXPECT_EQ(counts.back(), 0);
}

TEST_F(ThumbnailJobsQueueTest, JobsEnterOnlyThroughRequests)
{
    // The general addJob would bypass the joining and numbering of requests, so it must throw.
    EXPECT_THROW(queue.addJob(std::make_unique<CreateThumbnailJob>(&observer, 1)),
                 Utils::Exceptions::AssertException);
}

// A finished job may still wait in the user-interface thread's calls when
// the program stops its background work and the queue goes.
TEST(ThumbnailJobsQueueEnd, AJobThatOutlivesItsQueueEndsQuietly)
{
    NullObserver observer;
    auto queue = std::make_unique<ThumbnailJobsQueue>(&observer);
    queue->requestThumbnail(std::make_unique<GetThumbnailJob>(&observer, 7, std::filesystem::path()), false);
    std::unique_ptr<Thumbnails::Job> taken = queue->getNextJob();
    ASSERT_NE(taken, nullptr);
    // The queue goes first on purpose: the job's destructor, run by the next line, must cope with
    // a queue that no longer exists.
    queue.reset();
    taken.reset();
}

TEST(GetThumbnailJobTest, TargetIsEitherAnImageOrAPath)
{
    NullObserver observer;
    using Utils::Exceptions::AssertException;
    // No target at all, then two targets at once, then a creation without an image: each must be
    // refused on construction.
    EXPECT_THROW(GetThumbnailJob(&observer, 0, std::filesystem::path()), AssertException);
    EXPECT_THROW(GetThumbnailJob(&observer, 4, "/a.jpg"), AssertException);
    EXPECT_THROW(CreateThumbnailJob(&observer, 0), AssertException);

    GetThumbnailJob job(&observer, 4, {});
    job.addRequestIDs({1, 2});
    // Request ids in a job are unique, so adding 2 again throws, as does removing the absent 3.
    EXPECT_THROW(job.addRequestIDs({2}), AssertException);
    EXPECT_THROW(job.removeRequestID(3), AssertException);
}

} // namespace
