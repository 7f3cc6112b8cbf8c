// A copy being written into a folder. The bytes go to one of the program's
// hidden temporary files there (Utils::createTemporaryFileIn); publish()
// then gives the file the first free name derived from the requested one,
// never replacing a file (Utils::renameNoReplace). Until then, and on every
// failure, nothing appears under a final name, and the destructor removes
// the temporary file; what a killed run leaves is removed by the next copy
// into that folder.
//
// Failures are SystemExceptions naming the call; a cancel from the progress
// observer while streaming is an ActivityException.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

struct stat;

namespace Images {
class ProgressObserver;
}

namespace Import {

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

    const std::filesystem::path& getTemporaryPath() const { return temporaryPath; }

    // Gives a finished temporary file of the program's own (one that a
    // worker wrote) the first free name in the folder, as publish does, and
    // answers that path.
    static std::filesystem::path publishFile(const std::filesystem::path& temporary,
                                             const std::filesystem::path& targetFolder,
                                             const std::string& requestedName, bool durable);

private:
    void closeFile();

    std::filesystem::path folder;
    std::filesystem::path temporaryPath;
    int fd = -1;
    bool published = false;
    uint64_t writtenBack = 0; // the disk was asked to write the bytes before this offset
    uint64_t waitedFor = 0;   // and has written those before this one
};

} // namespace Import
