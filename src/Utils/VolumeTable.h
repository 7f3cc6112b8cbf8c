// The volumes that can hold the program's files: the mounts of the mount
// table that are disks, discs, removable media or network shares, each with
// its kind, label and a 32-bit serial number. This is what the media library
// knows of a drive; a volume's mount point is the root of its medium.
//
// Left out: pseudo file systems (proc, sysfs, cgroup, devpts, ramfs, the
// read-only squashfs, erofs and cramfs images of snaps and live systems,
// ...), the system's own tmpfs mounts below /dev, /run, /sys and /proc,
// mounts hidden by a later mount at the same point, and bind mounts that
// show a part of a file system already listed.
//
// Other tmpfs mounts, overlay and union mounts and file systems on RAM block
// devices (zram, brd) are RAM disks: what they hold is gone after a restart
// or with the container. They are volumes, so files there can be opened and
// catalogued, but never fixed disks: the program writes no file of its own
// into their roots and never proposes them as a place to keep anything.
//
// Labels and file-system identifiers come from udev's /dev/disk/by-label and
// /dev/disk/by-uuid; removable and optical devices from sysfs. The serial
// number is the file system's own where it has one of 32 bits (FAT, exFAT:
// "ABCD-1234"; NTFS: the low 32 bits of its 64-bit number), otherwise a
// stable value derived from the UUID, from server and share for a network
// share, or from the mount point for a file system without either.
//
// Any thread may call these functions; every call reads the system afresh.
#pragma once

#include "Utils/MountTable.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Utils {

enum class VolumeKind {
    Fixed,
    Removable,
    Optical,
    Network,
    RamDisk,
};

struct Volume {
    MountEntry mount;
    VolumeKind kind = VolumeKind::Fixed;
    std::string label; // UTF-8; empty when the volume has none
    std::string uuid;  // as udev names it; empty when none
    bool hasSerialNumber = false;
    uint32_t serialNumber = 0;
};

class VolumeTable {
public:
    // Where devices are described. Tests point these at folders of their own.
    struct DeviceFolders {
        std::filesystem::path byLabel = "/dev/disk/by-label";
        std::filesystem::path byUUID = "/dev/disk/by-uuid";
        std::filesystem::path sysBlock = "/sys/class/block";
    };
    static void setDeviceFolders(const DeviceFolders& folders);
    static DeviceFolders getDeviceFolders();

    // The volumes of the current mount table, in mount order.
    static std::vector<Volume> list();
    // The mounts among the given ones that are volumes (the rules above).
    static std::vector<MountEntry> filterMounts(const std::vector<MountEntry>& mounts);
    // Kind, label and serial number of a volume's mount.
    static Volume describe(const MountEntry& mount);
    // The mount of the volume that holds the absolute, resolved path.
    static bool findMountOf(const std::filesystem::path& path, MountEntry& out);
    // The volume mounted exactly at the folder (a trailing "/" is ignored).
    static bool findVolume(const std::filesystem::path& mountPoint, Volume& out);
    // The volume that holds the absolute path: the deepest listed volume
    // whose mount point is a prefix of the path with its links resolved.
    static bool findVolumeOf(const std::filesystem::path& path, Volume& out);

    // Total size and the space that the user may still fill, in bytes.
    static bool getDiskSpace(const std::filesystem::path& mountPoint, uint64_t& total,
                             uint64_t& available);

    // The system's own file systems: "/", "/boot", "/usr" and "/var" (and
    // what is mounted below them), pseudo file systems and every read-only
    // mount. The program writes no file of its own into their roots.
    static bool isSystemVolume(const MountEntry& mount);

    // The rules above, for the tests.
    static bool isPseudoFileSystem(const MountEntry& mount);
    static bool serialFromUUID(const std::string& fsType, const std::string& uuid,
                               uint32_t& serial);
};

} // namespace Utils
