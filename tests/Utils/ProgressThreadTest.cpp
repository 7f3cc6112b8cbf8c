/*
 * Drives progress sessions against a fake that logs calls as text, and compares the log with what
 * the session should have sent. One session can exist at a time, reachable through getInstance
 * from begin until it is ended. Scope ends the session it holds; BoundScope also sets a caller's
 * pointer and clears it again. begin fails unless a FakeProgress lives, so tests that need a
 * session make the fake first, and it is destroyed after the scopes.
 */
#include "Utils/ProgressThread.h"

#include "Utils/CriticalErrorNotifier.h"
#include "Utils/Exceptions.h"

#include "Support/FakeProgress.h"

#include <gtest/gtest.h>
#include <vector>

using Utils::UI::ProgressThread;
using Calls = std::vector<std::wstring>;

TEST(ProgressThread, OneSessionAtATimeAndEndDeletesIt)
{
    Testing::FakeProgress progress;
    auto* session = ProgressThread::begin();
    EXPECT_EQ(ProgressThread::getInstance(), session);
    EXPECT_THROW(ProgressThread::begin(), Utils::Exceptions::AssertException);
    session->setCaption(189);
    session->setLine(1, L"/photos/a.jpg", true);
    EXPECT_THROW(session->setLine(2, L"x"), Utils::Exceptions::AssertException);
    // Sent while the session runs, this must show up as `critical` ahead of `close`.
    Utils::CriticalErrorNotifier::notifyCriticalError();
    session->end();
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_EQ(progress.calls, (Calls{L"begin", L"caption Error", L"line 1 /photos/a.jpg (path)",
                                     L"critical", L"close", L"deleted"}));
    Utils::CriticalErrorNotifier::notifyCriticalError(); // an ended session is no longer told
    EXPECT_EQ(progress.calls.back(), L"deleted");
}

TEST(ProgressThread, EndWhenClosedWaitsForTheUserUnlessCancelled)
{
    Testing::FakeProgress progress;
    ProgressThread::begin()->endWhenClosed();
    EXPECT_EQ(progress.calls, (Calls{L"begin", L"wait", L"close", L"deleted"}));
    progress.calls.clear();
    // After a cancel the same call skips the wait: no `wait` stands between `begin` and `close`.
    progress.cancelled = true;
    ProgressThread::begin()->endWhenClosed();
    EXPECT_EQ(progress.calls, (Calls{L"begin", L"close", L"deleted"}));
}

TEST(ProgressThread, ScopeEndsTheSessionWhenAnOperationFails)
{
    Testing::FakeProgress progress;
    try {
        // The scope sits inside the try, so unwinding has destroyed it and ended the session
        // before the handler is entered.
        ProgressThread::Scope scope(ProgressThread::begin());
        scope->setProgressAndMax(0, 10);
        throw Utils::Exceptions::SLException(L"failed");
    } catch (const Utils::Exceptions::SLException&) {
    }
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_EQ(progress.calls.back(), L"deleted");
}

TEST(ProgressThread, BoundScopeClearsItsPointerOnEveryWayOutAndEndsOnlyItsOwnSession)
{
    Testing::FakeProgress progress;
    ProgressThread* pointer = nullptr;
    // Its own session: the pointer is cleared and the session ended when the
    // operation fails.
    try {
        ProgressThread::BoundScope scope(pointer);
        ASSERT_EQ(pointer, ProgressThread::getInstance());
        pointer->setProgressAndMax(0, 10);
        throw Utils::Exceptions::SLException(L"failed");
    } catch (const Utils::Exceptions::SLException&) {
    }
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_EQ(progress.calls.back(), L"deleted");

    // A caller's session: used, and left running.
    ProgressThread::Scope outer(ProgressThread::begin());
    {
        ProgressThread::BoundScope scope(pointer, outer.get());
        EXPECT_EQ(pointer, outer.get());
        scope.endWhenClosed(); // not its session: nothing happens
    }
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(ProgressThread::getInstance(), outer.get());

    // A pointer already in use fails the check, and the scope ends what it began.
    ProgressThread* busy = outer.get();
    // outer must end first. With its session still running, beginning another would fail the
    // one-at-a-time check, and the exception expected below would say nothing about the busy
    // pointer. The address in `busy` is stale from here on; it only has to be non-null.
    outer.end();
    EXPECT_THROW(ProgressThread::BoundScope scope(busy), Utils::Exceptions::AssertException);
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
}

TEST(ProgressThread, BeginWithoutAnInstalledFactoryFailsTheCheck)
{
    EXPECT_THROW(ProgressThread::begin(), Utils::Exceptions::AssertException);
    // A failed begin must not leave a half-made session behind as the instance.
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
}

TEST(ProgressThread, LinesAreSentOnlyWhenTheyChangeAndLineZeroEmptiesLineOne)
{
    Testing::FakeProgress progress;
    ProgressThread::Scope session(ProgressThread::begin());
    session->setLine(0, L"Copying");
    session->setLine(1, L"/photos/a.jpg", true);
    session->setLine(1, L"/photos/a.jpg", true);  // unchanged: nothing sent
    session->setLine(1, L"/photos/a.jpg", false); // the flag counts
    const auto saved = session->getLines();
    session->setLine(0, L"Copying"); // same text, but line 1 still empties
    session->setLine(0, L"Copying");
    session->setLines(saved);
    session->setLines(saved); // equal: nothing sent
    EXPECT_EQ(progress.calls, (Calls{L"begin", L"line 0 Copying", L"line 1 /photos/a.jpg (path)",
                                     L"line 1 /photos/a.jpg", L"line 1 ", L"line 1 /photos/a.jpg"}));
    EXPECT_EQ(session->getLines()[1], (Utils::UI::ProgressLine{L"/photos/a.jpg", false}));
}
