// Reads the next files of an import ahead on worker threads.
//
// Reading a photo, hashing it and making its thumbnail take far longer than
// entering it in the catalogue, and they need nothing of the catalogue: the
// workers do them for the files the import will take next, in its order,
// while the user-interface thread enters the files before them. The
// catalogue's calls stay on that thread; take() hands it a file's prepared
// contents.
//
// Memory stays bounded: a file starts only while the bytes held by files
// read and not yet taken stay under the budget (one file always may) and
// fewer than MAX_FILES_AHEAD files are, so that many small files cost no
// more than a few; a file larger than the budget is never read ahead. A file that changed
// between its read and take(), or that could not be read, is not handed
// over: the caller reads it itself and reports its errors as usual.
//
// For a copy import the workers also write each file's copy (copyInto): a
// TemporaryCopy in the destination, handed over with the contents for the
// caller to finish and publish where the file belongs. A copy that cannot
// be written is left to the caller, who writes it and reports. The
// destructor stops the workers, interrupting the reads and thumbnails they
// are making, and joins them.
#pragma once

#include "Data/FileContents.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Import {

class TemporaryCopy;

class ReadAhead {
public:
    // Workers: 0 chooses by the number of cores.
    explicit ReadAhead(uint64_t budgetBytes = DEFAULT_BUDGET, unsigned workers = 0);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    static constexpr uint64_t DEFAULT_BUDGET = 192ull << 20;
    // Signatures of catalogued revisions (shared: many files have one size).
    using Signatures = std::shared_ptr<const std::vector<Data::FileSig>>;
    static constexpr unsigned MAX_FILES_AHEAD = 48;

    // The workers write a copy of each file they read into the folder;
    // before schedule().
    void copyInto(const std::filesystem::path& folder);
    // Adds files, in the order they will be taken. Without thumbnails, only
    // their bytes and signatures are prepared. `catalogued`, when given,
    // holds for each file the signatures of the catalogued revisions of its
    // size (null: none): a file whose signature is among them (the catalogue holds its
    // bytes already, most likely in a copy an earlier run made) gets
    // neither a thumbnail nor a copy; any other gets both, as without it.
    void schedule(const std::vector<std::filesystem::path>& paths, bool makeThumbnails = true,
                  std::vector<Signatures> catalogued = {});
    // Adds a file whose bytes the caller read (a camera's download): its
    // signature, thumbnail and copy are made as for a file at `path` (which
    // need not exist yet), and take(path) hands them back with the bytes,
    // whatever became of the rest. These bytes are the caller's to bound.
    // False, bytes untouched, when `path` is already waiting.
    bool prepare(const std::filesystem::path& path, Utils::Buffer& bytes);

    // The prepared contents of the file, when it was scheduled and read
    // ahead unchanged: waits for its worker, calling keepWaiting about every
    // 50 ms (false gives up the wait). Files scheduled before it and never
    // taken are dropped. False leaves `contents` as it was. With copyInto,
    // `copy` (when given) receives the written copy, or null.
    bool take(const std::filesystem::path& path, Data::FileContents& contents,
              const std::function<bool()>& keepWaiting, std::unique_ptr<TemporaryCopy>* copy = nullptr);

    // Bytes held by files read and not yet taken (for tests); a file counts
    // from the moment a worker starts on it.
    uint64_t heldBytes() const;
    // Files a worker is reading now (for tests).
    unsigned filesBeingRead() const;

private:
    enum class State { WAITING, READING, READY, FAILED, DROPPED };
    struct FileStamp {
        uint64_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Job {
        std::filesystem::path path;
        uint64_t size = 0; // as scheduled; what the budget counts
        State state = State::WAITING;
        bool given = false; // bytes from prepare(): nothing to read or check
        bool makeThumbnail = true;
        // The signatures that mean the catalogue holds the file's bytes.
        Signatures catalogued;
        // No longer wanted while a worker read it: its read stops, and it
        // is dropped when the worker is done. Read by the worker unlocked.
        std::atomic<bool> abandoned{false};
        FileStamp stamp;
        Data::FileContents contents;
        std::unique_ptr<TemporaryCopy> copy; // with copyInto, once READY
    };

    static bool stampOf(const std::filesystem::path& path, FileStamp& stamp);
    void work();
    // The next job a worker may start, or null; under the lock.
    Job* nextJob();
    void release(Job& job);
    // The job will not be taken: its bytes go now, or when its read ends.
    void abandon(Job& job);
    // Removes the jobs done with from the front; under the lock.
    void trimFront();

    const uint64_t budget;
    std::filesystem::path copyFolder; // empty: no copies
    mutable std::mutex mutex;
    std::condition_variable changed; // for the workers: a job may start, or stop
    std::condition_variable done;    // for take(): a worker ended a job
    std::deque<std::unique_ptr<Job>> jobs; // not yet taken, in order
    std::unordered_map<std::string, Job*> byPath;
    uint64_t held = 0;                     // bytes of READING and READY jobs
    unsigned filesHeld = 0;                // READING and READY jobs
    std::atomic<bool> stopping{false}; // set under the lock, read unlocked too
    std::vector<std::thread> workers;
};

} // namespace Import
