// The build never deletes, moves or overwrites what the program did not
// make; and it survives faults (a read-only folder, a full disk, a kill).
#include "WebAlbumTestSupport.h"

#include "Support/PermissionsEnforced.h"
#include "Utils/FileUtils.h"
#include "WebAlbums/ExistingFiles.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

using namespace Testing;

// Puts files of the user's into album folders, or makes a build fail or die halfway, and then
// checks what is on disk. Most tests build once, change the folder or the plan and build again,
// comparing a snapshot of the user's part from before with one from after. The fault tests go on
// to a further build, which has to complete from what the broken one left. For the kill, the test
// program starts itself again as a child that runs only CrashChild; the environment tells it where
// to build and when to die.
class WebAlbumForeignFilesTest : public WebAlbumTest {};

std::vector<fs::path> foreignTemporaryFiles(const fs::path& folder)
{
    // The whole tree is searched, since a temporary file may be left in any of the album's
    // folders. An empty result after a broken build means that no half-written file remains.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (Utils::isTemporaryFileName(entry.path()))
            found.push_back(entry.path());
    return found;
}

TEST_F(WebAlbumForeignFilesTest, AUsersFolderBesideOursIsLeftAsItWas)
{
    AlbumPlan plan;
    plan.images = addPhotos(2);
    ASSERT_TRUE(build(plan).completed);
    writePicture(album() / "Holiday" / "beach.jpg");
    dir.writeFile(fs::relative(album() / "Holiday" / "notes.txt", dir.path()), "my notes");
    // The snapshot is taken once both of the user's files are there and before any further build.
    const auto before = snapshot(album() / "Holiday");
    for (int run = 0; run < 2; ++run) {
        // One more photo each time makes sure that the build has something to write and does not
        // merely find all in place.
        plan.images.push_back(addPhotos(1).front());
        ASSERT_TRUE(build(plan).completed);
    }
    EXPECT_EQ(snapshot(album() / "Holiday"), before);
    EXPECT_EQ(readWholeFile(album() / "Holiday" / "notes.txt"), "my notes");
}

TEST_F(WebAlbumForeignFilesTest, AnUnmatchedFolderLosesOnlyWhatTheProgramMade)
{
    AlbumPlan plan;
    plan.images = addPhotos(2);
    plan.thumbnailsFolder = L"small";
    ASSERT_TRUE(build(plan).completed);
    dir.writeFile(fs::relative(album() / "small" / "notes.txt", dir.path()), "mine");
    // With the new name the plan no longer knows "small", so the build has to clear up the folder
    // that it filled before.
    plan.thumbnailsFolder = L"thumbnails";
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    // The album's files and its record file are gone; the note and so its
    // folder stay.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(album() / "small"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(readWholeFile(album() / "small" / "notes.txt"), "mine");
    // A folder of ours left empty goes.
    plan.thumbnailsFolder = L"thumbs";
    ASSERT_TRUE(build(plan).completed);
    EXPECT_FALSE(fs::exists(album() / "thumbnails"));
    // By now "small" has no record file, and a further build still leaves the note in it.
    EXPECT_TRUE(fs::exists(album() / "small" / "notes.txt"));
}

// A file of the user's in a folder of ours keeps its name: a new sub-album
// of that name (in any letter case) gets the next free one, build after
// build, and the file stays as it was.
TEST_F(WebAlbumForeignFilesTest, AUsersFileKeepsItsNameFromANewSubAlbum)
{
    for (const char* usersFile : {"Beach", "beach"}) {
        SCOPED_TRACE(usersFile);
        // Each spelling starts from an empty place, so the name chosen in the first round cannot
        // affect the second.
        fs::remove_all(album());
        AlbumPlan plan;
        plan.images = addPhotos(1);
        ASSERT_TRUE(build(plan).completed);
        dir.writeFile(fs::relative(album() / usersFile, dir.path()), "my notes about the beach");
        plan.subAlbums = {L"Beach"};
        tstring folder;
        for (int run = 0; run < 2; ++run) {
            tstring name;
            // The name is read while the builder and its planned folders still exist, as they do
            // not outlast the build.
            const Outcome outcome = build(plan, [&](WebAlbumBuilder&) { name = subAlbumFolders.at(0)->getName(); });
            ASSERT_TRUE(outcome.completed) << Utils::toUtf8(outcome.error);
            EXPECT_NE(name, L"Beach");
            EXPECT_NE(name, L"beach");
            EXPECT_TRUE(fs::is_directory(album() / Utils::pathFromText(name)));
            if (run == 1) {
                EXPECT_EQ(name, folder) << "the same folder again";
            }
            // Kept for the second run: a sub-album that moved to another name with each build
            // would break links to it.
            folder = name;
            EXPECT_EQ(readWholeFile(album() / usersFile), "my notes about the beach");
        }
    }
}

TEST_F(WebAlbumForeignFilesTest, AFolderOfTheUsersOwnIsRefused)
{
    AlbumPlan plan;
    plan.images = addPhotos(1);
    // Here the album's folder exists before any build and holds nothing that a build has recorded.
    writePicture(album() / "IMG_0001.jpg");
    dir.writeFile(fs::relative(album() / "taxes" / "2024.txt", dir.path()), "numbers");
    const auto before = snapshot(album());
    const Outcome outcome = build(plan);
    EXPECT_FALSE(outcome.completed);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"already exists and was not made by Orvanel Photo Album"), tstring::npos);
    EXPECT_EQ(snapshot(album()), before);
}

TEST_F(WebAlbumForeignFilesTest, ALinkIsNeverFollowed)
{
    AlbumPlan plan;
    plan.images = addPhotos(1);
    plan.subAlbums = {L"sub"};
    ASSERT_TRUE(build(plan).completed);
    const fs::path outside = dir / "outside";
    writePicture(outside / "keep.jpg");
    fs::create_directory_symlink("../../outside", album() / "sub" / "link");
    fs::create_symlink(outside / "keep.jpg", album() / "file-link.jpg");
    const auto before = snapshot(outside);
    // Without "sub" in the plan its folder is cleared, which is when a link inside it could lead
    // the removal outside the album.
    plan.subAlbums.clear();
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_EQ(snapshot(outside), before);
    // "sub" keeps the link, without its record file.
    EXPECT_TRUE(fs::is_symlink(album() / "sub" / "link"));
    EXPECT_FALSE(fs::exists(album() / "sub" / "fileslist.dat"));
    EXPECT_TRUE(fs::is_symlink(album() / "file-link.jpg"));
}

TEST_F(WebAlbumForeignFilesTest, ASubAlbumNamedLikeAUsersFolderGetsAnotherName)
{
    AlbumPlan plan;
    plan.images = addPhotos(1);
    ASSERT_TRUE(build(plan).completed);
    dir.writeFile(fs::relative(album() / "Extras" / "bonus.txt", dir.path()), "bonus");
    // The page differs from the folder only in letter case and extension, so the folder holds two
    // entries of the user's close to the wanted name.
    dir.writeFile(fs::relative(album() / "extras.html", dir.path()), "a user's page");
    const auto before = snapshot(album() / "Extras");
    plan.subAlbums = {L"Extras"};
    tstring given;
    const Outcome outcome = build(plan, [&](WebAlbumBuilder&) { given = subAlbumFolders.at(0)->getName(); });
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_NE(given, L"Extras");
    EXPECT_TRUE(fs::is_directory(album() / Utils::pathFromText(given)));
    EXPECT_EQ(snapshot(album() / "Extras"), before);
    // An exact name that a user's entry holds is a clear error, with
    // nothing changed.
    const auto whole = snapshot(album());
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    WebAlbumBuilder builder(options, session.get());
    builder.examineOutputFolder();
    // Asking for the exact name rules out the next free one, so the clash has to surface as an
    // exception. It comes during planning, before createFiles, and so the disk is unchanged.
    EXPECT_THROW(builder.addConstructedFile(builder.getRoot(), L"Extras", true), Utils::Exceptions::ActivityException);
    EXPECT_EQ(snapshot(album()), whole);
}

TEST_F(WebAlbumForeignFilesTest, AReadOnlyFolderIsReportedAndTheRecordsStillWritten)
{
    // The mode bits hold for root too (CI runs as root).
    const PermissionsEnforced enforced;
    if (!PermissionsEnforced::holdFor(dir / "scratch"))
        GTEST_SKIP() << "this process writes into read-only folders whatever the permissions say";
    AlbumPlan plan;
    plan.images = addPhotos(3);
    ASSERT_TRUE(build(plan).completed);
    // One worker: the photos are made in order, the second one's thumbnail
    // before the third one's large image, which cannot be written.
    workers = 1;
    // One missing thumbnail and one missing large image give the build just two pieces of work:
    // the first can succeed, the second cannot.
    fs::remove(album() / "thumbnails" / "img0002.jpg");
    fs::remove(album() / "images" / "img0003.jpg");
    fs::permissions(album() / "images", fs::perms::owner_write, fs::perm_options::remove);
    const Outcome outcome = build(plan);
    // The permission is given back before any check, as a failed assertion would leave the test
    // with the folder still read-only.
    fs::permissions(album() / "images", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(outcome.completed);
    ASSERT_FALSE(boxes.dialogs.empty());
    EXPECT_NE(boxes.dialogs[0].text.find(L"Can't create file:"), tstring::npos);
    // The thumbnails' records describe what this build placed there.
    const Outcome again = build(plan);
    ASSERT_TRUE(again.completed) << again.error;
    // Only the third photo is decoded again. The second one's thumbnail was made by the failed
    // build and is known from the record that it still wrote.
    EXPECT_EQ(again.counts.imagesDecoded, 1);
}

TEST_F(WebAlbumForeignFilesTest, AFullDiskLeavesNoPartialFileUnderAFinalName)
{
    AlbumPlan plan;
    plan.images = addPhotos(2);
    plan.large = AlbumPlan::singleSize(-1, 100);
    workers = 1;
    // Writing past the size limit raises this signal, which by default ends the process. Ignored,
    // it lets the write fail with an error instead, much as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    limited.rlim_cur = 60 * 1024; // the thumbnails fit, the full-size images do not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Outcome outcome = build(plan);
    // Restored before the outcome is examined, so that neither a failed check nor the second build
    // runs under the limit.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(outcome.completed);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Can't create file:"), tstring::npos);
    EXPECT_FALSE(fs::exists(album() / "images" / "img0001.jpg"));
    EXPECT_TRUE(foreignTemporaryFiles(album()).empty());
    const Outcome again = build(plan);
    ASSERT_TRUE(again.completed) << again.error;
}

// The child side of the crash test: a build in a catalogue of its own (made
// as the parent's, so the ids agree) that dies at the given progress call.
class DyingProgress {
public:
    explicit DyingProgress(int dieAt)
    {
        // From here on begin() returns a session that counts down by itself, so this object must
        // exist before the build's session is begun.
        Utils::UI::ProgressThread::setFactory([dieAt] { return std::make_unique<Session>(dieAt); });
    }
    ~DyingProgress() { Utils::UI::ProgressThread::setFactory(nullptr); }

private:
    class Session : public Utils::UI::ProgressThread {
    public:
        explicit Session(int dieAt) : left(dieAt) {}
        // Counts down and dies on the call that reaches zero: with 3, the third call kills.
        // SIGKILL cannot be caught, so no destructor runs and no temporary file is cleaned up.
        void call()
        {
            if (--left == 0)
                ::raise(SIGKILL);
        }
        void showEstimatedTime(bool) override {}
        void setProgressAndMax(int64_t, int64_t) override { call(); }
        void incProgress(int64_t) override { call(); }
        void setProgress(int64_t) override { call(); }
        void getProgress(int64_t& current, int64_t& maximum) override
        {
            current = maximum = 0;
            call();
        }
        // Asking about cancelling counts as a step too, which gives more points to die at; the
        // answer lets the build go on.
        bool isCancelled() override
        {
            call();
            return false;
        }
        void enableCancel(bool) override {}
        void pauseAnimation() override {}
        void resumeAnimation() override {}
        void onCriticalError() override {}

    protected:
        void applyCaption(const tstring&) override {}
        void applyLine(int, const tstring&, bool) override {}
        void close() override {}
        void waitUntilClosed() override {}

    private:
        int left;
    };
};

const char* const CRASH_BASE = "ORVANEL_WEBALBUM_CRASH_BASE";
const char* const CRASH_POINT = "ORVANEL_WEBALBUM_CRASH_POINT";

AlbumPlan crashPlan(WebAlbumTest& test, std::vector<int32_t> ids)
{
    (void)test;
    // Parent and child both take their plan from here, so the album begun by one can be finished
    // by the other.
    AlbumPlan plan;
    plan.images = std::move(ids);
    plan.perPage = 4;
    return plan;
}

TEST_F(WebAlbumForeignFilesTest, CrashChild)
{
    // In an ordinary run the variable is not set and this test skips itself.
    const char* crashBase = std::getenv(CRASH_BASE);
    if (crashBase == nullptr)
        GTEST_SKIP() << "runs only as the child of the crash test";
    // The child builds into the parent's folder, so what it leaves behind is what the parent's
    // next build finds.
    options.baseDirectory = crashBase;
    const AlbumPlan plan = crashPlan(*this, addPhotos(10));
    DyingProgress dying(std::atoi(std::getenv(CRASH_POINT)));
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    WebAlbumBuilder builder(options, session.get());
    builder.examineOutputFolder();
    planAlbum(builder, plan);
    builder.createFiles();
    // Leaves at once, without destructors or further tests. The status differs from a kill, so the
    // parent does not count this child as one.
    std::_Exit(3); // not killed: the point lay past the end
}

TEST_F(WebAlbumForeignFilesTest, AKilledBuildIsMadeWholeByTheNext)
{
    const AlbumPlan plan = crashPlan(*this, addPhotos(10));
    // The reference: one build into an empty folder.
    const fs::path referenceBase = dir / "reference";
    fs::create_directories(referenceBase);
    options.baseDirectory = referenceBase;
    ASSERT_TRUE(build(plan).completed);
    // Taken from a build that nothing disturbed; each repaired album has to match it in full.
    const auto reference = contents(album());
    options.baseDirectory = base;

    char self[4096] = {};
    // One byte is kept back because readlink adds no terminating zero; the zeroed buffer supplies
    // it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int killed = 0;
    for (int point : {3, 9, 17, 30, 45}) {
        SCOPED_TRACE(point);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv(CRASH_BASE, base.c_str(), 1);
            ::setenv(CRASH_POINT, std::to_string(point).c_str(), 1);
            ::execl(self, self, "--gtest_filter=WebAlbumForeignFilesTest.CrashChild", "--gtest_brief=1",
                    static_cast<char*>(nullptr));
            // Reached only if the program could not be started. Without it the forked copy would
            // go on running the parent's tests.
            std::_Exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++killed;
        const Outcome next = build(plan);
        ASSERT_TRUE(next.completed) << next.error;
        EXPECT_EQ(contents(album()), reference);
        EXPECT_TRUE(foreignTemporaryFiles(album()).empty());
        // Each point starts from an empty place, so a repaired album never helps the next round.
        fs::remove_all(album());
    }
    // A later point may lie past the end of the build, so not every child has to die; but with
    // fewer than three kills the test would show too little.
    EXPECT_GE(killed, 3);
}

} // namespace
