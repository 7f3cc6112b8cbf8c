// The program's one pool of image conversions: web albums, e-mail and the
// modified copies of an export turn photos into resized, re-encoded files
// here, on all cores.
//
// A job names one source file and the outputs wanted of it (each with its
// output options and the path it must end up at). A worker reads and decodes
// the source once, at the smallest JPEG scale that still covers the largest
// output (the full size when an output asks for it or the format cannot
// scale), then makes each output from those pixels: resized, encoded,
// written to one of the program's temporary files in the target's folder
// and renamed into place. Output files are not synced one by one: they can
// be made again, and the caller syncs the file system once at the end
// (Utils::syncFileSystems).
//
// The pool is driven from one thread (the user-interface thread): it
// submits jobs while canSubmit() (at most 2 x workers in flight) and
// collects every job's result with takeResult(), which waits at most the
// time given, so that the caller can keep its progress window answering.
// Each submitted job gives exactly one result, in the order the jobs finish.
//
// cancel() stops handing out work, interrupts the decodes and encodes in
// flight, joins every worker and removes their temporary files. Outputs
// placed before that stay placed and are reported so (a kept temporary
// file stays too, the caller's to remove); the rest are reported as
// Cancelled. The destructor cancels.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Platform/Codecs/JpegMetadata.h"
#include "Utils/Utils.h"

#include <QSize>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Images {
class ProgressObserver;
}
namespace Utils {
class Buffer;
}

namespace WebAlbums {

// One output of a conversion.
struct ConversionOutput {
    ImageOutputOptions options;
    // Where the output must lie; an existing file there is replaced.
    std::filesystem::path target;
    // The output stays in its temporary file in the target's folder, named
    // in the result, and the caller names it (an export gives its copies
    // the first free names, in its own order, and replaces nothing). The
    // caller then owns that file: it renames or removes it.
    bool keepTemporary = false;
};

struct ConversionJob {
    // The caller's own key (an image id, say), handed back with the result.
    int64_t key = 0;
    std::filesystem::path source;
    // The source's bytes, when the caller has them already (a copy read
    // back from a disc, checked against its version): these are decoded and
    // the file is not read. The source's path still names the file and
    // tells its format.
    std::shared_ptr<const Utils::Buffer> sourceBytes;
    // The upright size of the source that the caller planned the outputs
    // with (ImageUtils::getOutputSizeAndFormat); empty: read from the file.
    // Outputs get exactly the sizes that this size gives.
    QSize sourceSize;
    std::vector<ConversionOutput> outputs;
    // The outputs carry what the source carries beside its picture (its
    // EXIF data, colour profile and XMP packet, made to describe each
    // output: CNBitmap::encode): an export's copies are the user's own.
    // Web albums and e-mail leave it out.
    bool carryMetadata = false;
    // With carryMetadata: what an older version of the photo carries, for
    // a source whose file holds no EXIF block (a TIFF version).
    Codecs::JpegMetadata::Blocks olderBlocks;
};

enum class ConversionOutcome {
    Placed,      // the file lies at its target
    BadSource,   // the source cannot be read or decoded
    EncodeError, // the pixels cannot be resized or encoded
    WriteError,  // the output cannot be written or renamed (a full disk, a read-only folder)
    Cancelled,   // not made: the pool was cancelled first
};

struct ConversionResult {
    int64_t key = 0;
    std::filesystem::path source;
    // One per output of the job, in its order.
    struct Output {
        ConversionOutcome outcome = ConversionOutcome::Cancelled;
        // What failed (an exception's description, or the failing call and
        // errno), for the log; empty when placed or cancelled.
        tstring error;
        // The system's error number of a write error; 0 otherwise.
        int errorCode = 0;
        // The size of the placed file.
        uint64_t size = 0;
        // With keepTemporary, the temporary file that holds the output.
        std::filesystem::path temporary;
    };
    std::vector<Output> outputs;
    // Every output was placed.
    bool allPlaced() const;
};

// Writes the bytes to one of the program's temporary files in the target's
// folder and renames it into place (replacing a file there), without a sync.
// False with errno set and `failedCall` naming the step that failed
// ("open", "write", "close", "rename"); no temporary file is left then.
// With `keptAt`, the file is not renamed: it stays where `keptAt` says.
bool placeOutputFile(const std::filesystem::path& target, const Utils::Buffer& bytes, const char*& failedCall,
                     std::filesystem::path* keptAt = nullptr);

class ImageConversionPool {
public:
    // The number of cores, at most 8 (at least 1).
    static int defaultWorkers();

    explicit ImageConversionPool(int workers = defaultWorkers());
    ~ImageConversionPool();
    ImageConversionPool(const ImageConversionPool&) = delete;
    ImageConversionPool& operator=(const ImageConversionPool&) = delete;

    int workers() const { return int(_threads.size()); }
    // The jobs that may be in flight at once: 2 x workers.
    int capacity() const { return 2 * workers(); }
    // Jobs submitted whose results were not taken yet.
    int inFlight() const;
    // Below capacity and not cancelled.
    bool canSubmit() const;

    // Hands a job to the workers (assertion check: canSubmit()).
    void submit(ConversionJob job);
    // The result of a finished job: true at once when one is ready,
    // otherwise after waiting at most `timeout` for one; false when none
    // came (or none is in flight).
    bool takeResult(ConversionResult& result, std::chrono::milliseconds timeout);

    // Stops the pool as described above; the results of every job submitted
    // are then ready to be taken without waiting. Further submits are
    // refused (canSubmit() is false).
    void cancel();
    bool isCancelled() const { return _cancelled.load(); }

    // The conversion of one job on the calling thread, as a worker does it;
    // the observer, when given, hears the progress of each step and may
    // stop it (the outputs not placed then are Cancelled).
    static ConversionResult convert(const ConversionJob& job, Images::ProgressObserver* observer = nullptr);

private:
    void run();

    std::vector<std::thread> _threads;
    mutable std::mutex _lock;
    std::condition_variable _workReady;
    std::condition_variable _resultReady;
    std::deque<ConversionJob> _queue;
    std::deque<ConversionResult> _results;
    int _inFlight = 0;
    bool _stopping = false;
    std::atomic<bool> _cancelled{false};
};

} // namespace WebAlbums
