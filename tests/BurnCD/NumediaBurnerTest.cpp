/*
 * Runs the burning code from end to end against an image file that stands in for a disc drive. The
 * fixture registers the image, and a test fetches its drive info, fills a burner between startDisc
 * and burn, then verifies and finishes, or leaves these steps to a BurnController. The progress
 * window is the steering wheel: its hooks press Cancel at a chosen moment. Results are read from
 * the image itself, from outside tools or from the media manager. The threaded tests occupy the
 * shared library session to check that waiting and cancelling work while the drive is busy.
 */
#include "BurnCD/BurnController.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/NumediaBurner.h"

#include "BurnTestSupport.h"
#include "Data/Media.h"
#include "Platform/DiscWriting/DiscWriting.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/VolumeTable.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using BurnCD::BurnCDException;
using BurnCD::CDBurnerInfo;
using BurnCD::NumediaBurner;
using BurnCD::NumediaBurnerInfo;
using BurnCD::NumediaBurnerProvider;

// The output of a command, or nothing when it failed.
std::string run(const std::string& command)
{
    std::string out;
    // Error output is thrown away, so callers compare and search nothing but what the command
    // wrote to its standard output.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Makes the path one shell word. Inside single quotes only the quote itself is special, so each
// one closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path)
{
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

bool haveXorriso()
{
    // The shell prints where it found the program and nothing when there is none, so empty output
    // means it is not installed.
    return !run("command -v xorriso").empty();
}

// Gives each test an image file path registered as a drive. The file itself is not created here: a
// missing image counts as a blank disc, and the first burn writes it.
class NumediaBurnerTest : public Testing::BurnTest {
protected:
    void SetUp() override
    {
        BurnTest::SetUp();
        // A skip during SetUp also keeps the test's body from running, so the tests need no check
        // of their own for a library that does not start.
        if (!BurnCD::CNumediaWrapper::getInstance())
            GTEST_SKIP() << "the disc-writing library does not start here";
        image = dir / "disc.iso";
        // The 5 is the size of the pretended disc: ImageFileDrivesAsDiscs reads it back as 5 *
        // 1048576 bytes.
        NumediaBurnerProvider::setImageFileDrives({{5, Utils::pathToText(image)}});
    }

    // Finds the drive by its name, "stdio:" followed by the image's path. The result is null when
    // the drive is not listed, so callers assert it before use. The cast is unchecked and relies
    // on the provider handing out NumediaBurnerInfo objects.
    std::shared_ptr<NumediaBurnerInfo> imageDrive()
    {
        for (const auto& info : NumediaBurnerProvider().getBurners()) {
            if (info->drive == L"stdio:" + Utils::pathToText(image))
                return std::static_pointer_cast<NumediaBurnerInfo>(info);
        }
        return nullptr;
    }

    // Burns the burner's current image into the file, with verification.
    void burnAndVerify(NumediaBurner& burner)
    {
        // One progress session spans all three steps, which have to run in this order: verify
        // compares what burn wrote, and finish closes the work on the disc.
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        try {
            burner.burn(session.get());
            burner.verify(session.get());
            burner.finish(session.get());
        } catch (const Utils::Exceptions::SLException& e) {
            // FAIL leaves this helper, not the test that called it, so the caller's next lines
            // still run.
            FAIL() << Utils::toUtf8(e.getFullDescription());
        }
    }

    fs::path image;
    // Tests set its cancelled flag to press Cancel and its onCall hook to react to a particular
    // text or step.
    Testing::FakeProgress progress;
};

TEST_F(NumediaBurnerTest, ImageFileDrivesAsDiscs)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, L"Disc Image File");
    // The status and capacity describe the disc as last examined, so each change of the image file
    // below is followed by another examination.
    info->examineDisc();
    EXPECT_EQ(info->discStatus, CDBurnerInfo::DISC_BLANK_DVD) << "a missing file is blank";
    EXPECT_EQ(info->capacity, 5u * 1048576);
    EXPECT_EQ(info->writeSpeeds, std::vector<int32_t>{0});

    NumediaBurner burner(*info);
    burner.startDisc(L"TESTLABEL", info->imageCapacity);
    Data::FileContents contents;
    burner.addFile(burner.getRootDirectory(), L"one.jpg", false, makeFile("one.jpg", 3000), contents, 0);
    burnAndVerify(burner);

    // The same file goes through blank, written and blank again. A written image offers no room
    // for a further session, hence the capacity of 0.
    info->examineDisc();
    EXPECT_EQ(info->discStatus, CDBurnerInfo::DISC_DVD_DATA) << "a written image holds data";
    EXPECT_EQ(info->capacity, 0u);
    fs::rename(image, dir / "taken out.iso");
    info->examineDisc();
    EXPECT_EQ(info->discStatus, CDBurnerInfo::DISC_BLANK_DVD) << "moved away: blank again";
}

TEST_F(NumediaBurnerTest, WrittenTreeReadsBackEverywhere)
{
    if (!haveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    NumediaBurner burner(*info);
    burner.startDisc(L"Trip #2", info->imageCapacity);
    BurnCD::CDBurner& asBurner = burner;
    Utils::VirtualDirectory* root = burner.getRootDirectory();
    Utils::VirtualDirectory* nested = asBurner.createDirectoryPath(root, L"2007/Caf\u00e9 & #1/");
    // The limit lies between these two: 60 + 4 = 64 characters pass unchanged, while 66 + 4 = 70
    // lose six from the stem.
    const tstring name64 = tstring(60, L'n') + L".jpg";
    const tstring name70 = tstring(66, L'l') + L".jpg";
    struct Added {
        Utils::VirtualDirectory* folder;
        tstring name;
        tstring onDisc;
    };
    const std::vector<Added> files = {
        {nested, L"beach day.jpg", L"2007/Caf\u00e9 & #1/beach day.jpg"},
        {nested, L"\u03b1\u03b2\u03b3.jpg", L"2007/Caf\u00e9 & #1/\u03b1\u03b2\u03b3.jpg"},
        {root, name64, name64},
        {root, name70, tstring(60, L'l') + L".jpg"},
    };
    unsigned seed = 1;
    // The seed numbers the source file and sets its size and contents, so files swapped on the
    // disc would not compare equal. The full path already shows the shortened name before anything
    // is burned.
    for (const Added& added : files) {
        Data::FileContents contents;
        BurnCD::BurnedFile* file = burner.addFile(
            added.folder, added.name, false, makeFile(fs::path("src") / std::to_string(seed), 5000 + seed, seed), contents, 0);
        EXPECT_EQ(Utils::pathToText(file->getFullPath()), L"/" + added.onDisc);
        ++seed;
    }
    Data::FileContents umi;
    tstring id;
    Data::MediasManager::makeUMIFile(id, umi.fileContents);
    // This flag makes the burner take the bytes from memory, so the source path passed to addFile
    // can stay empty.
    umi.fileContentsIsValid = true;
    burner.addFile(root, Data::MediasManager::UMI_FILE_NAME, true, {}, umi, 6);
    burnAndVerify(burner);

    // The image is read by separate programs, so a mistake shared by this project's writing and
    // verifying code would still show.
    const std::string listing = run("xorriso -indev " + quoted(image) + " -find / -exec lsdl");
    for (const Added& added : files)
        EXPECT_NE(listing.find(Utils::toUtf8(added.onDisc)), std::string::npos) << listing;
    const fs::path extracted = dir / "extracted";
    run("osirrox -indev " + quoted(image) + " -extract / " + quoted(extracted));
    // The numbering starts over to pair each extracted file with the source it was made from.
    seed = 1;
    for (const Added& added : files) {
        EXPECT_EQ(Testing::readWholeFile(extracted / Utils::pathFromText(added.onDisc)),
                  Testing::readWholeFile(dir / "src" / std::to_string(seed)))
            << Utils::toUtf8(added.onDisc);
        ++seed;
    }
    EXPECT_EQ(Data::MediasManager::parseUMI(umi.fileContents), id);
    const std::string blkid = run("blkid -p -s LABEL -o value " + quoted(image));
    // Empty output means that blkid is not there or could not tell, and the label check is then
    // left out. The line break belongs to the command's output.
    if (!blkid.empty()) {
        EXPECT_EQ(blkid, "Trip #2\n");
    }
}

TEST_F(NumediaBurnerTest, VerificationCatchesChangedSourcesAndBytes)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    struct Case {
        const char* name;
        bool patchImage;
        const wchar_t* reason;
    };
    for (const Case& c : {Case{"source changed", false, L"The original file has changed unexpectedly"},
                          Case{"byte changed on the disc", true, L"The file's contents are incorrect."}}) {
        SCOPED_TRACE(c.name);
        // Each round needs a blank disc, and an image left by the round before would count as
        // written.
        fs::remove(image);
        const std::string bytes(70000, 'a');
        const fs::path source = dir.writeFile("photo.jpg", bytes);
        NumediaBurner burner(*info);
        burner.startDisc(L"Trip", info->imageCapacity);
        Data::FileContents contents;
        burner.addFile(burner.getRootDirectory(), L"photo.jpg", false, source, contents, 0);
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        burner.burn(session.get());
        if (c.patchImage) {
            // The file's bytes are the only run of 'a's in the image.
            std::string disc = Testing::readWholeFile(image);
            // A run of 1000 leads to the start of the photo's 70000 bytes, and 500 further on is
            // well inside them. The patch therefore changes file data, not the disc's directory.
            // The image is opened without truncation, so a single byte changes and its size stays.
            const size_t at = disc.find(std::string(1000, 'a'));
            ASSERT_NE(at, std::string::npos);
            const int fd = ::open(image.c_str(), O_WRONLY);
            ASSERT_EQ(::pwrite(fd, "b", 1, off_t(at + 500)), 1);
            ::close(fd);
        } else {
            // The source grows from 70000 to 70004 bytes after the burn. The disc still holds what
            // was added, so the message has to blame the original file rather than the disc.
            dir.writeFile("photo.jpg", bytes + "more");
        }
        try {
            burner.verify(session.get());
            ADD_FAILURE() << "no exception";
        } catch (const BurnCDException& e) {
            EXPECT_NE(e.getMessage().find(c.reason), tstring::npos) << e.getMessage();
        }
    }
}

TEST_F(NumediaBurnerTest, CancelOrAnEndingProgramStopsTheWriteAndRemovesTheImage)
{
    // The user's Cancel; a signal asking the program to end, whose close
    // then presses Cancel too.
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "program ending" : "cancel");
        const auto info = imageDrive();
        ASSERT_TRUE(info);
        NumediaBurner burner(*info);
        burner.startDisc(L"Trip", info->imageCapacity);
        Data::FileContents contents;
        burner.addFile(burner.getRootDirectory(), L"big.bin", false, makeFile("big.bin", 3 * 1048576), contents, 0);
        bool signalled = false;
        // The check refers to a local variable of this round, so it has to be taken back before
        // the round ends.
        BurnCD::CNumediaWrapper::setTerminationCheck([&] { return signalled; });
        progress.cancelled = false;
        progress.onCall = [&](const std::wstring& call) {
            // The signal is noted before Cancel is pressed, so whoever sees the cancel can already
            // see the ending too. That order lets the burner tell the two apart: an
            // ActivityException for the user's cancel, a BurnCDException with its own text for the
            // closing program.
            if (call == L"line 1 Preparing To Write") {
                signalled = ending;
                progress.cancelled = true;
            }
        };
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        try {
            burner.burn(session.get());
            ADD_FAILURE() << "the write went on";
        } catch (const Utils::Exceptions::ActivityException&) {
            EXPECT_FALSE(ending) << "an ending program reads as the user's cancel";
        } catch (const BurnCDException& e) {
            EXPECT_TRUE(ending) << Utils::toUtf8(e.getMessage());
            EXPECT_EQ(e.getMessage(), L"The program was closed.");
        }
        BurnCD::CNumediaWrapper::setTerminationCheck(nullptr);
        EXPECT_FALSE(fs::exists(image)) << "the half-written image stayed";
    }
}

TEST_F(NumediaBurnerTest, SourceDeletedBeforeTheWriteIsNamed)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    NumediaBurner burner(*info);
    burner.startDisc(L"Trip", info->imageCapacity);
    Data::FileContents contents;
    const fs::path source = makeFile("gone.jpg", 5000);
    burner.addFile(burner.getRootDirectory(), L"gone.jpg", false, source, contents, 0);
    // Deleted after addFile has accepted it, so it is the burn that meets the missing file, and
    // its message has to name the full source path.
    fs::remove(source);
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    try {
        burner.burn(session.get());
        FAIL() << "no exception";
    } catch (const BurnCDException& e) {
        EXPECT_NE(e.getMessage().find(Utils::pathToText(source)), tstring::npos) << e.getMessage();
    }
}

TEST_F(NumediaBurnerTest, SpaceIsCountedWithinTheCapacity)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    NumediaBurner burner(*info);
    burner.startDisc(L"Trip", info->imageCapacity);
    int added = 0;
    // Adds files of 10000 bytes from memory until one is refused. The refused file is not counted,
    // and the burner stays usable: the burn below writes the files accepted so far.
    for (;; ++added) {
        Data::FileContents contents;
        contents.fileContents.resize(10000);
        std::memset(contents.fileContents.data(), 'x', 10000);
        contents.fileContentsIsValid = true;
        try {
            burner.addFile(burner.getRootDirectory(), L"f" + std::to_wstring(added) + L".bin", false, {}, contents, 0);
        } catch (const BurnCD::BurnCDFullException&) {
            break;
        }
    }
    EXPECT_GT(added, 100);
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    burner.burn(session.get());
    const uint64_t size = fs::file_size(image);
    // The two bounds check the space count from both sides. Counting too little would let the
    // image outgrow the capacity; counting too much would refuse files while over a tenth of the
    // disc is still free.
    EXPECT_LE(size, info->imageCapacity);
    EXPECT_GE(double(size), 0.9 * double(info->imageCapacity));
}

TEST_F(NumediaBurnerTest, BurnedDiscIsRegisteredAndFoundWhenMounted)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    BurnCD::BurnOptions options;
    options.load();
    options.mediaLabel = L"TESTLABEL #2";
    options.burnerInfo = info;
    Testing::FakeClient client({makeFile("one.jpg", 3000)});
    Testing::FakeBurnDialogs dialogs;
    {
        // The block ends the controller and its progress session before the results are looked at.
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        BurnCD::BurnController controller(options, client);
        ASSERT_TRUE(controller.run());
    }
    ASSERT_EQ(dialogs.succeeded.size(), 1u);
    std::vector<Data::Media> medias;
    Data::theMediasManager.getAllMedias(medias);
    // The drive type picks the burned disc out from the other media that the manager may list.
    const auto disc = std::find_if(medias.begin(), medias.end(), [](const Data::Media& m) { return m.driveType == 5; });
    ASSERT_NE(disc, medias.end());
    EXPECT_EQ(disc->volumeLabel, L"TESTLABEL #2");
    EXPECT_FALSE(disc->umi.empty());
    EXPECT_NE(disc->serialNumber, 0u);
}

// Cancel pressed at every step of a burn with verification, while another
// thread keeps examining the same drive (as the burn page does when the
// desktop reports a change of the disc): each run ends as cancelled, and
// the drive then burns and verifies a whole disc.
TEST_F(NumediaBurnerTest, CancelAtAnyStepWhileTheDriveIsExaminedLeavesItReady)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    std::vector<fs::path> files;
    // Sizes run from 600000 to 603108 bytes, 3007770 in all, which leaves room on the 5 MB image.
    // Different seeds give the photos different contents.
    for (int i = 0; i < 5; ++i)
        files.push_back(makeFile("photo" + std::to_string(i) + ".jpg", 600000 + 777 * size_t(i), unsigned(i + 1)));
    BurnCD::BurnOptions options;
    options.load();
    options.mediaLabel = L"Cancelled";
    options.burnerInfo = info;
    options.verifyFiles = true;
    Testing::ScriptedBoxes boxes;
    Testing::FakeBurnDialogs dialogs;

    std::atomic<bool> stop{false};
    std::atomic<int> examined{0};
    std::thread examiner([&] {
        // The examiner works on a clone, so the two threads share the drive but not the info
        // object whose fields an examination rewrites.
        const auto seen = std::static_pointer_cast<NumediaBurnerInfo>(info->clone());
        while (!stop) {
            seen->examineDisc();
            ++examined;
        }
    });
    struct Run {
        bool completed = false;
        bool cancelled = false;
        tstring failure;
    };
    // Burns once on a blank image and presses Cancel when the window has recorded cancelAt calls.
    // SIZE_MAX is out of reach, so that run goes to its end. The record is cleared first, which
    // makes the count start at this burn.
    auto burnOnce = [&](size_t cancelAt) {
        fs::remove(image);
        Run run;
        progress.calls.clear();
        progress.cancelled = false;
        progress.onCall = [&](const std::wstring&) {
            if (progress.calls.size() == cancelAt)
                progress.cancelled = true;
        };
        Testing::FakeClient client(files);
        try {
            Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
            BurnCD::BurnController controller(options, client);
            run.completed = controller.run();
        } catch (const Utils::Exceptions::ActivityException&) {
            run.cancelled = true;
        } catch (const Utils::Exceptions::SLException& e) {
            run.failure = e.getFullDescription();
        }
        progress.onCall = nullptr;
        return run;
    };

    // An undisturbed run comes first: it proves that the burn works and tells how many steps there
    // are to cancel at.
    const Run whole = burnOnce(SIZE_MAX);
    ASSERT_TRUE(whole.completed) << Utils::toUtf8(whole.failure);
    const size_t steps = progress.calls.size();
    ASSERT_GT(steps, 10u);
    for (size_t at = 2; at < steps; ++at) {
        SCOPED_TRACE("cancelled at step " + std::to_string(at));
        const Run run = burnOnce(at);
        EXPECT_TRUE(run.failure.empty()) << Utils::toUtf8(run.failure);
        // Completion is accepted as well, because a cancel at one of the last steps may come when
        // nothing is left to stop.
        EXPECT_TRUE(run.cancelled || run.completed);
    }
    const Run last = burnOnce(SIZE_MAX);
    // The examiner refers to the stop flag and the counter of this function, so it is ended and
    // joined before they go.
    stop = true;
    examiner.join();
    EXPECT_TRUE(last.completed) << Utils::toUtf8(last.failure);
    EXPECT_GT(examined.load(), 0);
    // A cancelled burn may tell the user so, but a box about anything else would mean that the
    // cancel was taken for an error.
    for (const auto& shown : boxes.dialogs)
        EXPECT_NE(shown.text.find(L"cancel"), tstring::npos) << Utils::toUtf8(shown.text);
}

// A burn started while the drive is still busy (an earlier cancelled write
// flushing what it wrote, or the burn page's examination of a drive that
// spins up) waits for it without freezing: its Cancel is answered at once,
// and once the drive is free the burn goes ahead.
TEST_F(NumediaBurnerTest, BurnOfABusyDriveWaitsForItAnsweringCancel)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    const std::shared_ptr<BurnCD::CNumediaWrapper> session = BurnCD::CNumediaWrapper::getInstance();
    const std::vector<fs::path> files = {makeFile("photo.jpg", 400000, 3)};
    BurnCD::BurnOptions options;
    options.load();
    options.mediaLabel = L"After";
    options.burnerInfo = info;
    options.verifyFiles = true;
    Testing::ScriptedBoxes boxes;
    Testing::FakeBurnDialogs dialogs;

    for (const bool leftWrite : {true, false}) {
        for (const bool pressCancel : {true, false}) {
            SCOPED_TRACE(std::string(leftWrite ? "a cancelled write ends" : "another thread examines") +
                         (pressCancel ? ", cancel pressed" : ", waited for"));
            fs::remove(image);
            // The drive is busy until the test says so, or for 5 s.
            std::atomic<bool> ended{false}, busy{false}, runReturned{false};
            // Raises busy once the drive is really taken, then holds on to it until ended is set.
            auto occupy = [&] {
                busy = true;
                while (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            std::thread other;
            // The two ways a drive gets busy: work left running on the session itself, or another
            // thread that holds its lock. The variable held keeps that lock for as long as occupy
            // runs.
            if (leftWrite)
                session->runAside(occupy);
            else
                other = std::thread([&] {
                    auto held = session->lock();
                    occupy();
                });
            // Frees the drive once the run has returned, or after a time limit. With Cancel the
            // limit is a long 5 s, so a run that waited for the drive shows up as ended first.
            // Without Cancel nothing but the limit can free it, and 1 s is enough to see the burn
            // wait.
            std::thread ending([&] {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(pressCancel ? 5 : 1);
                while (!runReturned && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ended = true;
            });
            // The burn may not start before the drive is taken, or it would find it free and test
            // nothing.
            while (!busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            progress.cancelled = false;
            progress.onCall = [&](const std::wstring& call) {
                if (pressCancel && call == L"line 0 Checking Disc")
                    progress.cancelled = true;
            };
            Testing::FakeClient client(files);
            bool cancelled = false, completed = false;
            try {
                Utils::UI::ProgressThread::Scope scope(Utils::UI::ProgressThread::begin());
                BurnCD::BurnController controller(options, client);
                completed = controller.run();
            } catch (const Utils::Exceptions::ActivityException&) {
                cancelled = true;
            }
            // Read before runReturned is set, because that flag makes the other thread set ended
            // itself.
            const bool endedFirst = ended;
            runReturned = true;
            ending.join();
            if (other.joinable())
                other.join();
            progress.onCall = nullptr;
            // Takes the drive and lets it go at once, which waits for a holder that is still there
            // before the next round removes the image.
            session->lock();
            if (pressCancel) {
                EXPECT_TRUE(cancelled);
                EXPECT_FALSE(endedFirst) << "the cancel waited for the drive";
            } else {
                EXPECT_TRUE(completed);
                EXPECT_TRUE(endedFirst);
                EXPECT_EQ(client.burned.size(), 1u);
            }
        }
    }
}

// Opens the pipe for writing as soon as a reader has it open (10 s at most),
// then closes it: the reader's open returns, and it reads the end.
bool releasePipe(const fs::path& pipe)
{
    for (int i = 0; i < 1000; ++i) {
        // With O_NONBLOCK, opening a pipe for writing fails as long as no reader has it open, so
        // the loop can try again and give up. A plain open would block without limit.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The window of a verification one of whose sources is a pipe nobody
// writes to, so that opening it blocks: asked about Cancel five times while
// that file is shown, it presses Cancel, or else lets the pipe's reader go.
class PipeProgress : public Testing::PlainProgress {
public:
    PipeProgress(const tstring& shown, const fs::path& pipe, bool pressCancel)
        : shown(shown), pipe(pipe), pressCancel(pressCancel)
    {
    }
    ~PipeProgress() override
    {
        // The thread uses this object's path, and destroying a thread that was not joined would
        // end the program.
        if (releasing.joinable())
            releasing.join();
    }
    bool isCancelled() override
    {
        // The left side is checked first, so questions are counted only while the stalled file is
        // shown. The first four get a plain no, the fifth and later ones act.
        if (getLines()[1].text != shown || ++questions < 5)
            return false;
        if (pressCancel)
            return true;
        // Started once, and on a thread of its own: releasePipe may wait up to 10 s for a reader,
        // and this method has to answer at once.
        if (!releasing.joinable())
            releasing = std::thread([this] { releasePipe(pipe); });
        return false;
    }

private:
    tstring shown;
    fs::path pipe;
    bool pressCancel;
    int questions = 0;
    std::thread releasing;
};

// A source read that blocks (here: the open of a pipe) keeps only the
// thread that reads: the window is answered meanwhile and Cancel returns
// at once. The drive stays held until the read has ended, and is ready
// for the next burn then.
TEST_F(NumediaBurnerTest, AStalledSourceReadNeitherKeepsTheWindowWaitingNorStopsCancel)
{
    const auto info = imageDrive();
    ASSERT_TRUE(info);
    const std::shared_ptr<BurnCD::CNumediaWrapper> session = BurnCD::CNumediaWrapper::getInstance();
    for (const bool pressCancel : {true, false}) {
        SCOPED_TRACE(pressCancel ? "Cancel pressed" : "waited for");
        fs::remove(image);
        const fs::path first = makeFile("first.jpg", 300000, 1);
        const fs::path stalled = makeFile("stalled.jpg", 300000, 2);
        std::atomic<bool> timedOut{false};
        {
            // The inner block destroys this burner, the window and the progress session before the
            // drive is waited for below.
            NumediaBurner burner(*info);
            burner.startDisc(L"Trip", info->imageCapacity);
            Data::FileContents contents;
            burner.addFile(burner.getRootDirectory(), L"first.jpg", false, first, contents, 0);
            burner.addFile(burner.getRootDirectory(), L"stalled.jpg", false, stalled, contents, 0);
            {
                Utils::UI::ProgressThread::Scope writing(Utils::UI::ProgressThread::begin());
                burner.burn(writing.get());
            }
            // The file was burned as an ordinary photo. Now a pipe takes its name, so the
            // verification blocks when it opens the source to compare it.
            fs::remove(stalled);
            ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
            // Should the window wait for the pipe, it is let go after 10 s.
            std::atomic<bool> returned{false};
            std::thread watchdog([&] {
                for (int i = 0; i < 1000 && !returned; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Letting the pipe go succeeds only when a reader has it open, so timedOut means
                // that verify was still stuck there after 10 s.
                if (!returned)
                    timedOut = releasePipe(stalled);
            });
            PipeProgress window(L"/stalled.jpg", stalled, pressCancel);
            bool cancelled = false;
            tstring failure;
            try {
                burner.verify(&window);
            } catch (const Utils::Exceptions::ActivityException&) {
                cancelled = true;
            } catch (const BurnCDException& e) {
                failure = e.getMessage();
            }
            returned = true;
            watchdog.join();
            EXPECT_FALSE(timedOut) << "the window waited for the pipe";
            EXPECT_EQ(cancelled, pressCancel);
            if (pressCancel) {
                // Success here shows that the reader was still in its open when verify returned:
                // the cancel did not wait for it, and this call now lets it go.
                EXPECT_TRUE(releasePipe(stalled));
            } else {
                // The released pipe delivers no bytes where 300000 were burned, so the source
                // counts as changed.
                EXPECT_NE(failure.find(L"The original file has changed unexpectedly"), tstring::npos)
                    << Utils::toUtf8(failure);
            }
        }
        // The drive comes back once the read has ended.
        {
            // The drive belongs to the stalled read until that ends. Removing the image and
            // burning again before then would meet a busy drive.
            Utils::UI::ProgressThread::Scope waiting(Utils::UI::ProgressThread::begin());
            session->waitUntilIdle(waiting.get());
        }
        fs::remove(stalled);
        makeFile("stalled.jpg", 300000, 2);
        fs::remove(image);
        NumediaBurner burner(*info);
        burner.startDisc(L"Again", info->imageCapacity);
        Data::FileContents contents;
        burner.addFile(burner.getRootDirectory(), L"stalled.jpg", false, stalled, contents, 0);
        burnAndVerify(burner);
    }
}

TEST(DiscWritingLibrary, LeavesTheProgramsSignalHandlers)
{
    // Both signals are looked up before the library starts and again after it has listed the
    // drives. Passing no new action to sigaction only reads the handler in place.
    struct sigaction before[2] {}, after[2] {};
    ::sigaction(SIGTERM, nullptr, &before[0]);
    ::sigaction(SIGSEGV, nullptr, &before[1]);
    std::string error;
    Platform::DiscWriting::start(error);
    Platform::DiscWriting::listWriters();
    ::sigaction(SIGTERM, nullptr, &after[0]);
    ::sigaction(SIGSEGV, nullptr, &after[1]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(reinterpret_cast<void*>(before[i].sa_handler), reinterpret_cast<void*>(after[i].sa_handler));
}

TEST(DiscWritingLibrary, ComponentCheckTellsWhenTheLibraryCannotStart)
{
    Testing::FakeMessageBoxes boxes;
    // A session left by an earlier test would already be running, and the check would then have no
    // start that could fail.
    BurnCD::CNumediaWrapper::releaseInstance();
    Platform::DiscWriting::failStartForTests(true);
    EXPECT_FALSE(BurnCD::CNumediaWrapper::componentCheck());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"A component that is required for burning CDs (libburn) isn't working.\nReinstall the application to fix "
              L"this problem.");
    // Nothing switches the failure off in between, so it applies to a single start. The second
    // check also shows that a failed start is not remembered: the library is tried again.
    EXPECT_TRUE(BurnCD::CNumediaWrapper::componentCheck());
}

} // namespace
