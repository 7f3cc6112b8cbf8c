/*
 * Checks how a path is turned into a drive with a type, label, serial number and size, and how a
 * folder holding a description file is made to act as such a drive. FakeDesk and SimulatedDesk
 * each own a temp folder and a made-up mount table, which must be in place before a Drive is asked
 * about a path. The simulated tests write the description text, read it back through
 * SimulatedDrive, and in several cases ask Drive about the same folder to see that both agree. Two
 * tests work without made-up mounts: one looks at the volume that really holds the temp folder,
 * the other follows real symbolic links up to the disc they lead into.
 */
#include "Data/Drive.h"

#include "Data/SimulatedDrive.h"
#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

namespace {

using Data::Drive;

tstring text(const std::filesystem::path& path)
{
    return Utils::pathToText(path);
}

// The temp folder's disk, a USB stick, a disc and a network share.
struct FakeDesk {
    Testing::TempDir dir;
    // Declared after dir because members are initialised in order of declaration and this one
    // needs the folder's path.
    Testing::FakeVolumes fake{dir.path()};
    FakeDesk()
    {
        fake.mount("/", "ext4", "/dev/sda2", "8:2");
        // A mount that is no storage volume; it should be missing from the list of drives and have
        // no drive type.
        fake.mount("/proc", "proc", "proc", "0:20");
        fake.mount("/media/ann/STICK", "vfat", "/dev/sdb1", "8:17");
        fake.mount("/media/ann/PHOTOS", "iso9660", "/dev/sr0", "11:0");
        fake.mount("/mnt/share", "nfs4", "nas:/export/photos", "0:60");
        fake.blockDevice("sdb", "sdb1", true, true);
        fake.label("STICK", "sdb1");
        fake.label("PHOTOS", "sr0");
        // The only UUID on this desk. It is short enough to be read directly as a 32-bit serial
        // number.
        fake.uuid("ABCD-1234", "sdb1");
    }
};

} // namespace

TEST(Drive, RootsGainOneTrailingSlash)
{
    struct Case {
        const wchar_t* given;
        const wchar_t* root;
    };
    // Repeated slashes and single dots are dropped, the root does not gain a second slash, and
    // upper case and accents are kept. An empty path has no root and is refused.
    for (const Case& c : {Case{L"/media/ann/STICK", L"/media/ann/STICK/"},
                          Case{L"/media/ann/STICK/", L"/media/ann/STICK/"},
                          Case{L"/media//ann/./STICK", L"/media/ann/STICK/"}, Case{L"/", L"/"},
                          Case{L"/media/Ann/\u00c9t\u00e9", L"/media/Ann/\u00c9t\u00e9/"}})
        EXPECT_EQ(Drive(c.given).getRootPath(), c.root) << c.given;
    EXPECT_THROW(Drive(L""), Utils::Exceptions::AssertException);
}

TEST(Drive, ReportsTypeLabelAndSerialOfEachVolume)
{
    FakeDesk desk;
    struct Case {
        const wchar_t* root;
        uint32_t type;
        bool ready;
        const wchar_t* label;
        const wchar_t* typeName;
    };
    // A null label means that the label and the names cannot be had at all, while an empty one
    // means a volume that is there but unlabelled. /media/ann lies below the mounted root but is
    // no mount point itself, so it is no drive.
    for (const Case& c :
         {Case{L"/", Drive::DRIVE_FIXED, true, L"", L"Hard Drive"},
          Case{L"/media/ann/STICK", Drive::DRIVE_REMOVABLE, true, L"STICK", L"Removable Drive"},
          Case{L"/media/ann/PHOTOS/", Drive::DRIVE_CDROM, true, L"PHOTOS", L"CD Drive"},
          Case{L"/mnt/share", Drive::DRIVE_REMOTE, true, L"", L"Network Drive"},
          Case{L"/media/ann", Drive::DRIVE_NO_ROOT_DIR, false, nullptr, nullptr},
          Case{L"/proc", Drive::DRIVE_NO_ROOT_DIR, false, nullptr, nullptr}}) {
        Drive drive(c.root);
        EXPECT_EQ(drive.getDriveType(), c.type) << c.root;
        EXPECT_EQ(drive.isReady(), c.ready) << c.root;
        tstring label, display, typeName;
        uint32_t serial = 0;
        EXPECT_EQ(drive.getVolumeLabel(label), c.label != nullptr) << c.root;
        EXPECT_EQ(drive.getShellNames(display, typeName), c.typeName != nullptr) << c.root;
        // Without a volume the calls returned false, and there are no values to compare.
        if (!c.label)
            continue;
        EXPECT_EQ(label, c.label) << c.root;
        EXPECT_EQ(typeName, c.typeName) << c.root;
        // Only the stick was given a UUID, yet the other volumes that are ready must report a
        // serial number as well.
        EXPECT_TRUE(drive.getSerialNumber(serial)) << c.root;
    }
    Drive stick(L"/media/ann/STICK");
    uint32_t serial = 0;
    ASSERT_TRUE(stick.getSerialNumber(serial));
    // The UUID ABCD-1234 without its dash, read as hexadecimal.
    EXPECT_EQ(serial, 0xABCD1234u);
    tstring display, typeName, fileSystem;
    ASSERT_TRUE(stick.getShellNames(display, typeName));
    // The label followed by the mount path in brackets, here without the trailing slash that
    // getRootPath adds.
    EXPECT_EQ(display, L"STICK (/media/ann/STICK)");
    stick.getFileSystemName(fileSystem);
    EXPECT_EQ(fileSystem, L"vfat");

    // The stale entry shows that the list is replaced and not added to. The rest comes in the
    // order of mounting, without /proc.
    std::vector<tstring> roots{L"stale"};
    Drive::getLogicalDrives(roots);
    EXPECT_EQ(roots, (std::vector<tstring>{L"/", L"/media/ann/STICK/", L"/media/ann/PHOTOS/",
                                           L"/mnt/share/"}));
}

TEST(Drive, NamesOfTypesAndSerialNumbers)
{
    EXPECT_STREQ(Drive::driveTypeToString(0), L"DRIVE_UNKNOWN");
    EXPECT_STREQ(Drive::driveTypeToString(5), L"DRIVE_CDROM");
    EXPECT_STREQ(Drive::driveTypeToString(6), L"DRIVE_RAMDISK");
    // One past the last known type, so it must give the fallback text and not read beyond the
    // names.
    EXPECT_STREQ(Drive::driveTypeToString(7), L"<invalid drive type>");
    EXPECT_EQ(Drive::formatSerialNumber(0x1A2B3C4D), L"1A2B-3C4D");
    // Each half is padded to four digits: 0x000F and 0x00A0 become 000F and 00A0.
    EXPECT_EQ(Drive::formatSerialNumber(0x000F00A0), L"000F-00A0");
}

TEST(Drive, TheDiskOfTheTempFolderIsAFixedDrive)
{
    // No fake volumes here, so the answers come from the machine that runs the test. That is why
    // only the type and the relation of free to total space are checked, not exact sizes.
    Testing::TempDir dir;
    tstring root, rest;
    ASSERT_TRUE(Utils::splitRoot(dir.path(), root, rest));
    Drive drive(root);
    EXPECT_EQ(drive.getDriveType(), Drive::DRIVE_FIXED) << root;
    EXPECT_TRUE(drive.isReady());
    uint64_t total = 0, free = 0;
    ASSERT_TRUE(drive.getDiskSpace(total, free));
    EXPECT_LE(free, total);
}

namespace {

using Data::SimulatedDrive;

// Nothing follows the serial number, not even a line break. Callers pass the break and any padding
// as part of that argument, which lets them leave the break out.
std::string description(const std::string& type, const std::string& capacity,
                        const std::string& speed, const std::string& label,
                        const std::string& serial)
{
    return "# This file is used by the Simulated Drives system of Orvanel Photo Album.\r\n"
           "# Possible Drive Types: CD; DVD; CD-R; DVD-R; Removable\r\n"
           "Drive Type: " +
           type + "\r\nCapacity: " + capacity + "\r\nMax Speed: " + speed +
           "\r\nVolume Label: " + label + "\r\nSerial Number: " + serial;
}

struct SimulatedDesk {
    Testing::TempDir dir;
    Testing::FakeVolumes fake{dir.path()};
    // Depends on dir, so it too must be declared after it. The folder is plain until describe puts
    // a description into it.
    std::filesystem::path folder = dir.path() / "SimCD";
    SimulatedDesk()
    {
        fake.mount("/", "ext4", "/dev/sda2", "8:2");
        std::filesystem::create_directories(folder);
    }
    void describe(const std::string& contents) const
    {
        dir.writeFile("SimCD/Simulated Drive Info.txt", contents);
    }
    bool read(int32_t& type, uint64_t& capacity, int32_t& speed, tstring& label,
              uint32_t& serial) const
    {
        return SimulatedDrive::getInfo(text(folder), type, capacity, speed, label, serial);
    }
};

} // namespace

TEST(SimulatedDrive, ReadsItsDescription)
{
    SimulatedDesk desk;
    // The serial number is given in lower case and must still be read, unlike the drive type,
    // where lower case is refused.
    desk.describe(description("CD-R", "700", "16", "My Photos", "1a2b-3c4d\r\n"));
    int32_t type = -1, speed = 0;
    uint64_t capacity = 0;
    tstring label;
    uint32_t serial = 0;
    ASSERT_TRUE(desk.read(type, capacity, speed, label, serial));
    EXPECT_EQ(type, SimulatedDrive::TYPE_CD_R);
    // Capacity is written in units of 1024 * 1024 bytes: 700 * 1048576 = 734003200.
    EXPECT_EQ(capacity, 734003200u);
    EXPECT_EQ(speed, 16);
    EXPECT_EQ(label, L"My Photos");
    EXPECT_EQ(serial, 0x1A2B3C4Du);

    Drive drive(text(desk.folder));
    EXPECT_EQ(drive.getDriveType(), Drive::DRIVE_CDROM);
    EXPECT_TRUE(drive.isReady());
    ASSERT_TRUE(drive.getSerialNumber(serial));
    EXPECT_EQ(serial, 0x1A2B3C4Du);
    uint64_t total = 0, free = 0;
    ASSERT_TRUE(drive.getDiskSpace(total, free));
    // The total is the capacity from the description, not the size of the disk that holds the
    // folder.
    EXPECT_EQ(total, 734003200u);
    EXPECT_LE(free, total);
}

TEST(SimulatedDrive, RefusesBrokenDescriptions)
{
    // Takes the texts well past the lower size limit, so that length is not what they are refused
    // for. A good description with the same spaces at its end is accepted in the test of folders
    // on disks and discs.
    const std::string pad(40, ' ');
    struct Case {
        const char* what;
        std::string contents;
    };
    // Each text is meant to break one rule. 4294967297 is 2^32 + 1 and would turn into 1 if it
    // were cut to 32 bits. In the UTF-8 case the byte C3 announces a second byte, but a bracket
    // follows, which cannot continue the character.
    const Case cases[] = {
        {"lower-case type", description("cd", "700", "16", "Photos", "1A2B-3C4D\r\n" + pad)},
        {"capacity 0", description("CD", "0", "16", "Photos", "1A2B-3C4D\r\n" + pad)},
        {"capacity beyond its field", description("CD", "4294967297", "16", "Photos", "1A2B-3C4D\r\n")},
        {"speed 0", description("DVD", "4700", "0", "Photos", "1A2B-3C4D\r\n" + pad)},
        {"17-character label", description("DVD", "4700", "8", "ABCDEFGHIJKLMNOPQ", "1A2B-3C4D\r\n")},
        {"label with a colon", description("DVD", "4700", "8", "Photos: 2007", "1A2B-3C4D\r\n")},
        {"serial without line break", description("DVD", "4700", "8", "Photos", "1A2B-3C4D" + pad)},
        {"no serial", description("DVD", "4700", "8", "Photos", "1A2B\r\n" + pad)},
        {"shorter than 215 bytes", "Drive Type: CD\r\nCapacity: 700\r\nMax Speed: 16\r\n"
                                   "Volume Label: Photos\r\nSerial Number: 1A2B-3C4D\r\n"},
        {"longer than 1000 bytes", description("CD", "700", "16", "Photos", "1A2B-3C4D\r\n") +
                                       std::string(1000, '#')},
        {"invalid UTF-8", description("CD", "700", "16", "Ph\xC3(tos", "1A2B-3C4D\r\n" + pad)},
    };
    for (const Case& c : cases) {
        SimulatedDesk desk;
        desk.describe(c.contents);
        int32_t type = 0, speed = 0;
        uint64_t capacity = 0;
        tstring label;
        uint32_t serial = 0;
        EXPECT_FALSE(desk.read(type, capacity, speed, label, serial)) << c.what;
        // A folder with a refused description stays an ordinary folder and gets no drive type.
        EXPECT_EQ(Drive(text(desk.folder)).getDriveType(), Drive::DRIVE_NO_ROOT_DIR) << c.what;
    }
}

TEST(SimulatedDrive, FoldersOnDisksAreSimulatedDrivesFoldersOnDiscsAreNot)
{
    // An external disk is where a user without a disc writer keeps the
    // discs burned into folders; a folder on a disc is the disc's content.
    struct Case {
        const char* what;
        const char* fsType;
        const char* source;
        bool simulated;
    };
    const Case cases[] = {
        {"external USB disk", "vfat", "/dev/sdb1", true},
        {"network share", "nfs4", "server:/photos", true},
        {"disc", "iso9660", "/dev/sr0", false},
    };
    for (const Case& c : cases) {
        Testing::TempDir dir;
        Testing::FakeVolumes fake(dir.path());
        fake.mount("/", "ext4", "/dev/sda2", "8:2");
        // Mounted over the temp folder itself, below the fake root disk, so this deeper mount is
        // the volume the folder lies on. The description is the same in all cases; only the mount
        // decides the result.
        fake.mount(dir.path().string(), c.fsType, c.source, "8:17");
        fake.blockDevice("sdb", "sdb1", true, true);
        dir.writeFile("Sim/Simulated Drive Info.txt",
                      description("Removable", "100", "1", "Stick", "0001-0002\r\n" + std::string(40, ' ')));
        int32_t type = 0, speed = 0;
        uint64_t capacity = 0;
        tstring label;
        uint32_t serial = 0;
        EXPECT_EQ(SimulatedDrive::getInfo(text(dir.path() / "Sim"), type, capacity, speed, label, serial), c.simulated)
            << c.what;
    }
}

TEST(SimulatedDrive, UpdateRewritesLabelAndSerialAndKeepsTheRest)
{
    SimulatedDesk desk;
    // The sixty line breaks at the end are not part of any field; the text expected after the
    // updates no longer has them.
    desk.describe(description("Removable", "8", "3", "Old", "0000-0001\r\n") + std::string(60, '\n'));
    ASSERT_TRUE(SimulatedDrive::setVolumeLabel(text(desk.folder), L"X"));
    // The second update has to keep the label written by the first, because each one rewrites the
    // whole description.
    ASSERT_TRUE(SimulatedDrive::setSerialNumber(text(desk.folder), 0xBEEF0042));
    const std::string written = Testing::readWholeFile(desk.folder / "Simulated Drive Info.txt");
    EXPECT_EQ(written, description("Removable", "8", "3", "X", "BEEF-0042\r\n"));
    // This text has 226 bytes. With CD as its type instead of Removable it would have 219, still
    // above the 215 bytes that reading demands.
    EXPECT_GE(written.size(), 219u) << "the shortest description passes the size check";

    // This label has 18 characters, and 17 are already too many; the next one is short but
    // contains a slash. Both must be refused before anything is written, so the file is compared
    // once more.
    EXPECT_FALSE(SimulatedDrive::setVolumeLabel(text(desk.folder), L"Far Too Long Label"));
    EXPECT_FALSE(SimulatedDrive::setVolumeLabel(text(desk.folder), L"a/b"));
    EXPECT_EQ(Testing::readWholeFile(desk.folder / "Simulated Drive Info.txt"), written);

    Drive drive(text(desk.folder));
    EXPECT_EQ(drive.getDriveType(), Drive::DRIVE_REMOVABLE);
    tstring label;
    ASSERT_TRUE(drive.getVolumeLabel(label));
    EXPECT_EQ(label, L"X");

    const Testing::TempDir empty;
    EXPECT_FALSE(SimulatedDrive::setSerialNumber(text(empty.path()), 1)) << "no description to update";
}

TEST(SimulatedDrive, SerialNumbersFromTheTime)
{
    // 2007-05-01 12:34:56.789: low (5*256+1)+(56*256+78), high (12*256+34)+2007.
    EXPECT_EQ(SimulatedDrive::serialNumberFromTime(2007, 5, 1, 12, 34, 56, 789), 0x13F93D4Fu);
    // Both halves wrap at 16 bits.
    EXPECT_EQ(SimulatedDrive::serialNumberFromTime(2026, 12, 31, 23, 59, 59, 999) & 0xFFFF,
              uint32_t(12 * 256 + 31 + 59 * 256 + 99) & 0xFFFF);
    const uint32_t fresh = SimulatedDrive::makeSerialNumber();
    // The year is part of the sum in the high half, which keeps that half from being zero even at
    // midnight.
    EXPECT_NE(fresh >> 16, 0u);
}

// A disc saved as a folder is the disc wherever a path leads into it: through
// a link to it, to a folder inside it, a chain of links, a relative link or a
// link anywhere above; what lies beside it is not. The disc is answered by its
// real path.
TEST(SimulatedDrive, TheDiscOfAPathIsFoundThroughEveryLinkOnTheWay)
{
    namespace fs = std::filesystem;
    Testing::TempDir dir;
    // The temp folder may itself be reached through a link. Since the disc is answered by its real
    // path, the expected paths have to start from the real one too.
    const fs::path top = fs::canonical(dir.path());
    const fs::path disc = top / "Backups" / "BK2";
    // The content is no valid description, so here the presence of the file is enough to mark the
    // folder as a disc.
    dir.writeFile("Backups/BK2/Simulated Drive Info.txt", "a disc");
    dir.writeFile("Backups/BK2/Albums/Trip/beach.jpg", "photo");
    dir.writeFile("Backups/Notes/list.txt", "mine");
    dir.writeFile("Other/Plain/own.jpg", "mine");
    const fs::path other = top / "Other";
    fs::create_directory_symlink(disc, other / "linkToDisc");
    fs::create_directory_symlink(disc / "Albums", other / "linkInBK2");
    fs::create_directory_symlink(other / "linkInBK2", other / "chain");
    // The target is relative to the folder that holds the link, not to the current directory of
    // the test.
    fs::create_directory_symlink("../Backups/BK2/Albums/Trip", other / "relative");
    fs::create_directory_symlink(top / "Backups", other / "linkToBackups");
    fs::create_symlink(disc / "Albums" / "Trip" / "beach.jpg", other / "beach.jpg");
    // Leads from inside the disc to a folder outside. A path through it is still expected to give
    // the disc, so the folders passed on the way count, not just the final target.
    fs::create_directory_symlink(other / "Plain", disc / "Albums" / "out");
    fs::create_directory_symlink(other / "Plain", other / "linkToPlain");
    // The first link points to a name that does not exist yet, which is allowed; the second closes
    // the loop. The search must end there without an answer.
    fs::create_directory_symlink(other / "loopB", other / "loopA");
    fs::create_directory_symlink(other / "loopA", other / "loopB");

    // An empty disc stands for no disc at all. Some paths do not exist, such as New/Day below a
    // link, so the search has to work from the part that does exist.
    const struct {
        const char* shape;
        fs::path path;
        fs::path disc;
    } cases[] = {
        {"the disc itself", disc, disc},
        {"a folder inside it", disc / "Albums" / "Trip", disc},
        {"a link to the disc", other / "linkToDisc", disc},
        {"a link to a folder inside it", other / "linkInBK2", disc},
        {"a folder below such a link", other / "linkInBK2" / "Trip", disc},
        {"a chain of links", other / "chain", disc},
        {"a relative link", other / "relative", disc},
        {"a link in the middle of the path", other / "linkToBackups" / "BK2" / "Albums", disc},
        {"a folder not made yet, through a link", other / "linkInBK2" / "New" / "Day", disc},
        {"a link to a file of the disc", other / "beach.jpg", disc},
        {"a path with a trailing separator", other / "linkInBK2" / "", disc},
        {"a link inside the disc that leads out", disc / "Albums" / "out" / "own.jpg", disc},
        {"a folder beside the disc", top / "Backups" / "Notes", {}},
        {"the folder that holds the disc", top / "Backups", {}},
        {"through a link to the folder that holds it", other / "linkToBackups", {}},
        {"a link to a folder of the user's", other / "linkToPlain", {}},
        {"a loop of links", other / "loopA", {}},
        {"nothing there", other / "gone" / "deeper", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(SimulatedDrive::folderDiscOf(c.path), c.disc) << c.path;
    }
}
