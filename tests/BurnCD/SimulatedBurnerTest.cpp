/*
 * Runs the simulated burner against real folders below a temporary directory and checks what ends
 * up on disk as well as what the burner reports. A disc goes through startDisc, addFile, burn,
 * verify and finish; a test that stops earlier looks at the state the steps so far have left. Two
 * kinds of target appear: a folder with a drive description, which becomes the disc itself, and a
 * folder of discs, in which each disc gets a new folder of its own. Failures are provoked through
 * the system: a file size limit, small mounted disks, and an fchmod defined here that can run an
 * action at a chosen moment. That action and the saved preferences are shared state, so the order
 * in which they are set matters.
 */
#include "BurnCD/SimulatedBurner.h"

#include "BurnCD/BurnedFile.h"
#include "BurnCD/CDBurnerHelper.h"
#include "BurnCD/CDBurnerInfo.h"
#include "BurnTestSupport.h"
#include "Data/Drive.h"
#include "Support/SmallDisk.h"
#include "Utils/FileDescriptor.h"
#include "Utils/VolumeTable.h"

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using BurnCD::BurnCDException;
using BurnCD::BurnCDFullException;
using BurnCD::CDBurnerInfo;
using BurnCD::SimulatedBurner;
using BurnCD::SimulatedBurnerInfo;
using BurnCD::SimulatedBurnerProvider;
using Data::SimulatedDrive;

// Run by the test program's next fchmod, once: a finished disc's folder
// gets its mode just before it takes its name (RunFolder::keepAs), after
// the name was chosen; what this does then happens "meanwhile".
std::function<void()> beforeNextFolderMode;

} // namespace

// Takes the place of the C library's fchmod for the whole test program, so calls made inside the
// burner come through here too. With no action waiting it only passes the call on.
extern "C" int fchmod(int fd, mode_t mode)
{
    using Call = int (*)(int, mode_t);
    // RTLD_NEXT finds the definition that follows this one in the search order, the real one. A
    // plain call to fchmod would come back here without end. The lookup is done once, on the first
    // call.
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fchmod"));
    if (beforeNextFolderMode) {
        // The hook is emptied before the action runs, so an fchmod made by the action itself goes
        // straight through instead of starting the action again.
        const std::function<void()> action = std::exchange(beforeNextFolderMode, nullptr);
        action();
    }
    // The real call is made after the action, and its result goes to the caller unchanged; errno
    // is then also the one it set.
    return next(fd, mode);
}

namespace {

// Shares the set-up of a burner and of a written but unfinished disc. The helpers take the burner
// from the test, so a test can pick the kind of target and still use the same steps.
class SimulatedBurnerTest : public Testing::BurnTest {
protected:
    // For a folder that is itself the drive and holds a description. Tests of folders of discs
    // build their burner from SimulatedBurnerInfo::discFolders instead.
    SimulatedBurner burnerFor(const fs::path& folder)
    {
        return SimulatedBurner(SimulatedBurnerInfo(Utils::pathToText(folder)));
    }
    // A disc "Trip" of the photo, written and read back: all but its
    // finish, where it takes its name.
    static void writeTripDisc(SimulatedBurner& burner, Utils::UI::ProgressThread* session, const fs::path& photo)
    {
        // Left as constructed, so the bytes come from the file at the given path. A test that
        // wants bytes from memory fills fileContents, sets fileContentsIsValid and passes an empty
        // path.
        Data::FileContents contents;
        // beginRun comes before the first disc because it clears away unfinished discs of earlier
        // runs in a folder of discs.
        burner.beginRun();
        burner.startDisc(L"Trip", SimulatedDrive::MEBIBYTE);
        burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, photo, contents, 0);
        // Stopping after verify leaves the disc complete under its unfinished name, so a caller
        // can look at it or disturb the folder before calling finish.
        burner.burn(session);
        burner.verify(session);
    }
    // Setting its cancelled flag makes a later burn throw ActivityException.
    Testing::FakeProgress progress;
};

TEST_F(SimulatedBurnerTest, ExaminesTheDiscInTheFolder)
{
    // One description to write into a folder and what examining that folder must then report.
    struct Case {
        const char* name;
        int32_t type;
        tstring label;
        uint32_t serial;
        bool holdsFile;
        // In the table 3 and 4 stand for a blank CD and a blank DVD, 1 and 2 for a CD and a DVD
        // that are not blank.
        int32_t expectedStatus;
        uint64_t expectedCapacity;
        std::vector<int32_t> expectedSpeeds;
    };
    // Matches the 3 given to writeInfo below, which counts in mebibytes. Only a blank disc reports
    // it; the others report 0.
    const uint64_t mb3 = 3 * Data::SimulatedDrive::MEBIBYTE;
    // Fastest first: 2400 is 16 * 150, followed by 12, 8 and 4 times 150.
    const std::vector<int32_t> cd16 = {2400, 1800, 1200, 600};
    // 5400 is 4 * 1350, followed by 2 and 1 times 1350.
    const std::vector<int32_t> dvd4 = {5400, 2700, 1350};
    // A disc counts as blank only if it is recordable, has no label or serial and holds no file.
    // The third case differs from the first only by the file, and the pressed CD only by its type.
    const Case cases[] = {
        {"blank CD-R", SimulatedDrive::TYPE_CD_R, L"(none)", 0, false, 3, mb3, cd16},
        {"CD-R with a label", SimulatedDrive::TYPE_CD_R, L"Trip", 0x10002, false, 1, 0, cd16},
        {"CD-R holding a file", SimulatedDrive::TYPE_CD_R, L"(none)", 0, true, 1, 0, cd16},
        {"blank DVD-R", SimulatedDrive::TYPE_DVD_R, L"(none)", 0, false, 4, mb3, dvd4},
        {"DVD-R with data", SimulatedDrive::TYPE_DVD_R, L"Trip", 5, false, 2, 0, dvd4},
        {"pressed CD", SimulatedDrive::TYPE_CD, L"(none)", 0, false, 1, 0, cd16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        // The maximum is written in the same unit as the expected lists, so it is also the first
        // entry of each.
        const int32_t maxSpeed = c.type == SimulatedDrive::TYPE_DVD_R ? 4 * 1350 : 16 * 150;
        writeInfo(folder, c.type, 3, maxSpeed, c.label, c.serial);
        // makeFile takes a path relative to the test's directory, so the file lands beside the
        // description just written.
        if (c.holdsFile)
            makeFile(fs::path(c.name) / "old.jpg", 10);
        SimulatedBurnerInfo info(Utils::pathToText(folder));
        info.examineDisc();
        EXPECT_EQ(info.discStatus, c.expectedStatus);
        EXPECT_EQ(info.capacity, c.expectedCapacity);
        EXPECT_EQ(info.writeSpeeds, c.expectedSpeeds);
    }
    // A folder without a description is no drive.
    fs::create_directories(dir / "plain");
    SimulatedBurnerInfo plain(Utils::pathToText(dir / "plain"));
    plain.examineDisc();
    EXPECT_EQ(plain.discStatus, CDBurnerInfo::DISC_NONE);
    // Even without a disc the list holds one speed, so a caller does not meet an empty list here.
    EXPECT_EQ(plain.writeSpeeds, std::vector<int32_t>{150});
}

TEST_F(SimulatedBurnerTest, BurnedFolderIsNoLongerBlank)
{
    // Descriptors of files: a kept thread's first job (the flush) gives
    // that thread an event descriptor for the program's life.
    auto openFiles = [] {
        // A link in /proc/self/fd has an absolute target for a file or folder, but one like
        // "pipe:[123]" for a pipe, socket or event. The iterator's own descriptor is counted too,
        // in both calls, so it cancels out.
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            // With an error code a descriptor that closes between being listed and being read is
            // left out of the count instead of throwing.
            std::error_code error;
            const fs::path target = fs::read_symlink(entry.path(), error);
            files += !error && target.is_absolute() ? 1 : 0;
        }
        return files;
    };
    const fs::path drive = makeDrive("drive");
    const fs::path photo = makeFile("photo.jpg", 5000);
    // Counted before the burner exists and again while it is still alive, so a file it kept open
    // after finish would show as a difference.
    const auto openBefore = openFiles();
    SimulatedBurner burner = burnerFor(drive);
    burner.startDisc(L"Trip", Data::SimulatedDrive::MEBIBYTE);
    Data::FileContents contents;
    BurnCD::CDBurner& asBurner = burner;
    // Creates both levels below the root and returns the inner one, so the photo goes to
    // 2007/May/photo.jpg on the disc.
    Utils::VirtualDirectory* sub = asBurner.createDirectoryPath(burner.getRootDirectory(), L"2007/May/");
    burner.addFile(sub, L"photo.jpg", false, photo, contents, 0);
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    burner.burn(session.get());
    burner.verify(session.get());
    burner.finish(session.get());

    EXPECT_EQ(Testing::readWholeFile(drive / "2007/May/photo.jpg"), Testing::readWholeFile(photo));
    // The copy keeps the source's modified time; comparing the raw values also catches a rounded
    // one.
    EXPECT_EQ(Utils::getRawFileModifiedTime(drive / "2007/May/photo.jpg"), Utils::getRawFileModifiedTime(photo));
    int32_t status = 0;
    uint64_t capacity = 0;
    std::vector<int32_t> speeds;
    // The same folder that started as a blank drive is examined again: the label, serial and files
    // of the burn now make it a disc with data.
    burner.examineDiskInDrive(status, capacity, speeds);
    EXPECT_EQ(status, CDBurnerInfo::DISC_CD_DATA);
    int32_t type = 0, maxSpeed = 0;
    tstring label;
    uint32_t serial = 0;
    ASSERT_TRUE(SimulatedDrive::getInfo(Utils::pathToText(drive), type, capacity, maxSpeed, label, serial));
    EXPECT_EQ(label, L"Trip");
    // A serial of 0 belongs to a blank disc, as in the table of the first test, so a burned one
    // must get another value.
    EXPECT_NE(serial, 0u);
    // No temporary file of the copy is left behind, nor open.
    for (const auto& entry : fs::recursive_directory_iterator(drive))
        EXPECT_FALSE(Utils::isTemporaryFileName(entry.path())) << entry.path();
    EXPECT_EQ(openFiles(), openBefore);
}

// A file that came into the drive's folder after the disc was prepared
// (another program's, the user's) keeps its bytes: the burn of the file of
// that name fails instead of replacing it, and leaves no temporary file.
TEST_F(SimulatedBurnerTest, AFileAlreadyAtABurnedNameIsNeverReplaced)
{
    const fs::path drive = makeDrive("drive");
    const fs::path photo = makeFile("photo.jpg", 5000);
    SimulatedBurner burner = burnerFor(drive);
    burner.startDisc(L"Trip", Data::SimulatedDrive::MEBIBYTE);
    Data::FileContents contents;
    BurnCD::CDBurner& asBurner = burner;
    Utils::VirtualDirectory* sub = asBurner.createDirectoryPath(burner.getRootDirectory(), L"2007/");
    burner.addFile(sub, L"photo.jpg", false, photo, contents, 0);
    // Made after addFile and before burn. The folder 2007 already being there must not be what
    // fails; the error has to name the photo in it.
    fs::create_directories(drive / "2007");
    std::ofstream(drive / "2007/photo.jpg", std::ios::binary) << "the user's own";

    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    try {
        burner.burn(session.get());
        // FAIL records the failure and returns from the test; it throws nothing, so the handler
        // below does not see it.
        FAIL() << "the burn replaced the file";
    } catch (const BurnCDException& e) {
        // The message names the file's final place on the disc, not a temporary file used on the
        // way.
        EXPECT_EQ(e.getMessage(), L"Can't write file '" + Utils::pathToText(drive / "2007/photo.jpg") + L"'.");
    }
    EXPECT_EQ(Testing::readWholeFile(drive / "2007/photo.jpg"), "the user's own");
    for (const auto& entry : fs::recursive_directory_iterator(drive))
        EXPECT_FALSE(Utils::isTemporaryFileName(entry.path())) << entry.path();
}

TEST_F(SimulatedBurnerTest, DiscExactlyFullIsAcceptedOneByteMoreIsNot)
{
    const fs::path drive = makeDrive("drive");
    const uint64_t capacity = Data::SimulatedDrive::MEBIBYTE;
    // A file takes its size, its name's length and 100 bytes.
    const fs::path exact = makeFile("f.bin", capacity - 5 - 100);
    // With a capacity of 1048576 bytes, f.bin has 1048471; its 5-character name and the 100 bytes
    // bring it to exactly 1048576. This one has 1048472 and comes to 1048577.
    const fs::path over = makeFile("g.bin", capacity - 5 - 100 + 1);
    // Larger than the disc by its size alone, so it must be refused whatever the name and the
    // fixed cost add.
    const fs::path tooLarge = makeFile("h.bin", 3 * capacity);
    SimulatedBurner burner = burnerFor(drive);

    burner.startDisc(L"Trip", capacity);
    Data::FileContents contents;
    EXPECT_NO_THROW(burner.addFile(burner.getRootDirectory(), L"f.bin", false, exact, contents, 0));
    EXPECT_EQ(burner.getUsedBytes(), capacity);
    // A directory takes space as well, so a disc with no byte left refuses even an empty one, and
    // the refused directory must not stay in the tree.
    EXPECT_THROW(burner.addDirectory(burner.getRootDirectory(), L"d", false), BurnCDFullException);
    EXPECT_TRUE(burner.getRootDirectory()->getSubdirectories().empty());

    // Starting a disc again empties the tree and sets the used bytes back to 0, so each file meets
    // an empty disc.
    for (const fs::path& path : {over, tooLarge}) {
        burner.startDisc(L"Trip", capacity);
        EXPECT_THROW(burner.addFile(burner.getRootDirectory(), Utils::getFileName(path), false, path, contents, 0),
                     BurnCDFullException)
            << path;
        // A refused file leaves neither an entry nor a charge against the capacity; otherwise
        // later files would be measured against too little space.
        EXPECT_TRUE(burner.getRootDirectory()->getFiles().empty());
        EXPECT_EQ(burner.getUsedBytes(), 0u);
    }
}

TEST_F(SimulatedBurnerTest, LabelTheDescriptionRefusesFailsTheBurn)
{
    const fs::path drive = makeDrive("drive");
    SimulatedBurner burner = burnerFor(drive);
    // The label is accepted here and refused only in burn, when the description is written to the
    // disc.
    burner.startDisc(L"What?", Data::SimulatedDrive::MEBIBYTE);
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    try {
        burner.burn(session.get());
        FAIL() << "no exception";
    } catch (const BurnCDException& e) {
        EXPECT_EQ(e.getMessage(), L"Can't write file 'Simulated Drive Info.txt'.");
    }
}

TEST_F(SimulatedBurnerTest, DrivesFromThePreferenceAndFromMountPoints)
{
    // The listed folders are kept in one preference, so a '|' in a name must come back as part of
    // that name and not split it in two.
    const fs::path listed = makeDrive("listed|drive");
    const fs::path mounted = makeDrive("mnt");
    fs::create_directories(dir / "not a drive");
    // This folder is not in the list below, so it can be found only through its mount point.
    volumes.mount(mounted.string(), "ext4", "/dev/sdc1", "8:33");
    // The second folder exists but has no description, so it must be dropped from the result.
    SimulatedBurnerProvider::setListedFolders({Utils::pathToText(listed), Utils::pathToText(dir / "not a drive")});

    std::vector<tstring> drives;
    for (const auto& info : SimulatedBurnerProvider().getBurners()) {
        drives.push_back(info->drive);
        EXPECT_EQ(info->description, L"Simulated Burner");
        EXPECT_TRUE(info->acceptsAllCharacters());
    }
    // Listed folders come first, then the mounted ones; the comparison depends on that order.
    EXPECT_EQ(drives, (std::vector<tstring>{driveText(listed), driveText(mounted)}));
}

TEST_F(SimulatedBurnerTest, FullStagingDiskFailsTheFileAndLeavesNothing)
{
    const fs::path drive = makeDrive("drive");
    SimulatedBurner burner = burnerFor(drive);
    burner.startDisc(L"Trip", Data::SimulatedDrive::MEBIBYTE);
    Data::FileContents contents;
    // Four times the 64 KiB limit set below, so the write fails partway, after some bytes are
    // already in the staging folder.
    contents.fileContents.resize(256 * 1024);
    contents.fileContentsIsValid = true;

    // By default a write past the limit ends the process with this signal. Ignored, the write
    // fails with EFBIG, which the burner can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // afterwards.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The exception is kept until the limit is lifted. An assertion that returned from the test
    // while it holds would leave the limit on the tests that follow.
    std::unique_ptr<BurnCDException> failure;
    try {
        burner.addFile(burner.getRootDirectory(), L"bytes.bin", false, {}, contents, 0);
    } catch (const BurnCDException& e) {
        // The clone belongs to the caller and outlives the handler; the cast restores the type
        // that clone() does not give.
        failure.reset(static_cast<BurnCDException*>(e.clone()));
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    ASSERT_TRUE(failure);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The rest
    // names the staged file, whose path the test does not fix.
    EXPECT_EQ(failure->getMessage().rfind(L"Can't write file '", 0), 0u) << failure->getMessage();
    // The inner exception carries the cause of the failed write.
    ASSERT_NE(failure->getInner(), nullptr);
    EXPECT_TRUE(burner.getRootDirectory()->getFiles().empty());
    EXPECT_EQ(burner.getUsedBytes(), 0u);
    // Only the note to the reader is left in the staging folder.
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(BurnCD::BurnOptions::defaultStagingAreaDrive()))
        if (entry.is_regular_file())
            left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"readme.txt"});
}

// A disk that fills up is said to be full, naming the folder the user
// chose for it: the staging folder while a file is staged, the folder of
// the discs while a disc is written.
TEST_F(SimulatedBurnerTest, AFullDiskIsSaidToBeFull)
{
    const fs::path staging = dir / "staging disk";
    const fs::path discs = dir / "discs disk";
    // The staging folder must first have room for a disc and the margin.
    const uint64_t size = BurnCD::CDBurnerHelper::STAGING_MARGIN + 8 * SimulatedDrive::MEBIBYTE;
    const Testing::SmallDisk stagingDisk(staging, size);
    // Mounting may not be possible where the tests run, so the test is skipped then. Once the
    // first disk is mounted, the second has no such excuse.
    if (!stagingDisk.mounted())
        GTEST_SKIP() << stagingDisk.whyNot();
    const Testing::SmallDisk discsDisk(discs, size);
    ASSERT_TRUE(discsDisk.mounted()) << discsDisk.whyNot();
    // Loaded before being changed, so that saving alters only the staging folder.
    BurnCD::BurnOptions options;
    options.load();
    options.stagingAreaDrive = Utils::pathToText(staging);
    options.save();
    const fs::path drive = makeDrive("discs disk/drive");
    Data::FileContents contents;
    contents.fileContents.resize(256 * 1024);
    contents.fileContentsIsValid = true;
    // Leaves a few pages free on the disk of `folder`.
    const auto fill = [](const fs::path& folder) {
        // The free space is read at the time of the call, so the file fits whatever is on the disk
        // by then. It stays until it is removed, since closing the descriptor does not delete it.
        uint64_t total = 0, free = 0;
        ASSERT_TRUE(Utils::VolumeTable::getDiskSpace(folder, total, free));
        const Utils::FileDescriptor filler(::open((folder / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_TRUE(filler);
        // posix_fallocate really reserves the blocks, where a sparse file would take none, and
        // returns the error number instead of setting errno. The 16 KiB left are too few for the
        // 256 KiB of contents.
        ASSERT_EQ(::posix_fallocate(filler.get(), 0, off_t(free - 16 * 1024)), 0);
    };
    // Turns the outcome into text, so one comparison covers the message, a missing failure and an
    // exception of another type, which shows its class name and so cannot match.
    const auto failure = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const BurnCDException& e) {
            return e.getMessage();
        } catch (const Utils::Exceptions::SLException& e) {
            return tstring(e.getClassName()) + L": " + e.getMessage();
        }
        return tstring(L"(no failure)");
    };

    {
        SimulatedBurner burner = burnerFor(drive);
        burner.startDisc(L"Trip", SimulatedDrive::MEBIBYTE);
        // Filled only after startDisc, which needs the room; the failure then comes from staging
        // the file.
        fill(staging);
        EXPECT_EQ(failure([&] { burner.addFile(burner.getRootDirectory(), L"bytes.bin", false, {}, contents, 0); }),
                  L"The disk holding '" + Utils::pathToText(staging) + L"' is full.");
        // The next block stages the same file, so the staging disk needs its room back.
        fs::remove(staging / "filler");
    }
    {
        SimulatedBurner burner = burnerFor(drive);
        burner.startDisc(L"Trip", SimulatedDrive::MEBIBYTE);
        burner.addFile(burner.getRootDirectory(), L"bytes.bin", false, {}, contents, 0);
        // The file is already staged, so the disk that runs out during burn is the one of the
        // discs, and the message must name the drive's folder instead of the staging folder.
        fill(discs);
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        EXPECT_EQ(failure([&] { burner.burn(session.get()); }),
                  L"The disk holding '" + Utils::pathToText(drive) + L"' is full.");
    }
}

TEST_F(SimulatedBurnerTest, AFolderOfDiscsHoldsABlankDiscOfTheChosenSizeOrOfTheFreeSpace)
{
    uint64_t total = 0, free = 0;
    ASSERT_TRUE(Utils::VolumeTable::getDiskSpace(dir.path(), total, free));
    struct Case {
        const char* what;
        std::string folder;
        uint64_t size;
        int32_t status;
        // Looked at only when a disc is expected; for DISC_NONE the capacity must be 0.
        bool capacityIsTheSize;
    };
    // The size alone decides between CD and DVD. In the second case it is 1024 MiB more than the
    // disk has free, so the capacity must come out below the free space instead.
    const Case cases[] = {
        {"a CD", "discs", 3 * SimulatedDrive::MEBIBYTE, CDBurnerInfo::DISC_BLANK_CD, true},
        {"a disc larger than the free space", "discs", free + 1024 * SimulatedDrive::MEBIBYTE,
         CDBurnerInfo::DISC_BLANK_DVD, false},
        {"no folder chosen", "", SimulatedDrive::MEBIBYTE, CDBurnerInfo::DISC_NONE, false},
        {"a folder that is gone", "gone", SimulatedDrive::MEBIBYTE, CDBurnerInfo::DISC_NONE, false},
    };
    fs::create_directories(dir / "discs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty folder is passed on as empty text, because joining an empty path to dir would
        // name the test's directory itself.
        const auto info = SimulatedBurnerInfo::discFolders(c.folder.empty() ? tstring() : driveText(dir / c.folder), c.size);
        info->examineDisc();
        EXPECT_EQ(info->discStatus, c.status);
        // The single 0 stands where a drive lists its speeds.
        EXPECT_EQ(info->writeSpeeds, std::vector<int32_t>{0}) << "no speeds to choose";
        if (c.status == CDBurnerInfo::DISC_NONE)
            EXPECT_EQ(info->capacity, 0u);
        else if (c.capacityIsTheSize)
            EXPECT_EQ(info->capacity, c.size);
        else
            EXPECT_TRUE(info->capacity > 0 && info->capacity < free) << info->capacity;
    }
    // makeDiscFoldersInfo follows the preferences as they are at each call, so the same call first
    // gives no folder and then the chosen one.
    SimulatedBurnerProvider::setDiscFolder(L"");
    EXPECT_TRUE(SimulatedBurnerProvider::makeDiscFoldersInfo()->drive.empty());
    SimulatedBurnerProvider::setDiscFolder(Utils::pathToText(dir / "discs"));
    SimulatedBurnerProvider::setDiscSizeIndex(0);
    const auto chosen = SimulatedBurnerProvider::makeDiscFoldersInfo();
    EXPECT_EQ(chosen->drive, driveText(dir / "discs"));
    // Index 0 is the 700 MiB size.
    EXPECT_EQ(chosen->discSize, 700 * SimulatedDrive::MEBIBYTE);
    EXPECT_TRUE(chosen->isDiscFolders());
}

TEST_F(SimulatedBurnerTest, EachDiscOfAFolderOfDiscsIsANewFolderNamedByItsLabel)
{
    const fs::path discs = dir / "discs";
    // The label's plain name is taken from the start, so the two discs must become "Trip (2)" and
    // "Trip (3)".
    fs::create_directories(discs / "Trip");
    std::ofstream(discs / "Trip" / "mine.txt") << "the user's";
    const fs::path photo = makeFile("photo.jpg", 5000);
    SimulatedBurner burner(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    Data::FileContents contents;
    // One burner writes both discs. The finished first disc must not make the folder look used
    // when it is examined for the second.
    for (int disc = 1; disc <= 2; ++disc) {
        SCOPED_TRACE(disc);
        int32_t status = 0;
        uint64_t capacity = 0;
        std::vector<int32_t> speeds;
        burner.examineDiskInDrive(status, capacity, speeds);
        ASSERT_EQ(status, CDBurnerInfo::DISC_BLANK_CD) << "always a blank disc, nothing to insert";
        burner.startDisc(L"Trip", capacity);
        burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, photo, contents, 0);
        burner.burn(session.get());
        burner.verify(session.get());
        burner.finish(session.get());
    }
    // The user's own folder of that name is left as it was.
    EXPECT_EQ(Testing::readWholeFile(discs / "Trip" / "mine.txt"), "the user's");
    EXPECT_FALSE(fs::exists(discs / "Trip" / "photo.jpg"));
    for (const char* name : {"Trip (2)", "Trip (3)"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Testing::readWholeFile(discs / name / "photo.jpg"), Testing::readWholeFile(photo));
        int32_t type = 0, maxSpeed = 0;
        uint64_t capacity = 0;
        tstring label;
        uint32_t serial = 0;
        ASSERT_TRUE(SimulatedDrive::getInfo(Utils::pathToText(discs / name), type, capacity, maxSpeed, label, serial));
        // The number belongs to the folder's name only; the label written on the disc stays as
        // given.
        EXPECT_EQ(label, L"Trip");
        EXPECT_EQ(type, SimulatedDrive::TYPE_CD_R);
        EXPECT_EQ(capacity, SimulatedDrive::MEBIBYTE);
        Data::Drive asDrive(Utils::pathToText(discs / name));
        EXPECT_EQ(asDrive.getDriveType(), Data::Drive::DRIVE_CDROM);
    }
    // After finish the burner reports the name the last disc took, no longer the unfinished one.
    EXPECT_EQ(burner.getDiscFolder(), driveText(discs / "Trip (3)"));

    // A cancelled disc leaves no folder behind.
    burner.startDisc(L"Home", SimulatedDrive::MEBIBYTE);
    burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, photo, contents, 0);
    // Set last, since the flag stays on and would cancel later burns as well.
    progress.cancelled = true;
    EXPECT_THROW(burner.burn(session.get()), Utils::Exceptions::ActivityException);
    EXPECT_FALSE(fs::exists(discs / "Home"));
    // Something must still exist at the reported place, because is_empty throws for a path that is
    // missing.
    EXPECT_TRUE(fs::is_empty(Utils::pathFromText(burner.getDiscFolder()))) << "nothing of the disc is kept";
}

// A folder of the disc's name appears after the disc chose its name and
// before it takes it (another program, another run): the disc never
// replaces it, whatever it holds, and takes the next free name; the other
// folder is left as it came.
TEST_F(SimulatedBurnerTest, AFolderOfTheDiscsNameThatCameMeanwhileIsLeftAndTheDiscTakesTheNextName)
{
    const fs::path photo = makeFile("photo.jpg", 5000);
    // The empty folder is the harder case: rename() replaces an empty directory without an error
    // and fails only on one that holds something.
    const struct {
        const char* what;
        bool withFile;
    } cases[] = {{"an empty folder", false}, {"a folder with a file", true}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, discs1 and discs2, so that "Trip" is free at the start of
        // both.
        const fs::path discs = dir / ("discs" + std::to_string(++number));
        fs::create_directories(discs);
        SimulatedBurner burner(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        writeTripDisc(burner, session.get(), photo);
        // Zeroed, so an inode number other than 0 later proves that the action ran.
        struct stat came {};
        // Installed only after the disc is written, because the first fchmod uses the action up,
        // and one made during the writing would bring the folder too early.
        beforeNextFolderMode = [&] {
            fs::create_directory(discs / "Trip");
            if (c.withFile)
                std::ofstream(discs / "Trip" / "mine.txt") << "the user's";
            ::stat((discs / "Trip").c_str(), &came);
        };
        EXPECT_NO_THROW(burner.finish(session.get()));
        ASSERT_NE(came.st_ino, 0u) << "the folder came before the disc took its name";

        EXPECT_EQ(burner.getDiscFolder(), driveText(discs / "Trip (2)"));
        EXPECT_EQ(Testing::readWholeFile(discs / "Trip (2)" / "photo.jpg"), Testing::readWholeFile(photo));
        // The name alone would not show a replacement, since the disc would carry it too; the
        // inode number tells the two folders apart.
        struct stat left {};
        ASSERT_EQ(::stat((discs / "Trip").c_str(), &left), 0);
        EXPECT_EQ(left.st_ino, came.st_ino) << "the same folder, not the disc";
        std::set<std::string> inside;
        for (const auto& entry : fs::directory_iterator(discs / "Trip"))
            inside.insert(entry.path().filename().string());
        EXPECT_EQ(inside, c.withFile ? std::set<std::string>{"mine.txt"} : std::set<std::string>{});
    }
    beforeNextFolderMode = nullptr;
}

// The names of the folders in the folder.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A disc is written into a hidden folder whose name says it is unfinished,
// and takes its label's name only once its last file is written and read
// back: a disc folder of that name is always a whole disc.
TEST_F(SimulatedBurnerTest, ADiscTakesItsNameOnlyOnceItIsWrittenAndReadBack)
{
    const fs::path discs = dir / "discs";
    fs::create_directories(discs);
    const fs::path photo = makeFile("photo.jpg", 5000);
    SimulatedBurner burner(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    writeTripDisc(burner, session.get(), photo);
    // Taken between verify and finish: the disc is whole, but there must be one entry only, and
    // not yet under the label.
    const std::set<std::string> unfinished = namesIn(discs);
    ASSERT_EQ(unfinished.size(), 1u);
    const std::string name = *unfinished.begin();
    EXPECT_TRUE(SimulatedBurner::isUnfinishedDiscName(name)) << name;
    EXPECT_EQ(name.front(), '.') << "hidden";
    EXPECT_EQ(Testing::readWholeFile(discs / name / "photo.jpg"), Testing::readWholeFile(photo));

    burner.finish(session.get());
    // An exact set: the disc has its name and nothing of the unfinished folder remains beside it.
    EXPECT_EQ(namesIn(discs), std::set<std::string>{"Trip"});
    EXPECT_EQ(burner.getDiscFolder(), driveText(discs / "Trip"));
    EXPECT_EQ(Testing::readWholeFile(discs / "Trip" / "photo.jpg"), Testing::readWholeFile(photo));
    // The mask picks the one bit that lets other users read the folder; the remaining bits are not
    // checked.
    EXPECT_EQ(fs::status(discs / "Trip").permissions() & fs::perms::others_read, fs::perms::others_read)
        << "readable as the user's other folders are";
}

// What a run killed in the middle of a disc left goes with the next run
// into the same folder of discs: an unfinished disc no run holds. Another
// run's disc being written stays, and so does everything else.
TEST_F(SimulatedBurnerTest, TheNextRunRemovesOnlyTheUnfinishedDiscsNoRunHolds)
{
    const fs::path discs = dir / "discs";
    // The prefix with its leading dot and a six-character ending makes this an unfinished disc,
    // and no burner holds it. It has contents, so removing it must reach into subfolders.
    fs::create_directories(discs / ".orvanel-unfinished-disc-k1ll3d" / "Photos");
    std::ofstream(discs / ".orvanel-unfinished-disc-k1ll3d" / "Photos" / "half.jpg") << "half";
    // Look alike, but not ours.
    for (const char* mine : {".orvanel-unfinished-disc-toolong", "orvanel-unfinished-disc-abcdef", "Trip"})
        fs::create_directories(discs / mine);
    // The name fits, with six characters after the prefix, but it is a file and not a folder, so
    // it must stay.
    std::ofstream(discs / ".orvanel-unfinished-disc-notdir") << "a file";
    // Another run, alive, writing a disc there.
    SimulatedBurner other(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
    // startDisc already creates the unfinished folder and holds it. This burner must live until
    // the check at the end, for the hold is what sets its folder apart from the abandoned one.
    other.startDisc(L"Other", SimulatedDrive::MEBIBYTE);
    // The reported text ends with a separator, so parent_path drops just that and gives the disc's
    // own folder, whose last part filename() can then return.
    const fs::path live = Utils::pathFromText(other.getDiscFolder()).parent_path();
    ASSERT_TRUE(fs::is_directory(live));

    SimulatedBurner burner(*SimulatedBurnerInfo::discFolders(driveText(discs), SimulatedDrive::MEBIBYTE));
    // beginRun does the removal by itself. No disc is started with this burner, so no folder of
    // its own joins the names compared below.
    burner.beginRun();
    EXPECT_EQ(namesIn(discs), (std::set<std::string>{".orvanel-unfinished-disc-toolong", "orvanel-unfinished-disc-abcdef",
                                                      "Trip", ".orvanel-unfinished-disc-notdir",
                                                      live.filename().string()}));
}

} // namespace
