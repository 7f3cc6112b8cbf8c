/*
 * Writes a crash dump of the running test process into a temporary file and checks its sections in
 * the text read back. No signal is raised: the signal, address and thread are made up, while the
 * registers, frames and memory map are real.
 */
#include "Platform/CrashCapture/CrashDumpWriter.h"

#include "Platform/CrashCapture/ProcessMaps.h"
#include "Support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <ucontext.h>
#include <unistd.h>

using namespace Platform::CrashCapture;

TEST(CrashDumpWriter, WritesRegistersFramesStackAndMap)
{
    Testing::TempDir dir;
    auto path = dir / "test_dump.dmp";
    auto maps = std::make_unique<ProcessMaps>();
    ASSERT_TRUE(maps->load());
    ucontext_t context;
    ASSERT_EQ(getcontext(&context), 0);
    StackFrame frames[32];
    size_t count = StackWalker::walk(frames, 32);

    CrashDumpInfo info;
    info.signal = SIGSEGV;
    info.signalCode = 1;
    info.faultAddress = 0x10;
    info.context = &context;
    info.threadId = 4242;
    info.frames = frames;
    info.frameCount = count;
    info.maps = maps.get();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(CrashDumpWriter::write(fd, info));
    ::close(fd);

    std::string dump = Testing::readWholeFile(path);
    // Searching backwards from position 0 can match only at the very start of the dump.
    EXPECT_EQ(dump.rfind("ORVANEL CRASH DUMP 1\nProcess: ", 0), 0u);
    EXPECT_NE(dump.find("\nThread: 4242\nSignal: 11 Code: 1 Address: 0000000000000010\n"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(dump.find("\n  RIP="), std::string::npos);
    EXPECT_NE(dump.find("\n  RSP="), std::string::npos);
#endif
    EXPECT_NE(dump.find("\nFrames: " + std::to_string(count) + "\n"), std::string::npos);

    // The stack section says how many bytes follow, and they are followed by
    // the map.
    auto stackAt = dump.find("\nStack: ");
    ASSERT_NE(stackAt, std::string::npos);
    auto lineEnd = dump.find('\n', stackAt + 1);
    // The 8 skips the line break and "Stack: ". The number after the next space is the count of
    // bytes.
    std::string header = dump.substr(stackAt + 8, lineEnd - stackAt - 8);
    size_t length = std::stoul(header.substr(header.find(' ') + 1));
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, CrashDumpWriter::MAX_STACK_BYTES);
    // The stack's bytes may hold anything, even text like a section title, so they are skipped by
    // their length and not searched.
    EXPECT_EQ(dump.compare(lineEnd + 1 + length, 7, "\nMaps:\n"), 0);
    EXPECT_NE(dump.find("[stack]", lineEnd + 1 + length), std::string::npos);
}
