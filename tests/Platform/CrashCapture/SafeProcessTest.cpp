/*
 * Checks that programs start detached with their arguments unchanged, that a failed start is
 * reported to the caller, and that work run in a child is judged by its exit and ended at its time
 * limit. A detached program gives no result back, so the first test learns what happened from a
 * file the program writes.
 */
#include "Platform/CrashCapture/SafeProcess.h"

#include "Support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using Platform::CrashCapture::SafeProcess;

namespace {

// Waits (bounded) for a file that a detached program writes.
bool waitForFile(const std::filesystem::path& path)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty file does not count, since a writer may have created it without having written
        // yet.
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0)
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST(SafeProcess, StartsAProgramWithItsArgumentsAsGiven)
{
    Testing::TempDir dir;
    auto out = dir / "args.txt";
    // The script writes to a temporary name and then renames it, so the awaited file appears with
    // its whole content. "$@" leaves out argv[0], the script's own path.
    auto script = dir.writeFile("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\"\nmv \"$0.tmp\" \"" +
                                                 out.string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Blanks, quotes and shell characters reach the program untouched.
    const char* argv[] = {script.c_str(), "a b", "$(id)", "'q'", nullptr};
    ASSERT_TRUE(SafeProcess::startDetached(script.c_str(), argv));
    ASSERT_TRUE(waitForFile(out));
    EXPECT_EQ(Testing::readWholeFile(out), "a b\n$(id)\n'q'\n");
}

TEST(SafeProcess, SaysWhenTheProgramCannotBeStarted)
{
    Testing::TempDir dir;
    auto notExecutable = dir.writeFile("plain.txt", "not a program");
    // Three ways to fail: a path that does not exist, a file that is not a program, and a
    // directory.
    struct Case {
        std::string path;
    } cases[] = {{(dir / "missing").string()}, {notExecutable.string()}, {dir.path().string()}};
    for (const auto& c : cases) {
        const char* argv[] = {c.path.c_str(), nullptr};
        EXPECT_FALSE(SafeProcess::startDetached(c.path.c_str(), argv)) << c.path;
    }
}

TEST(SafeProcess, RunsWorkInAChildAndEndsOneThatHangs)
{
    Testing::TempDir dir;
    // Static, so that the lambda can use it without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static std::string marker;
    marker = (dir / "done").string();
    auto writeMarker = [](void*) { std::ofstream(marker) << "ok"; };
    EXPECT_TRUE(SafeProcess::runInChild(writeMarker, nullptr, 10000));
    EXPECT_TRUE(std::filesystem::exists(marker));

    // The work ran to its end, but an exit status other than 0 counts as failure.
    auto failing = [](void*) { _exit(3); };
    EXPECT_FALSE(SafeProcess::runInChild(failing, nullptr, 10000));

    auto start = std::chrono::steady_clock::now();
    auto hanging = [](void*) {
        for (;;)
            pause();
    };
    // The child would pause forever, so the call returns only because the limit of 200 ends it.
    // The bound of ten seconds below is wide enough for a slow machine.
    EXPECT_FALSE(SafeProcess::runInChild(hanging, nullptr, 200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
