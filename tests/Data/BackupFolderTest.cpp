/*
 * Checks which folder is proposed for backups and how the readme is put into a backup folder. The
 * first fixture describes a made-up set of mounted volumes, starting with the one that holds the
 * home folder, and each test adds mounts before it compares the proposal with a path built by the
 * fixture's helpers. The second fixture works on a plain temp folder and compares the readme's
 * bytes, and its file time, before and after a write.
 */
#include "Data/BackupFolder.h"

#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/Folders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Looks up the effective user, the same id the root check below uses. A user without a passwd
// entry gives an empty string, which would drop the last part of the expected path, so the first
// test asserts that the name is there.
std::string userName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "";
}

// Replaces whatever the file held. The stream is a temporary, so the bytes are flushed and the
// file closed when the statement ends, and a read right after sees them. A failed write is not
// reported.
void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The volumes: the one that holds the home folder (with the documents), and
// further ones below a temp folder.
class BackupFolderDefault : public testing::Test {
protected:
    void SetUp() override
    {
        // HOME must be set: a path cannot be built from the null pointer getenv returns otherwise.
        home = std::getenv("HOME");
        volumes.mount(home.string(), "ext4", "/dev/sda1", "8:1");
    }

    // Has no user name at its end, unlike a folder on another volume: documents in
    // /home/ann/Documents give /home/ann/Orvanel Photo Album Backup.
    fs::path fallback() const { return Utils::getDocumentsFolder().parent_path() / "Orvanel Photo Album Backup"; }
    fs::path onVolume(const fs::path& mountPoint) const
    {
        return mountPoint / "Orvanel Photo Album Backup" / userName();
    }

    fs::path home;
    // Must stay declared before the volumes, which are constructed from its path; members are
    // initialised in the order of declaration.
    Testing::TempDir dir;
    Testing::FakeVolumes volumes {dir.path()};
};

TEST_F(BackupFolderDefault, LiesOnTheFirstOtherFixedVolumeTheUserCanWriteTo)
{
    ASSERT_FALSE(userName().empty());
    // A mount point that is no folder stands for a volume where nothing can
    // be made, whoever runs the test.
    const fs::path notAFolder = dir / "blocked";
    writeBytes(notAFolder, "");
    const fs::path second = dir / "second disk";
    const fs::path third = dir / "third";
    fs::create_directories(second);
    fs::create_directories(third);

    volumes.mount(notAFolder.string(), "ext4", "/dev/sdb1", "8:17");
    volumes.mount((dir / "share").string(), "nfs", "server:/photos", "0:60");
    volumes.mount(second.string(), "ext4", "/dev/sdc1", "8:33");
    // Also usable, but mounted later than the second disk: it shows that the first match wins.
    volumes.mount(third.string(), "ext4", "/dev/sdd1", "8:49");

    EXPECT_EQ(Data::BackupFolder::getDefault(), onVolume(second));
    // Only the answer: nothing was made on the volume.
    EXPECT_FALSE(fs::exists(second / "Orvanel Photo Album Backup"));
}

// A restart empties a RAM disk: a backup is never proposed there, however
// writable it is.
TEST_F(BackupFolderDefault, IsNeverOnARamDisk)
{
    const fs::path tmp = dir / "tmp";
    const fs::path overlay = dir / "container";
    const fs::path disk = dir / "disk";
    // The folders really exist, so only the file system type can rule out the first two.
    for (const fs::path& folder : {tmp, overlay, disk})
        fs::create_directories(folder);
    volumes.mount(tmp.string(), "tmpfs", "tmpfs", "0:31");
    volumes.mount(overlay.string(), "overlay", "overlay", "0:32");
    EXPECT_EQ(Data::BackupFolder::getDefault(), fallback());
    volumes.mount(disk.string(), "ext4", "/dev/sdb1", "8:17");
    EXPECT_EQ(Data::BackupFolder::getDefault(), onVolume(disk));
}

TEST_F(BackupFolderDefault, FallsBackBesideTheDocumentsWithoutAnotherWritableVolume)
{
    const fs::path blocked = dir / "blocked";
    writeBytes(blocked, "");
    const fs::path readOnly = dir / "system";
    fs::create_directories(readOnly);
    // Mode 0544 takes the write permission from everybody, but root is not held by it, hence the
    // flag in the case below.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::others_read,
                    fs::perm_options::replace);
    struct Case {
        const char* what;
        std::vector<std::array<std::string, 4>> mounts; // point, type, source, device
        bool meaningfulForRoot;
    } cases[] = {
        {"the documents' volume only", {}, true},
        {"a volume where nothing can be made", {{blocked.string(), "ext4", "/dev/sdb1", "8:17"}}, true},
        {"a network share", {{(dir / "share").string(), "nfs", "server:/x", "0:60"}}, true},
        {"a volume the user may not write to", {{readOnly.string(), "ext4", "/dev/sdb2", "8:18"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.meaningfulForRoot && geteuid() == 0)
            continue; // root writes everywhere
        for (const auto& m : c.mounts)
            volumes.mount(m[0], m[1], m[2], m[3]);
        EXPECT_EQ(Data::BackupFolder::getDefault(), fallback());
        // Leaves just the home volume mounted, so that a case cannot pass or fail through the
        // mounts of the one before.
        for (const auto& m : c.mounts)
            volumes.unmount(m[0]);
    }
}

TEST_F(BackupFolderDefault, AnExistingUserFolderOnTheVolumeIsTakenWhenWritable)
{
    const fs::path second = dir / "second";
    // Makes the mount point as well, along with the backup folder and the user's folder in it.
    fs::create_directories(onVolume(second));
    volumes.mount(second.string(), "ext4", "/dev/sdc1", "8:33");
    EXPECT_EQ(Data::BackupFolder::getDefault(), onVolume(second));
}

class BackupReadme : public testing::Test {
protected:
    fs::path readme() const { return dir / "readme.txt"; }
    Testing::TempDir dir;
};

TEST_F(BackupReadme, IsWrittenIntoAnEmptyFolderWithCrLfAndNoByteOrderMark)
{
    ASSERT_TRUE(Data::BackupFolder::writeReadme(dir.path()));
    const std::string text = Testing::readWholeFile(readme());
    // Searching backwards from position 0 can match only at the very start, so a byte order mark
    // before the text would give npos instead of 0.
    EXPECT_EQ(text.rfind("This directory contains a backup copy of the Orvanel Photo Album\r\ndatabase.\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find("switch to the \"Backup\" page."), std::string::npos);
    // Every line feed follows a carriage return.
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r') << "at " << i;
}

TEST_F(BackupReadme, AnyExistingEntryOfThatNameIsLeftAsItWas)
{
    const std::string crlf = Data::BackupFolder::readmeBytes();
    std::string lf;
    for (char c : crlf)
        if (c != '\r')
            lf += c;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the user's own notes", "Backups of my scans.\nDo not delete!\n"},
        {"an empty file", ""},
        {"this very text", crlf},
        {"this very text with line feeds", lf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(readme(), c.bytes);
        // Two days back, so that even a rewrite with the very same bytes would show as a newer
        // file time.
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
        fs::last_write_time(readme(), past);
        EXPECT_FALSE(Data::BackupFolder::writeReadme(dir.path()));
        EXPECT_EQ(Testing::readWholeFile(readme()), c.bytes);
        EXPECT_EQ(fs::last_write_time(readme()), past);
    }
}

} // namespace
