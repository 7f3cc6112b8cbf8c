/*
 * Exercises the helpers that read, write, name, find and delete files, for the greater part on
 * real files in a temporary folder. The tests look at the bytes on disk, at the error that comes
 * back and at what is left in the folder, since a write goes through a hidden temporary file that
 * must either take its final name or vanish. Recorder stands in for the progress display and for a
 * user who cancels, and systemErrorOf catches a failure so that its code and text can be compared.
 * The umask, the time zone, the folder-sync hook and the program's temporary folder belong to the
 * whole process, so tests that use them depend on running one after another.
 */
#include "Utils/FileUtils.h"

#include "Utils/Buffer.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileFindEx.h"
#include "Utils/FileMapping.h"
#include "Utils/Folders.h"
#include "Utils/MountTable.h"
#include "Utils/ProgressObserver.h"
#include "Utils/TemporaryFile.h"

#include "Support/DiskThatLosesWrites.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"
#include "Support/TimeZone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Utils::Buffer;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::AssertException;
using Utils::Exceptions::SystemException;

namespace {

// Records each percentage and answers false from the given call on.
class Recorder : public Images::ProgressObserver {
public:
    explicit Recorder(int stopAtCall = 0) : _stopAt(stopAtCall) {}
    bool onProgress(int percent) override
    {
        calls.push_back(percent);
        // The current call is already counted. Recorder(1) thus compares 1 < 1 and cancels at the
        // first call, Recorder(3) lets two calls pass, and 0 never cancels.
        return _stopAt == 0 || int(calls.size()) < _stopAt;
    }
    std::vector<int> calls;

private:
    int _stopAt;
};

Buffer bufferOf(const std::string& bytes)
{
    Buffer b(bytes.size());
    // An empty buffer may have no memory behind it, and memcpy needs valid pointers even for a
    // size of 0.
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

std::string textOf(const Buffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// The letters a to w repeat every 23 bytes. As 23 is a prime, pieces start at different letters
// unless their size is a multiple of it, so a piece that is lost, doubled or swapped changes the
// text.
std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char('a' + i % 23);
    return s;
}

// A folder is listed in no fixed order, hence the sort. Hidden names are included, so a temporary
// file left behind shows up in the comparisons.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs f and returns a copy of the SystemException it throws. If nothing is thrown, the test is
// marked as failed and an exception with code 0 is returned, so the caller's checks can still run.
// Other exceptions pass through.
template <typename F>
SystemException systemErrorOf(F&& f)
{
    try {
        f();
    } catch (const SystemException& e) {
        return e;
    }
    ADD_FAILURE() << "no SystemException";
    return SystemException(L"", 0u);
}

} // namespace

TEST(ReadFile, ReadsInPiecesAndReportsProgress)
{
    Testing::TempDir dir;
    const std::string content = pattern(2 * Utils::FILE_PIECE_SIZE + 5);
    const auto path = dir.writeFile("big.bin", content);
    Buffer buffer;
    Recorder progress;
    Utils::readFile(path, buffer, &progress);
    EXPECT_EQ(textOf(buffer), content);
    // Two full pieces and 5 bytes are read in three steps. One piece is just under half of the
    // file and two are just under the whole, and percentages round down: 49, 99, 100.
    EXPECT_EQ(progress.calls, (std::vector<int>{49, 99, 100}));

    Recorder none;
    // The buffer still holds the big file, so the zero length also shows that old contents are
    // dropped. An empty file reports no progress, and so offers no chance to cancel.
    Utils::readFile(dir.writeFile("empty", ""), buffer, &none);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_TRUE(none.calls.empty());
}

TEST(ComputeFileSHA1, DigestsAFileInPiecesAsTheWholeBytesAndStopsWhenAsked)
{
    Testing::TempDir dir;
    const auto hex = [](const uint8_t* digest) {
        std::string text;
        for (int i = 0; i < 20; ++i) {
            // Two hex digits and the terminating zero.
            char two[3];
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            text += two;
        }
        return text;
    };
    uint8_t digest[20];
    // FIPS 180-1's own example.
    EXPECT_EQ(Utils::computeFileSHA1(dir.writeFile("abc", "abc"), digest), 3u);
    EXPECT_EQ(hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Across pieces: as the digest of the bytes in one block.
    const std::string content = pattern(2 * Utils::FILE_PIECE_SIZE + 5);
    uint8_t whole[20];
    Utils::computeSHA1(content.data(), content.size(), whole);
    int asked = 0;
    // The counter is raised before it is compared, so this callback always answers true: it counts
    // the questions and never stops the run.
    EXPECT_EQ(Utils::computeFileSHA1(dir.writeFile("big.bin", content), digest, [&] { return ++asked > 0; }),
              content.size());
    EXPECT_EQ(hex(digest), hex(whole));
    EXPECT_EQ(asked, 4) << "before each of the three pieces and the end";
    // An empty file: all zero, as the catalogue's signatures have it.
    EXPECT_EQ(Utils::computeFileSHA1(dir.writeFile("empty", ""), digest), 0u);
    // The SHA-1 standard gives a digest other than zero for no bytes at all. The empty file is
    // therefore a case of its own in computeFileSHA1, which has to survive any change there.
    EXPECT_EQ(hex(digest), std::string(40, '0'));
    EXPECT_THROW(Utils::computeFileSHA1(dir.path() / "missing", digest), SystemException);
    // Linux lets a folder be opened for reading, so a successful open alone does not prove that
    // there is a file to digest.
    EXPECT_THROW(Utils::computeFileSHA1(dir.path(), digest), SystemException);
    asked = 0;
    // The answer is true at the first question and false at the second, so the run ends after one
    // piece. The counter has to start from 0 again for this.
    EXPECT_THROW(Utils::computeFileSHA1(dir.path() / "big.bin", digest, [&] { return ++asked < 2; }),
                 ActivityException);
    EXPECT_EQ(asked, 2);
}

TEST(ReadFile, CancelEndsWithActivityException)
{
    Testing::TempDir dir;
    const auto path = dir.writeFile("big.bin", pattern(3 * Utils::FILE_PIECE_SIZE));
    Buffer buffer;
    // Cancels at the first report, with two of the three pieces still unread.
    Recorder progress(1);
    try {
        Utils::readFile(path, buffer, &progress);
        FAIL() << "no exception";
    } catch (const ActivityException& e) {
        // The reason tells a cancel from a real failure, which carries a system error code.
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
        EXPECT_TRUE(e.getMessage().empty());
    }
    EXPECT_EQ(progress.calls.size(), 1u);
}

TEST(ReadFile, FailuresNameTheFileAndCarryErrno)
{
    Testing::TempDir dir;
    Buffer buffer;
    const auto missing = systemErrorOf([&] { Utils::readFile(dir / "missing", buffer); });
    // The text names the function, the whole path and the system call that failed, in this fixed
    // form.
    EXPECT_EQ(missing.getMessage(), L"readFile(" + Utils::pathToText(dir / "missing") + L").open() failed");
    EXPECT_EQ(missing.getErrorCode(), uint32_t(ENOENT));
    EXPECT_EQ(systemErrorOf([&] { Utils::readFile(dir.path(), buffer); }).getErrorCode(), uint32_t(EISDIR));
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a readFile without its check would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(systemErrorOf([&] { Utils::readFile(dir / "pipe", buffer); }).getErrorCode(), uint32_t(EINVAL))
        << "a pipe in place of a file is refused, not waited on";
}

TEST(WriteFile, WritesNewFilesAndReplacesOldOnesKeepingTheirPermissions)
{
    Testing::TempDir dir;
    const auto path = dir / "out.bin";
    Recorder progress;
    Utils::writeFile(path, bufferOf("hello"), &progress);
    EXPECT_EQ(Testing::readWholeFile(path), "hello");
    // Five bytes fit into one piece, so there is a single report.
    EXPECT_EQ(progress.calls, std::vector<int>{100});

    ::chmod(path.c_str(), 0640);
    Utils::writeFile(path, bufferOf(""));
    EXPECT_EQ(Testing::readWholeFile(path), "");
    // The mode 0640 was set by hand and differs from the 0600 of a temporary file. It survives
    // only if the old file's permissions are carried over to the new contents.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bin"}) << "no temporary file is left";
}

TEST(WriteFile, CancelledOrFailedOverwriteLeavesTheOldFileWhole)
{
    Testing::TempDir dir;
    const auto path = dir.writeFile("photo.jpg", "old contents");
    // The cancel comes after one of three pieces. The old file can stay whole only because the new
    // bytes are kept apart from it until they are complete.
    Recorder progress(1);
    EXPECT_THROW(Utils::writeFile(path, bufferOf(pattern(3 * Utils::FILE_PIECE_SIZE)), &progress),
                 ActivityException);
    EXPECT_EQ(Testing::readWholeFile(path), "old contents");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.jpg"});

    // A new file that was cancelled must not appear at all, not even with the bytes written so
    // far.
    Recorder cancelNew(1);
    EXPECT_THROW(Utils::writeFile(dir / "new.jpg", bufferOf(pattern(2 * Utils::FILE_PIECE_SIZE)), &cancelNew),
                 ActivityException);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.jpg"});

    ::chmod(path.c_str(), 0444);
    // A rename over this file would succeed, since it needs write permission on the folder only.
    // The file's own read-only mode therefore has to be respected by a separate check. The root
    // user may write regardless, so this expectation holds for an ordinary user only.
    const auto denied = systemErrorOf([&] { Utils::writeFile(path, bufferOf("new")); });
    EXPECT_EQ(denied.getErrorCode(), uint32_t(EACCES));
    EXPECT_EQ(Testing::readWholeFile(path), "old contents");

    const auto noFolder = systemErrorOf([&] { Utils::writeFile(dir / "no/such/file", bufferOf("x")); });
    // The error names the file that was asked for, not the temporary one.
    EXPECT_EQ(noFolder.getMessage(), L"writeFile(" + Utils::pathToText(dir / "no/such/file") + L").open() failed");
}

TEST(TemporaryFile, AppearsWholeUnderTheFirstFreeNameNeverReplacingOne)
{
    Testing::TempDir dir;
    dir.writeFile("photo.jpg", "taken");
    const std::string content = pattern(2 * Utils::FILE_PIECE_SIZE + 5);
    // Both passes share the folder. "photo.jpg" is taken from the start, so the first pass gets
    // number 1 and the second, finding that taken too, number 2.
    for (const bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "durable" : "synced later");
        fs::path published;
        {
            Utils::TemporaryFile file(dir.path());
            Recorder progress;
            file.write(bufferOf(content), &progress);
            EXPECT_EQ(progress.calls, (std::vector<int>{49, 99, 100}));
            // Until published only the hidden temporary file is there.
            EXPECT_TRUE(Utils::isTemporaryFileName(file.path()));
            // The first pass sees "photo.jpg" and the temporary file, the second also
            // "photo-1.jpg" from the pass before.
            EXPECT_EQ(namesIn(dir.path()).size(), durable ? 3u : 2u);
            // The order is write, close, publish. The same flag goes to the last two: it decides
            // whether data and folder entry are flushed now or left to a later sync.
            file.close(durable);
            published = file.publish("photo.jpg", durable);
        }
        EXPECT_EQ(published, dir / (durable ? "photo-2.jpg" : "photo-1.jpg"));
        // The object is gone by now, so this also shows that its destructor leaves a published
        // file alone.
        EXPECT_EQ(Testing::readWholeFile(published), content);
    }
    EXPECT_EQ(Testing::readWholeFile(dir / "photo.jpg"), "taken");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"photo-1.jpg", "photo-2.jpg", "photo.jpg"}));
}

TEST(TemporaryFile, ACancelOrAFailureLeavesNothingBehind)
{
    Testing::TempDir dir;
    {
        Utils::TemporaryFile file(dir.path());
        Recorder cancel(1);
        EXPECT_THROW(file.write(bufferOf(pattern(3 * Utils::FILE_PIECE_SIZE)), &cancel), ActivityException);
        // Once the answer was false, no further piece is written or reported.
        EXPECT_EQ(cancel.calls.size(), 1u);
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
    {
        Utils::TemporaryFile file(dir.path());
        file.write(bufferOf("bytes"), nullptr);
        file.close(false);
        // A failed publish does not give up the temporary file: it still belongs to the object,
        // whose destructor removes it at the end of the block.
        const auto missing = systemErrorOf([&] { file.publishInto(dir / "gone", "photo.jpg", false); });
        EXPECT_EQ(missing.getErrorCode(), uint32_t(ENOENT));
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
    // The constructor creates the file at once, so a folder that does not exist is noticed here
    // and not at the first write.
    const auto noFolder = systemErrorOf([&] { Utils::TemporaryFile file(dir / "gone"); });
    EXPECT_EQ(noFolder.getErrorCode(), uint32_t(ENOENT));
}

// A folder whose new entry cannot be flushed (a failing disk): the durable
// publish fails, and leaves no file under a final name that a retry would
// step aside from and copy a second time.
TEST(TemporaryFile, AFolderThatCannotBeFlushedLeavesNoFinalName)
{
    Testing::TempDir dir;
    std::vector<std::string> flushed;
    // The hook stands in for the flush of a folder: it notes which folder was asked for and fails
    // as a broken disk would, with false and errno set. It is static and applies to every
    // TemporaryFile until it is taken out again.
    Utils::TemporaryFile::setFolderSyncForTests([&flushed](const fs::path& folder) {
        flushed.push_back(folder.string());
        errno = EIO;
        return false;
    });
    // Takes the hook out again even when an ASSERT or an exception ends the test early. It is
    // declared after the vector that the hook refers to and so destroyed before it. In the other
    // order the hook could outlive that vector.
    struct SyncPutBack {
        ~SyncPutBack() { Utils::TemporaryFile::setFolderSyncForTests(nullptr); }
    } putBack;

    {
        Utils::TemporaryFile file(dir.path());
        file.write(bufferOf("photo bytes"), nullptr);
        file.close(true);
        // The file takes its final name first and the folder is flushed after that, so the failure
        // comes when "photo.jpg" already exists. The rename has to be undone before the error is
        // passed on.
        const auto failed = systemErrorOf([&] { file.publish("photo.jpg", true); });
        EXPECT_EQ(failed.getErrorCode(), uint32_t(EIO));
        EXPECT_EQ(flushed, std::vector<std::string>{dir.path().string()});
        // Back under its temporary name, removed with the object.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{file.path().filename().string()});
        EXPECT_EQ(Testing::readWholeFile(file.path()), "photo bytes");
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());

    // A worker's finished file stays its caller's, where it was.
    fs::create_directory(dir / "out");
    Utils::TemporaryFile worker(dir.path());
    worker.write(bufferOf("converted"), nullptr);
    worker.close(false);
    // publishFile works on a path and owns nothing. After a failure the file must be back at the
    // worker's path, where its owner can try again or delete it.
    const auto failed = systemErrorOf(
        [&] { Utils::TemporaryFile::publishFile(worker.path(), dir / "out", "photo.jpg", true); });
    EXPECT_EQ(failed.getErrorCode(), uint32_t(EIO));
    EXPECT_TRUE(namesIn(dir / "out").empty());
    EXPECT_EQ(Testing::readWholeFile(worker.path()), "converted");

    // Not durable, the folder is flushed later, by the run: published.
    flushed.clear();
    EXPECT_EQ(Utils::TemporaryFile::publishFile(worker.path(), dir / "out", "photo.jpg", false),
              dir / "out" / "photo.jpg");
    // The file now lives under its final name, so the object gives up its claim before its
    // destructor runs.
    worker.release();
    EXPECT_TRUE(flushed.empty());
    EXPECT_EQ(Testing::readWholeFile(dir / "out" / "photo.jpg"), "converted");
}

TEST(WriteFile, NamesUpToTheFileSystemsLimitOfEveryScript)
{
    // The lengths add up as 251 + 4, 125 * 2 + 5, 83 * 3 + 6 and 62 * 4 + 7 bytes, 255 each time.
    Testing::TempDir dir;
    // Names of 255 bytes, the most a Linux file system takes.
    const std::vector<std::string> names = {
        std::string(251, 'a') + ".jpg",
        [] { std::string s; for (int i = 0; i < 125; ++i) s += "\xd0\xb6"; return s + "a.jpg"; }(),
        [] { std::string s; for (int i = 0; i < 83; ++i) s += "\xe5\x86\x99"; return s + "ab.jpg"; }(),
        [] { std::string s; for (int i = 0; i < 62; ++i) s += "\xf0\x9f\x98\x80"; return s + "abc.jpg"; }(),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        Utils::writeFile(dir / name, bufferOf("first"));
        // The second write replaces an existing file. A temporary name made by adding something to
        // the final one would be longer than 255 bytes and fail here.
        Utils::writeFile(dir / name, bufferOf("second"));
        EXPECT_EQ(Testing::readWholeFile(dir / name), "second");
    }
    EXPECT_EQ(namesIn(dir.path()).size(), names.size()) << "a temporary file was left behind";
}

TEST(WriteFile, LeftoversOfAKilledWriterGoWhenTheFolderIsNextWritten)
{
    Testing::TempDir dir;
    // A process that has ended: its id names no running process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // The child has to be waited for: until then it stays in the process table as a zombie and its
    // id still counts as in use. It leaves through _exit so that it runs none of the test
    // program's own clean-up.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // A temporary name carries the id of its process and a number. The id is what tells a leftover
    // from a file that is still being written.
    const std::string dead = ".orvanel-" + std::to_string(child) + "-3.tmp";
    const std::string running = ".orvanel-" + std::to_string(::getpid()) + "-999.tmp";
    // Each of these differs from the pattern in one point or more: no digits for the id, no second
    // number, or another beginning. They are someone else's files and must stay.
    const std::vector<std::string> others = {".orvanel-x-1.tmp", ".orvanel-" + std::to_string(child) + ".tmp",
                                             "photo.jpg.tmp", ".hidden"};
    dir.writeFile(dead, std::string(1000, 'x'));
    dir.writeFile(running, "in use");
    for (const auto& name : others)
        dir.writeFile(name, "not ours");

    // Any write into the folder sets off the clearing; nothing else has to be called.
    Utils::writeFile(dir / "photo.jpg", bufferOf("new"));

    const auto left = namesIn(dir.path());
    EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), running), 1);
    for (const auto& name : others)
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name;
}

TEST(RenameNoReplace, NeverReplacesAnExistingEntry)
{
    Testing::TempDir dir;
    const auto from = dir.writeFile("from.jpg", "mine");
    const auto taken = dir.writeFile("taken.jpg", "theirs");
    // Cleared first, so that EEXIST below can only come from this call.
    errno = 0;
    EXPECT_FALSE(Utils::renameNoReplace(from, taken));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Testing::readWholeFile(taken), "theirs");
    // The refused attempt left the source in place, so the same file can be offered again under
    // another name.
    EXPECT_TRUE(Utils::renameNoReplace(from, dir / "free.jpg"));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Testing::readWholeFile(dir / "free.jpg"), "mine");
}

TEST(SyncFileSystem, SyncsEachFileSystemOnceWithCancelOffMeanwhile)
{
    Testing::TempDir dir;
    const auto file = dir.writeFile("photo.jpg", "bytes");
    EXPECT_TRUE(Utils::syncFileSystem(file));
    EXPECT_TRUE(Utils::syncFileSystem(dir.path()));
    errno = 0;
    // A path that does not exist has no file system to sync, so the single call reports it as an
    // error. The call for several paths below passes over it instead.
    EXPECT_FALSE(Utils::syncFileSystem(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);

    Testing::FakeProgress progress;
    {
        // The scope closes and deletes the session at the end of the block. The list of calls is
        // compared only after that, because it includes these two steps.
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        EXPECT_TRUE(Utils::syncFileSystems({dir.path(), file, dir / "missing"}, session.get()));
        // Nothing left to sync: the session is not touched.
        EXPECT_TRUE(Utils::syncFileSystems({dir / "missing"}, session.get()));
    }
    // The folder and the file lie on the same file system, so there is one pair of cancel calls
    // and not two. Cancel is off during the wait because a sync cannot be interrupted halfway.
    EXPECT_EQ(progress.calls,
              (std::vector<std::wstring>{L"begin", L"disable cancel", L"enable cancel", L"close", L"deleted"}));
    // The session is optional: without one the sync runs with no display.
    EXPECT_TRUE(Utils::syncFileSystems({file}, nullptr));
}

// A disk that could not store what a run wrote: the sync says which folder
// and why, and the run's end reports it in a dialog that ends the run.
TEST(SyncFileSystem, ADiskThatLostWritesIsToldAndEndsTheRun)
{
    Testing::TempDir dir;
    const auto lost = dir / "stick";
    fs::create_directories(lost);
    Testing::DiskThatLosesWrites failing(lost);
    Testing::FakeMessageBoxes boxes;
    Testing::FakeProgress progress;
    {
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        fs::path failed;
        errno = 0;
        // The path that does not exist is skipped and the folder after it is the one reported.
        // errno must still hold the sync's own error when the call returns.
        EXPECT_FALSE(Utils::syncFileSystems({dir / "missing", lost}, session.get(), &failed));
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(failed, lost);

        try {
            // The same failure seen from the end of a run: the user is told in a dialog first,
            // then the exception ends the run.
            ErrorHandler::syncWrittenFiles({lost}, session.get());
            ADD_FAILURE() << "the run went on";
        } catch (const Utils::Exceptions::ActivityException& e) {
            EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_SYSTEM_ERROR);
            EXPECT_EQ(e.getErrorCode(), uint32_t(EIO));
        }
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, L"The disk could not store all the files written to '" +
                                             Utils::pathToText(lost) +
                                             L"': it may be full, removed or failing. Check those files before "
                                             L"you rely on them.");
        EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{Testing::Answers::OK});

        // A disk that stored everything: nothing is said.
        ErrorHandler::syncWrittenFiles({dir.path()}, session.get());
        EXPECT_EQ(boxes.dialogs.size(), 1u);
    }
    // Two syncs of the failing folder, one direct and one through ErrorHandler. The third wait was
    // for a folder that synced well, so cancel came back three times but only two syncs failed.
    EXPECT_EQ(failing.failedSyncs, 2);
    // Cancel came back on after each wait.
    EXPECT_EQ(std::count(progress.calls.begin(), progress.calls.end(), L"enable cancel"), 3);
}

TEST(Paths, NamesThatAreNotUtf8AreToldAndKeptAsBytes)
{
    struct Case {
        std::string name;
        bool text;
    };
    // The refused names hold a lone Latin-1 byte, an overlong sequence and an encoded surrogate.
    // UTF-8 permits none of these, even where the bytes look like a sequence of the right length.
    const std::vector<Case> cases = {
        {"photo.jpg", true},        {"\xc3\xa9t\xc3\xa9.jpg", true}, {"caf\xe9.png", false},
        {"\xc0\xaf.jpg", false},    {"\xed\xa0\x80.jpg", false},      {"\xf0\x9f\x98\x80", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utils::isTextPath(fs::path("/photos") / c.name), c.text);
    }

    // The helpers work on such a name's bytes.
    Testing::TempDir dir;
    const auto latin1 = dir.writeFile("caf\xe9.png", "x");
    // The number is put in before the dot and the odd byte stays as it is. A detour through text
    // would have changed or refused it.
    const auto made = Utils::createFileWithUniqueName(latin1, false, false);
    EXPECT_EQ(made.filename().native(), "caf\xe9-1.png");
    EXPECT_TRUE(Utils::fileExists(made));
    Utils::writeFile(latin1, bufferOf("new"));
    EXPECT_EQ(Testing::readWholeFile(latin1), "new");
    EXPECT_NO_THROW(Utils::ensureThisCapitalization(latin1));
}

TEST(WriteFile, WritesThroughASymbolicLink)
{
    Testing::TempDir dir;
    const auto target = dir.writeFile("real/target.txt", "old");
    fs::create_symlink(target, dir / "link.txt");
    // Replacing by rename would put a plain file in place of the link and leave the target old, so
    // the link has to be followed before the new file is moved in.
    Utils::writeFile(dir / "link.txt", bufferOf("new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Testing::readWholeFile(target), "new");
}

TEST(UniqueNames, CreatesTheFirstFreeName)
{
    struct Case {
        std::vector<std::string> existing;
        std::string requested;
        bool directory, alwaysNumber;
        std::string created;
    };
    // With alwaysNumber even a free name gets its number. Unlike the folders of a
    // VirtualDirectory, a folder made here is numbered before the extension, as the third case
    // shows. Only the last extension counts as one ("x.tar-1.gz"), and a separator at the end is
    // ignored.
    const Case cases[] = {
        {{}, "a.txt", false, false, "a.txt"},
        {{}, "a.txt", false, true, "a-1.txt"},
        {{"a.txt"}, "a.txt", true, false, "a-1.txt"},
        {{"photo.jpg", "photo-1.jpg"}, "photo.jpg", false, false, "photo-2.jpg"},
        {{"notes"}, "notes", false, false, "notes-1"},
        {{"x.tar.gz"}, "x.tar.gz/", false, false, "x.tar-1.gz"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that names made by one case do not count as taken in the
        // next.
        Testing::TempDir dir;
        for (const auto& name : c.existing)
            dir.writeFile(name, "taken");
        const auto created = Utils::createFileWithUniqueName(dir / c.requested, c.directory, c.alwaysNumber);
        EXPECT_EQ(created, dir / c.created) << c.requested;
        EXPECT_EQ(fs::is_directory(created), c.directory);
        for (const auto& name : c.existing)
            EXPECT_EQ(Testing::readWholeFile(dir / name), "taken");
    }
}

TEST(UniqueNames, ANumberedLongNameIsShortenedToFit)
{
    const std::string e = "\xc3\xa9"; // two bytes
    std::string accents;
    for (int i = 0; i < 125; ++i)
        accents += e;
    struct Case {
        std::string name;
        int n;
        std::string numbered;
    };
    // The number and the extension come first and the base gets the rest of the 255 bytes: for
    // "-100.jpg" that is 255 - 8 = 247. With "-1.jpg" 249 bytes are left, which would split the
    // 125th two-byte letter, so 248 are used. A leading "b" shifts the letters by one and all 249
    // fit. In the last case ".eee..." and "-1" fill all 255 bytes, so the number goes to the end
    // and the extension is cut instead.
    const Case cases[] = {
        {"a.jpg", 0, "a.jpg"},
        {"a.jpg", 12, "a-12.jpg"},
        {std::string(251, 'x') + ".jpg", 1, std::string(249, 'x') + "-1.jpg"},
        {std::string(251, 'x') + ".jpg", 100, std::string(247, 'x') + "-100.jpg"},
        {std::string(255, 'd'), 1, std::string(253, 'd') + "-1"},
        // Never half a character.
        {accents + "b.jpg", 1, accents.substr(0, 248) + "-1.jpg"},
        {"b" + accents + ".jpg", 1, "b" + accents.substr(0, 248) + "-1.jpg"},
        // An extension that leaves no room is kept with the name.
        {"a." + std::string(252, 'e'), 1, "a." + std::string(251, 'e') + "-1"},
    };
    for (const auto& c : cases) {
        const std::string got = Utils::numberedFileName(c.name, c.n);
        EXPECT_EQ(got, c.numbered) << c.name;
        EXPECT_LE(got.size(), 255u);
    }

    Testing::TempDir dir;
    const std::string longName = accents + "b.jpg";
    std::ofstream(dir / longName) << "taken";
    // The same cut on a real file system: the plain name has the full 255 bytes and is taken, so
    // the numbered one must fit as well.
    const auto created = Utils::createFileWithUniqueName(dir / longName, false, false);
    EXPECT_EQ(created, dir / (accents.substr(0, 248) + "-1.jpg"));
    EXPECT_TRUE(fs::exists(created));
}

TEST(UniqueNames, FailuresAreReportedAsTheyAre)
{
    Testing::TempDir dir;
    // A relative path is refused before anything is created.
    const auto invalid = systemErrorOf([] { Utils::createFileWithUniqueName("rel/a.txt", false, false); });
    EXPECT_EQ(invalid.getMessage(), L"createFileWithUniqueName: path \"rel/a.txt\" is invalid");

    // A missing folder is not a thousand taken names.
    const auto missing = systemErrorOf([&] { Utils::createFileWithUniqueName(dir / "no/a.txt", false, false); });
    EXPECT_EQ(missing.getErrorCode(), uint32_t(ENOENT));
    EXPECT_EQ(missing.getMessage(),
              L"createFileWithUniqueName: open(\"" + Utils::pathToText(dir / "no/a.txt") + L"\") failed");

    dir.writeFile("a.txt", "");
    // The plain name and the numbers 1 to 1000 must all be taken. One gap would let the call
    // succeed.
    for (int n = 1; n <= 1000; ++n)
        dir.writeFile("a-" + std::to_string(n) + ".txt", "");
    try {
        Utils::createFileWithUniqueName(dir / "a.txt", false, false);
        FAIL() << "no exception";
    } catch (const AssertException& e) {
        EXPECT_EQ(e.getMessage(), L"createFileWithUniqueName: tried 1000 numbers but they were all in use");
    }
}

TEST(DeleteFolderContents, NeverFollowsASymbolicLinkOutOfTheFolder)
{
    Testing::TempDir dir;
    const auto outsideFile = dir.writeFile("outside/keep.txt", "keep");
    dir.writeFile("outside/deep/keep2.txt", "keep");
    dir.writeFile("victim/a.txt", "x");
    dir.writeFile("victim/sub/b.txt", "x");
    dir.writeFile("victim/sub/subsub/c.txt", "x");
    // Both links lead to a folder outside. A deletion that asks whether an entry is a folder
    // without noticing the link would go in and empty it.
    fs::create_directory_symlink(dir / "outside", dir / "victim/link-to-folder");
    fs::create_directory_symlink(dir / "outside", dir / "victim/sub/nested-link");
    fs::create_symlink(outsideFile, dir / "victim/link-to-file");
    // A check that follows links would say that this one does not exist, and it would be left
    // behind.
    fs::create_symlink(dir / "nowhere", dir / "victim/dangling");

    Utils::deleteFolderContents(dir / "victim", true);
    EXPECT_TRUE(fs::is_directory(dir / "victim"));
    EXPECT_TRUE(namesIn(dir / "victim").empty());
    EXPECT_EQ(Testing::readWholeFile(outsideFile), "keep");
    EXPECT_EQ(Testing::readWholeFile(dir / "outside/deep/keep2.txt"), "keep");

    Utils::deleteFolderContents(dir / "missing", true); // nothing to list
}

TEST(Folders, EmptyExceptAndCreateDirectoryPath)
{
    Testing::TempDir dir;
    fs::create_directories(dir / "f");
    // An empty name means no exception, so the folder has to be really empty.
    EXPECT_TRUE(Utils::isFolderEmptyExcept(dir / "f", L""));
    dir.writeFile("f/Thumbs.db", "");
    EXPECT_FALSE(Utils::isFolderEmptyExcept(dir / "f", L""));
    EXPECT_TRUE(Utils::isFolderEmptyExcept(dir / "f", L"Thumbs.db"));
    EXPECT_FALSE(Utils::isFolderEmptyExcept(dir / "f", L"thumbs.db")) << "names compare exactly";
    // A folder that cannot be listed does not count as empty.
    EXPECT_FALSE(Utils::isFolderEmptyExcept(dir / "missing", L""));
}

TEST(FileQueries, SizesAreSixtyFourBitAndTimesRoundTrip)
{
    Testing::TempDir dir;
    const auto path = dir / "sparse.bin";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Setting the length leaves a hole, so the file claims 5 GiB and takes hardly any disk
        // space. A size cut to 32 bits would come back as 1 GiB.
        ASSERT_EQ(::ftruncate(fd, off_t(5) << 30), 0);
        ::close(fd);
    }
    const int64_t when = 4102444800; // 2100-01-01, past any 32-bit limit
    Utils::setCorrectFileModifiedTime(path, when);
    uint64_t size = 0;
    int64_t corrected = 0, recorded = 0;
    ASSERT_TRUE(Utils::getFileSizeAndTime(path, &size, &corrected, &recorded));
    EXPECT_EQ(size, uint64_t(5) << 30);
    // The two times differ only on FAT volumes, which record local time. Here no correction
    // applies, so both are the instant that was set.
    EXPECT_EQ(corrected, when);
    EXPECT_EQ(recorded, when);
    EXPECT_EQ(Utils::getRawFileModifiedTime(path), when);
    // Results that are not wanted may be null. On failure the size is set to 0, so the 5 GiB from
    // the call before do not linger.
    EXPECT_FALSE(Utils::getFileSizeAndTime(dir / "missing", &size, nullptr, nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(Utils::isOnFATVolume(path));

    // The separator after the name is dropped; otherwise the system would take the file for a
    // folder and not find it.
    const Utils::FileInfo info(Utils::pathToText(path) + L"/");
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.size, uint64_t(5) << 30);
    EXPECT_FALSE(Utils::FileInfo(dir / "missing").exists());
}

TEST(FileQueries, ExistenceTypeAndWriteability)
{
    Testing::TempDir dir;
    const auto file = dir.writeFile("f.txt", "x");
    bool isFile = false;
    // The return value tells whether the path exists, and isFile is filled by the same call. &&
    // evaluates from left to right, so isFile is read only afterwards.
    EXPECT_TRUE(Utils::getPathType(file, isFile) && isFile);
    EXPECT_TRUE(Utils::getPathType(dir.path(), isFile) && !isFile);
    EXPECT_FALSE(Utils::getPathType(dir / "missing", isFile));
    EXPECT_FALSE(Utils::fileExists("/dev/null")) << "a device is not a file";
    EXPECT_TRUE(Utils::fileExists(dir.path()));

    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(Utils::isReadOnly(file));
    Utils::ensureFileWriteable(file);
    EXPECT_FALSE(Utils::isReadOnly(file));
    // Only the owner's write bit is added: 0444 becomes 0644, and group and others gain nothing.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    // A file that does not exist is no error here.
    Utils::ensureFileWriteable(dir / "missing");
}

TEST(FileQueries, EnsureThisCapitalizationRenamesACaseVariant)
{
    Testing::TempDir dir;
    dir.writeFile("Photo.JPG", "x");
    // On a case-sensitive disk "photo.jpg" does not exist yet, so the folder has to be searched
    // for a name that differs in case only.
    Utils::ensureThisCapitalization(dir / "photo.jpg");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.jpg"});
    Utils::ensureThisCapitalization(dir / "photo.jpg");
    // The folder holds no variant of this name in any case, and so there is nothing to rename.
    EXPECT_THROW(Utils::ensureThisCapitalization(dir / "other.jpg"), SystemException);
}

TEST(FatTimes, WinterFileReadInSummerShowsItsWinterNoon)
{
    // A POSIX rule: one hour ahead of UTC in winter and two in summer, changing on the last
    // Sundays of March and October. The results depend on it and not on the machine's own zone.
    const Testing::TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    auto timeOf = [](int y, int mo, int d, int h) {
        Utils::SystemTime t;
        t.year = y, t.month = mo, t.day = d, t.hour = h;
        int64_t v = 0;
        EXPECT_TRUE(Utils::timeFromSystemTime(t, v));
        return v;
    };
    // The kernel read the volume with the summer offset (+2 h): a file last
    // written at 12:00 on a winter day shows as 10:00 UTC.
    const int64_t summerOffset = 7200;
    const int64_t raw = timeOf(2024, 1, 15, 10);
    int64_t corrected = 0, recorded = 0;
    // Adding the kernel's 2 hours to 10:00 gives back the 12:00 written on the volume. In January
    // Berlin is only 1 hour ahead, so the true instant is 11:00 UTC.
    Utils::correctFatTime(raw, summerOffset, corrected, recorded);
    EXPECT_EQ(recorded, timeOf(2024, 1, 15, 12)) << "the wall clock the volume holds";
    EXPECT_EQ(corrected, timeOf(2024, 1, 15, 11)) << "winter noon is 11:00 UTC";
    int64_t back = 0;
    // The way back: 11:00 UTC is 12:00 on a winter clock, and less the kernel's 2 hours that is
    // 10:00 again. Without this step each copy of a winter file made in summer would move it by an
    // hour.
    ASSERT_TRUE(Utils::fatRawTimeFor(corrected, summerOffset, back));
    EXPECT_EQ(back, raw) << "writing that instant back records the same wall clock";
}

TEST(MountTable, ParsesEscapesAndFindsTheLongestMountPoint)
{
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/usb\\040stick rw,nosuid shared:9 - vfat /dev/sdb1 rw,time_offset=60,codepage=437\n"
        "41 22 8:33 / /media/usb rw - vfat /dev/sdc1 rw,tz=UTC\n"
        "garbage line\n";
    const auto mounts = Utils::MountTable::parse(text);
    // Four lines go in and three come out: a line that cannot be parsed is skipped and does not
    // spoil the others. A space in a mount point is written as the octal escape \040 and has to be
    // turned back.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/usb stick");
    EXPECT_EQ(mounts[1].fsType, "vfat");
    std::string value;
    EXPECT_TRUE(Utils::MountTable::option(mounts[1].superOptions, "time_offset", value));
    EXPECT_EQ(value, "60");

    struct Case {
        const char* path;
        const char* mountPoint;
    };
    // A mount point matches whole path parts only, so "/media/usb2" is not below "/media/usb" and
    // falls back to "/". Where several match, the longest wins.
    for (const Case c : {Case{"/media/usb stick/DCIM/a.jpg", "/media/usb stick"},
                         Case{"/media/usb/a.jpg", "/media/usb"}, Case{"/media/usb2/a.jpg", "/"},
                         Case{"/home/a.jpg", "/"}}) {
        Utils::MountEntry found;
        ASSERT_TRUE(Utils::MountTable::findIn(mounts, c.path, found)) << c.path;
        EXPECT_EQ(found.mountPoint, c.mountPoint) << c.path;
    }
}

TEST(Paths, ResolvingAPathAnswersAsTheLibraryDoes)
{
    // A tree with links of every kind; each case is resolved both ways.
    Testing::TempDir dir;
    // The temporary folder may itself be reached through a link. Starting from its real path
    // leaves only the links made below.
    const fs::path top = fs::canonical(dir.path());
    dir.writeFile("real/sub/a.jpg", "x");
    dir.writeFile("real/file.txt", "x");
    fs::create_symlink(top / "real", top / "toReal");
    fs::create_symlink("real/sub", top / "relative");
    fs::create_symlink(top / "toReal", top / "chain");
    fs::create_symlink(top / "real" / "file.txt", top / "toFile");
    fs::create_symlink(top / "nowhere", top / "dangling");
    fs::create_symlink(top / "real" / "sub", top / "real" / "back");
    const std::string t = top.string();
    const char* const tails[] = {
        "",                          // the folder itself
        "/",                         // with a trailing separator
        "/real/sub/a.jpg",           // a file, no link
        "/real/sub/",                // a folder with its separator
        "/real//sub/./a.jpg",        // doubled separators and "."
        "/toReal/sub/a.jpg",         // through an absolute link
        "/relative/a.jpg",           // through a relative link
        "/chain/sub",                // a link to a link
        "/toFile",                   // a link to a file
        "/toFile/",                  // the same, a separator after it
        "/real/back/..",             // ".." after a link: where the link leads
        "/real/back/../missing/x",   // ...then names that do not exist
        "/real/sub/missing.jpg",     // a missing file in a real folder
        "/toReal/missing/deeper/",   // a missing folder below a link
        "/real/missing/../sub/a.jpg", // ".." after a missing name
        "/real/file.txt/x",          // a file used as a folder
        "/dangling",                 // a link that leads nowhere
        "/dangling/x/../y",          // below it
        "/missing",                  // a missing name at the top
    };
    // The tail is joined as text. The / operator of fs::path drops the left side when the right
    // one begins with "/", and the doubled and trailing separators have to reach the function as
    // they are.
    for (const char* tail : tails) {
        const fs::path path = t + tail;
        std::error_code libraryError;
        const fs::path expected = fs::weakly_canonical(path, libraryError);
        ASSERT_FALSE(libraryError) << path;
        std::error_code ec;
        // native() compares the exact strings. Paths compared with == count as equal even if
        // separators are doubled, and such a difference should be seen.
        EXPECT_EQ(Utils::resolvePath(path, ec).native(), expected.native()) << path;
        EXPECT_FALSE(ec) << path;
    }
    std::error_code ec;
    EXPECT_EQ(Utils::resolvePath("/", ec), fs::path("/"));
    EXPECT_EQ(Utils::resolvePath("/proc/self/..", ec), fs::path("/proc"));
    // A relative path is the library's.
    EXPECT_EQ(Utils::resolvePath("no/such/../name", ec), fs::weakly_canonical("no/such/../name"));
}

TEST(Paths, RootsAndNames)
{
    Testing::TempDir dir;
    const auto file = dir.writeFile("sub/a.jpg", "x");
    std::wstring root, rest;
    ASSERT_TRUE(Utils::splitRoot(file, root, rest));
    EXPECT_TRUE(Utils::endsWith(root, L'/'));
    // The root keeps its separator and the rest has none in front, so joining the two gives the
    // full path again.
    EXPECT_EQ(fs::path(root) / rest, fs::canonical(file));
    EXPECT_FALSE(Utils::splitRoot("photos/a.jpg", root, rest));
    EXPECT_TRUE(Utils::isPathRooted("/"));
    EXPECT_FALSE(Utils::isPathRooted("a/b"));

    // The cleaning goes part by part: "." and the doubled separator vanish, ".." takes "c" with
    // it, and the last separator is dropped. Capitals stay as they are.
    EXPECT_EQ(Utils::normalizePath("/a/./b//c/../D/"), fs::path("/a/b/D"));
    EXPECT_THROW(Utils::normalizePath(""), AssertException);
    EXPECT_EQ(Utils::getFileName("/x/photo.jpg"), L"photo.jpg");
    EXPECT_EQ(Utils::getFileExtension("/x/photo.jpg"), L"jpg");
    EXPECT_EQ(Utils::getFileExtension("/x/photo"), L"");
    // The folder comes with its separator, so a name can be added directly.
    EXPECT_EQ(Utils::getDirectory("/x/photo.jpg"), L"/x/");
    fs::path p = "/x/photo.jpg";
    Utils::replaceExtension(p, L"png");
    EXPECT_EQ(p, "/x/photo.png");
    EXPECT_EQ(Utils::toUrlPath("a/b/c.html"), L"a/b/c.html");
    // Only relative paths can become part of a URL; one that starts at the root is refused.
    EXPECT_THROW(Utils::toUrlPath("/a"), AssertException);

    struct Case {
        const wchar_t* name;
        bool valid;
    };
    // Apart from forbidden characters, a dot or a space at the start makes a name invalid. A space
    // inside and letters beyond ASCII are fine.
    for (const Case c : {Case{L"", false}, Case{L".hidden", false}, Case{L" x", false}, Case{L"a:b", false},
                         Case{L"a/b", false}, Case{L"a?", false}, Case{L"my photo.jpg", true},
                         Case{L"..", false}, Case{L"caf\u00e9", true}})
        EXPECT_EQ(Utils::isValidFileName(c.name), c.valid) << c.name;
}

TEST(FileMapping, MapsWholeFilesAndRefusesEmptyOnes)
{
    Testing::TempDir dir;
    const auto path = dir.writeFile("m.bin", "mapped bytes");
    FileMapping mapping;
    mapping.mapEntireFile(path);
    ASSERT_TRUE(mapping.isMapped());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.data()), mapping.size()), "mapped bytes");
    // A mapping has to be closed before the object can take another file. Mapping again would
    // otherwise lose track of the first one.
    EXPECT_THROW(mapping.mapEntireFile(path), AssertException);
    mapping.close();
    EXPECT_FALSE(mapping.isMapped());

    FileMapping empty;
    // The system cannot map a length of 0, so an empty file is an error and not a mapping of no
    // bytes. Callers have to deal with empty files beforehand.
    const auto error = systemErrorOf([&] { empty.mapEntireFile(dir.writeFile("e.bin", "")); });
    EXPECT_EQ(error.getMessage(), L"FileMapping::createMapping(" + Utils::pathToText(dir / "e.bin") + L").mmap() failed");
    // close() is allowed after a failed attempt and makes the object usable again: the next call
    // fails because of the file, not because of the object's state.
    empty.close();
    EXPECT_THROW(empty.mapEntireFile(dir / "missing"), SystemException);
}

TEST(FileFindEx, ListsMatchesInNameOrder)
{
    Testing::TempDir dir;
    dir.writeFile("b.jpg", "bb");
    dir.writeFile("a.jpg", "a");
    dir.writeFile("c.png", "c");
    fs::create_directory(dir / "d.jpg");
    Utils::UI::CFileFindEx finder;
    // findFile only starts the search; the first findNext moves to the first match. The files were
    // made in another order than the expected one, and the folder matches the pattern like any
    // file.
    ASSERT_TRUE(finder.findFile(dir / "*.jpg"));
    std::vector<std::wstring> names;
    while (finder.findNext()) {
        Utils::FileInfo info;
        finder.getFileInfo(info);
        names.push_back(Utils::pathToText(info.path.filename()) + (info.isDirectory() ? L"/" : L""));
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.jpg", L"b.jpg", L"d.jpg/"}));

    ASSERT_TRUE(finder.findFile(dir / "c.png"));
    int64_t time = 0;
    // Before the first findNext there is no current entry. The time query answers that with false,
    // while asking for the path is a mistake and throws.
    EXPECT_FALSE(finder.getLastWriteTime(time));
    EXPECT_THROW(finder.getFilePath(), AssertException);
    ASSERT_TRUE(finder.findNext());
    EXPECT_EQ(finder.getFilePath(), dir / "c.png");
    EXPECT_TRUE(finder.getLastWriteTime(time));
    EXPECT_FALSE(finder.findNext());
    EXPECT_FALSE(finder.findFile(dir / "*.gif"));
    EXPECT_FALSE(finder.findFile(dir / "missing"));
}

TEST(FileAutoDeleter, DeletesUnlessReleased)
{
    Testing::TempDir dir;
    const auto a = dir.writeFile("a.tmp", "x");
    const auto b = dir.writeFile("b.tmp", "x");
    {
        Utils::FileAutoDeleter deleteA(a);
        Utils::FileAutoDeleter keepB(b);
        // Both objects end with this block. The one that was released leaves its file alone.
        keepB.release();
    }
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

TEST(Folders, ClearTempFolderEmptiesAndKeepsOrRemovesIt)
{
    const auto temp = Utils::getTempFolder();
    fs::create_directories(temp / "sub");
    std::ofstream(temp / "sub/a.tmp") << "x";
    // With true the folder itself stays, emptied of files and subfolders alike; with false it is
    // removed as well.
    Utils::clearTempFolder(true);
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    std::ofstream(temp / "b.tmp") << "x";
    Utils::clearTempFolder(false);
    EXPECT_FALSE(fs::exists(temp));
}

// A temporary file is the program's own while it is written; a file that takes its final name is the user's, with the mode a
// new file of the user's gets; the temporary folder is private.
TEST(Permissions, TemporaryFilesArePrivateAndFinishedFilesTakeTheUsersMode)
{
    // lstat looks at the entry itself and not at what a link leads to. The mask drops the file
    // type and keeps the permission bits.
    const auto modeOf = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return unsigned(st.st_mode & 07777);
    };
    // The umask can be read only by setting it, so the old value is put back right away. In
    // between, the whole process has 022.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    // With a umask of 022 this is 0666 without the write bits of group and others: 0644.
    const unsigned userMode = 0666u & ~unsigned(umask);
    EXPECT_EQ(Utils::newFileMode(), userMode);

    Testing::TempDir dir;
    int fd = -1;
    // The file comes back open through fd, and closing it is up to the caller.
    const fs::path temporary = Utils::createTemporaryFileIn(dir.path(), fd);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(modeOf(temporary), 0600u);
    ::close(fd);

    Utils::writeFile(dir / "new.txt", bufferOf("new"));
    EXPECT_EQ(modeOf(dir / "new.txt"), userMode);
    {
        Utils::TemporaryFile file(dir.path());
        EXPECT_EQ(modeOf(file.path()), 0600u);
        file.write(bufferOf("page"), nullptr);
        file.close(false);
        // The mode changes from 0600 only when the file takes its final name, so others cannot
        // open it while it is half written.
        EXPECT_EQ(modeOf(file.publish("page.html", false)), userMode);
    }

    const fs::path temp = Utils::getTempFolder();
    fs::remove_all(temp);
    fs::create_directories(temp);
    ::chmod(temp.c_str(), 0755);
    EXPECT_EQ(Utils::getPrivateTempFolder(), temp);
    EXPECT_EQ(modeOf(temp), 0700u) << "a folder that was open to others is closed";
    fs::remove_all(temp);
    Utils::clearTempFolder(true);
    EXPECT_EQ(modeOf(temp), 0700u) << "a new one is made private";
    fs::remove(temp);
    std::ofstream(temp) << "not a folder";
    // A file stands where the folder should be. It is neither removed nor used: the call fails,
    // and the test clears it away itself.
    EXPECT_THROW(Utils::getPrivateTempFolder(), SystemException);
    fs::remove(temp);
}

// File names are UTF-8 bytes; none of the helpers may depend on the C
// locale to turn them into text and back.
TEST(FileNames, NonAsciiNamesWorkInEveryHelper)
{
    Testing::TempDir dir;
    const std::filesystem::path folder = dir / "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    // The path is given relative to the temporary folder, hence filename(). The subfolder is
    // created along with the file.
    const std::filesystem::path photo = dir.writeFile(folder.filename() / "Caf\xC3\xA9.JPG", "bytes");

    EXPECT_EQ(Utils::getFileName(photo), L"Caf\u00E9.JPG");
    EXPECT_EQ(Utils::getFileExtension(photo), L"JPG");
    EXPECT_EQ(Utils::getDirectory(photo), Utils::pathToText(folder) + L"/");
    EXPECT_TRUE(Utils::isFolderEmptyExcept(folder, L"Caf\u00E9.JPG"));
    EXPECT_FALSE(Utils::isFolderEmptyExcept(folder, L"Cafe.JPG"));

    // This variant takes the name as text and has to find the existing file by its UTF-8 bytes. If
    // the two forms did not agree, the plain name would seem free.
    const auto second = Utils::createFileWithUniqueNameIn(folder, L"Caf\u00E9.JPG");
    EXPECT_EQ(second.filename().native(), "Caf\xC3\xA9-1.JPG");

    Buffer buffer;
    Utils::readFile(photo, buffer);
    EXPECT_EQ(buffer.length(), 5u);
    const auto missing = systemErrorOf([&] { Utils::readFile(folder / "\xC3\xB1.jpg", buffer); });
    EXPECT_NE(missing.getMessage().find(L"\u00F1.jpg"), tstring::npos) << "the error names the file as text";
}
