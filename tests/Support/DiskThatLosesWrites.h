// A disk that could not store what it was given (full, removed or failing),
// as the end of a run finds it: while the object lives, every sync of a
// file system through Utils::syncFileSystem of a path below `folder` fails
// with EIO, and other paths' syncs pass. The writes themselves succeed, as
// they do on such a disk until the system tries to store them.
//
// Making a real disk fail so takes a block device that drops writes
// (device-mapper's error target), which a test cannot have without root.
#pragma once

#include "Utils/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

namespace Testing {

class DiskThatLosesWrites {
public:
    explicit DiskThatLosesWrites(const std::filesystem::path& folder)
    {
        Utils::setFileSystemSyncForTests([this, folder](const std::filesystem::path& path) {
            const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
            (void)unused;
            if (end != folder.end())
                return true;
            ++failedSyncs;
            errno = EIO;
            return false;
        });
    }
    ~DiskThatLosesWrites() { Utils::setFileSystemSyncForTests(nullptr); }
    DiskThatLosesWrites(const DiskThatLosesWrites&) = delete;
    DiskThatLosesWrites& operator=(const DiskThatLosesWrites&) = delete;

    // The syncs that failed so far (they run on other threads).
    std::atomic<int> failedSyncs{0};
};

} // namespace Testing
