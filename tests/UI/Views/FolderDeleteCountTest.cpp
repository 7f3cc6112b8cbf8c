// The count of files the question before a folder's deletion names.
#include "Support/TempDir.h"
#include "UI/Views/CShellFolderTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Links are not followed, nor counted: the deletion removes a link, not
// the file or folder it leads to, so the question counts only the files
// that go.
TEST(FolderDeleteCount, OnlyTheFolderOwnFilesAreCountedNotItsLinks)
{
    namespace fs = std::filesystem;
    const Testing::TempDir temp;
    const fs::path folder = temp / "Holidays";
    fs::create_directories(folder / "Day 1");
    fs::create_directories(temp / "Elsewhere");
    for (const fs::path& file : {folder / "a.jpg", folder / "Day 1" / "b.jpg", temp / "Elsewhere" / "c.jpg",
                                 temp / "Elsewhere" / "d.jpg"})
        std::ofstream(file) << "x";
    fs::create_symlink(folder / "a.jpg", folder / "link to a.jpg");
    fs::create_symlink(temp / "Elsewhere" / "c.jpg", folder / "Day 1" / "link to c.jpg");
    fs::create_directory_symlink(temp / "Elsewhere", folder / "link to Elsewhere");
    EXPECT_EQ(CShellFolderTree::countFiles(folder), 2u);
}
