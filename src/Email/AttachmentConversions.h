// The conversions of one sending's attachments: each listed photo's file,
// resized and re-encoded under the sending's options, written to its
// attachment path, on the workers of the program's conversion pool. A file
// appears under that path only when it is complete (written to a temporary
// file of ours beside it, then renamed).
//
// Driven from the user-interface thread: submit while canSubmit(), collect
// every job's result with takeResult(), which waits at most the time given
// so that the caller keeps its progress window answering. Each submitted job
// gives exactly one result, in the order the jobs finish. cancel() stops the
// workers and joins them; the jobs not done are reported Cancelled.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Utils/Utils.h"
#include "WebAlbums/ImageConversionPool.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace Email {

class AttachmentConversions {
public:
    enum class Outcome {
        Placed,      // the attachment lies at its path
        BadSource,   // the photo's file cannot be read or decoded
        EncodeError, // the pixels cannot be resized or encoded
        WriteError,  // the attachment cannot be written
        Cancelled,   // not made: cancelled first
    };

    struct Job {
        size_t index = 0; // the caller's key, handed back with the result
        std::filesystem::path source;
        std::filesystem::path target;
        // The source's bytes when already read and checked (a copy from a
        // disc): converted instead of reading the source again.
        std::shared_ptr<const Utils::Buffer> sourceBytes;
    };

    struct Result {
        size_t index = 0;
        Outcome outcome = Outcome::Cancelled;
        // What failed, for the log and the message.
        tstring error;
        // The system's error number of a write error; 0 otherwise.
        int errorCode = 0;
    };

    explicit AttachmentConversions(const ImageOutputOptions& options,
                                   int workers = WebAlbums::ImageConversionPool::defaultWorkers());
    ~AttachmentConversions();
    AttachmentConversions(const AttachmentConversions&) = delete;
    AttachmentConversions& operator=(const AttachmentConversions&) = delete;

    bool canSubmit() const;
    void submit(Job job);
    // Jobs submitted whose results were not taken yet.
    int inFlight() const;
    bool takeResult(Result& result, std::chrono::milliseconds timeout);
    void cancel();

private:
    ImageOutputOptions _options;
    WebAlbums::ImageConversionPool _pool;
};

} // namespace Email
