/*
 * Turns the mount table into the volumes the program works with. The mounts are filtered first and
 * the result is kept until the table changes; listing and finding volumes both start from that
 * filtered list. A mount is then described: its source gives a device name, the name leads to the
 * kind, label and UUID, and the UUID, network source or mount point gives the serial number. The
 * folders used for this are shared state behind a lock, and each description works on a copy of
 * them.
 */
#include "Utils/VolumeTable.h"

#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

namespace Utils {

namespace fs = std::filesystem;

namespace {

// Guards the object that deviceFolders() returns by reference; hold it for as long as that
// reference is used.
std::mutex foldersLock;
VolumeTable::DeviceFolders& deviceFolders()
{
    static VolumeTable::DeviceFolders folders;
    return folders;
}

// Types left out wherever they are mounted. tmpfs is absent because its mount point decides, see
// isPseudoFileSystem.
const std::set<std::string>& pseudoTypes()
{
    static const std::set<std::string> types = {
        "proc",       "sysfs",      "cgroup",     "cgroup2",    "devpts",      "devtmpfs",
        "mqueue",     "debugfs",    "tracefs",    "securityfs", "pstore",      "bpf",
        "configfs",   "fusectl",    "hugetlbfs",  "autofs",     "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",       "selinuxfs",  "squashfs",   "ramfs",       "nfsd",
        "erofs",      "cramfs",     "romfs",
        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse",
    };
    return types;
}

const std::set<std::string>& networkTypes()
{
    static const std::set<std::string> types = {
        "nfs",  "nfs4", "cifs",      "smb3",       "smbfs",        "ncpfs",     "afs",
        "ceph", "9p",   "glusterfs", "davfs",      "fuse.sshfs",   "sshfs",     "fuse.davfs2",
        "fuse.rclone",  "fuse.s3fs", "fuse.glusterfs",
    };
    return types;
}

bool isTempType(const std::string& fsType)
{
    return fsType == "tmpfs";
}

// File systems whose contents live in memory or in a layer that goes with
// its container.
bool isRamDiskType(const std::string& fsType)
{
    return isTempType(fsType) || fsType == "overlay" || fsType == "aufs" || fsType == "unionfs" ||
           fsType == "fuse.fuse-overlayfs" || fsType == "fuse.unionfs";
}

// zram's compressed RAM disks and the brd driver's /dev/ramN.
bool isRamDevice(const std::string& device)
{
    if (device.compare(0, 4, "zram") == 0)
        return true;
    // A digit must follow, so "ram0" matches but "ram" and "ramdisk" do not. The size check comes
    // first because device[3] is read.
    return device.size() > 3 && device.compare(0, 3, "ram") == 0 &&
           std::isdigit(static_cast<unsigned char>(device[3]));
}

// Compares whole path components, not characters: "/run/user" and "/run" itself are below "/run",
// but "/running" is not.
bool isBelow(const fs::path& path, const char* folder)
{
    const fs::path top(folder);
    auto p = path.begin();
    for (auto q = top.begin(); q != top.end(); ++q, ++p) {
        // The path ended first, so it is shorter than the folder and can't be below it.
        if (p == path.end() || *p != *q)
            return false;
    }
    return true;
}

bool isSystemFolder(const fs::path& mountPoint)
{
    for (const char* folder : {"/dev", "/run", "/sys", "/proc"}) {
        if (isBelow(mountPoint, folder))
            return true;
    }
    return false;
}

// The root of a bind mount lies inside the root of another mount of the
// same file system.
bool isInside(const fs::path& root, const fs::path& outer)
{
    // A root of "/" is the whole file system, which holds every other root.
    if (outer == "/")
        return true;
    auto p = root.begin();
    for (auto q = outer.begin(); q != outer.end(); ++q, ++p) {
        if (p == root.end() || *p != *q)
            return false;
    }
    return true;
}

// udev writes unsafe bytes of labels as \xHH.
std::string unescapeUdev(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // All four characters must be there and both digits valid; otherwise the backslash is
        // copied as it stands. "MY\x20DISK" becomes "MY DISK".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            // Skips three characters; the loop's own step skips the fourth.
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// The kernel's name of the device behind a mount source ("sdb1"), or empty
// when the source is no device.
std::string deviceName(const std::string& source)
{
    // Sources such as "tmpfs" or "server:/share" end here, and callers take the empty name as "no
    // device".
    if (source.compare(0, 5, "/dev/") != 0)
        return {};
    std::error_code ec;
    // Follows links, so a source like /dev/mapper/data yields the name of the node it points at,
    // such as "dm-0". If the path can't be resolved, its own last component is used.
    const fs::path resolved = fs::canonical(source, ec);
    return (ec ? fs::path(source) : resolved).filename().string();
}

// The name of the link in `folder` that points at the device, unescaped.
std::string findLinkTo(const fs::path& folder, const std::string& device)
{
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop, so the result is the same as for a
    // device without a link.
    for (fs::directory_iterator i(folder, ec), end; !ec && i != end; i.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(i->path(), linkError);
        // The links are relative, such as "../../sdb1", so only the last component is compared
        // with the device name.
        if (!linkError && target.filename() == device)
            return unescapeUdev(i->path().filename().string());
    }
    return {};
}

// Gives an empty string when the file can't be opened, so a missing attribute simply fails the
// callers' comparisons.
std::string readFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Resolves the entry to its place in the device tree first, because the later steps read the
// folders above it: a partition's disk, and a "usb..." component anywhere in the path.
bool isRemovableDevice(const fs::path& sysBlock, const std::string& device)
{
    std::error_code ec;
    const fs::path entry = sysBlock / device;
    fs::path resolved = fs::canonical(entry, ec);
    if (ec)
        resolved = entry;
    // A partition's flags are those of its disk, the folder above it.
    const bool isPartition = fs::exists(resolved / "partition", ec);
    // For a path ending in "sdb/sdb1" this is the "sdb" folder, where the "removable" flag is
    // found.
    const fs::path disk = isPartition ? resolved.parent_path() : resolved;
    if (readFirstLine(disk / "removable") == "1")
        return true;
    // USB disks often call themselves fixed; they are not.
    for (const auto& part : resolved) {
        if (part.string().compare(0, 3, "usb") == 0)
            return true;
    }
    // SD cards (not the built-in eMMC chips) behind a card reader.
    return device.compare(0, 6, "mmcblk") == 0 && readFirstLine(disk / "device" / "type") == "SD";
}

// The order decides when several tests fit: a disc image written to a USB stick has type iso9660
// and so counts as optical, not removable. The device is empty for sources outside /dev, which
// only the file system type can then classify.
VolumeKind classify(const MountEntry& mount, const std::string& device, const fs::path& sysBlock)
{
    if (networkTypes().count(mount.fsType))
        return VolumeKind::Network;
    if (isRamDiskType(mount.fsType) || isRamDevice(device))
        return VolumeKind::RamDisk;
    if (mount.fsType == "iso9660" || mount.fsType == "udf" || device.compare(0, 2, "sr") == 0 ||
        device.compare(0, 3, "scd") == 0)
        return VolumeKind::Optical;
    // An empty name would make the sysfs path point at the block folder itself.
    if (!device.empty() && isRemovableDevice(sysBlock, device))
        return VolumeKind::Removable;
    // Whatever no test recognised, including a source that is no device.
    return VolumeKind::Fixed;
}

uint32_t crcOf(const std::string& text)
{
    return crc32(text.data(), text.size());
}

// Accepts one to eight digits, which always fit 32 bits, so stoul can't throw. value is left alone
// on failure, which lets serialFromUUID try its next form.
bool parseHex(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8 ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// Takes each character as unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 may be where char is signed.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes the folders as an argument so that list() can describe all its volumes with one copy.
Volume describeWith(const MountEntry& mount, const VolumeTable::DeviceFolders& folders)
{
    Volume volume;
    volume.mount = mount;
    const std::string device = deviceName(mount.source);
    volume.kind = classify(mount, device, folders.sysBlock);
    if (volume.kind == VolumeKind::Network) {
        // Server names ignore letter case on SMB shares.
        const bool smb = mount.fsType == "cifs" || mount.fsType == "smb3" || mount.fsType == "smbfs";
        // "//NAS/Photos" and "//nas/photos" give the same number on SMB; other network types keep
        // the case of the source. There is no local device to look up, so label and UUID stay
        // empty.
        volume.serialNumber = crcOf(smb ? lowerCase(mount.source) : mount.source);
        volume.hasSerialNumber = true;
        return volume;
    }
    if (!device.empty()) {
        volume.label = findLinkTo(folders.byLabel, device);
        volume.uuid = findLinkTo(folders.byUUID, device);
    }
    if (!volume.uuid.empty()) {
        volume.hasSerialNumber = VolumeTable::serialFromUUID(mount.fsType, volume.uuid,
                                                             volume.serialNumber);
        return volume;
    }
    // The last resort, for example the CRC of "tmpfs:/mnt/ram". It depends on the mount point, so
    // the same file system mounted elsewhere gets another number.
    volume.serialNumber = crcOf(mount.fsType + ":" + mount.mountPoint.string());
    volume.hasSerialNumber = true;
    return volume;
}

// Makes "/media/usb/" and "/media/./usb" both "/media/usb", so that they compare equal. "/" also
// has no file name but is left as it is. Links are not resolved.
fs::path trimmedMountPath(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

} // namespace

void VolumeTable::setDeviceFolders(const DeviceFolders& folders)
{
    std::lock_guard<std::mutex> hold(foldersLock);
    deviceFolders() = folders;
}

VolumeTable::DeviceFolders VolumeTable::getDeviceFolders()
{
    std::lock_guard<std::mutex> hold(foldersLock);
    return deviceFolders();
}

bool VolumeTable::isPseudoFileSystem(const MountEntry& mount)
{
    if (pseudoTypes().count(mount.fsType))
        return true;
    // A tmpfs at /dev/shm is left out, while one at /mnt/ram remains a volume.
    return isTempType(mount.fsType) && isSystemFolder(mount.mountPoint);
}

bool VolumeTable::isSystemVolume(const MountEntry& mount)
{
    // "/" is compared for equality, since every absolute path is below it and isBelow would match
    // them all.
    if (isPseudoFileSystem(mount) || mount.mountPoint == fs::path("/"))
        return true;
    for (const char* folder : {"/boot", "/usr", "/var"}) {
        if (isBelow(mount.mountPoint, folder))
            return true;
    }
    // Read-only can be set for this one mount or for the whole file system; either is enough.
    return MountTable::hasFlag(mount.mountOptions, "ro") || MountTable::hasFlag(mount.superOptions, "ro");
}

// Tries the exact forms first: "1A2B-3C4D" gives 0x1A2B3C4D for any type, and on NTFS
// "01D0A1B2C3D4E5F6" gives 0xC3D4E5F6. What fits neither goes to the CRC, so only an empty UUID
// fails.
bool VolumeTable::serialFromUUID(const std::string& fsType, const std::string& uuid,
                                 uint32_t& serial)
{
    if (uuid.empty())
        return false;
    // FAT and exFAT: "ABCD-1234", the volume serial number itself.
    if (uuid.size() == 9 && uuid[4] == '-' && parseHex(uuid.substr(0, 4) + uuid.substr(5), serial))
        return true;
    // NTFS: 16 hexadecimal digits of a 64-bit number; Windows shows its low half.
    if (fsType.compare(0, 4, "ntfs") == 0 && uuid.size() == 16 && parseHex(uuid.substr(8), serial))
        return true;
    // Lower case first, so the letter case of the UUID doesn't change the number.
    serial = crcOf(lowerCase(uuid));
    return true;
}

// Keeps the order of the table, which matters twice: a later mount hides an earlier one at the
// same point, and list() returns its volumes in this order.
std::vector<MountEntry> VolumeTable::filterMounts(const std::vector<MountEntry>& mounts)
{
    std::vector<MountEntry> kept;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        if (isPseudoFileSystem(mount))
            continue;
        // Looks only at later entries, so of two mounts at /mnt the last stays. The later one
        // hides this one even if it is a pseudo file system.
        const auto hiddenLater =
            std::any_of(mounts.begin() + i + 1, mounts.end(),
                        [&](const MountEntry& m) { return m.mountPoint == mount.mountPoint; });
        if (hiddenLater)
            continue;
        // With "/" and "/photos" of one device mounted, the second is dropped. Roots "/@" and
        // "/@home" both stay, as neither lies inside the other, and so do two mounts with the same
        // root.
        const auto isBindOfListed = [&](const MountEntry& other) {
            return &other != &mount && other.device == mount.device && !other.device.empty() &&
                   !isPseudoFileSystem(other) && other.root != mount.root &&
                   isInside(mount.root, other.root);
        };
        if (mount.root != "/" && std::any_of(mounts.begin(), mounts.end(), isBindOfListed))
            continue;
        kept.push_back(mount);
    }
    return kept;
}

Volume VolumeTable::describe(const MountEntry& mount)
{
    return describeWith(mount, getDeviceFolders());
}

namespace {

// The volumes' mounts of the current table, filtered again only when the
// table changed.
std::shared_ptr<const std::vector<MountEntry>> currentVolumeMounts()
{
    static std::mutex lock;
    static std::shared_ptr<const std::vector<MountEntry>> table;
    static std::shared_ptr<const std::vector<MountEntry>> kept;
    std::shared_ptr<const std::vector<MountEntry>> now = MountTable::current();
    std::lock_guard<std::mutex> hold(lock);
    // Compares the pointers, not the entries. Because table still owns the old list, its address
    // can't be reused for a new one and pass as unchanged.
    if (!kept || now != table) {
        // Filter before the move below, which leaves now empty.
        kept = std::make_shared<const std::vector<MountEntry>>(VolumeTable::filterMounts(*now));
        table = std::move(now);
    }
    return kept;
}

} // namespace

std::vector<Volume> VolumeTable::list()
{
    const DeviceFolders folders = getDeviceFolders();
    std::vector<Volume> volumes;
    for (const MountEntry& mount : *currentVolumeMounts())
        volumes.push_back(describeWith(mount, folders));
    return volumes;
}

// Matches the mount point itself, not a folder within the volume. Relative paths are refused, and
// out is only written on a match.
bool VolumeTable::findVolume(const fs::path& mountPoint, Volume& out)
{
    if (!mountPoint.is_absolute())
        return false;
    const fs::path wanted = trimmedMountPath(mountPoint);
    for (const MountEntry& mount : *currentVolumeMounts()) {
        if (trimmedMountPath(mount.mountPoint) == wanted) {
            out = describe(mount);
            return true;
        }
    }
    return false;
}

bool VolumeTable::findMountOf(const fs::path& path, MountEntry& out)
{
    // Searches the filtered mounts only, so a bind mount that was left out is never the answer.
    return MountTable::findIn(*currentVolumeMounts(), path, out);
}

bool VolumeTable::findVolumeOf(const fs::path& path, Volume& out)
{
    if (!path.is_absolute())
        return false;
    std::error_code ec;
    // If the links can't be resolved, the path is only tidied of "." and ".." as text, and the
    // search goes on with that.
    fs::path resolved = resolvePath(path, ec);
    if (ec)
        resolved = path.lexically_normal();
    MountEntry mount;
    if (!findMountOf(resolved, mount))
        return false;
    out = describe(mount);
    return true;
}

// The block counts are in units of f_frsize. f_bavail leaves out blocks reserved for the
// superuser, so available can be less than what is free. Both outputs stay untouched on failure.
bool VolumeTable::getDiskSpace(const fs::path& mountPoint, uint64_t& total, uint64_t& available)
{
    struct statvfs info {};
    if (statvfs(mountPoint.c_str(), &info) != 0)
        return false;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more
    // than 32 bits hold.
    total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

} // namespace Utils
