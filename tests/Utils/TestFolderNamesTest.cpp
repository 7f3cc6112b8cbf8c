// The tests' own helper that takes random test-folder names out of a text
// before an assertion looks for what the text must not hold.
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

// A report naming files below a folder mkdtemp happened to name
// "orvanel-test-20xHB4" held "0x" only in that name.
TEST(TestFolderNames, ARandomTestFolderNameIsTakenOutAndTheRestKept)
{
    const std::wstring report = L"Files that could not be read: 2\n/tmp/orvanel-test-20xHB4/look/cut.jpg: damaged picture\n"
                                L"/tmp/orvanel-test-ERRORs/0x.jpg: empty file\n/tmp/orvanel-test-no";
    const std::wstring kept = Testing::withoutTestFolderNames(report);
    EXPECT_EQ(kept, L"Files that could not be read: 2\n/tmp/<test folder>/look/cut.jpg: damaged picture\n"
                    L"/tmp/<test folder>/0x.jpg: empty file\n/tmp/orvanel-test-no");
    // The folder's own name is one of them.
    const Testing::TempDir folder;
    const std::string path = (folder / "a.jpg").string();
    EXPECT_EQ(Testing::withoutTestFolderNames(path),
              folder.path().parent_path().string() + "/<test folder>/a.jpg");
}
