// The desktop trash, for real: files go to the trash folder of the home
// volume, with the record that lets a file manager put them back.
#include "Platform/Trash/Trash.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using Platform::Trash::TrashResult;
namespace fs = std::filesystem;

// Every test runs with a fresh home and data folder of its own (the test
// programs' main sets them), so each sees an empty trash.
class TrashTest : public testing::Test {
protected:
    static fs::path trashFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

    Testing::TempDir dir;
};

TEST_F(TrashTest, FileGoesToTheTrashWithItsRecord)
{
    const fs::path file = dir.writeFile("Pictures/Holiday.jpg", "picture bytes");
    std::string error;
    ASSERT_EQ(Platform::Trash::moveToTrash(file, error), TrashResult::Trashed) << error;
    EXPECT_FALSE(fs::exists(file));
    // The bytes are kept, and the info file names where they came from.
    bool found = false;
    for (const auto& entry : fs::directory_iterator(trashFolder() / "files")) {
        if (entry.path().filename().string().rfind("Holiday", 0) == 0) {
            EXPECT_EQ(Testing::readWholeFile(entry.path()), "picture bytes");
            const std::string info = Testing::readWholeFile(
                trashFolder() / "info" / (entry.path().filename().string() + ".trashinfo"));
            EXPECT_NE(info.find("Holiday.jpg"), std::string::npos) << info;
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(TrashTest, ANameTakenInTheTrashKeepsBothFiles)
{
    std::string error;
    const fs::path first = dir.writeFile("one/Holiday 1.jpg", "first");
    const fs::path second = dir.writeFile("two/Holiday 1.jpg", "second");
    ASSERT_EQ(Platform::Trash::moveToTrash(first, error), TrashResult::Trashed) << error;
    ASSERT_EQ(Platform::Trash::moveToTrash(second, error), TrashResult::Trashed) << error;
    EXPECT_EQ(Testing::readWholeFile(trashFolder() / "files" / "Holiday 1.jpg"), "first");
    EXPECT_EQ(Testing::readWholeFile(trashFolder() / "files" / "Holiday 1-1.jpg"), "second");
    // Each record gives its file's own place back, written as a URI path.
    const std::string info = Testing::readWholeFile(trashFolder() / "info" / "Holiday 1-1.jpg.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("Path=" + (dir.path() / "two").string() + "/Holiday%201.jpg\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
}

// The trash follows the home of the moment, not the one the process began
// with: a program run that changes its folders trashes into its own.
TEST_F(TrashTest, ANewHomeGetsItsOwnTrash)
{
    std::string error;
    ASSERT_EQ(Platform::Trash::moveToTrash(dir.writeFile("a.jpg", "a"), error), TrashResult::Trashed) << error;
    const fs::path firstTrash = trashFolder();
    Testing::TempDir otherHome;
    const std::string oldHome = std::getenv("HOME");
    const std::string oldData = std::getenv("XDG_DATA_HOME");
    setenv("HOME", otherHome.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (otherHome.path() / "data").c_str(), 1);
    const TrashResult result = Platform::Trash::moveToTrash(dir.writeFile("b.jpg", "b"), error);
    setenv("HOME", oldHome.c_str(), 1);
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    ASSERT_EQ(result, TrashResult::Trashed) << error;
    EXPECT_TRUE(fs::exists(otherHome.path() / "data" / "Trash" / "files" / "b.jpg"));
    EXPECT_FALSE(fs::exists(firstTrash / "files" / "b.jpg"));
}

TEST_F(TrashTest, NameWithNonAsciiLetters)
{
    const fs::path file = dir.path() / fs::path(u8"Été à Zürich.jpg");
    std::ofstream(file) << "x";
    std::string error;
    EXPECT_EQ(Platform::Trash::moveToTrash(file, error), TrashResult::Trashed) << error;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TrashTest, MissingFileFailsWithAText)
{
    std::string error;
    EXPECT_EQ(Platform::Trash::moveToTrash(dir.path() / "gone.jpg", error), TrashResult::Failed);
    EXPECT_FALSE(error.empty());
}

TEST_F(TrashTest, ReplacementFunctionIsUsedUntilCleared)
{
    const fs::path file = dir.writeFile("a.jpg", "x");
    Platform::Trash::setTrashFunction([](const fs::path&, std::string& text) {
        text = "no trash here";
        return TrashResult::NotSupported;
    });
    std::string error;
    EXPECT_EQ(Platform::Trash::moveToTrash(file, error), TrashResult::NotSupported);
    EXPECT_EQ(error, "no trash here");
    EXPECT_TRUE(fs::exists(file));
    Platform::Trash::setTrashFunction({});
    EXPECT_EQ(Platform::Trash::moveToTrash(file, error), TrashResult::Trashed) << error;
}

} // namespace
