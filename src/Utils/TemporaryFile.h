// A new file being written into a folder. The bytes go to one of the
// program's hidden temporary files there (createTemporaryFileIn); publish()
// then gives the file the first free name derived from the requested one,
// never replacing a file (renameNoReplace). Until then, and on every
// failure, nothing appears under a final name (but for a whole file whose
// folder could not be flushed and that could not be renamed back either:
// it is left, not lost), and the destructor removes
// the temporary file; what a killed run leaves is removed by the next
// temporary file made in that folder.
//
// Durable: the data, and on publishing the folder's new entry, are flushed
// to the disk before the call returns. A run that writes many files passes
// false and syncs the file system once at its end (syncFileSystems).
//
// Failures are SystemExceptions naming the call and the path; a cancel from
// the progress observer is an ActivityException (REASON_USER_CANCELLED).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace Images {
class ProgressObserver;
}

namespace Utils {

class Buffer;

class TemporaryFile {
public:
    // Creates the temporary file in the folder, open for writing.
    explicit TemporaryFile(const std::filesystem::path& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const uint8_t* data, size_t length);
    // The whole buffer in pieces (FILE_PIECE_SIZE), the observer, when
    // given, hearing the percentage written after each: between pieces a
    // progress window stays answered and a cancel is obeyed.
    void write(const Buffer& buffer, Images::ProgressObserver* observer);
    // Closes the file, when durable after flushing its data.
    void close(bool durable);
    // Moves the closed file to its final name in its folder, or in another
    // folder of the same file system, and answers that path.
    std::filesystem::path publish(const std::string& requestedName, bool durable);
    std::filesystem::path publishInto(const std::filesystem::path& targetFolder,
                                      const std::string& requestedName, bool durable);
    // From now on the temporary file is the caller's to remove.
    void release() { released = true; }
    // The destructor will remove the temporary file (neither published nor
    // released).
    bool owned() const { return !released; }

    // Open until closed; -1 after.
    int descriptor() const { return fd; }
    // Hands the open descriptor (or -1) to the caller, who closes it.
    int takeDescriptor() { return std::exchange(fd, -1); }
    const std::filesystem::path& path() const { return temporaryPath; }
    const std::filesystem::path& getFolder() const { return folder; }

    // Gives a finished temporary file of the program's own (one that a
    // worker wrote) the first free name in the folder, as publish does, and
    // answers that path. Durable, a folder whose new entry cannot be flushed
    // gets the file back under its temporary name before the failure is
    // thrown: whatever fails, the file is still the caller's, at `temporary`
    // (or, should even that rename fail, removed).
    static std::filesystem::path publishFile(const std::filesystem::path& temporary,
                                             const std::filesystem::path& targetFolder,
                                             const std::string& requestedName, bool durable);
    // For tests: the flush of a folder's entries after a durable publish, in
    // place of fsync on the folder (false with errno set fails it; null puts
    // fsync back).
    static void setFolderSyncForTests(std::function<bool(const std::filesystem::path&)> sync);

private:
    std::filesystem::path folder;
    std::filesystem::path temporaryPath;
    int fd = -1;
    bool released = false;
};

} // namespace Utils
