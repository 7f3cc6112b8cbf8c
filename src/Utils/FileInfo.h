// What a folder listing knows of one file or folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace Utils {

struct FileInfo {
    std::filesystem::path path; // full path, no trailing "/"
    uint32_t mode = 0;          // st_mode with links followed; 0 when the entry is missing
    bool isSymlink = false;     // the entry itself is a symbolic link
    uint64_t size = 0;
    int64_t lastWriteTime = 0;  // as the file system reports it
    uint64_t deviceID = 0;      // st_dev and st_ino with links followed: the
    uint64_t inode = 0;         // real file or folder behind the path

    FileInfo() = default;
    // The record of an existing path; a missing one keeps mode 0.
    explicit FileInfo(const std::filesystem::path& path);

    bool exists() const { return mode != 0; }
    bool isDirectory() const;
    // A regular file (a link to one counts); not a device, pipe or socket.
    bool isRegularFile() const;
    // The size and the times of getCorrectFileModifiedTime (outputs may be null).
    void getSizeAndTime(uint64_t* size, int64_t* corrected, int64_t* recorded) const;
};

// The records of a folder's entries in name order, "." and ".." left out;
// each is looked up relative to the open folder, not by its full path, so a
// walk of a large tree pays no path lookup per entry. An entry gone between
// the listing and its lookup is left out. `afterEach` (optional; it may throw
// to stop) runs after each entry. False when the folder cannot be opened.
bool listFolder(const std::filesystem::path& folder, std::vector<FileInfo>& entries,
                const std::function<void()>& afterEach = {});

} // namespace Utils
