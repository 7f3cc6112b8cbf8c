/*
 * Checks stack walks from ordinary code, from a signal handler and after a call through a null
 * pointer, and the demangling of names. A walk from ordinary code gives named frames at once. A
 * walk from a signal context gives bare addresses, which the test names later from the module map
 * and the files' symbols. Handlers pass their result through the shared signalFrames and
 * signalFrameCount, so the tests read these only after the signal has been handled.
 */
#include "Platform/CrashCapture/StackWalker.h"

#include "Platform/CrashCapture/ModuleSymbols.h"
#include "Platform/CrashCapture/ProcessMaps.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using Platform::CrashCapture::StackFrame;
using Platform::CrashCapture::StackWalker;

namespace {

std::string demangled(const StackFrame& frame)
{
    char name[1024];
    StackWalker::demangle(frame.name, name, sizeof(name));
    return name;
}

// Frames without a name are skipped, so their name field is not read.
bool containsFunction(const StackFrame* frames, size_t count, const std::string& function)
{
    for (size_t i = 0; i < count; ++i) {
        if (frames[i].named && demangled(frames[i]).find(function) != std::string::npos)
            return true;
    }
    return false;
}

// Kept out of line so that it has a frame of its own, which the test looks for by name.
[[gnu::noinline]] size_t walkFromHere(StackFrame* frames, size_t max)
{
    size_t n = StackWalker::walk(frames, max);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return n;
}

// At file scope because a handler has no other way to hand back its result, and of fixed size so
// that it need not allocate.
StackFrame signalFrames[64];
size_t signalFrameCount = 0;

void recordingHandler(int, siginfo_t*, void* context)
{
    signalFrameCount = StackWalker::walkFrom(context, signalFrames, 64);
}

// raise returns only after the handler has run in this thread, so the frames are filled when this
// function ends.
[[gnu::noinline]] void raiseFromHere()
{
    raise(SIGUSR1);
    asm volatile("" ::: "memory");
}

// A call through a null function pointer, caught by a handler that walks
// the stack and jumps back.
sigjmp_buf afterNullCall;

// Jumps instead of returning: a return would resume the thread at address zero and fault again.
void walkingHandler(int signal, siginfo_t* info, void* context)
{
    recordingHandler(signal, info, context);
    siglongjmp(afterNullCall, 1);
}

// Volatile, so that the compiler has to read the pointer and make the call instead of reasoning
// from its known null value.
void (*volatile nullFunction)() = nullptr;

[[gnu::noinline]] void callThroughNullHere()
{
    nullFunction();
    asm volatile("" ::: "memory"); // keeps the call from becoming a jump
}

// A return address points after the call and may already belong to the next function when the call
// is the last instruction. One byte less lies inside the call itself. The result is empty when no
// name is found.
std::string nameOf(const Platform::CrashCapture::ProcessMaps& maps, uintptr_t returnAddress)
{
    Platform::CrashCapture::AddressNamer namer(maps);
    std::string raw;
    uintptr_t start = 0;
    return namer.name(returnAddress - 1, raw, start) ? raw : std::string();
}

} // namespace

TEST(StackWalker, NamesTheCallersOwnFunctions)
{
    StackFrame frames[64];
    size_t count = walkFromHere(frames, 64);
    ASSERT_GT(count, 2u);
    EXPECT_TRUE(containsFunction(frames, count, "walkFromHere"));
    // The test macro makes a class from the suite and test names, with the body in TestBody.
    EXPECT_TRUE(containsFunction(frames, count, "StackWalker_NamesTheCallersOwnFunctions_Test::TestBody"));
}

TEST(StackWalker, WalksTheInterruptedThreadFromASignalContextAsAddressesNamedAfterwards)
{
    struct sigaction action = {}, previous = {};
    action.sa_sigaction = recordingHandler;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGUSR1, &action, &previous);
    raiseFromHere();
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_GT(signalFrameCount, 1u);
    for (size_t i = 0; i < signalFrameCount; ++i) {
        EXPECT_FALSE(signalFrames[i].named);
        EXPECT_NE(signalFrames[i].ip, 0u);
    }

    // The names, from the module map and the files' symbols.
    auto maps = std::make_unique<Platform::CrashCapture::ProcessMaps>();
    ASSERT_TRUE(maps->load());
    Platform::CrashCapture::AddressNamer namer(*maps);
    bool found = false;
    // Starts at 1, because frame 0 holds the interrupted instruction and not a return address, so
    // taking one off would be wrong there.
    for (size_t i = 1; i < signalFrameCount; ++i) {
        std::string raw;
        uintptr_t start = 0;
        if (namer.name(signalFrames[i].ip - 1, raw, start) && raw.find("raiseFromHere") != std::string::npos) {
            found = true;
            // The marker function is tiny, so a return address in it must lie a few bytes after
            // its start. A larger distance would mean a wrong start or a neighbour's name.
            EXPECT_LT(start, signalFrames[i].ip);
            EXPECT_LT(signalFrames[i].ip - start, 64u);
        }
    }
    EXPECT_TRUE(found);
}

TEST(StackWalker, ACallThroughANullFunctionPointerGivesAddressZeroThenEveryCaller)
{
    // The handler walks the stack on this memory, so it must stay alive until the previous
    // alternate stack is back in place.
    std::vector<char> alternateStack(256 * 1024);
    stack_t stack = {}, previousStack = {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, &previousStack);
    struct sigaction action = {}, previous = {};
    action.sa_sigaction = walkingHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, &previous);
    signalFrameCount = 0;
    // The first pass returns 0 and makes the call; the jump from the handler returns here with 1
    // and skips it. The second argument saves the signal mask, so the jump also unblocks SIGSEGV,
    // which is blocked while its handler runs.
    if (sigsetjmp(afterNullCall, 1) == 0)
        callThroughNullHere();
    sigaction(SIGSEGV, &previous, nullptr);
    sigaltstack(&previousStack, nullptr);

    ASSERT_GT(signalFrameCount, 2u);
    // Every frame found is complete, the null one too.
    for (size_t i = 0; i < signalFrameCount; ++i)
        EXPECT_TRUE(signalFrames[i].visible) << i;
    // The call set the program counter to zero, so that is frame 0. Its return address was already
    // on record, which gives the caller as frame 1 and this test as frame 2.
    EXPECT_EQ(signalFrames[0].ip, 0u);
    auto maps = std::make_unique<Platform::CrashCapture::ProcessMaps>();
    ASSERT_TRUE(maps->load());
    EXPECT_NE(nameOf(*maps, signalFrames[1].ip).find("callThroughNullHere"), std::string::npos);
    EXPECT_NE(nameOf(*maps, signalFrames[2].ip).find("ACallThroughANullFunctionPointer"), std::string::npos);
    // The stack grows downwards, so a caller's stack pointer is higher than that of the function
    // it called.
    EXPECT_GT(signalFrames[2].sp, signalFrames[1].sp);
}

TEST(StackWalker, DemanglesOrKeepsTheName)
{
    // A name that is not mangled, or only looks so, comes back unchanged.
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
    // The readable name is cut to fit: seven characters and the null.
    char small[8];
    StackWalker::demangle("_ZN5Utils10Exceptions11SLException14getDescriptionEv", small, sizeof(small));
    EXPECT_STREQ(small, "Utils::");
}
