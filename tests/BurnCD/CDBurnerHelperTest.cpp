/*
 * Checks how files are gathered for a disc, copied to a staging folder where needed, and compared
 * with the disc after burning. Some tests drive a CDBurnerHelper through FakeOwner, which answers
 * for the burner; others go through a SimulatedBurner and its drive folder. For verification the
 * owner opens a BytesDisc over a DiscBytes in which the test has planted a fault or a stall
 * beforehand. The helper reads that disc on a second thread while StallProgress, asked about
 * Cancel, decides how a stall ends. DiscBytes is held by shared pointers because a cancelled read
 * can outlast the call that started it.
 */
#include "BurnCD/CDBurnerHelper.h"

#include "BurnCD/BurnOptions.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/JolietValidator.h"
#include "BurnTestSupport.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/RemovalsAside.h"
#include "Utils/RunFolder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using BurnCD::BurnCDException;
using BurnCD::BurnedFile;
using BurnCD::CDBurnerHelper;

// An owner with a room of its own and no disc: what the helper asks of a
// burner, as plain answers.
class FakeOwner : public CDBurnerHelper::HelperOwner {
public:
    // The tree's validator is picked by the same flag that acceptsAllCharacters reports, so the
    // names the tree takes and the names the helper expects it to take agree.
    FakeOwner(const fs::path& image, bool acceptsAll) : root(image), acceptsAll(acceptsAll)
    {
        root.setValidator(acceptsAll ? std::make_shared<BurnCD::JolietValidator>()
                                     : std::make_shared<BurnCD::AsciiJolietValidator>());
    }
    bool reserveSpace(BurnedFile&) override { return true; }
    // Looks at the direct parent's name and not at the volume table: stick/photo.jpg needs a copy,
    // stick/2007/photo.jpg would not.
    bool needsStagingCopy(const fs::path& path) override { return path.parent_path().filename() == "stick"; }
    bool acceptsAllCharacters() override { return acceptsAll; }
    Utils::VirtualDirectory* getRootDirectory() override { return &root; }
    Utils::UI::ProgressThread* getProgress() override { return progress; }
    // Makes a new disc at each call, or returns null when the test has set none.
    std::unique_ptr<BurnCD::BurnedDisc> openBurnedDisc() override { return disc ? disc() : nullptr; }
    // Full paths begin with the image folder given to the constructor, so the keys of DiscBytes
    // are built from that same folder.
    tstring getBurnedFileName(const BurnedFile& file) override { return Utils::pathToText(file.getFullPath()); }

    Utils::VirtualDirectory root;
    bool acceptsAll;
    // Borrowed from the test, which keeps it alive until verifyAll has returned.
    Utils::UI::ProgressThread* progress = nullptr;
    std::function<std::unique_ptr<BurnCD::BurnedDisc>()> disc;
};

// A burned disc of byte strings by full path. The first read of `stallIn`
// blocks until released (10 s at most), as a read of a busy disk or a slow
// drive does; the second read of `failIn` fails. Reads hand out less than
// asked.
struct DiscBytes {
    // Filled and altered before verification starts. From then on the reading thread uses it
    // without the lock, and open readers hold references to its strings.
    std::map<fs::path, std::string> files;
    fs::path stallIn, failIn;
    std::mutex mutex;
    std::condition_variable changed;
    // The wait checks this flag under the mutex, so a release that comes before the wait has begun
    // is not lost.
    bool released = false;
    // Set on the reading thread and looked at by the test's thread, hence atomic.
    std::atomic<bool> stalled{false}, timedOut{false}, gone{false};

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Looks up to 1000 times with 10 ms between, so it gives up after about 10 seconds and returns
    // false rather than hang the test.
    bool waitUntilGone()
    {
        for (int i = 0; i < 1000 && !gone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return gone;
    }
};

class BytesReader : public BurnCD::BurnedFileReader {
public:
    // The bytes are kept by reference. They stay valid because the reader also holds a share in
    // the disc whose map contains them.
    BytesReader(std::shared_ptr<DiscBytes> disc, fs::path path, const std::string& bytes)
        : disc(std::move(disc)), path(std::move(path)), bytes(bytes)
    {
    }
    size_t read(void* buffer, size_t length) override
    {
        ++reads;
        // Announced before the wait starts, because StallProgress acts on this flag, and in the
        // waiting case its release is what ends the wait.
        if (path == disc->stallIn && reads == 1) {
            disc->stalled = true;
            std::unique_lock<std::mutex> lock(disc->mutex);
            // False means that 10 seconds passed with no release. The read then goes on as usual,
            // so the test fails on timedOut instead of standing still.
            if (!disc->changed.wait_for(lock, std::chrono::seconds(10), [this] { return disc->released; }))
                disc->timedOut = true;
        }
        // The count belongs to this reader, so the first piece is delivered and the error strikes
        // in the middle of the file.
        if (path == disc->failIn && reads == 2)
            throw Utils::Exceptions::SystemException(L"read failed", uint32_t(EIO));
        // At most 100000 bytes a call, so a caller has to go on reading after a short answer. A
        // file of 700000 bytes takes at least seven reads; the next returns 0, which marks the
        // end. The offset never passes the size, so the subtraction can't wrap.
        const size_t n = std::min({length, size_t(100000), bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }

private:
    std::shared_ptr<DiscBytes> disc;
    fs::path path;
    const std::string& bytes;
    size_t at = 0;
    int reads = 0;
};

class BytesDisc : public BurnCD::BurnedDisc {
public:
    explicit BytesDisc(std::shared_ptr<DiscBytes> disc) : disc(std::move(disc)) {}
    // Tells the test that verification has let go of the disc, which may happen on the reading
    // thread after verifyAll has returned.
    ~BytesDisc() override { disc->gone = true; }
    bool getFileInfo(const fs::path& path, uint64_t& size, int64_t& modifiedTime, int64_t& rawModifiedTime) override
    {
        const auto found = disc->files.find(path);
        if (found == disc->files.end())
            return false;
        size = found->second.size();
        // Both times are 0 for every file. The case without a fault is expected to pass with them,
        // so times play no part in what these tests find.
        modifiedTime = rawModifiedTime = 0;
        return true;
    }
    std::unique_ptr<BurnCD::BurnedFileReader> openFile(const fs::path& path) override
    {
        const auto found = disc->files.find(path);
        if (found == disc->files.end())
            throw Utils::Exceptions::SystemException(L"open failed", uint32_t(ENOENT));
        // A newly opened file starts at offset 0 with its own count of reads.
        return std::make_unique<BytesReader>(disc, path, found->second);
    }

private:
    std::shared_ptr<DiscBytes> disc;
};

// The progress window of a verification whose disc stalls a read: once
// the read has stalled it presses Cancel, or else releases the read after
// it was asked about Cancel five times meanwhile.
class StallProgress : public Testing::PlainProgress {
public:
    StallProgress(DiscBytes& disc, bool pressCancel) : disc(disc), pressCancel(pressCancel) {}

    bool isCancelled() override
    {
        // Before the stall and after the release the answer is no. Where no stall is set up,
        // stalled stays false and this is a window in which Cancel is never pressed.
        if (!disc.stalled || disc.released)
            return false;
        if (pressCancel)
            return true;
        // The fifth question frees the read. If the window were not asked while the read blocks,
        // the count would stay below five and the reader would run into its 10 second limit.
        if (++questionsWhileStalled == 5)
            disc.release();
        return false;
    }

private:
    DiscBytes& disc;
    bool pressCancel;
    int questionsWhileStalled = 0;
};

class CDBurnerHelperTest : public Testing::BurnTest {
protected:
    // Contents already in memory, as handed to addFile with an empty source path. The signature is
    // not set here; addFile is expected to fill it in.
    static Data::FileContents bytes(const std::string& text)
    {
        Data::FileContents contents;
        contents.fileContents.resize(text.size());
        std::copy(text.begin(), text.end(), contents.fileContents.data());
        contents.fileContentsIsValid = true;
        return contents;
    }
    // Constructed with the fixture, so questions about the staging folder reach this object and
    // not a real window.
    Testing::FakeBurnDialogs dialogs;
};

TEST_F(CDBurnerHelperTest, BytesAreStagedWithTheTimeOfAdding)
{
    FakeOwner owner(dir / "image", true);
    CDBurnerHelper helper(owner);
    // Comes before addFile, because bytes without a source file have to be written into the
    // staging folder.
    helper.createStagingArea(1000);
    Data::FileContents contents = bytes("identification");

    const int64_t before = int64_t(std::time(nullptr));
    BurnedFile* file = helper.addFile(&owner.root, L"id.txt", true, {}, contents, 6);
    const int64_t after = int64_t(std::time(nullptr));

    EXPECT_EQ(file->sourcePath.parent_path(), helper.getStagingFolder());
    EXPECT_EQ(Testing::readWholeFile(file->sourcePath), "identification");
    EXPECT_EQ(file->fileSize, 14u);
    EXPECT_EQ(file->attributes, 6u);
    // There is no source file to take a time from. The clock is read in whole seconds on both
    // sides, so equal values are allowed.
    EXPECT_GE(file->modifiedTime, before);
    EXPECT_LE(file->modifiedTime, after);
    // The signature is handed back through the caller's contents, over the 14 bytes of
    // "identification".
    EXPECT_TRUE(contents.fileSigIsValid);
    EXPECT_EQ(contents.fileSig, Data::FileSig::ofBytes("identification", 14));
}

TEST_F(CDBurnerHelperTest, FileOnARemovableVolumeIsStagedOnceWithItsSignature)
{
    volumes.blockDevice("sdb", "sdb1", true, true);
    // This mount lies inside the volume mounted on the test's folder, and the deeper of the two
    // has to decide: the same kind of file under disk/ needs no copy.
    volumes.mount((dir / "stick").string(), "vfat", "/dev/sdb1", "8:17");
    const fs::path photo = makeFile("stick/photo.jpg", 300000, 7);
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(makeDrive("drive"))));
    EXPECT_TRUE(burner.needsStagingCopy(photo));
    EXPECT_FALSE(burner.needsStagingCopy(makeFile("disk/photo.jpg", 10)));

    burner.startDisc(L"Trip", 1024 * 1024);
    Data::FileContents contents;
    BurnedFile* file = burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, photo, contents, 0);

    EXPECT_NE(file->sourcePath, photo);
    EXPECT_EQ(Testing::readWholeFile(file->sourcePath), Testing::readWholeFile(photo));
    // The caller has the signature without the bytes: nothing was read whole.
    EXPECT_FALSE(contents.fileContentsIsValid);
    // It must equal the signature of the original's bytes, although those bytes were not handed
    // back.
    ASSERT_TRUE(contents.fileSigIsValid);
    const std::string original = Testing::readWholeFile(photo);
    EXPECT_EQ(contents.fileSig, Data::FileSig::ofBytes(original.data(), original.size()));
}

TEST_F(CDBurnerHelperTest, EachSourceIsStagedByItsOwnVolumeWhileADiscIsFilled)
{
    volumes.blockDevice("sdb", "sdb1", true, true);
    volumes.mount((dir / "stick").string(), "vfat", "/dev/sdb1", "8:17");
    const fs::path onStick = makeFile("stick/photo.jpg", 10);
    const fs::path onDisk = makeFile("disk/photo.jpg", 10);
    const fs::path neighbour = makeFile("disk/other.jpg", 10);
    // A link among the disk's files that leads to the stick.
    const fs::path link = dir / "disk" / "linked.jpg";
    fs::create_symlink(onStick, link);
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(makeDrive("drive"))));
    burner.startDisc(L"Trip", 1024 * 1024);

    // The order goes back and forth on purpose. The link lies in the same folder as the neighbour
    // but its target is on the stick, so an answer remembered by folder would be wrong either for
    // the link or for the neighbour asked right after it.
    const struct {
        fs::path source;
        bool staged;
    } cases[] = {{onDisk, false}, {neighbour, false}, {link, true}, {neighbour, false}, {onStick, true}, {onDisk, false}};
    for (const auto& c : cases)
        EXPECT_EQ(burner.needsStagingCopy(c.source), c.staged) << c.source;

    // The next disc looks again: the stick has gone meanwhile, and what
    // remains in its folder lies on the disk.
    volumes.unmount((dir / "stick").string());
    // Still the old answer: what was found out about the stick holds while the current disc is
    // being filled, and startDisc is what discards it.
    EXPECT_TRUE(burner.needsStagingCopy(onStick));
    burner.startDisc(L"Trip 2", 1024 * 1024);
    EXPECT_FALSE(burner.needsStagingCopy(onStick));
}

TEST_F(CDBurnerHelperTest, CollidingStagedNamesAreNumbered)
{
    // Discs of this owner take Latin-1 only, so staged names are ASCII.
    FakeOwner owner(dir / "image", false);
    CDBurnerHelper helper(owner);
    helper.createStagingArea(1000);
    Data::FileContents first = bytes("1"), second = bytes("2");
    // The staged name loses its accent and becomes cafe.txt, the very name the second file wants.
    // The second is therefore numbered before its extension, while both keep their own names on
    // the disc.
    BurnedFile* a = helper.addFile(&owner.root, L"caf\u00e9.txt", false, {}, first, 0);
    BurnedFile* b = helper.addFile(&owner.root, L"cafe.txt", false, {}, second, 0);
    EXPECT_EQ(a->getName(), L"caf\u00e9.txt");
    EXPECT_EQ(b->getName(), L"cafe.txt");
    EXPECT_EQ(a->sourcePath.filename(), "cafe.txt");
    EXPECT_EQ(b->sourcePath.filename(), "cafe-1.txt");
    // A path with a character above U+00FF is staged under an ASCII name.
    const fs::path greek = makeFile(Utils::pathFromText(L"disk/\u03b1.jpg"), 100);
    Data::FileContents none;
    // The owner asks for no copy of files in disk/, so the character in the path is the sole
    // reason for staging this one.
    BurnedFile* c = helper.addFile(&owner.root, L"alpha.jpg", false, greek, none, 0);
    EXPECT_EQ(c->sourcePath.parent_path(), helper.getStagingFolder());
}

TEST_F(CDBurnerHelperTest, StagingFolderIsFreshAndRemovedWithoutFollowingLinks)
{
    FakeOwner owner(dir / "image", true);
    const fs::path base(BurnCD::BurnOptions::defaultStagingAreaDrive());
    fs::create_directories(base);
    // Another run's, still under way.
    const Utils::RunFolder live = Utils::RunFolder::createNumbered(base / "Orvanel Staging Area");
    const fs::path outside = makeFile("outside/keep.txt", 10);
    {
        CDBurnerHelper helper(owner);
        helper.createStagingArea(1000);
        // The live run holds the name without a number, so the first numbered one is taken.
        EXPECT_EQ(helper.getStagingFolder(), base / "Orvanel Staging Area-1");
        // A search backwards from position 0 can match only at the start, so this checks how the
        // text begins.
        EXPECT_EQ(Testing::readWholeFile(helper.getStagingFolder() / "readme.txt").rfind(
                      "This temporary directory was created by Orvanel Photo Album", 0),
                  0u);
        // Removing the folder must delete the link itself; following it would take keep.txt along.
        fs::create_directory_symlink(outside.parent_path(), helper.getStagingFolder() / "link");
    }
    // The helper's destructor may leave the deleting to go on in the background, so the checks
    // wait for it.
    Utils::waitForRemovalsAside();
    EXPECT_FALSE(fs::exists(base / "Orvanel Staging Area-1"));
    EXPECT_TRUE(fs::exists(outside));
}

// The staging folders and catalogue copies of runs that were killed are
// recognised by their names in the folder set for staging, and removed when
// the next run makes its own; a live run's (of this or another instance)
// are locked and stay, and so does everything else: names that only look
// alike, files and links of those names, what lies beside the staging
// folder, and whatever a removed folder's links point at.
TEST_F(CDBurnerHelperTest, LeftoversOfKilledRunsGoAndNothingElse)
{
    FakeOwner owner(dir / "image", true);
    const fs::path base(BurnCD::BurnOptions::defaultStagingAreaDrive());
    fs::create_directories(base);
    const fs::path outside = makeFile("outside/keep.txt", 10);
    const std::string outsideBytes = Testing::readWholeFile(outside);
    // Two runs under way (flock is held per open folder, so this process
    // plays the other instance as well).
    std::optional<Utils::RunFolder> liveStaging = Utils::RunFolder::createNumbered(base / "Orvanel Staging Area");
    std::optional<Utils::RunFolder> liveCopy =
        Utils::RunFolder::createRandom(base, BurnCD::CDBurnerHelper::DATABASE_COPY_PREFIX);
    // While nothing else has the name, a numbered folder is made without a number.
    ASSERT_EQ(liveStaging->path(), base / "Orvanel Staging Area");
    std::ofstream(liveCopy->path() / "Albums.vlb") << "live";

    enum Kind { FOLDER, FILE, LINK };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    };
    // A leftover staging folder ends in a dash and digits alone; a leftover copy ends in exactly
    // six letters or digits. So "-12" and "-a1B2c3" go, while "-2x", "-abc" (three), "-abcdefg"
    // (seven) and "-ab.cde" (six, but with a dot) stay. Files and links stay even where the name
    // fits.
    const Case cases[] = {
        {"Orvanel Staging Area-12", FOLDER, true},
        {"Orvanel Staging Area-3", FOLDER, true},
        {"Orvanel Backup Database-a1B2c3", FOLDER, true},
        {"Orvanel Export Copies-Zx81q0", FOLDER, true},
        {"Orvanel Staging Area-", FOLDER, false},
        {"Orvanel Staging Area-2x", FOLDER, false},
        {"Orvanel Staging Area copy", FOLDER, false},
        {"My Orvanel Staging Area-4", FOLDER, false},
        {"orvanel staging area-5", FOLDER, false},
        {"Orvanel Staging Area-6", FILE, false},
        {"Orvanel Staging Area-7", LINK, false},
        {"Orvanel Backup Database-abc", FOLDER, false},
        {"Orvanel Backup Database-abcdefg", FOLDER, false},
        {"Orvanel Backup Database-ab.cde", FOLDER, false},
        {"Orvanel Backup Database-abcde7", FILE, false},
        {"Orvanel Export Copies-abc", FOLDER, false},
        {"Orvanel Export Copies-Zx81q1", FILE, false},
        {"Albums.vlb", FILE, false},
    };
    for (const Case& c : cases) {
        const fs::path path = base / c.name;
        if (c.kind == FILE) {
            std::ofstream(path) << "the user's";
        } else if (c.kind == LINK) {
            fs::create_directory_symlink(outside.parent_path(), path);
        } else {
            // Folders get contents two levels down and a link leading outside, so removal has to
            // work through the tree without leaving it.
            fs::create_directories(path / "2007" / "May");
            std::ofstream(path / "2007" / "May" / "photo.jpg") << "staged";
            fs::create_directory_symlink(outside.parent_path(), path / "2007" / "link");
        }
    }
    // Beside the staging folder, in the folder that holds it.
    fs::create_directories(base.parent_path() / "Orvanel Staging Area-8");

    CDBurnerHelper helper(owner);
    helper.createStagingArea(1000);
    EXPECT_EQ(helper.getStagingFolder(), base / "Orvanel Staging Area-1");
    for (const Case& c : cases) {
        // Looks at the entry itself. A plain exists would follow the link and report on its
        // target.
        EXPECT_EQ(fs::exists(fs::symlink_status(base / c.name)), !c.removed) << c.name;
    }
    EXPECT_EQ(Testing::readWholeFile(outside), outsideBytes);
    EXPECT_TRUE(fs::is_directory(base.parent_path() / "Orvanel Staging Area-8"));
    EXPECT_TRUE(fs::is_directory(liveStaging->path()));
    EXPECT_EQ(Testing::readWholeFile(liveCopy->path() / "Albums.vlb"), "live");

    // Once their runs are gone (killed: the folders stay, unlocked), the
    // next run removes them; its own stays while it lives.
    const fs::path stagingLeft = liveStaging->path(), copyLeft = liveCopy->path();
    // Letting go of the run drops its lock and leaves the folder, which is what a killed run
    // leaves behind.
    liveStaging.reset();
    liveCopy.reset();
    // Two are counted: the staging folder and the catalogue copy just unlocked. The helper's own
    // folder fits the pattern too, but its lock keeps it.
    EXPECT_EQ(CDBurnerHelper::removeStagingLeftovers(base), 2);
    EXPECT_FALSE(fs::exists(stagingLeft));
    EXPECT_FALSE(fs::exists(copyLeft));
    EXPECT_TRUE(fs::is_directory(helper.getStagingFolder()));
    EXPECT_EQ(Testing::readWholeFile(outside), outsideBytes);
}

TEST_F(CDBurnerHelperTest, TooLittleSpaceAsksForAnotherFolderAndKeepsIt)
{
    FakeOwner owner(dir / "image", true);
    CDBurnerHelper helper(owner);
    // 2 to the power of 60 bytes is more than the disk has free, so the question is certain to
    // come.
    const uint64_t huge = uint64_t(1) << 60;
    dialogs.stagingAnswer = dir / "big disk";
    fs::create_directories(dir / "big disk");

    helper.createStagingArea(huge);

    // Asked once. The chosen folder has no more room than the first, so the user's choice is taken
    // without a second check that would ask again.
    EXPECT_EQ(dialogs.stagingQuestions, std::vector<uint64_t>{huge});
    EXPECT_EQ(helper.getStagingFolder(), dir / "big disk" / "Orvanel Staging Area");
    // Loaded into new options, which shows that the choice was saved and not just used for this
    // burn.
    BurnCD::BurnOptions stored;
    stored.load();
    EXPECT_EQ(stored.stagingAreaDrive, Utils::pathToText(dir / "big disk"));

    // Cancel ends the burn.
    dialogs.stagingAnswer = std::nullopt;
    // A second helper starts from the folder stored above, finds too little room again and has to
    // ask, this time with no folder as the answer.
    CDBurnerHelper other(owner);
    EXPECT_THROW(other.createStagingArea(huge), Utils::Exceptions::ActivityException);
}

TEST_F(CDBurnerHelperTest, StagingFolderThatCannotBeMadeIsReported)
{
    // A folder so deep that no name fits below it (as root too).
    fs::path deep = dir.path();
    // Parts of up to 200 characters keep each name within the usual limit of 255. The path ends at
    // 4080 or 4081 characters; a slash and the 20 of "Orvanel Staging Area" bring it to at least
    // 4101, beyond the 4095 that Linux accepts.
    while (deep.string().size() < 4080)
        deep /= std::string(std::min<size_t>(200, 4080 - deep.string().size()), 'd');
    fs::create_directories(deep);
    BurnCD::BurnOptions options;
    options.load();
    options.stagingAreaDrive = Utils::pathToText(deep);
    options.save();

    FakeOwner owner(dir / "image", true);
    CDBurnerHelper helper(owner);
    try {
        helper.createStagingArea(1000);
        FAIL() << "no exception";
    } catch (const BurnCDException& e) {
        // The message names the folder that was to be made, and the inner exception keeps the
        // system's own reason.
        EXPECT_EQ(e.getMessage(),
                  L"Error creating staging area: '" + Utils::pathToText(deep / "Orvanel Staging Area") + L"'");
        EXPECT_NE(e.getInner(), nullptr);
    }
    // A folder that can't be made is an error and not a lack of space, so no other folder is asked
    // for.
    EXPECT_TRUE(dialogs.stagingQuestions.empty());
}

TEST_F(CDBurnerHelperTest, CreateDirectoryPathReusesFoldersInAnyCase)
{
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(makeDrive("drive"))));
    burner.startDisc(L"Trip", 1024 * 1024);
    BurnCD::CDBurner& asBurner = burner;
    Utils::VirtualDirectory* root = burner.getRootDirectory();
    Utils::VirtualDirectory* a = burner.addDirectory(root, L"a", false);

    // "A" finds the existing "a", which keeps its spelling, and B is made inside it. The slash at
    // the end adds no folder without a name.
    Utils::VirtualDirectory* b = asBurner.createDirectoryPath(root, L"A/B/");

    EXPECT_EQ(root->getSubdirectories().size(), 1u);
    ASSERT_EQ(a->getSubdirectories().size(), 1u);
    EXPECT_EQ(a->getSubdirectories()[0].get(), b);
    EXPECT_EQ(b->getName(), L"B");
    // Paths are relative to the given parent, so a leading slash is refused, even when nothing
    // follows it.
    EXPECT_THROW(asBurner.createDirectoryPath(root, L"/etc/x"), Utils::Exceptions::AssertException);
    EXPECT_THROW(asBurner.createDirectoryPath(root, L"/"), Utils::Exceptions::AssertException);
    // No folders: the files go into the parent itself.
    EXPECT_EQ(asBurner.createDirectoryPath(root, L""), root);
    EXPECT_EQ(root->getSubdirectories().size(), 1u);
}

TEST_F(CDBurnerHelperTest, SourceChangedAfterAddingFailsVerification)
{
    const fs::path drive = makeDrive("drive");
    const fs::path photo = makeFile("photo.jpg", 5000, 1);
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(drive)));
    burner.startDisc(L"Trip", 1024 * 1024);
    Data::FileContents contents;
    burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, photo, contents, 0);
    Testing::FakeProgress progress;
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    burner.burn(session.get());
    // Rewritten after the burn with the same seed, so the first 5000 bytes are as before and 1000
    // more follow. The disc still holds what was burned.
    makeFile("photo.jpg", 6000, 1);
    try {
        burner.verify(session.get());
        FAIL() << "no exception";
    } catch (const BurnCDException& e) {
        // The file is named by its place on the disc, but the reason blames the original: with the
        // source changed there is nothing left to compare the disc with.
        EXPECT_EQ(e.getMessage(), L"Verification failed for '" + Utils::pathToText(drive / "photo.jpg") +
                                      L"':\nThe original file has changed unexpectedly; can't verify.\n"
                                      L"Cancel the burning before trying again.");
    }
}

// Verification reads the disc and the sources on a thread of its own and
// compares what it hands over: every fault of the disc is still found, in
// a file of several pieces as in one in a folder after it.
TEST_F(CDBurnerHelperTest, VerificationFindsWhatTheDiscReadsBackWrong)
{
    const fs::path image = dir / "image";
    // At 700000 bytes this file needs several reads, and the small one follows it in a folder, so
    // faults can be placed both late in a file and after a file that was sound.
    const std::string big = Testing::readWholeFile(makeFile("big.jpg", 700000, 3));
    const std::string small = Testing::readWholeFile(makeFile("small.jpg", 5000, 4));
    const fs::path bigOnDisc = image / "big.jpg";
    const fs::path smallOnDisc = image / "Folder" / "small.jpg";
    struct Case {
        const char* name;
        std::function<void(DiscBytes&)> fault;
        // The message names this file of the disc; empty: no fault.
        fs::path named;
        const wchar_t* reason;
    };
    // Byte 690000 comes after 600000, so with reads of at most 100000 bytes it arrives in the
    // seventh or a later one. The read error strikes at the second read of the same file.
    // Shortening the small file to 4000 bytes must be reported as a wrong size and not as wrong
    // contents.
    const Case cases[] = {
        {"read back whole", [](DiscBytes&) {}, {}, L""},
        {"a byte changed in the last piece",
         [&](DiscBytes& disc) { disc.files[bigOnDisc][690000] ^= 1; }, bigOnDisc, L"The file's contents are incorrect."},
        {"a file in a folder is shorter on the disc",
         [&](DiscBytes& disc) { disc.files[smallOnDisc].resize(4000); }, smallOnDisc,
         L"Incorrect file size, expected 5000 bytes but it's actually 4000 bytes."},
        {"a read error on the disc", [&](DiscBytes& disc) { disc.failIn = bigOnDisc; }, bigOnDisc,
         L"Can't read file"},
        {"a file missing", [&](DiscBytes& disc) { disc.files.erase(smallOnDisc); }, smallOnDisc, L"Can't read file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owner, helper and disc are made anew for each case, so one case's fault does not reach
        // the next.
        FakeOwner owner(image, true);
        CDBurnerHelper helper(owner);
        Data::FileContents contents;
        helper.addFile(&owner.root, L"big.jpg", true, dir / "big.jpg", contents, 0);
        Utils::VirtualDirectory* folder = helper.addDirectory(&owner.root, L"Folder", true);
        helper.addFile(folder, L"small.jpg", true, dir / "small.jpg", contents, 0);
        auto disc = std::make_shared<DiscBytes>();
        disc->files = {{bigOnDisc, big}, {smallOnDisc, small}};
        // Applied before verifyAll, while no reading thread is using the map yet.
        c.fault(*disc);
        // The function holds a share of the disc and gives another to each BytesDisc, so the bytes
        // stay alive for as long as a reader needs them.
        owner.disc = [disc] { return std::make_unique<BytesDisc>(disc); };
        StallProgress progress(*disc, false);
        owner.progress = &progress;
        try {
            helper.verifyAll();
            EXPECT_TRUE(c.named.empty()) << "no fault found";
            // When nothing is wrong, the amounts counted while reading must add up to exactly the
            // maximum announced.
            EXPECT_EQ(progress.position, progress.maximum) << "the bar stopped short";
        } catch (const BurnCDException& e) {
            EXPECT_NE(e.getMessage().find(Utils::pathToText(c.named)), tstring::npos) << e.getMessage();
            EXPECT_NE(e.getMessage().find(c.reason), tstring::npos) << e.getMessage();
        }
        // The exception can reach this thread before the reading thread has finished, so the end
        // of the disc is waited for.
        EXPECT_TRUE(disc->waitUntilGone()) << "the disc was not let go";
    }
}

// A read that blocks (a busy disk, a slow drive) keeps only the reading
// thread: the progress window is answered meanwhile and its Cancel returns
// at once, leaving the read to end by itself.
TEST_F(CDBurnerHelperTest, AStalledReadNeitherKeepsTheWindowWaitingNorStopsCancel)
{
    const fs::path image = dir / "image";
    const std::string bytes = Testing::readWholeFile(makeFile("photo.jpg", 600000, 5));
    // With Cancel pressed the read stays blocked until after verifyAll has returned. In the other
    // round the window's fifth question releases it and verification runs to its end.
    for (const bool pressCancel : {true, false}) {
        SCOPED_TRACE(pressCancel ? "Cancel pressed" : "waited for");
        FakeOwner owner(image, true);
        CDBurnerHelper helper(owner);
        Data::FileContents contents;
        helper.addFile(&owner.root, L"photo.jpg", true, dir / "photo.jpg", contents, 0);
        auto disc = std::make_shared<DiscBytes>();
        disc->files = {{image / "photo.jpg", bytes}};
        disc->stallIn = image / "photo.jpg";
        owner.disc = [disc] { return std::make_unique<BytesDisc>(disc); };
        StallProgress progress(*disc, pressCancel);
        owner.progress = &progress;
        bool cancelled = false;
        try {
            helper.verifyAll();
        } catch (const Utils::Exceptions::ActivityException&) {
            cancelled = true;
        }
        // Cancel has to come out as an ActivityException, and a read that was merely slow must
        // not.
        EXPECT_EQ(cancelled, pressCancel);
        EXPECT_TRUE(disc->stalled);
        EXPECT_FALSE(disc->timedOut) << "the window waited for the stalled read";
        if (pressCancel) {
            // The disc must still be in use here: had the reader ended first, Cancel would have
            // waited for it.
            EXPECT_FALSE(disc->gone) << "the stalled read ended before Cancel returned";
            // Nothing else would wake the reader in this round before its 10 second limit.
            disc->release();
        }
        EXPECT_TRUE(disc->waitUntilGone()) << "the reading thread did not end";
    }
}

TEST_F(CDBurnerHelperTest, SizesAreSixtyFourBit)
{
    // 2.5 GB without writing them: a sparse file.
    const fs::path big = dir / "catalogue.vlb";
    // 2,684,354,560 bytes, more than a signed 32-bit number holds (2,147,483,647). The product is
    // formed in 64 bits from its first factor on.
    const uint64_t size = uint64_t(2560) * 1024 * 1024;
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes next to no room on disk.
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    const fs::path drive = makeDrive("dvd", Data::SimulatedDrive::TYPE_DVD_R, 4000);
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(drive)));
    burner.startDisc(L"Trip", uint64_t(4000) * 1024 * 1024);
    Data::FileContents contents;
    BurnedFile* file = burner.addFile(burner.getRootDirectory(), L"catalogue.vlb", true, big, contents, 0);
    EXPECT_EQ(file->fileSize, size);
    // A file on the fixed disk is burned from where it lies, so 2.5 GB are not copied first.
    EXPECT_EQ(file->sourcePath, big) << "the file was copied";
    // A file counts for its bytes, the length of its name (13 for "catalogue.vlb") and a further
    // 100, here 2,684,354,673 in all. It is alone on the disc, so the burner's total and
    // burnedSize must agree.
    EXPECT_EQ(burner.getUsedBytes(), size + 13 + 100);
    EXPECT_EQ(CDBurnerHelper::burnedSize(*file), size + 13 + 100);
}

} // namespace
