// A fresh folder under the system's temp folder, removed with everything in
// it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace Testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return _path / rel; }

    // Writes bytes to a file below the folder, creating parent folders.
    std::filesystem::path writeFile(const std::filesystem::path& rel, const std::string& bytes) const;

private:
    std::filesystem::path _path;
};

// Removes every folder this process made and has not removed yet: for a
// child process of a test, which ends without running destructors. The
// test programs' main also runs it at exit().
void removeLiveTempDirs();

// The text with the random name of every test folder in it ("orvanel-test-"
// and six random letters and digits) replaced by "<test folder>": what an
// assertion checks a text that names files of a test for must not hold, or
// a random name could make it fail.
std::string withoutTestFolderNames(const std::string& text);
std::wstring withoutTestFolderNames(const std::wstring& text);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string readWholeFile(const std::filesystem::path& path);

// The shared sample photos, or an empty path when they are absent (tests then
// skip with GTEST_SKIP).
std::filesystem::path sampleDataDir();

} // namespace Testing
