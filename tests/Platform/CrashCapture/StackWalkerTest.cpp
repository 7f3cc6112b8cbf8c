#include "Platform/CrashCapture/StackWalker.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using Platform::CrashCapture::StackFrame;
using Platform::CrashCapture::StackWalker;

namespace {

std::string demangled(const StackFrame& frame)
{
    char name[1024];
    StackWalker::demangle(frame.name, name, sizeof(name));
    return name;
}

bool containsFunction(const StackFrame* frames, size_t count, const std::string& function)
{
    for (size_t i = 0; i < count; ++i) {
        if (frames[i].named && demangled(frames[i]).find(function) != std::string::npos)
            return true;
    }
    return false;
}

[[gnu::noinline]] size_t walkFromHere(StackFrame* frames, size_t max)
{
    size_t n = StackWalker::walk(frames, max);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return n;
}

StackFrame signalFrames[64];
size_t signalFrameCount = 0;

void recordingHandler(int, siginfo_t*, void* context)
{
    signalFrameCount = StackWalker::walkFrom(context, signalFrames, 64);
}

[[gnu::noinline]] void raiseFromHere()
{
    raise(SIGUSR1);
    asm volatile("" ::: "memory");
}

} // namespace

TEST(StackWalker, NamesTheCallersOwnFunctions)
{
    StackFrame frames[64];
    size_t count = walkFromHere(frames, 64);
    ASSERT_GT(count, 2u);
    EXPECT_TRUE(containsFunction(frames, count, "walkFromHere"));
    EXPECT_TRUE(containsFunction(frames, count, "StackWalker_NamesTheCallersOwnFunctions_Test::TestBody"));
}

TEST(StackWalker, WalksTheInterruptedThreadFromASignalContext)
{
    struct sigaction action = {}, previous = {};
    action.sa_sigaction = recordingHandler;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGUSR1, &action, &previous);
    raiseFromHere();
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_GT(signalFrameCount, 1u);
    EXPECT_TRUE(containsFunction(signalFrames, signalFrameCount, "raiseFromHere"));
}

TEST(StackWalker, DemanglesOrKeepsTheName)
{
    struct Case {
        const char* raw;
        const char* readable;
    } cases[] = {
        {"_ZN5Utils10Exceptions11SLException14getDescriptionEv",
         "Utils::Exceptions::SLException::getDescription()"},
        {"main", "main"},
        {"_Zgarbage", "_Zgarbage"},
    };
    for (const auto& c : cases) {
        char out[256];
        StackWalker::demangle(c.raw, out, sizeof(out));
        EXPECT_STREQ(out, c.readable);
    }
    char small[8];
    StackWalker::demangle("_ZN5Utils10Exceptions11SLException14getDescriptionEv", small, sizeof(small));
    EXPECT_STREQ(small, "Utils::");
}
