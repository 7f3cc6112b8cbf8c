/*
 * Checks how mounted file systems become volumes with a kind, a label and a serial number, and how
 * a path finds its volume or mount. Most tests fill a FakeVolumes with mounts, block devices,
 * labels and identifiers and then ask VolumeTable, MountTable or splitRoot, which answer from it.
 * The last tests read the real mount table instead and so check relations between results rather
 * than fixed values. One test changes the mounts between its questions, since the table is kept
 * from one call to the next.
 */
#include "Utils/VolumeTable.h"

#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

using Utils::VolumeKind;

// A desktop with two disks, a USB stick, a USB hard disk, a disc, a network
// share, a temp folder, the usual pseudo file systems and a bind mount.
void mountDesktop(Testing::FakeVolumes& fake)
{
    fake.mount("/", "ext4", "/dev/sda2", "8:2");
    fake.mount("/proc", "proc", "proc", "0:20");
    fake.mount("/sys", "sysfs", "sysfs", "0:21");
    fake.mount("/sys/fs/cgroup", "cgroup2", "cgroup2", "0:26");
    fake.mount("/dev", "devtmpfs", "udev", "0:5");
    fake.mount("/dev/pts", "devpts", "devpts", "0:24");
    fake.mount("/dev/shm", "tmpfs", "tmpfs", "0:25");
    fake.mount("/run", "tmpfs", "tmpfs", "0:23");
    fake.mount("/run/user/1000", "tmpfs", "tmpfs", "0:50");
    fake.mount("/snap/core22/1122", "squashfs", "/dev/loop3", "7:3");
    fake.mount("/boot/efi", "vfat", "/dev/sda1", "8:1");
    // The btrfs root is a subvolume and not "/", yet this must count as a volume of its own,
    // unlike the bind mount below.
    fake.mount("/home", "btrfs", "/dev/sdd1", "0:40", "/@home");
    fake.mount("/tmp", "tmpfs", "tmpfs", "0:31");
    // The same device as "/" but mounted from a folder inside it, which marks a bind mount.
    // Lookups below must lead back to "/".
    fake.mount("/srv/photos", "ext4", "/dev/sda2", "8:2", "/home/old/photos");
    fake.mount("/media/ann/MY STICK", "vfat", "/dev/sdb1", "8:17");
    fake.mount("/media/ann/Backup", "ntfs3", "/dev/sdc1", "8:33");
    fake.mount("/media/ann/PHOTOS_2007", "iso9660", "/dev/sr0", "11:0");
    fake.mount("/mnt/share", "cifs", "//NAS/Photos", "0:60");

    // The stick sdb and the USB hard disk sdc differ in the first flag, yet both must come out as
    // removable; sda and sdd have neither flag set and are fixed.
    fake.blockDevice("sda", "sda1", false, false);
    fake.blockDevice("sdb", "sdb1", true, true);
    fake.blockDevice("sdc", "sdc1", false, true);
    fake.blockDevice("sdd", "sdd1", false, false);
    // The blank is written as \x20, as in the link names under /dev/disk/by-label, and must be
    // decoded: the test expects "MY STICK".
    fake.label("MY\\x20STICK", "sdb1");
    fake.label("PHOTOS_2007", "sr0");
    fake.label("Backup", "sdc1");
    fake.uuid("1A2B-3C4D", "sda1");
    fake.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
    fake.uuid("ABCD-1234", "sdb1");
    fake.uuid("0123456789ABCDEF", "sdc1");
    fake.uuid("2007-05-01-10-00-00-00", "sr0");
    fake.uuid("77e0c2f8-8d4e-4b1a-9c55-2a6b1d9e0f31", "sdd1");
}

// The serial number expected where an identifier is no short hexadecimal number: the CRC-32 of its
// bytes.
uint32_t crcOf(const std::string& text)
{
    return Utils::crc32(text.data(), text.size());
}

} // namespace

TEST(VolumeTable, DesktopMountsGiveTheirKindsLabelsAndSerials)
{
    // The folder is declared before the fake that is built on its path, so it is removed after the
    // fake is gone.
    Testing::TempDir dir;
    Testing::FakeVolumes fake(dir.path());
    mountDesktop(fake);

    struct Case {
        const char* mountPoint;
        VolumeKind kind;
        const char* label;
        uint32_t serial;
    };
    // Stands in the order of the mount calls, without the pseudo file systems, the tmpfs mounts
    // below /dev and /run, the squashfs image and the bind mount. The vfat identifiers are read as
    // hexadecimal numbers, and ntfs3 gives its last eight digits. A tmpfs has no identifier, so
    // its type and mount point are hashed; the share is hashed by its source in lower case, so
    // //NAS/Photos and //nas/photos are the same volume.
    const Case expected[] = {
        {"/", VolumeKind::Fixed, "", crcOf("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b")},
        {"/boot/efi", VolumeKind::Fixed, "", 0x1A2B3C4D},
        {"/home", VolumeKind::Fixed, "", crcOf("77e0c2f8-8d4e-4b1a-9c55-2a6b1d9e0f31")},
        {"/tmp", VolumeKind::RamDisk, "", crcOf("tmpfs:/tmp")},
        {"/media/ann/MY STICK", VolumeKind::Removable, "MY STICK", 0xABCD1234},
        {"/media/ann/Backup", VolumeKind::Removable, "Backup", 0x89ABCDEF},
        {"/media/ann/PHOTOS_2007", VolumeKind::Optical, "PHOTOS_2007", crcOf("2007-05-01-10-00-00-00")},
        {"/mnt/share", VolumeKind::Network, "", crcOf("//nas/photos")},
    };
    const auto volumes = Utils::VolumeTable::list();
    // The loop uses the index for both lists, so their sizes must agree first.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        const Case& c = expected[i];
        EXPECT_EQ(volumes[i].mount.mountPoint, c.mountPoint);
        EXPECT_EQ(volumes[i].kind, c.kind) << c.mountPoint;
        EXPECT_EQ(volumes[i].label, c.label) << c.mountPoint;
        EXPECT_TRUE(volumes[i].hasSerialNumber) << c.mountPoint;
        EXPECT_EQ(volumes[i].serialNumber, c.serial) << c.mountPoint;
    }
}

// What a restart or the end of a container empties is never a fixed disk,
// and read-only system images are no volumes at all.
TEST(VolumeTable, RamDisksAreNoFixedDisks)
{
    struct Case {
        const char* mountPoint;
        const char* fsType;
        const char* source;
        bool listed;
        VolumeKind kind;
    };
    // A disk's type alone doesn't decide: ext4 on /dev/zram1 lives in memory and is a RAM disk,
    // while ext4 on /dev/sdc1 stays fixed even though its folder is called ramdrive. For rows that
    // are not listed the kind is only a filler and is not compared.
    const Case cases[] = {
        {"/tmp", "tmpfs", "tmpfs", true, VolumeKind::RamDisk},
        {"/home/ann/scratch", "tmpfs", "tmpfs", true, VolumeKind::RamDisk},
        {"/srv/container", "overlay", "overlay", true, VolumeKind::RamDisk},
        {"/mnt/fast", "ext4", "/dev/zram1", true, VolumeKind::RamDisk},
        {"/mnt/brd", "ext2", "/dev/ram0", true, VolumeKind::RamDisk},
        {"/mnt/ramfs", "ramfs", "none", false, VolumeKind::Fixed},
        {"/run/live/rootfs", "squashfs", "/dev/loop0", false, VolumeKind::Fixed},
        {"/mnt/erofs", "erofs", "/dev/loop1", false, VolumeKind::Fixed},
        {"/mnt/data", "ext4", "/dev/sdb1", true, VolumeKind::Fixed},
        {"/mnt/ramdrive", "ext4", "/dev/sdc1", true, VolumeKind::Fixed},
    };
    Testing::TempDir dir;
    Testing::FakeVolumes fake(dir.path());
    // All mounts are entered before the first lookup, so each one must be found among the others.
    for (const Case& c : cases)
        fake.mount(c.mountPoint, c.fsType, c.source);
    for (const Case& c : cases) {
        Utils::Volume volume;
        ASSERT_EQ(Utils::VolumeTable::findVolume(c.mountPoint, volume), c.listed) << c.mountPoint;
        if (c.listed) {
            EXPECT_EQ(volume.kind, c.kind) << c.mountPoint;
        }
    }
}

TEST(VolumeTable, FindsVolumesByMountPointAndByPath)
{
    Testing::TempDir dir;
    Testing::FakeVolumes fake(dir.path());
    mountDesktop(fake);

    Utils::Volume volume;
    // The slash at the end doesn't matter.
    ASSERT_TRUE(Utils::VolumeTable::findVolume("/media/ann/MY STICK/", volume));
    EXPECT_EQ(volume.kind, VolumeKind::Removable);
    // findVolume wants the mount point itself; a folder above one is not enough.
    EXPECT_FALSE(Utils::VolumeTable::findVolume("/media/ann", volume));
    EXPECT_FALSE(Utils::VolumeTable::findVolume("/proc", volume)) << "pseudo file systems are no volumes";
    EXPECT_FALSE(Utils::VolumeTable::findVolume("/srv/photos", volume)) << "a bind mount is no volume";

    ASSERT_TRUE(Utils::VolumeTable::findVolumeOf("/media/ann/MY STICK/DCIM/a.jpg", volume));
    EXPECT_EQ(volume.mount.mountPoint, "/media/ann/MY STICK");
    // The bind mount is no volume, so the search goes on upwards and ends at "/", which is also
    // the file system that holds the files.
    ASSERT_TRUE(Utils::VolumeTable::findVolumeOf("/srv/photos/a.jpg", volume));
    EXPECT_EQ(volume.mount.mountPoint, "/");
    // Neither /run/user/1000 nor /run counts as a volume, so the answer is again "/".
    ASSERT_TRUE(Utils::VolumeTable::findVolumeOf("/run/user/1000/a.jpg", volume));
    EXPECT_EQ(volume.mount.mountPoint, "/");

    // The root of a medium is its volume's mount point.
    std::wstring root, rest;
    ASSERT_TRUE(Utils::splitRoot("/media/ann/MY STICK/DCIM/a.jpg", root, rest));
    // The root keeps its closing slash and the rest has none in front, so the two can simply be
    // joined again.
    EXPECT_EQ(root, L"/media/ann/MY STICK/");
    EXPECT_EQ(rest, L"DCIM/a.jpg");
}

TEST(VolumeTable, SerialNumbersFromFileSystemIdentifiers)
{
    struct Case {
        const char* fsType;
        const char* uuid;
        uint32_t serial;
    };
    // Lower-case digits are read like upper-case ones. The 16 digits of NTFS are cut to the last
    // eight: 0123456789ABCDEF gives 0x89ABCDEF. FFFFFFFF must fit, so the value has to be parsed
    // as unsigned. The long identifier is put into lower case before it is hashed, so its spelling
    // doesn't change the serial number.
    for (const Case& c : {Case{"vfat", "1A2B-3C4D", 0x1A2B3C4D}, Case{"exfat", "a1b2-c3d4", 0xA1B2C3D4},
                          Case{"ntfs", "0123456789ABCDEF", 0x89ABCDEF},
                          Case{"ntfs3", "00000000FFFFFFFF", 0xFFFFFFFF},
                          Case{"ext4", "3F1C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B",
                               crcOf("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b")}}) {
        uint32_t serial = 0;
        ASSERT_TRUE(Utils::VolumeTable::serialFromUUID(c.fsType, c.uuid, serial)) << c.uuid;
        EXPECT_EQ(serial, c.serial) << c.uuid;
    }
    uint32_t serial = 0;
    // Without an identifier there is no serial number, and the call says so instead of giving the
    // checksum of an empty text.
    EXPECT_FALSE(Utils::VolumeTable::serialFromUUID("ext4", "", serial));
}

// The table read last is kept: every change of the mounts must still show
// at once, also one that keeps the table's length.
TEST(VolumeTable, TheKeptMountTableFollowsEveryChange)
{
    Testing::TempDir dir;
    Testing::FakeVolumes fake(dir.path());
    fake.mount("/", "ext4", "/dev/sda2", "8:2");
    // Lookups go by the path's text alone, so the photo needs no real file. Its name also takes a
    // non-ASCII letter through the conversion.
    const std::filesystem::path photo = "/media/ann/CARD/DCIM/été.jpg";
    // rootOf asks through the volumes and fsTypeOf through the mounts, so an outdated table would
    // show on either way.
    auto rootOf = [&] {
        tstring root, rest;
        EXPECT_TRUE(Utils::splitRoot(photo, root, rest));
        return root;
    };
    auto fsTypeOf = [&] {
        Utils::MountEntry mount;
        EXPECT_TRUE(Utils::MountTable::findMount(photo, mount));
        return mount.fsType;
    };
    // This first question fills the kept table, so that the following mount has something to
    // outdate.
    EXPECT_EQ(rootOf(), L"/");

    fake.mount("/media/ann/CARD", "vfat", "/dev/sdb1", "8:17");
    EXPECT_EQ(rootOf(), L"/media/ann/CARD/");
    EXPECT_EQ(fsTypeOf(), "vfat");

    fake.unmount("/media/ann/CARD");
    // "vfat" and "ext4" have the same length and all else is equal, so the new table is as long as
    // the old one. Comparing sizes would miss the change.
    fake.mount("/media/ann/CARD", "ext4", "/dev/sdb1", "8:17");
    EXPECT_EQ(fsTypeOf(), "ext4");

    fake.unmount("/media/ann/CARD");
    // After the unmount the path belongs to "/" again; the removed volume must not linger.
    EXPECT_EQ(rootOf(), L"/");
}

TEST(VolumeTable, TheKeptKernelTableIsTheKernelsTable)
{
    auto mountPoints = [](const std::vector<Utils::MountEntry>& entries) {
        std::vector<std::string> points;
        for (const Utils::MountEntry& entry : entries)
            points.push_back(entry.mountPoint.string());
        return points;
    };
    // The expected list comes straight from the kernel's file through the same parser, so only the
    // reading and keeping is tested. The mounts must not change while the test runs.
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    const auto expected = mountPoints(Utils::MountTable::parse(text.str()));
    // Two empty lists would be equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(mountPoints(Utils::MountTable::read()), expected);
    // Asked a second time because the first answer may come from a fresh read and this one from
    // the kept table; both must agree.
    EXPECT_EQ(mountPoints(Utils::MountTable::read()), expected);
}

TEST(VolumeTable, TheRealMountTableHoldsTheTempFolder)
{
    Testing::TempDir dir;
    Utils::Volume volume;
    // No FakeVolumes exists here, so the answer depends on the machine, and the checks hold for
    // whatever file system carries the temp folder.
    ASSERT_TRUE(Utils::VolumeTable::findVolumeOf(dir.path(), volume));
    EXPECT_TRUE(volume.hasSerialNumber);
    uint64_t total = 0, available = 0;
    ASSERT_TRUE(Utils::VolumeTable::getDiskSpace(volume.mount.mountPoint, total, available));
    EXPECT_GT(total, 0u);
    // Space in use or reserved makes the available part smaller than the total, never larger.
    EXPECT_LE(available, total);
}

// The file system of an existing path is told by its device number: the
// kernel's entry of that device is the one the mount points give. A table
// of a test says nothing of real devices.
TEST(VolumeTable, TheFileSystemOfAPathIsFoundByItsDevice)
{
    Testing::TempDir dir;
    struct Case {
        std::filesystem::path path;
        bool alwaysFound; // pseudo file systems have a device of their own
    };
    // The temp folder may go unfound: on btrfs, for one, stat gives a device number that differs
    // from the one in the mount table.
    for (const Case& c : {Case{"/proc/self", true}, Case{"/sys/kernel", true}, Case{dir.path(), false}}) {
        SCOPED_TRACE(c.path.string());
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        Utils::MountEntry byDevice, byPath;
        const bool found = Utils::MountTable::findDevice(uint64_t(st.st_dev), byDevice);
        // A pseudo file system must be found; for the temp folder both outcomes pass, and the
        // types are compared only after a hit.
        EXPECT_TRUE(found || !c.alwaysFound);
        ASSERT_TRUE(Utils::MountTable::findMount(c.path, byPath));
        if (found) {
            EXPECT_EQ(byDevice.fsType, byPath.fsType);
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    Testing::FakeVolumes fake(dir.path());
    // The made-up entry carries the temp folder's real device number, so a lookup that searched
    // the fake table would find it. The expected false shows that real devices are not matched
    // against made-up mounts.
    fake.mount("/", "ext4", "/dev/sda2", std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    Utils::MountEntry entry;
    EXPECT_FALSE(Utils::MountTable::findDevice(uint64_t(st.st_dev), entry));
}
