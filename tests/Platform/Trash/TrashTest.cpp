// The desktop trash, for real: files go to the trash folder of the home
// volume, with the record that lets a file manager put them back.
#include "Platform/Trash/Trash.h"
#include "Support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using Platform::Trash::TrashResult;
namespace fs = std::filesystem;

// GLib reads the home and data folders once per process, so every test of
// this program shares one pair that lives as long as the process.
const fs::path& trashHome()
{
    static Testing::TempDir home;
    return home.path();
}

class TrashTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", trashHome().c_str(), 1);
        setenv("XDG_DATA_HOME", (trashHome() / "data").c_str(), 1);
        ASSERT_EQ(fs::path(g_get_home_dir()), trashHome());
    }
    fs::path trashFolder() const { return fs::path(g_get_user_data_dir()) / "Trash"; }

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
