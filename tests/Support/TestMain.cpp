// The one main of every test program.
//
// Each test runs with its own XDG folders (configuration, data, cache and
// runtime) in a fresh temp folder, so no test sees the settings, the catalogue
// or the logs of another, nor those of the user who runs them. Qt runs on the
// offscreen platform.
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

// A test program that needs widgets defines its own version that makes a
// QApplication.
__attribute__((weak)) std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace {

class FreshFoldersPerTest : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        _root = std::make_unique<Testing::TempDir>();
        const auto& root = _root->path();
        for (const char* sub : {"config", "data", "cache", "runtime", "home"})
            std::filesystem::create_directories(root / sub);
        // A session's runtime folder is private to its user.
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo&) override { _root.reset(); }

private:
    std::unique_ptr<Testing::TempDir> _root;
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    // A death test's child ends in exit() without unwinding: its folders go too.
    std::atexit(Testing::removeLiveTempDirs);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshFoldersPerTest);
    auto app = createTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
