// The mounted file systems of the process (/proc/self/mountinfo): which
// mount point holds a path, and what kind of file system it is. A mount
// point is the Linux counterpart of a drive: the "root" of a medium.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Utils {

struct MountEntry {
    std::filesystem::path mountPoint;
    std::string fsType;       // "ext4", "vfat", "iso9660" ...
    std::string source;       // "/dev/sdb1" ...
    std::string mountOptions; // this mount's: "rw,nosuid,relatime"
    std::string superOptions; // the file system's: "rw,tz=UTC,..."
    std::string device;       // "8:17": the file system's device numbers
    std::filesystem::path root; // the folder of the file system seen there ("/" for all of it)
};

class MountTable {
public:
    // Parses the text of a mountinfo file.
    static std::vector<MountEntry> parse(const std::string& mountinfo);
    // The current mounts; empty when they cannot be read.
    static std::vector<MountEntry> read();
    // The same, shared: the same object as long as the table does not
    // change, so a caller may keep what it derived from it.
    static std::shared_ptr<const std::vector<MountEntry>> current();
    // Where read() takes the table from: /proc/self/mountinfo unless a test
    // points it at a file of its own (an empty path restores the default).
    static void setSourcePath(const std::filesystem::path& path);
    // The mount that holds the path: the longest mount point that is a
    // prefix of the path with its links resolved. False for a relative path
    // or when nothing matches.
    static bool findMount(const std::filesystem::path& path, MountEntry& out);
    // The kernel's entry of the file system whose files have that device
    // number (st_dev); false when none has, or when the table is not the
    // kernel's (a table of a test tells nothing of real devices).
    static bool findDevice(uint64_t device, MountEntry& out);
    // The entry among `mounts` for an absolute, resolved path.
    static bool findIn(const std::vector<MountEntry>& mounts, const std::filesystem::path& path,
                       MountEntry& out);
    // The value of `name=` in a comma-separated option list.
    static bool option(const std::string& options, const std::string& name, std::string& value);
    // Whether a comma-separated option list holds the bare flag ("ro").
    static bool hasFlag(const std::string& options, const std::string& flag);
};

} // namespace Utils
