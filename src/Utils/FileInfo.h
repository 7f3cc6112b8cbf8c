// What a folder listing knows of one file or folder.
#pragma once

#include <cstdint>
#include <filesystem>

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

} // namespace Utils
