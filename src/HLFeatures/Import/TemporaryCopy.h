// A copy being written into a folder. The bytes go to a hidden temporary
// file there ("<prefix><random><suffix>"); publish() then gives the file the
// first free name derived from the requested one, without ever replacing a
// file (renameat2 with RENAME_NOREPLACE, or link and unlink where the file
// system lacks it). Until then, and on every failure, nothing appears under
// a final name, and the destructor removes the temporary file.
//
// Failures are SystemExceptions naming the call; a cancel from the progress
// observer while streaming is an ActivityException.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace Images {
class ProgressObserver;
}

namespace Import {

class TemporaryCopy {
public:
    static constexpr char PREFIX[] = ".orvanel-copy-";
    static constexpr char SUFFIX[] = ".part";
    // A name that a copy in progress has.
    static bool isTemporaryName(const std::filesystem::path& path);
    // Deletes such files in the folder (not below it); errors are ignored.
    static void removeLeftovers(const std::filesystem::path& folder);

    // Creates the temporary file in the folder.
    explicit TemporaryCopy(const std::filesystem::path& folder);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    void write(const uint8_t* data, size_t length);
    // Copies the whole source file in pieces (copy_file_range, or read and
    // write across file systems), telling the observer the percentage.
    void streamFrom(const std::filesystem::path& source, Images::ProgressObserver* observer);
    // Sets the modified time (nanoseconds kept) and, when durable, flushes
    // the data to the disk.
    void finish(const struct timespec& modifiedTime, bool durable);
    // Moves the file to its final name and answers that path; when durable
    // the folder's entry is flushed too.
    std::filesystem::path publish(const std::string& requestedName, bool durable);

    const std::filesystem::path& getTemporaryPath() const { return temporaryPath; }

private:
    void closeFile();

    std::filesystem::path folder;
    std::filesystem::path temporaryPath;
    int fd = -1;
    bool published = false;
};

} // namespace Import
