// A worker thread that makes thumbnails.
//
// The program runs a pool of them over the one ThumbnailJobsQueue (see
// poolSize): each takes the next job only when it is free, so the queue's
// order (the urgent jobs first) is the order in which jobs start, a job
// withdrawn while it waits is never decoded, and each worker holds at most
// one file and one decode at a time. Results may arrive in another order
// than the queue's. Each worker finds the file to read, decides
// whether a thumbnail is needed at all, decodes the file (or only the
// preview a JPEG file carries, when that is large enough and of the
// picture's shape), scales it to fit
// 320 x 240 and encodes it as JPEG of quality 80, whatever the source's
// format, so that every stored thumbnail can be read back. A creation job's
// result is stored in the cache here; every other job goes to its observer.
//
// The thread runs at normal priority: it makes the thumbnails the user is
// looking at, and it takes the data lock that the user-interface thread
// waits for, so a starved reader (SCHED_IDLE on a busy machine) would hold
// the window. Each worker takes at most one processor. It holds
// the data lock only for look-ups and releases it around every file read,
// hash and decode; it
// never holds the queue's lock while taking the data lock. A message 2
// (signalWhenIdle) is answered only when the worker has no runnable job, so
// an event passed with it is set once this worker's current job has ended
// and the queue is paused or empty; a caller waits for every worker.
#pragma once

#include "Utils/ActiveObject.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace Images {
class ProgressObserver;
}

namespace Thumbnails {

class GetThumbnailJob;
class ReaderCatalogue;
class ThumbnailJobsQueue;

class ThumbnailsReader : public Utils::ActiveObject {
public:
    static constexpr int32_t MSG_SIGNAL_WHEN_IDLE = 2;
    static constexpr int THUMBNAIL_WIDTH = 320;
    static constexpr int THUMBNAIL_HEIGHT = 240;
    static constexpr int THUMBNAIL_JPEG_QUALITY = 80;
    static constexpr int MAX_POOL_SIZE = 8;

    // The number of workers the program runs: one per processor the
    // process may run on (its affinity, not the machine's count), at most
    // MAX_POOL_SIZE.
    static int poolSize();

    // Starts the thread at once.
    ThumbnailsReader(ThumbnailJobsQueue& queue, ReaderCatalogue& catalogue);
    // Stops the thread: a job in progress is finished first.
    ~ThumbnailsReader() override;

    // Sets the event once the reader is idle. The user-interface thread
    // calls it while it suspends the background tasks.
    void signalWhenIdle(Utils::Synchronize::Event* event);

    // The encoded thumbnail of an image file: reads the file into
    // `contents` unless `contentsValid`, decodes it upright (by its EXIF
    // orientation), fits it into 320 x 240 without enlarging and encodes
    // it. A JPEG file's own preview stands for the picture when it is at
    // least the thumbnail's size and of the picture's shape. False, after logging, when the file cannot be read or decoded;
    // the reason then goes to `error` when one is given. The observer, when
    // given, may stop the read and the decoding: that ends with an
    // ActivityException, never with a file said to make no thumbnail.
    static bool createThumbnail(const std::filesystem::path& fullPath, Utils::Buffer& contents,
                                bool& contentsValid, Utils::Buffer& thumbnail, tstring* error = nullptr,
                                Images::ProgressObserver* observer = nullptr);

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    void executeJob(std::unique_ptr<GetThumbnailJob> job);
    bool examinePlainFile(GetThumbnailJob& job, Utils::Synchronize::Lock& dataLock);
    void examineImage(GetThumbnailJob& job, Utils::Synchronize::Lock& dataLock);
    void finishJob(std::unique_ptr<GetThumbnailJob> job);
    void handleMessage();

    ThumbnailJobsQueue& queue;
    ReaderCatalogue& catalogue;
    // Everyone waiting for the reader to be idle: a second suspension may
    // ask while the reader is still busy with the job the first one waited
    // out, so one message stands for all of them (under the reader's lock).
    std::vector<Utils::Synchronize::Event*> idleEvents;
};

} // namespace Thumbnails
