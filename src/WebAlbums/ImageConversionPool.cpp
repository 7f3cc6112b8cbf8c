/*
 * Turns photos into resized, re-encoded files on a fixed set of worker threads. submit() queues a
 * job and wakes a worker; run() takes it, converts it outside the lock and queues the result,
 * which takeResult() hands to the caller. One mutex guards both queues, the in-flight count and
 * the stop flag, while the cancelled flag is atomic so that running steps can poll it without the
 * lock. convert() uses no pool state, so a caller can also run one job on its own thread. Outputs
 * reach the disk through placeOutputFile().
 */
#include "WebAlbums/ImageConversionPool.h"

#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Processors.h"
#include "Utils/ProgressObserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace WebAlbums {

namespace {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;

// A worker's observer: every step stops as soon as the pool is cancelled.
class CancelObserver : public Images::ProgressObserver {
public:
    explicit CancelObserver(const std::atomic<bool>& cancelled) : _cancelled(cancelled) {}
    // Returning false asks the running step to stop. Relaxed order is enough because the flag
    // guards no other data: a late view of it only delays the stop a little.
    bool onProgress(int) override { return !_cancelled.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& _cancelled;
};

tstring describe(const SLException& e)
{
    return e.getFullDescription();
}

// The planned size and format of each output.
struct Planned {
    QSize size;
    // Starts as a copy of the output's own spec; its file format is then settled by
    // getOutputSizeAndFormat().
    FileFormatSpec spec;
};

} // namespace

// The steps form one chain: the first that fails names itself in `call` and skips the rest. The
// temporary file lies in the target's own folder so that the rename stays on one file system and
// replaces an old file in a single step.
bool placeOutputFile(const fs::path& target, const Utils::Buffer& bytes, const char*& failedCall, fs::path* keptAt)
{
    int rawFd = -1;
    const fs::path temp = Utils::createTemporaryFileIn(target.parent_path(), rawFd);
    if (rawFd < 0) {
        failedCall = "open";
        return false;
    }
    Utils::FileDescriptor fd(rawFd);
    const char* call = nullptr;
    if (!Utils::giveNewFileMode(fd.get()))
        call = "fchmod";
    else if (!Utils::writeAll(fd.get(), bytes.data(), bytes.length()))
        call = "write";
    else if (!fd.close())
        call = "close";
    else if (keptAt != nullptr)
        *keptAt = temp;
    else if (::rename(temp.c_str(), target.c_str()) != 0)
        call = "rename";
    if (call == nullptr)
        return true;
    // Closing and unlinking can change errno, so the failing step's value is kept across the
    // clean-up and put back for the caller.
    const int error = errno;
    fd.close();
    ::unlink(temp.c_str());
    failedCall = call;
    errno = error;
    return false;
}

// Also true for a job without outputs. An output kept in its temporary file counts as placed.
bool ConversionResult::allPlaced() const
{
    for (const Output& output : outputs)
        if (output.outcome != ConversionOutcome::Placed)
            return false;
    return true;
}

int ImageConversionPool::defaultWorkers()
{
    // 16 processors give 8 workers, and a count of 0 still gives 1.
    return std::clamp(Utils::usableProcessors(), 1, 8);
}

// The threads start in the body, when all members are built, so run() may use the lock and the
// queues at once.
ImageConversionPool::ImageConversionPool(int workers)
{
    SL_ASSERT(workers >= 1);
    _threads.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i)
        _threads.emplace_back([this] { run(); });
}

ImageConversionPool::~ImageConversionPool()
{
    cancel();
}

int ImageConversionPool::inFlight() const
{
    std::lock_guard guard(_lock);
    // Counts jobs that are waiting, being converted, or finished with their result not yet taken.
    return _inFlight;
}

bool ImageConversionPool::canSubmit() const
{
    std::lock_guard guard(_lock);
    // With 4 workers, a ninth job has to wait until takeResult() has removed a result. Workers
    // never change the count, so a true answer still holds at submit() as long as one thread does
    // both and nobody cancels.
    return !_cancelled.load() && _inFlight < capacity();
}

void ImageConversionPool::submit(ConversionJob job)
{
    {
        std::lock_guard guard(_lock);
        SL_ASSERT(!_cancelled.load() && _inFlight < capacity());
        _queue.push_back(std::move(job));
        ++_inFlight;
    }
    // Notified after the lock is released, so the woken worker does not at once block on it.
    _workReady.notify_one();
}

bool ImageConversionPool::takeResult(ConversionResult& result, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(_lock);
    if (_results.empty()) {
        // With nothing in flight no result can come, so the timeout is not waited out. `result` is
        // left untouched whenever the answer is false.
        if (_inFlight == 0)
            return false;
        if (!_resultReady.wait_for(guard, timeout, [this] { return !_results.empty(); }))
            return false;
    }
    result = std::move(_results.front());
    _results.pop_front();
    // Only here does a job leave the count; finishing or cancelling it does not free its place.
    --_inFlight;
    return true;
}

void ImageConversionPool::cancel()
{
    {
        std::lock_guard guard(_lock);
        _cancelled.store(true);
        // Set under the lock because run() tests it in its wait: a change made outside could fall
        // between a worker's test and its sleep, and the wake-up would be lost.
        _stopping = true;
        // The jobs no worker took give their results at once, nothing made.
        for (ConversionJob& job : _queue) {
            // The outcomes keep their default, Cancelled. A second cancel() finds the queue empty
            // and adds no duplicates.
            ConversionResult result;
            result.key = job.key;
            result.source = std::move(job.source);
            result.outputs.resize(job.outputs.size());
            _results.push_back(std::move(result));
        }
        _queue.clear();
    }
    _workReady.notify_all();
    // The lock must be free by now, since a worker in the middle of a job needs it to hand in its
    // last result. Threads joined by an earlier cancel() are no longer joinable, so the destructor
    // may call this again.
    for (std::thread& thread : _threads)
        if (thread.joinable())
            thread.join();
    _resultReady.notify_all();
}

void ImageConversionPool::run()
{
    CancelObserver observer(_cancelled);
    for (;;) {
        ConversionJob job;
        {
            std::unique_lock guard(_lock);
            _workReady.wait(guard, [this] { return _stopping || !_queue.empty(); });
            // The wait ends on an empty queue only when the pool is stopping, so this is the
            // worker's way out.
            if (_queue.empty())
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        ConversionResult result = convert(job, &observer);
        {
            std::lock_guard guard(_lock);
            _results.push_back(std::move(result));
        }
        _resultReady.notify_one();
    }
}

// Decodes once and makes all outputs from those pixels. Failures come back as outcomes: of three
// outputs whose second cannot be encoded, the result says Placed, EncodeError, Cancelled.
ConversionResult ImageConversionPool::convert(const ConversionJob& job, Images::ProgressObserver* observer)
{
    static const auto category = Logging::getCategory("ImageConversionPool::convert");
    ConversionResult result;
    result.key = job.key;
    result.source = job.source;
    result.outputs.resize(job.outputs.size());
    if (job.outputs.empty())
        return result;
    // Marks the outputs from index `from` to the end; those before it keep what they have.
    const auto failAll = [&](size_t from, ConversionOutcome outcome, const tstring& error) {
        for (size_t i = from; i < result.outputs.size(); ++i) {
            result.outputs[i].outcome = outcome;
            result.outputs[i].error = error;
        }
    };

    // Read and decode once, at the size of the largest output.
    CNBitmap decoded;
    std::vector<Planned> planned(job.outputs.size());
    Codecs::JpegMetadata::Blocks carried;
    try {
        Utils::Buffer read;
        if (!job.sourceBytes)
            Utils::readFile(job.source, read, observer);
        // Refers either to the caller's bytes or to `read`, without copying, so `read` must live
        // as long as the decode.
        const Utils::Buffer& bytes = job.sourceBytes ? *job.sourceBytes : read;
        if (job.carryMetadata) {
            carried = CNBitmap::metadataBlocksOf(bytes.data(), bytes.length(), job.source);
            if (carried.exif.empty())
                carried.fillInFrom(job.olderBlocks);
        }
        QSize sourceSize = job.sourceSize;
        if (sourceSize.isEmpty()) {
            CNBitmap metadata;
            metadata.readMetadata(false, job.source, &bytes);
            sourceSize = metadata.getSize();
        }
        size_t largest = 0;
        for (size_t i = 0; i < job.outputs.size(); ++i) {
            planned[i].spec = job.outputs[i].options.formatSpec;
            int64_t estimate = 0;
            ImageUtils::getOutputSizeAndFormat(sourceSize.width(), sourceSize.height(), job.source,
                                               job.outputs[i].options, planned[i].size, planned[i].spec.fileFormat,
                                               estimate);
            const QSize& size = planned[i].size;
            const QSize& big = planned[largest].size;
            // Compared by area in 64 bits, since 50000 x 50000 already exceeds a 32-bit int. Of
            // 400 x 300 and 1600 x 1200 the second is decoded. On a tie the earlier output stays.
            if (int64_t(size.width()) * size.height() > int64_t(big.width()) * big.height())
                largest = i;
        }
        decoded.decodeResized(bytes.data(), bytes.length(), job.source, planned[largest].size.width(),
                              planned[largest].size.height(), observer);
    } catch (const ActivityException&) {
        failAll(0, ConversionOutcome::Cancelled, {});
        return result;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Error reading image file \"%s\"", Utils::pathToText(job.source));
        failAll(0, ConversionOutcome::BadSource, describe(e));
        return result;
    }

    // Each output from those pixels, in order; the first failure leaves the
    // rest unmade.
    for (size_t i = 0; i < job.outputs.size(); ++i) {
        const ConversionOutput& output = job.outputs[i];
        Utils::Buffer encoded;
        try {
            // An output of exactly the decoded size needs no resize. Others are resized from the
            // decoded pixels, not from the output before, so losses do not add up.
            if (planned[i].size == decoded.getSize()) {
                decoded.encode(planned[i].spec, encoded, observer, carried);
            } else {
                CNBitmap resized;
                decoded.resize(planned[i].size.width(), planned[i].size.height(), resized, observer);
                resized.encode(planned[i].spec, encoded, observer, carried);
            }
            SL_ASSERT(encoded.length() > 0);
        } catch (const ActivityException&) {
            // Outputs before i are on disk already and stay Placed.
            failAll(i, ConversionOutcome::Cancelled, {});
            return result;
        } catch (const SLException& e) {
            Logging::logException(category, e, L"Error creating output file from %s", Utils::pathToText(job.source));
            result.outputs[i].outcome = ConversionOutcome::EncodeError;
            result.outputs[i].error = describe(e);
            failAll(i + 1, ConversionOutcome::Cancelled, {});
            return result;
        }
        const char* call = "";
        if (!placeOutputFile(output.target, encoded, call,
                             output.keepTemporary ? &result.outputs[i].temporary : nullptr)) {
            // Taken first, because formatting and logging below may change errno.
            const int error = errno;
            ConversionResult::Output& out = result.outputs[i];
            out.outcome = ConversionOutcome::WriteError;
            out.errorCode = error;
            out.error = Utils::formatted(L"%hs(%s) failed: %hs", call, Utils::pathToText(output.target),
                                         std::strerror(error));
            Logging::error(category, L"%s", out.error);
            failAll(i + 1, ConversionOutcome::Cancelled, {});
            return result;
        }
        result.outputs[i].outcome = ConversionOutcome::Placed;
        result.outputs[i].size = encoded.length();
    }
    return result;
}

} // namespace WebAlbums
