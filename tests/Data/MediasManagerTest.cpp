/*
 * Drives the global theMediasManager through disks that come and go. A test mounts a folder of its
 * temporary directory as a volume, calls detectMedia, refreshMedias or a fresh init, and then
 * checks the record in memory, the Medias row, the identification file on the volume or the calls
 * an observer received. Volumes that start-up is meant to find have to be mounted before init(1).
 * A restart is played by shutdown followed by init(1) on the same database.
 */
#include "Data/MediasManager.h"

#include "Data/Drive.h"
#include "Data/FilesManager.h"
#include "Data/MediasConnector.h"
#include "DataTestSupport.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeVolumes.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/Buffer.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/FileUtils.h"
#include "Utils/GUID.h"

#include <QCoreApplication>

#include <map>

namespace {

namespace fs = std::filesystem;
using Data::Drive;
using Data::Media;
using Data::MediasManager;
using Data::theMediasManager;

// Keeps the notifications in arrival order, so a test can compare the whole sequence or just its
// last entry. Tests clear changed before the step they look at, since detecting a medium already
// adds an entry.
struct Recorder : MediasManager::MediasObserver {
    std::vector<int32_t> changed;
    std::vector<bool> prompts;
    void onMediaChanged(int32_t mediaID) override { changed.push_back(mediaID); }
    void onMediaPrompt(bool shown) override { prompts.push_back(shown); }
};

// Stored root paths end in a slash and are compared as plain text, so a folder /x/disk has to
// become /x/disk/ first.
tstring mediaText(const fs::path& path)
{
    tstring root = Utils::pathToText(path);
    Utils::ensureTrailingSlash(root);
    return root;
}

// A catalogue whose only fixed disk is a folder of the test; removable
// disks and discs come and go as the test mounts them.
class MediasManagerTest : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fake = &volumes;
        // The disk has to be mounted before init(1) below, because start-up is what catalogues
        // fixed disks. From then on the catalogue holds exactly this one medium.
        fs::create_directories(dir / "disk");
        fake->mount((dir / "disk").string(), "ext4", "/dev/sda2", "8:2");
        fake->uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        fake->blockDevice("sdb", "sdb1", true, true);
        fake->blockDevice("sdc", "sdc1", true, true);
        Data::theDataManager.init(1);
        theMediasManager.addObserver(&recorder);
    }
    void TearDown() override
    {
        // The manager outlives the fixture, while the recorder is a member of it, so the
        // registration has to end before the recorder is destroyed.
        theMediasManager.removeObserver(&recorder);
        AlbumDatabaseTest::TearDown();
    }

    // Mounts a USB stick (device sdb1 or sdc1) at a folder of the test.
    fs::path plug(const std::string& folder, const std::string& device, const std::string& uuid)
    {
        // The folder and the device are chosen separately: one stick can turn up at another
        // folder, and another stick at the same folder. A folder that exists already is kept with
        // its files, so an identification file written earlier is found again.
        const fs::path mountPoint = dir / "media" / folder;
        fs::create_directories(mountPoint);
        fake->mount(mountPoint.string(), "vfat", "/dev/" + device, "8:17");
        fake->uuid(uuid, device);
        return mountPoint;
    }
    // Ends the mount and nothing more. The folder keeps its files, and the manager still counts
    // the medium as connected until a detection, a refresh or a device notice.
    void unplug(const fs::path& mountPoint) { fake->unmount(mountPoint.string()); }

    // Returns a copy made at the time of the call, so tests call it again after a step instead of
    // keeping the record.
    Media media(int32_t id)
    {
        Media record;
        theMediasManager.getMedia(id, record);
        return record;
    }

    Testing::FakeVolumes* fake = nullptr;
    Recorder recorder;
};

} // namespace

TEST_F(MediasManagerTest, TheFixedDiskIsKnownByItsIdentificationFile)
{
    std::vector<Media> all;
    theMediasManager.getAllMedias(all);
    ASSERT_EQ(all.size(), 1u);
    const Media disk = all[0];
    EXPECT_EQ(disk.rootPath, mediaText(dir / "disk"));
    EXPECT_EQ(disk.driveType, Drive::DRIVE_FIXED);
    EXPECT_TRUE(disk.isConnected);
    EXPECT_EQ(disk.shellTypeName, L"Hard Drive");
    EXPECT_EQ(disk.getDriveTypeName(), L"Hard Drive");
    ASSERT_TRUE(Utils::OLE::isGUIDValid(disk.umi));

    const fs::path file = dir / "disk" / "Orvanel Media Information.txt";
    EXPECT_EQ(Testing::readWholeFile(file),
              "Don't delete this file. It's used to identify the disk.\r\n\r\nID: " + Utils::toUtf8(disk.umi));
    // The fixed text with its two line breaks and the ID label takes 63 bytes and the GUID 36,
    // which makes 99. The file therefore ends right after the GUID, with no line break.
    EXPECT_EQ(fs::file_size(file), 99u);
    EXPECT_TRUE(Utils::isReadOnly(file));
    EXPECT_EQ(MediasManager::readUMI(disk.rootPath), disk.umi);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Medias"), 1);

    // The next start finds the same medium, connected again.
    Data::theDataManager.shutdown();
    Data::theDataManager.init(1);
    theMediasManager.getAllMedias(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].mediaID, disk.mediaID);
    EXPECT_EQ(all[0].umi, disk.umi);
    EXPECT_TRUE(all[0].isConnected);
}

// The system's own disks get no identification file (a program run as root
// would otherwise write into "/" and every system mount at start-up); they
// are still catalogued media, known again by drive type and serial number.
// Removable media keep theirs.
TEST_F(MediasManagerTest, SystemDisksGetNoIdentificationFile)
{
    // SetUp has already started the catalogue, so it is closed here and opened again once the
    // extra volumes are mounted; otherwise no start-up would see them.
    Data::theDataManager.shutdown();
    fs::create_directories(dir / "ro-disk");
    struct Case {
        fs::path mountPoint;
        std::string device, uuid, options;
    };
    const Case cases[] = {
        {"/", "sda1", "0b7a1c2e-3d4f-4a5b-8c9d-0e1f2a3b4c5d", "rw,relatime"},
        {"/var", "sda3", "1c8b2d3f-4e50-4b6c-9dae-1f203b4c5d6e", "rw,relatime"},
        {dir / "ro-disk", "sda4", "2d9c3e40-5f61-4c7d-aebf-20314c5d6e7f", "ro,relatime"},
    };
    // A file that some other program left in a system folder is read, never
    // rewritten; only where there is none does the test look for a new one.
    std::map<fs::path, std::string> existing;
    for (const Case& c : cases) {
        const fs::path file = c.mountPoint / "Orvanel Media Information.txt";
        if (fs::exists(file))
            existing[file] = Testing::readWholeFile(file);
        // The last digit of the device name becomes the minor number, as in sda3 giving 8:3.
        // Digits 1, 3 and 4 keep clear of the fixture's disk, which has 8:2.
        fake->mount(c.mountPoint.string(), "ext4", "/dev/" + c.device, "8:" + std::to_string(c.device.back() - '0'),
                    "/", c.options);
        fake->uuid(c.uuid, c.device);
    }
    Data::theDataManager.init(1);
    std::vector<Media> all;
    theMediasManager.getAllMedias(all);
    std::map<tstring, Media> byRoot;
    for (const Media& m : all)
        byRoot[m.rootPath] = m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint.string());
        const fs::path file = c.mountPoint / "Orvanel Media Information.txt";
        const auto left = existing.find(file);
        const auto found = byRoot.find(mediaText(c.mountPoint));
        ASSERT_NE(found, byRoot.end());
        EXPECT_TRUE(found->second.isConnected);
        EXPECT_EQ(found->second.driveType, Drive::DRIVE_FIXED);
        // Where there was no file, the start must not have written one, and the medium has no
        // identifier. Where there was one, nothing is said about the identifier and only the
        // unchanged bytes are checked.
        if (left == existing.end()) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_TRUE(found->second.umi.empty());
        } else {
            EXPECT_EQ(Testing::readWholeFile(file), left->second);
        }
    }

    // A stick gets its file; the next start knows every disk again.
    const fs::path stick = plug("STICK", "sdb1", "ABCD-1234");
    const int32_t stickID = theMediasManager.detectMedia(mediaText(stick));
    EXPECT_TRUE(fs::exists(stick / "Orvanel Media Information.txt"));
    EXPECT_FALSE(media(stickID).umi.empty());
    Data::theDataManager.shutdown();
    Data::theDataManager.init(1);
    std::vector<Media> again;
    theMediasManager.getAllMedias(again);
    // Just the stick has been added. A system disk that was not recognised would have gained a
    // second record and made the list longer.
    EXPECT_EQ(again.size(), all.size() + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint.string());
        Media known;
        ASSERT_TRUE(theMediasManager.getMediaByRootPath(mediaText(c.mountPoint), known));
        EXPECT_EQ(known.mediaID, byRoot[mediaText(c.mountPoint)].mediaID);
    }
}

// A tmpfs under /tmp beside the real disk: no identification file there, no
// medium for it at start-up; a file catalogued there gets a medium of its
// own, which a copy on the disk outranks, and the next start connects it.
TEST_F(MediasManagerTest, ARamDiskGetsNoIdentificationFileAndCountsAsNoFixedDisk)
{
    Data::theDataManager.shutdown();
    const fs::path ram = dir / "tmp";
    fs::create_directories(ram);
    fake->mount(ram.string(), "tmpfs", "tmpfs", "0:31");
    Data::theDataManager.init(1);
    std::vector<Media> all;
    theMediasManager.getAllMedias(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rootPath, mediaText(dir / "disk"));
    EXPECT_FALSE(fs::exists(ram / "Orvanel Media Information.txt"));

    Media onRam;
    // Asking by root path is what brings the medium into being: the list read a moment ago held
    // just the fixed disk, and now a record with an id is returned.
    ASSERT_TRUE(theMediasManager.getMediaByRootPath(mediaText(ram), onRam));
    EXPECT_NE(onRam.driveType, Drive::DRIVE_FIXED);
    EXPECT_TRUE(onRam.umi.empty());
    EXPECT_TRUE(onRam.isConnected);
    EXPECT_FALSE(fs::exists(ram / "Orvanel Media Information.txt"));
    EXPECT_FALSE(Drive(mediaText(ram)).mayHoldIdentificationFile());

    Data::theDataManager.shutdown();
    Data::theDataManager.init(1);
    EXPECT_TRUE(theMediasManager.isMediaConnected(onRam.mediaID));
    Media again;
    ASSERT_TRUE(theMediasManager.getMediaByRootPath(mediaText(ram), again));
    EXPECT_EQ(again.mediaID, onRam.mediaID);
    EXPECT_FALSE(fs::exists(ram / "Orvanel Media Information.txt"));
}

TEST_F(MediasManagerTest, AStickPluggedInElsewhereIsTheSameMedium)
{
    const fs::path first = plug("STICK-F", "sdb1", "ABCD-1234");
    const int32_t id = theMediasManager.detectMedia(mediaText(first));
    ASSERT_NE(id, Data::INVALID_ID);
    EXPECT_TRUE(media(id).isConnected);
    EXPECT_EQ(media(id).driveType, Drive::DRIVE_REMOVABLE);
    // The volume's UUID without its hyphen, read as a hexadecimal number: ABCD-1234 gives
    // 0xABCD1234.
    EXPECT_EQ(media(id).serialNumber, 0xABCD1234u);
    EXPECT_EQ(recorder.changed, std::vector<int32_t>{id});

    // The same stick (its files) at another mount point.
    unplug(first);
    const fs::path second = dir / "media" / "STICK-G";
    // Renaming the folder carries the identification file along, as a real stick would. The old
    // mount point is then made again, empty, so the first path still exists but holds no medium.
    fs::rename(first, second);
    fs::create_directories(first);
    fake->mount(second.string(), "vfat", "/dev/sdb1", "8:17");
    recorder.changed.clear();
    EXPECT_EQ(theMediasManager.detectMedia(mediaText(second)), id);
    EXPECT_EQ(media(id).rootPath, mediaText(second));
    EXPECT_TRUE(media(id).isConnected);
    EXPECT_FALSE(recorder.changed.empty());
    EXPECT_EQ(recorder.changed.back(), id);
    EXPECT_EQ(Testing::queryRows(db(), Utils::formatted(L"SELECT root_path FROM Medias WHERE media_id=%d", id))[0][0],
              mediaText(second));
}

TEST_F(MediasManagerTest, ACopiedIdentificationFileGivesTheOtherDiskANewOne)
{
    const fs::path stickA = plug("A", "sdb1", "1111-2222");
    const int32_t a = theMediasManager.detectMedia(mediaText(stickA));
    const tstring umiA = media(a).umi;

    const fs::path stickB = plug("B", "sdc1", "3333-4444");
    // The copy gives stick B the identifier of stick A while A is still connected. Its serial
    // number differs, so it must not be taken for A: B gets a record and a new identifier of its
    // own, and the file on B is rewritten to match.
    fs::copy_file(stickA / "Orvanel Media Information.txt", stickB / "Orvanel Media Information.txt");
    const int32_t b = theMediasManager.detectMedia(mediaText(stickB));
    EXPECT_NE(b, a);
    EXPECT_NE(media(b).umi, umiA);
    EXPECT_EQ(MediasManager::readUMI(mediaText(stickB)), media(b).umi);
    EXPECT_EQ(media(a).umi, umiA);
    EXPECT_TRUE(media(a).isConnected);
    EXPECT_TRUE(media(b).isConnected);
}

TEST_F(MediasManagerTest, DiscsWithoutIdentificationFileAreKnownByTypeAndSerialNumber)
{
    const std::string info =
        "# This file is used by the Simulated Drives system of Orvanel Photo Album.\r\n"
        "# Possible Drive Types: CD; DVD; CD-R; DVD-R; Removable\r\n"
        "Drive Type: CD-R\r\nCapacity: 700\r\nMax Speed: 16\r\nVolume Label: Holiday\r\n"
        "Serial Number: 1A2B-3C4D\r\n";
    // A folder holding this description counts as a drive with a disc in it. The type CD-R becomes
    // DRIVE_CDROM and the serial number 1A2B-3C4D becomes 0x1A2B3C4D.
    dir.writeFile("disk/Burner/Simulated Drive Info.txt", info);
    const int32_t id = theMediasManager.detectMedia(mediaText(dir / "disk/Burner"));
    ASSERT_NE(id, Data::INVALID_ID);
    EXPECT_EQ(media(id).driveType, Drive::DRIVE_CDROM);
    EXPECT_EQ(media(id).serialNumber, 0x1A2B3C4Du);
    EXPECT_EQ(media(id).volumeLabel, L"Holiday");
    EXPECT_TRUE(media(id).umi.empty());
    EXPECT_FALSE(fs::exists(dir / "disk/Burner/Orvanel Media Information.txt"));
    EXPECT_FALSE(theMediasManager.isMediaWriteable(id));

    // Another "disc" with that serial number is taken for the first.
    dir.writeFile("disk/Other/Simulated Drive Info.txt", info);
    EXPECT_EQ(theMediasManager.detectMedia(mediaText(dir / "disk/Other")), id);
    EXPECT_EQ(media(id).rootPath, mediaText(dir / "disk/Other"));

    // The tray is empty now.
    fs::remove(dir / "disk/Other/Simulated Drive Info.txt");
    // Detecting an empty drive returns INVALID_ID and also disconnects the medium that was last
    // seen at this root.
    EXPECT_EQ(theMediasManager.detectMedia(mediaText(dir / "disk/Other")), Data::INVALID_ID);
    EXPECT_FALSE(media(id).isConnected);
}

TEST_F(MediasManagerTest, TheMediumDetectedLastOwnsTheRoot)
{
    const fs::path place = plug("X", "sdb1", "1111-2222");
    const int32_t a = theMediasManager.detectMedia(mediaText(place));
    unplug(place);
    // The folder is emptied so that the second stick does not start out with the identification
    // file of the first, which would bring the copied-file case into this test.
    fs::remove_all(place);
    const fs::path same = plug("X", "sdc1", "3333-4444");
    recorder.changed.clear();
    const int32_t b = theMediasManager.detectMedia(mediaText(same));
    ASSERT_NE(b, a);
    EXPECT_TRUE(media(b).isConnected);
    EXPECT_FALSE(media(a).isConnected);
    // The medium that loses the root is reported before the one that takes it.
    EXPECT_EQ(recorder.changed, (std::vector<int32_t>{a, b}));

    // Deleting the absent medium leaves the disk that is there now alone.
    theMediasManager.deleteMedia(a);
    EXPECT_FALSE(theMediasManager.mediaExists(a));
    EXPECT_TRUE(media(b).isConnected);
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Medias WHERE media_id=%d", a)), 0);
}

TEST_F(MediasManagerTest, AnUnmountedVolumeDisconnectsItsMedium)
{
    // The notice is queued as an asynchronous call, and the two delivery calls below hand it over.
    // The stick is not unmounted in this test, so the disconnection comes from the notice alone.
    Utils::AsyncCallReceiver receiver;
    const fs::path stick = plug("S", "sdb1", "1111-2222");
    const int32_t id = theMediasManager.detectMedia(mediaText(stick));
    recorder.changed.clear();

    EXPECT_TRUE(Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved,
                                                                dir / "media" / "S/"));
    EXPECT_TRUE(media(id).isConnected) << "handled after the notice";
    QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
    receiver.deliverPending();
    EXPECT_FALSE(media(id).isConnected);
    EXPECT_EQ(recorder.changed, std::vector<int32_t>{id});
}

TEST_F(MediasManagerTest, RefreshingWaitsWhileSuppressed)
{
    const fs::path stick = plug("S", "sdb1", "1111-2222");
    const int32_t id = theMediasManager.detectMedia(mediaText(stick));
    unplug(stick);

    theMediasManager.suppressRefreshing(true);
    // The stick is already gone, but the call does nothing while refreshing is suppressed, so the
    // record still says connected.
    theMediasManager.refreshMedias();
    EXPECT_TRUE(media(id).isConnected);
    theMediasManager.suppressRefreshing(false);
    theMediasManager.refreshMedias();
    EXPECT_FALSE(media(id).isConnected);
    // Each suppressRefreshing(true) allows one matching false; a further one fails the check.
    EXPECT_THROW(theMediasManager.suppressRefreshing(false), Utils::Exceptions::AssertException);
}

TEST_F(MediasManagerTest, UsageCountsTheFilesOfTheMedium)
{
    std::vector<Media> all;
    theMediasManager.getAllMedias(all);
    const int32_t disk = all[0].mediaID;
    // The two revisions are 1000 and 234 bytes long, and each has one file on the disk, which
    // gives a count of 2 and a total of 1234.
    exec("INSERT INTO Images (image_id, time_created, create_thumbnail_failed, last_filename) VALUES (1, 0, 0, 'a.jpg');"
         "INSERT INTO Revisions VALUES (1, 1, 1, 1, 65536, NULL, 1, 0, 10, 10, 1000, zeroblob(20));"
         "INSERT INTO Revisions VALUES (2, 1, 1, 3, 65536, NULL, 0, 0, 10, 10, 234, zeroblob(20));");
    exec(Utils::toUtf8(Utils::formatted(L"INSERT INTO Files VALUES (1, 1, %d, 'a.jpg', 0, 0);"
                                        L"INSERT INTO Files VALUES (2, 2, %d, 'b.jpg', 0, 0);",
                                        disk, disk)));
    // Memory holds what the rows hold, as in any catalogue that was opened.
    Data::theDataManager.shutdown();
    Testing::DataFakes::reset();
    Data::theDataManager.init(1);
    int32_t count = 0;
    int64_t size = 0;
    theMediasManager.getMediaUsage(disk, count, size);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 1234);
    std::map<int32_t, MediasManager::MediaUsage> usage;
    theMediasManager.getAllMediaUsage(usage);
    ASSERT_EQ(usage.size(), 1u) << "media without files are not listed";
    EXPECT_EQ(usage[disk].numFiles, 2);
    EXPECT_EQ(usage[disk].totalSize, 1234);

    theMediasManager.deleteMedia(disk);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 0);
    EXPECT_FALSE(theMediasManager.mediaExists(disk));
    EXPECT_FALSE(Data::theFilesManager.fileExists(1)) << "memory forgets the files too";
    EXPECT_FALSE(Data::theFilesManager.fileExists(2));
}

TEST_F(MediasManagerTest, BrokenIdentificationFilesAreIgnored)
{
    // These 63 bytes come before the GUID. One more byte makes the case of 64. In the UTF-8 case
    // the two bytes of the broken sequence replace two digits, so that file keeps the usual 99
    // bytes and differs in its encoding alone.
    const std::string head = "Don't delete this file. It's used to identify the disk.\r\n\r\nID: ";
    const std::string guid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    struct Case {
        const char* what;
        std::string contents;
    };
    for (const Case& c : {Case{"exactly 64 bytes", head + "A"},
                          Case{"a line break after the GUID", head + guid + "\r\n"},
                          Case{"a malformed GUID", head + "1B4E28BA-2FA1-11D2-883F-0016D3CCA42Z"},
                          Case{"invalid UTF-8", head + "\xC3(" + guid.substr(2)},
                          Case{"over 1000 bytes", head + guid + std::string(1000, ' ')}}) {
        dir.writeFile("root/Orvanel Media Information.txt", c.contents);
        EXPECT_EQ(MediasManager::readUMI(mediaText(dir / "root")), L"") << c.what;
    }
    // Lower-case digits are accepted and returned as they were written, not turned into capitals.
    dir.writeFile("root/Orvanel Media Information.txt", head + "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(MediasManager::readUMI(mediaText(dir / "root")), L"1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(MediasManager::readUMI(mediaText(dir / "nothing")), L"");
}

TEST_F(MediasManagerTest, ThePromptAsksUntilTheMediumIsThereOrSkipped)
{
    Testing::FakeMessageBoxes boxes;
    const fs::path stick = plug("S", "sdb1", "1111-2222");
    const int32_t id = theMediasManager.detectMedia(mediaText(stick));
    unplug(stick);
    // Detecting the empty mount point is what marks the medium as disconnected; unplug() alone
    // does not.
    theMediasManager.detectMedia(mediaText(stick));
    ASSERT_FALSE(media(id).isConnected);

    // OK with the drive still empty warns and asks again; Skip ends it.
    boxes.answers = {191, 191, 200};
    // The first 191 answers the prompt, the second answers the warning that the drive is empty,
    // and 200 answers the prompt shown again, hence three dialogs. The last argument true adds the
    // Cancel button 192.
    EXPECT_EQ(theMediasManager.askToConnectMedia(id, true), MediasManager::CONNECT_MEDIA_SKIPPED);
    ASSERT_EQ(boxes.dialogs.size(), 3u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Please connect this drive:"), tstring::npos);
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{191, 200, 192}));
    EXPECT_EQ(boxes.dialogs[1].text, L"The drive is empty or disconnected.");
    // Observers hear once that prompting starts and once that it ends, however many dialogs come
    // between: three here.
    EXPECT_EQ(recorder.prompts, (std::vector<bool>{true, false}));

    // With the stick back, OK connects it.
    fake->mount(stick.string(), "vfat", "/dev/sdb1", "8:17");
    boxes.answers = {191};
    EXPECT_EQ(theMediasManager.askToConnectMedia(id, true), MediasManager::CONNECT_MEDIA_CONNECTED);
    EXPECT_TRUE(media(id).isConnected);

    // A connected medium is not asked for.
    boxes.dialogs.clear();
    EXPECT_EQ(theMediasManager.askToConnectMedia(id, false), MediasManager::CONNECT_MEDIA_CONNECTED);
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(MediasManagerTest, TheConnectorRemembersSkippedMediaAndEndsOnCancel)
{
    Testing::FakeMessageBoxes boxes;
    const fs::path stick = plug("S", "sdb1", "1111-2222");
    const int32_t id = theMediasManager.detectMedia(mediaText(stick));
    unplug(stick);
    theMediasManager.refreshMedias();
    ASSERT_FALSE(media(id).isConnected);

    Data::MediasConnector batch;
    boxes.answers = {200};
    EXPECT_FALSE(batch.connectMedia(id));
    // The second call returns false without a dialog, because the connector remembers that this
    // medium was skipped.
    EXPECT_FALSE(batch.connectMedia(id));
    EXPECT_EQ(boxes.dialogs.size(), 1u) << "a skipped medium is asked for once per batch";

    // A new connector knows nothing of the earlier skip and asks again. Cancel leaves connectMedia
    // as an exception, so it ends a whole batch, while a skip is an ordinary false.
    Data::MediasConnector another;
    boxes.answers = {192};
    EXPECT_THROW(another.connectMedia(id), Utils::Exceptions::ActivityException);
    // Without Cancel, closing the prompt skips.
    boxes.answers = {0};
    EXPECT_EQ(theMediasManager.askToConnectMedia(id, false), MediasManager::CONNECT_MEDIA_SKIPPED);
    EXPECT_EQ(boxes.dialogs.back().buttons, (std::vector<uint32_t>{191, 200}));
}
