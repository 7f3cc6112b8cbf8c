// A copy being written into a folder: a Utils::TemporaryFile (nothing
// appears under a final name before publish(), which never replaces a
// file) that can also be filled by streaming a source file on a copier
// thread. The destructor removes the temporary file; what a killed run
// leaves is removed by the next copy into that folder.
//
// Failures are SystemExceptions naming the call; a cancel from the progress
// observer while streaming is an ActivityException.
#pragma once

#include "Utils/TemporaryFile.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct stat;

namespace Images {
class ProgressObserver;
}
namespace Utils {
class Buffer;
}

namespace Import {

struct StreamJob;

// Copies files one after another on a thread of its own, kept for as long
// as the copier lives: a run that hands it the next copies goes on naming
// and cataloguing the earlier ones meanwhile, and no thread is started and
// woken per file (which on a busy machine costs a scheduler tick or two
// each time).
class StreamCopier {
public:
    StreamCopier();
    // The copy under way ends after its current piece, on its own, and the
    // queued ones are dropped (their waiters told so): nothing here waits
    // for the disk.
    ~StreamCopier();
    StreamCopier(const StreamCopier&) = delete;
    StreamCopier& operator=(const StreamCopier&) = delete;

private:
    friend class TemporaryCopy;
    struct Queue;
    void add(std::shared_ptr<StreamJob> job);

    std::shared_ptr<Queue> queue;
};

class TemporaryCopy {
public:
    // Creates the temporary file in the folder.
    explicit TemporaryCopy(const std::filesystem::path& folder);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    void write(const uint8_t* data, size_t length);
    // Copies the whole source file in pieces (copy_file_range, or read and
    // write across file systems) on a thread of its own, telling the
    // observer the percentage at least every 50 ms however slow the disk:
    // a cancel returns at once, the copying ending after its piece.
    void streamFrom(const std::filesystem::path& source, Images::ProgressObserver* observer);
    // The same in two halves: the copying is queued on the copier, behind
    // the copies handed to it before, and this returns at once (a source
    // that cannot be opened fails here) ...
    void startStreamFrom(const std::filesystem::path& source, StreamCopier& copier);
    // The same for bytes already read (a copy read once and checked): they
    // are written on the copier's thread, behind the copies handed to it
    // before, while the caller reads the next one.
    void startWriteFrom(std::shared_ptr<const Utils::Buffer> bytes, StreamCopier& copier);
    // ... whether that copying has ended (copied, failed or dropped) ...
    bool streamEnded() const;
    // ... and the wait for its end, with the observer told the percentage
    // at least every 50 ms and its cancel obeyed, as streamFrom.
    void finishStream(Images::ProgressObserver* observer);
    // 0 when `source` is a regular file this process can open for reading
    // (its status filled in), else the reason as an errno value: what a
    // copy checks before streaming, to tell a bad source from a bad target.
    static int checkSource(const std::filesystem::path& source, struct stat& status);
    // Lets the writer put the bytes into the file's descriptor itself (a
    // camera download); the writer's exceptions pass through.
    void writeWith(const std::function<void(int descriptor)>& writer);
    // Has the disk start writing what was written so far, without waiting
    // for it (nor for the asking, which is done on a thread of its own):
    // the writing overlaps what the run does next, and the run's final
    // sync waits only for the last files. Only a hint.
    void startWriteback();
    // Sets the modified time (nanoseconds kept) and, when durable, flushes
    // the data to the disk (else starts its writing).
    void finish(const struct timespec& modifiedTime, bool durable);
    // Moves the file to its final name and answers that path; when durable
    // the folder's entry is flushed too.
    std::filesystem::path publish(const std::string& requestedName, bool durable);
    // The same into another folder of the same file system (a copy written
    // ahead before its folder was known).
    std::filesystem::path publishInto(const std::filesystem::path& targetFolder,
                                      const std::string& requestedName, bool durable);

    // Gives up copies never published: their files are removed on a thread
    // of their own (Utils::removeFilesAside), so that a cancel does not
    // wait, file after file, for a file system busy freeing a long file.
    static void discardAside(std::vector<std::unique_ptr<TemporaryCopy>> copies);

    const std::filesystem::path& getTemporaryPath() const { return file.path(); }
    // The temporary file's descriptor, for a writer that writes at offsets
    // of its own (pwrite); -1 once finished.
    int getDescriptor() const { return file.descriptor(); }

private:
    Utils::TemporaryFile file;
    std::shared_ptr<StreamJob> stream; // the copying started and not yet waited for
    uint64_t writtenBack = 0; // the disk was asked to write the bytes before this offset
    uint64_t waitedFor = 0;   // and has written those before this one
};

} // namespace Import
