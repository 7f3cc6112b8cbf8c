/*
 * Checks the recursive lock Synchronized, its scope guard Lock and the Event class. The lock tests
 * use two helpers: one starts a second thread to see whether the lock is really free, the other
 * turns a failed check into its text. Where threads must meet, events order the steps, so no test
 * relies on sleeping.
 */
#include "Utils/Event.h"
#include "Utils/Exceptions.h"
#include "Utils/Synchronize.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using Utils::Exceptions::AssertException;
using Utils::Synchronize::Event;
using Utils::Synchronize::Synchronized;

namespace {

// Whether another thread can take the lock right now (it gives it back).
bool otherThreadCanLock(Synchronized& object)
{
    // Manual reset keeps the event set even if the other thread is done before the wait begins.
    Event locked(Event::MANUAL_RESET);
    std::thread other([&] {
        object.lock();
        locked.set();
        object.unlock();
    });
    const bool ok = locked.wait(5000);
    // The thread ends only once it has had the lock, so the caller must not hold the object
    // itself, or this join never returns.
    other.join();
    return ok;
}

// Runs f and returns the description of the AssertException it throws. Without one the marker text
// comes back, in which a search for a condition finds nothing, so the test fails. Other exceptions
// pass through.
std::wstring assertText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AssertException& e) {
        return e.getDescription();
    }
    return L"<no assertion>";
}

} // namespace

TEST(Synchronized, UnlockAllReleasesEveryHoldAndRelockRestoresDepth)
{
    Synchronized object;
    object.lock();
    object.lock();
    object.lock();
    // Three lock calls give the count 3, the number relock needs later to restore the same depth.
    EXPECT_EQ(object.unlockAll(), 3);
    EXPECT_FALSE(object.isHeldByCurrentThread());
    EXPECT_TRUE(otherThreadCanLock(object));

    object.relock(3);
    EXPECT_TRUE(object.isHeldByCurrentThread());
    EXPECT_EQ(object.unlockAll(), 3);
}

TEST(Synchronized, MisusedCountsFailTheirChecks)
{
    Synchronized object;
    // The description holds the failed condition, so the search tells which check fired and not
    // merely that one did.
    EXPECT_NE(assertText([&] { object.unlockAll(); }).find(L"numLocked >= 1"), std::wstring::npos);
    EXPECT_NE(assertText([&] { object.relock(0); }).find(L"num >= 1"), std::wstring::npos);

    // Held by another thread: the caller holds it zero times.
    Event held(Event::MANUAL_RESET), release(Event::MANUAL_RESET);
    std::thread holder([&] {
        object.lock();
        held.set();
        release.wait(Event::INFINITE_WAIT);
        object.unlock();
    });
    // Without this wait unlockAll could run before the holder has the lock, and the case of a
    // foreign owner would not be tested.
    ASSERT_TRUE(held.wait(5000));
    EXPECT_NE(assertText([&] { object.unlockAll(); }).find(L"numLocked >= 1"), std::wstring::npos);
    release.set();
    holder.join();
}

TEST(Synchronized, LockReleasesEarlyOnlyOnce)
{
    Synchronized object;
    {
        Utils::Synchronize::Lock lock(object);
        lock.unlock();
        // The guard remembers that it has already released, so this call does nothing. It can
        // still lock again, and its destructor then releases that hold.
        lock.unlock();
        EXPECT_FALSE(object.isHeldByCurrentThread());
        lock.lock();
        EXPECT_TRUE(object.isHeldByCurrentThread());
    }
    EXPECT_FALSE(object.isHeldByCurrentThread());
    EXPECT_TRUE(otherThreadCanLock(object));
}

TEST(Event, ManualStaysSetAutoWakesOnce)
{
    Event manual(Event::MANUAL_RESET), autoReset(Event::AUTO_RESET);
    manual.set();
    autoReset.set();
    autoReset.set(); // two sets before a wait count as one
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(autoReset.wait(0));
    // The first successful wait used up the event, and the second set left nothing behind.
    EXPECT_FALSE(autoReset.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.isSet());
    EXPECT_FALSE(manual.wait(10));
}

TEST(Event, WaitAnyNamesWhatFired)
{
    Event a(Event::AUTO_RESET), b(Event::MANUAL_RESET);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);

    EXPECT_EQ(Event::waitAny({&a, &b}, 10, {pipeFds[0]}), Event::WAIT_TIMEOUT);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // The result counts the events first and the descriptors after them: with two events, the
    // first descriptor is 2.
    EXPECT_EQ(Event::waitAny({&a, &b}, 5000, {pipeFds[0]}), 2);
    b.set();
    EXPECT_EQ(Event::waitAny({&a, &b}, 5000), 1);
    a.set();
    EXPECT_EQ(Event::waitAny({&a, &b}, 5000), 0); // the first in order wins
    // The wait reset a, being an auto-reset event. The manual b is still set and needs its own
    // reset below, or it could answer the next wait.
    EXPECT_FALSE(a.isSet());

    // A set from another thread wakes the waiter.
    b.reset();
    std::thread setter([&] { a.set(); });
    EXPECT_EQ(Event::waitAny({&a, &b}, 5000), 0);
    setter.join();
    close(pipeFds[0]);
    close(pipeFds[1]);
}
