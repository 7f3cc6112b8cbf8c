// Swapping new bytes into an image file: what lies in the folder after the
// swap was kept, after it was taken back, and after it failed.
#include "Data/ImageFileSwap.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Data::ImageFileSwap;
using Testing::TempDir;

// Makes a buffer of exactly the text's characters, without a terminating null, so a file written
// from it reads back equal to the text.
Utils::Buffer bytesOf(const std::string& text)
{
    Utils::Buffer buffer(text.size());
    std::copy(text.begin(), text.end(), buffer.data());
    return buffer;
}

// Every file of the folder with its contents.
std::map<std::string, std::string> swapFolderContents(const fs::path& folder)
{
    // Only the folder's own entries are listed, not those of subfolders. Comparing the whole map
    // also reveals leftover temporary or saved files, not just wrong contents.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = Testing::readWholeFile(entry.path());
    return files;
}

using Files = std::map<std::string, std::string>;

// One folder with the arguments of one swap. There is no field for the folder after a swap is
// taken back, because that must equal `before`.
struct SwapCase {
    const char* name;
    Files before;
    const char* target;
    const char* active; // "" for none
    bool preserve;
    Files afterKeep;
};

class ImageFileSwapCases : public testing::TestWithParam<SwapCase> {};

// Runs each case twice, each time in a fresh folder: once with keep, once letting the swap go out
// of scope without it.
TEST_P(ImageFileSwapCases, KeptAndTakenBack)
{
    const SwapCase& c = GetParam();
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "taken back");
        TempDir dir;
        for (const auto& [name, bytes] : c.before)
            dir.writeFile(name, bytes);
        {
            // The inner block matters: the destructor takes back a swap that was not kept, so the
            // swap must be gone before the folder is compared. An empty `active` text becomes an
            // empty path, meaning that there is no active file.
            ImageFileSwap swap(dir / c.target, *c.active ? dir / c.active : fs::path(), c.preserve);
            swap.put(bytesOf("NEW"));
            if (keep)
                swap.keep();
        }
        EXPECT_EQ(swapFolderContents(dir.path()), keep ? c.afterKeep : c.before);
    }
}

// With `preserve` the old bytes outlive a kept swap. If the target has the active file's name,
// they move to a saved copy: with a-saved-1.jpg taken, OLD goes to a-saved-2.jpg. If the name
// differs, as a.png does from a.jpg, the old file just stays where it is. Without `preserve` the
// active file is gone after the swap, whichever name the new one has.
INSTANTIATE_TEST_SUITE_P(
    Folders, ImageFileSwapCases,
    testing::Values(
        SwapCase{"ActiveFileReplaced", {{"a.jpg", "OLD"}}, "a.jpg", "a.jpg", false, {{"a.jpg", "NEW"}}},
        SwapCase{"OnlySourceKeptAsSavedCopy",
                 {{"a.jpg", "OLD"}},
                 "a.jpg",
                 "a.jpg",
                 true,
                 {{"a.jpg", "NEW"}, {"a-saved-1.jpg", "OLD"}}},
        SwapCase{"SavedCopyTakesTheFirstFreeNumber",
                 {{"a.jpg", "OLD"}, {"a-saved-1.jpg", "OLDER"}},
                 "a.jpg",
                 "a.jpg",
                 true,
                 {{"a.jpg", "NEW"}, {"a-saved-1.jpg", "OLDER"}, {"a-saved-2.jpg", "OLD"}}},
        SwapCase{"NewFormatReplacesTheActiveFile",
                 {{"a.jpg", "OLD"}},
                 "a.png",
                 "a.jpg",
                 false,
                 {{"a.png", "NEW"}}},
        SwapCase{"NewFormatKeepsAnOnlySource",
                 {{"a.jpg", "OLD"}},
                 "a.png",
                 "a.jpg",
                 true,
                 {{"a.jpg", "OLD"}, {"a.png", "NEW"}}},
        SwapCase{"NewImageWithoutActiveFile", {{"x.jpg", "X"}}, "b.jpg", "", false,
                 {{"x.jpg", "X"}, {"b.jpg", "NEW"}}},
        SwapCase{"UncataloguedFileAtTheTargetIsReplaced",
                 {{"b.jpg", "SOMEONE"}},
                 "b.jpg",
                 "",
                 false,
                 {{"b.jpg", "NEW"}}},
        SwapCase{"AUserFileNamedTMPIsLeftAlone",
                 {{"a.jpg", "OLD"}, {"TMP", "USER"}},
                 "a.jpg",
                 "a.jpg",
                 false,
                 {{"a.jpg", "NEW"}, {"TMP", "USER"}}}),
    [](const testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

TEST(ImageFileSwap, SavedCopyIsReported)
{
    TempDir dir;
    dir.writeFile("a.jpg", "OLD");
    // The folder is declared before the swap, so it is destroyed after it and the swap still finds
    // its files when it ends.
    ImageFileSwap swap(dir / "a.jpg", dir / "a.jpg", true);
    swap.put(bytesOf("NEW"));
    EXPECT_TRUE(swap.isTargetActiveFile());
    EXPECT_EQ(swap.getSavedCopyPath(), dir / "a-saved-1.jpg");
    swap.keep();
}

// The new file must take over the permissions of the active file, whether it replaces it under the
// same name or arrives as a.png beside it. Owner read and group read together are 0440; the mask
// 0777 drops the file type bits that stat also reports.
TEST(ImageFileSwap, ReadOnlyActiveFileStaysReadOnly)
{
    for (bool sameName : {true, false}) {
        TempDir dir;
        const fs::path active = dir.writeFile("a.jpg", "OLD");
        fs::permissions(active, fs::perms::owner_read | fs::perms::group_read);
        const fs::path target = sameName ? active : dir / "a.png";
        ImageFileSwap swap(target, active, false);
        swap.put(bytesOf("NEW"));
        swap.keep();
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0440u) << (sameName ? "same name" : "new format");
    }
}

TEST(ImageFileSwap, FreeNameInsteadOfAnotherFile)
{
    TempDir dir;
    dir.writeFile("a.jpg", "OLD");
    dir.writeFile("b.jpg", "OTHER IMAGE");
    {
        // The fourth argument asks for a free name when the target belongs to a file other than
        // the active one: b.jpg is taken, so the swap goes to b-1.jpg and getTargetPath tells the
        // name really used.
        ImageFileSwap swap(dir / "b.jpg", dir / "a.jpg", false, true);
        swap.put(bytesOf("NEW"));
        EXPECT_EQ(swap.getTargetPath(), dir / "b-1.jpg");
    }
    // Taken back: the reserved name is gone too.
    EXPECT_EQ(swapFolderContents(dir.path()), (Files{{"a.jpg", "OLD"}, {"b.jpg", "OTHER IMAGE"}}));

    // The same swap again, now kept. It gets b-1.jpg once more because the first one released the
    // name, and a.jpg disappears since it was not to be preserved.
    ImageFileSwap swap(dir / "b.jpg", dir / "a.jpg", false, true);
    swap.put(bytesOf("NEW"));
    swap.keep();
    EXPECT_EQ(swapFolderContents(dir.path()), (Files{{"b.jpg", "OTHER IMAGE"}, {"b-1.jpg", "NEW"}}));
}

// Both swaps live until the end of the test, so the checks below run before their destructors: put
// itself must have cleaned up by the time it throws.
TEST(ImageFileSwap, FailuresLeaveTheFolderAsItWas)
{
    TempDir dir;
    dir.writeFile("a.jpg", "OLD");
    fs::create_directory(dir / "folder.jpg");
    // The subfolder gives folder.jpg some content, so the later check would notice if the failed
    // swap had emptied or replaced the folder.
    fs::create_directory(dir / "folder.jpg" / "inside");

    // A folder where the file should go cannot be replaced.
    ImageFileSwap intoFolder(dir / "folder.jpg", dir / "a.jpg", false);
    EXPECT_THROW(intoFolder.put(bytesOf("NEW")), Utils::Exceptions::SystemException);
    // A folder that does not exist gets no temporary file.
    ImageFileSwap nowhere(dir / "missing" / "a.jpg", dir / "a.jpg", true);
    EXPECT_THROW(nowhere.put(bytesOf("NEW")), Utils::Exceptions::SystemException);

    EXPECT_EQ(Testing::readWholeFile(dir / "a.jpg"), "OLD");
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg" / "inside"));
    // The two entries are a.jpg and folder.jpg; the iterator does not descend, so the inner folder
    // is not counted.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no TMP or saved file left behind";
}

} // namespace
