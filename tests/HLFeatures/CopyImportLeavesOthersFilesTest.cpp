// What a copy import, and the clean-up after a killed one, leave on disk of
// files and folders that are not the import's own: a catalogued copy
// outside the destination or changed since is no copy of the source, a
// link put where the card's folder was is not that folder, and another
// user's file named like a partial copy stays.
#include "ImportEngineTestSupport.h"

#include "HLFeatures/Import/UnfinishedCopies.h"
#include "Utils/Buffer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>

namespace {

using namespace Testing;

constexpr uid_t ANOTHER_USER = 1000;

class CopyImportLeavesOthersFiles : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        Preferences(L"/Import").putByteArray(L"Unfinished Copies", Utils::Buffer());
    }
    fs::path day() const { return dest() / "Day"; }
    Import::ImportOptions dayOptions(const std::vector<fs::path>& folders)
    {
        Import::ImportOptions options = copyOptions(folders);
        options.copyToSubfolder = true;
        options.copyDestSubfolder = L"Day";
        return options;
    }
    static std::string bytesOf(const fs::path& path) { return readWholeFile(path); }
};

// A source whose photo the catalogue already has in a file that is no
// sound copy in the destination: the run writes a copy of its own into the
// destination (before the source goes, where sources go), and the file it
// passed over keeps its bytes.
TEST_F(CopyImportLeavesOthersFiles, ASourceGoesOnlyAfterACopyInTheDestination)
{
    const struct {
        const char* name;
        // Makes the catalogued file the run must not take for a copy; its
        // path.
        std::function<fs::path(const fs::path& source)> make;
        bool deleteSources;
    } cases[] = {
        {"catalogued in place outside the destination",
         [this](const fs::path& source) {
             const fs::path kept = disk() / "kept" / source.filename();
             fs::create_directories(kept.parent_path());
             fs::copy_file(source, kept);
             run(catalogOptions({kept.parent_path()}));
             return kept;
         },
         true},
        {"copied into the destination, then changed in place",
         [this](const fs::path& source) {
             Import::ImportOptions first = dayOptions({source.parent_path()});
             run(first);
             const fs::path copy = day() / source.parent_path().filename() / source.filename();
             // Its bytes changed and its time with them, its size kept.
             std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(200);
             file.write("\x01\x02\x03\x04", 4);
             file.close();
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
             EXPECT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
             return copy;
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = "Card" + std::to_string(n++);
        const fs::path source = photo(src() / card / "IMG_0001.jpg", 500 + n, 1);
        const std::string photoBytes = bytesOf(source);
        const fs::path other = c.make(source);
        const std::string otherBytes = bytesOf(other);

        Import::ImportOptions options = dayOptions({src() / card});
        options.deleteSourceFilesAfterCopying = c.deleteSources;
        run(options);

        EXPECT_EQ(bytesOf(other), otherBytes) << "the file passed over was touched";
        std::vector<fs::path> copies;
        for (const auto& entry : fs::recursive_directory_iterator(day()))
            if (entry.is_regular_file() && entry.path() != other && bytesOf(entry.path()) == photoBytes)
                copies.push_back(entry.path());
        ASSERT_EQ(copies.size(), 1u) << "no sound copy in the destination";
        EXPECT_NE(imageAt(copies[0]), Data::INVALID_ID);
        EXPECT_EQ(fs::exists(source), !c.deleteSources);
    }
}

// The folder a card's copies went into, taken away and a link put at its
// name: a run of the card again never writes through the link.
TEST_F(CopyImportLeavesOthersFiles, ALinkPutWhereTheCardsFolderWasIsNotWrittenThrough)
{
    photo(src() / "Card" / "IMG_0001.jpg", 600, 1);
    run(dayOptions({src() / "Card"}));
    ASSERT_TRUE(fs::is_directory(day() / "Card"));
    const fs::path elsewhere = disk() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(day() / "Card", disk() / "aside");
    fs::create_directory_symlink(elsewhere, day() / "Card");

    photo(src() / "Card" / "IMG_0002.jpg", 601, 2);
    run(dayOptions({src() / "Card"}));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "a copy went through the link";
    EXPECT_TRUE(fs::exists(day() / "Card-1" / "IMG_0002.jpg"));
}

// A file named as a partial copy of a writer that is gone, in a folder that
// writer noted, but owned by another user: it is not the import's, and the
// clean-up leaves it.
TEST_F(CopyImportLeavesOthersFiles, AnotherUsersFileNamedLikeAPartialCopyStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user (uid " << ANOTHER_USER << ")";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const pid_t gone = child;

    const fs::path folder = day() / "Card";
    fs::create_directories(folder);
    const std::string prefix = ".orvanel-" + std::to_string(gone) + "-";
    const fs::path ours = textFile(folder / (prefix + "0.tmp"), std::string(4096, 'x'));
    const fs::path theirs = textFile(folder / (prefix + "1.tmp"), "another user's");
    ASSERT_EQ(::chown(theirs.c_str(), ANOTHER_USER, ANOTHER_USER), 0);
    Import::UnfinishedCopies::note(folder, true, gone);

    EXPECT_EQ(Import::UnfinishedCopies::removeLeftovers(), 1);
    EXPECT_FALSE(fs::exists(ours));
    ASSERT_TRUE(fs::exists(theirs)) << "another user's file went";
    EXPECT_EQ(bytesOf(theirs), "another user's");
    EXPECT_TRUE(fs::is_directory(folder)) << "a folder holding another user's file went";
}

} // namespace
