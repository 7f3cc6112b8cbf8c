// A real file system of a few hundred kilobytes (a tmpfs) mounted over a
// folder of the test while the object lives, so that writing into it runs
// out of room as on a full disk: the system answers ENOSPC. Mounting takes
// root (CI runs as root); without it `mounted()` is false and `whyNot()`
// says why, for the test's skip message. The mount is detached when the
// object goes, before the test's folders are removed.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>

namespace Testing {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, uint64_t bytes) : folder(folder)
    {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            isMounted = true;
            return;
        }
        reason = "a tmpfs can't be mounted here (" + std::string(std::strerror(errno)) +
                 "): the test needs root to have a small disk fill up";
    }
    ~SmallDisk()
    {
        if (isMounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // The size of a disk with room for `count` files of `fileSize` bytes
    // and not for one more (a tmpfs counts whole pages).
    static uint64_t roomFor(uint64_t count, uint64_t fileSize)
    {
        constexpr uint64_t page = 4096;
        return (count * ((fileSize + page - 1) / page) + 1) * page;
    }

    bool mounted() const { return isMounted; }

    // Writes "filler" into `folder` until the disk has no room left.
    static void fillUp(const std::filesystem::path& folder)
    {
        std::ofstream out(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    }
    const std::string& whyNot() const { return reason; }

private:
    std::filesystem::path folder;
    bool isMounted = false;
    std::string reason;
};

} // namespace Testing
