#include "Utils/RunFolder.h"

#include "Support/TempDir.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

ino_t inodeOf(const fs::path& path)
{
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What may stand at the name a run's folder is to be kept as.
const struct TakenName {
    const char* what;
    void (*make)(const fs::path& target);
} TAKEN_NAMES[] = {
    {"an empty folder", [](const fs::path& target) { fs::create_directory(target); }},
    {"a folder with a file",
     [](const fs::path& target) {
         fs::create_directory(target);
         std::ofstream(target / "mine.txt") << "the user's";
     }},
    {"a file", [](const fs::path& target) { std::ofstream(target) << "the user's"; }},
    {"a link to nothing", [](const fs::path& target) { fs::create_symlink("nowhere", target); }},
};

// Keeps a run's folder first under a name that something took (nothing
// there may be replaced, the run keeps its folder, its work and its lock),
// then under the next free name.
void keepUnderTakenThenFreeName(const fs::path& dir)
{
    int number = 0;
    for (const auto& c : TAKEN_NAMES) {
        SCOPED_TRACE(c.what);
        const fs::path base = dir / std::to_string(++number);
        fs::create_directories(base);
        Utils::RunFolder run = Utils::RunFolder::createRandom(base, ".run-");
        const fs::path work = run.path();
        std::ofstream(work / "disc.txt") << "written";
        const fs::path target = base / "Trip";
        c.make(target);
        const ino_t before = inodeOf(target);

        errno = 0;
        EXPECT_FALSE(run.keepAs(target));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(inodeOf(target), before) << "what was there is still there";
        if (fs::is_symlink(target))
            EXPECT_EQ(fs::read_symlink(target), "nowhere");
        else if (fs::is_regular_file(target))
            EXPECT_EQ(contentsOf(target), "the user's");
        else if (fs::exists(target / "mine.txt"))
            EXPECT_EQ(contentsOf(target / "mine.txt"), "the user's");
        else
            EXPECT_TRUE(fs::is_directory(target) && fs::is_empty(target));
        EXPECT_EQ(run.path(), work);
        EXPECT_EQ(contentsOf(work / "disc.txt"), "written");

        // The next free name takes it.
        ASSERT_TRUE(run.keepAs(base / "Trip (2)"));
        EXPECT_TRUE(run.empty());
        EXPECT_FALSE(fs::exists(work));
        EXPECT_EQ(contentsOf(base / "Trip (2)" / "disc.txt"), "written");
    }
}

// Stands in for a file system without RENAME_NOREPLACE while it lives;
// `afterLinkFails` runs when the hard link standing in for the flag fails.
class NoReplaceFlagRefused {
public:
    explicit NoReplaceFlagRefused(std::function<void()> afterLinkFails = {})
    {
        Utils::setNoReplaceFlagRefusedForTests(true, std::move(afterLinkFails));
    }
    ~NoReplaceFlagRefused() { Utils::setNoReplaceFlagRefusedForTests(false); }
    NoReplaceFlagRefused(const NoReplaceFlagRefused&) = delete;
    NoReplaceFlagRefused& operator=(const NoReplaceFlagRefused&) = delete;
};

} // namespace

// A run's folder kept under a name that something took since the name was
// chosen (another run's disc, the user's folder): nothing there is replaced,
// whatever it is, and the run keeps its folder, its work and its lock, to
// try the next name.
TEST(RunFolder, KeptUnderATakenNameReplacesNothingAndStaysTheRuns)
{
    Testing::TempDir dir;
    keepUnderTakenThenFreeName(dir.path());
}

// The same on a file system that refuses the no-replace flag (and a hard
// link to a folder, which stands in for it for files): an empty folder at
// the name, which a plain rename would take, is left as it is too.
TEST(RunFolder, KeptOnAFileSystemWithoutTheNoReplaceFlagReplacesNothingEither)
{
    NoReplaceFlagRefused refused;
    Testing::TempDir dir;
    keepUnderTakenThenFreeName(dir.path());
}

// On such a file system the name may be taken after the link standing in
// for the flag found it free: an empty folder made there then, which a
// plain rename would replace, is left as it is and the run keeps its own.
TEST(RunFolder, KeptOnAFileSystemWithoutTheNoReplaceFlagReplacesAFolderMadeMeanwhileNeither)
{
    Testing::TempDir dir;
    const fs::path target = dir / "Trip";
    NoReplaceFlagRefused refused([&] {
        std::error_code ignored;
        fs::create_directory(target, ignored);
    });
    Utils::RunFolder run = Utils::RunFolder::createRandom(dir.path(), ".run-");
    const fs::path work = run.path();
    std::ofstream(work / "disc.txt") << "written";

    errno = 0;
    EXPECT_FALSE(run.keepAs(target));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_directory(target) && fs::is_empty(target)) << "the folder made meanwhile was replaced";
    EXPECT_EQ(run.path(), work);
    EXPECT_EQ(contentsOf(work / "disc.txt"), "written");
}
