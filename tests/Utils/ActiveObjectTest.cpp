/*
 * Runs small worker classes on real threads to check how an active object starts, takes messages,
 * stops, applies its priority and is collected. Workers start their thread with resume(), in the
 * constructor unless told otherwise, and those owned by a test call stop() in their own
 * destructor. Tests and workers meet through events and atomics; plain fields are read only after
 * stop() has joined the thread. Self-collecting workers differ: the test creates them and leaves
 * their deletion to the collector.
 */
#include "Utils/ActiveObject.h"
#include "Utils/Exceptions.h"
#include "Utils/ThreadsCollector.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <vector>

using Utils::ActiveObject;
using Utils::Synchronize::Event;

namespace {

// The one kind of message MailboxWorker records; another kind would still be taken and signalled.
constexpr int32_t MSG_WORK = 1;

// Collects the messages it receives until it is stopped.
class MailboxWorker : public ActiveObject {
public:
    // With start false the thread is not resumed, so a posted message stays in the mailbox.
    explicit MailboxWorker(bool start = true)
    {
        if (start)
            resume();
    }
    // Has to stop here and not later: run() uses received and taken, which are destroyed before
    // the base class part.
    ~MailboxWorker() override { stop(); }

    std::vector<intptr_t> received; // read after stop()
    // Auto-reset, so each wait in the test uses up the signal of one message.
    Event taken{Event::AUTO_RESET};
    bool stoppedByEvent = false;

protected:
    void init() override {}
    void run() override
    {
        for (;;) {
            // There is no time limit, so the loop is left only through the stop result.
            const auto result = waitForStopOrMessage(Event::INFINITE_WAIT);
            if (result == WAIT_STOP) {
                stoppedByEvent = true;
                return;
            }
            int32_t message;
            void* data;
            // The pointer only carries an integer and is never dereferenced.
            if (takeMessage(message, data) && message == MSG_WORK)
                received.push_back(reinterpret_cast<intptr_t>(data));
            // Set last: once the test wakes, the mailbox is empty and the next post is allowed.
            taken.set();
        }
    }
    bool shouldCollectOnExit() override { return false; }
};

// A worker whose run() goes on until the test opens its gate.
class StubbornWorker : public ActiveObject {
public:
    StubbornWorker()
    {
        // Far shorter than the 200 the test waits, so stop() has passed its time-out while the
        // gate is still shut.
        setStopTimeout(20);
        resume();
    }
    // Blocks until the gate is open, so a test must set it before the worker goes out of scope.
    ~StubbornWorker() override { stop(); }

    Event gate{Event::MANUAL_RESET};
    std::atomic<bool> runEnded{false};

protected:
    void init() override {}
    void run() override
    {
        // Waits for the gate alone; a stop request does not end this wait.
        gate.wait(Event::INFINITE_WAIT);
        runEnded = true;
    }
    bool shouldCollectOnExit() override { return false; }
};

// Ends by itself and is deleted by the collector; its destructor records
// whether its thread had ended by then.
class SelfCollectingWorker : public ActiveObject {
public:
    // Both arguments are kept by reference and must outlive the worker, which is deleted at a
    // moment the test does not choose.
    SelfCollectingWorker(Event& deleted, std::atomic<int>& deletedWhileRunning)
        : _deleted(deleted), _deletedWhileRunning(deletedWhileRunning)
    {
        // Comes after the members are set, because the thread may end and the object become
        // collectable at once.
        resume();
    }
    ~SelfCollectingWorker() override
    {
        // Counted before the event is set, so a test woken by the event already sees the count.
        if (isRunning())
            ++_deletedWhileRunning;
        _deleted.set();
    }

protected:
    void init() override {}
    void run() override {}
    bool shouldCollectOnExit() override { return true; }

private:
    Event& _deleted;
    std::atomic<int>& _deletedWhileRunning;
};

// Records the nice its thread runs at once its priority was applied.
class NiceRecorder : public ActiveObject {
public:
    explicit NiceRecorder(Priority priority) : ActiveObject(priority) { resume(); }
    ~NiceRecorder() override { stop(); }

    // Starts outside the nice range of -20 to 19, so an init() that never ran cannot pass for a
    // result.
    std::atomic<int> nice{-100};

protected:
    // Linux keeps a nice value per thread, so the thread id goes where a process id is expected.
    void init() override { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }
    void run() override {}
    bool shouldCollectOnExit() override { return false; }
};

int ownNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

} // namespace

TEST(ActiveObject, MailboxDeliversEachMessageInOrder)
{
    MailboxWorker worker;
    // The mailbox holds one message, so each post waits until the one before was taken.
    for (intptr_t i = 1; i <= 20; ++i) {
        worker.postMessage(MSG_WORK, reinterpret_cast<void*>(i));
        ASSERT_TRUE(worker.taken.wait(5000));
    }
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_TRUE(worker.stoppedByEvent);
    std::vector<intptr_t> expected;
    for (intptr_t i = 1; i <= 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(worker.received, expected);
}

TEST(ActiveObject, SecondMessageBeforeTheWorkerWakesFailsTheCheck)
{
    MailboxWorker worker(false); // not started: nobody empties the mailbox
    worker.postMessage(MSG_WORK, nullptr);
    try {
        worker.postMessage(MSG_WORK, nullptr);
        FAIL() << "second message accepted";
    } catch (const Utils::Exceptions::AssertException& e) {
        // The text of the failed condition shows that the full mailbox was refused, not that some
        // other check failed.
        EXPECT_NE(e.getDescription().find(L"message == MSG_NOTHING"), std::wstring::npos);
    }
    EXPECT_FALSE(worker.isRunning());
}

TEST(ActiveObject, StopNeverReturnsWhileTheThreadRuns)
{
    StubbornWorker worker;
    Event stopReturned(Event::MANUAL_RESET);
    // stop() blocks until the gate opens, so it needs its own thread while the test looks on.
    std::thread stopper([&] {
        worker.stop();
        stopReturned.set();
    });
    // Well past the worker's stop time-out, stop() still waits.
    EXPECT_FALSE(stopReturned.wait(200));
    EXPECT_TRUE(worker.isRunning());
    worker.gate.set();
    EXPECT_TRUE(stopReturned.wait(5000));
    stopper.join();
    EXPECT_TRUE(worker.runEnded);
    EXPECT_FALSE(worker.isRunning());
}

TEST(ActiveObject, SignalStopReturnsAtOnce)
{
    MailboxWorker worker;
    worker.signalStop();
    // The worker is asked to stop twice here and once more by its destructor, so repeated requests
    // must do no harm.
    worker.stop(); // joins
    EXPECT_TRUE(worker.stoppedByEvent);
}

TEST(ActiveObject, ALowerPriorityIsLowerThanTheStartersNeverHigher)
{
    // Started from a thread that already runs below normal, as in a
    // program started with nice; a privileged process could raise its
    // workers' priority, and must not.
    std::thread starter([] {
        // Raising nice needs no privilege, lowering it does; the change stays with this
        // short-lived thread. Started at 0, base is 3 and the cases expect 3, 8 and 13; started at
        // 12 they expect 12, 17 and 19, the last one capped.
        const int base = std::max(ownNice(), 3);
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), base), 0);
        const struct {
            ActiveObject::Priority priority;
            int nice;
        } cases[] = {
            {ActiveObject::PRIORITY_NORMAL, base},
            {ActiveObject::PRIORITY_BELOW_NORMAL, std::min(19, base + 5)},
            {ActiveObject::PRIORITY_LOWEST, std::min(19, base + 10)},
        };
        for (const auto& c : cases) {
            NiceRecorder worker(c.priority);
            worker.stop();
            EXPECT_EQ(worker.nice, c.nice) << "priority " << int(c.priority) << ", started at nice " << base;
        }
        // At the lowest there is, nothing goes higher.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19), 0);
        for (const auto priority : {ActiveObject::PRIORITY_BELOW_NORMAL, ActiveObject::PRIORITY_LOWEST}) {
            NiceRecorder worker(priority);
            worker.stop();
            EXPECT_EQ(worker.nice, 19) << "priority " << int(priority);
        }
    });
    starter.join();
}

TEST(ThreadsCollector, DeletesSelfCollectingWorkersOnlyAfterTheirThreadsEnd)
{
    constexpr int COUNT = 5;
    std::vector<std::unique_ptr<Event>> deleted;
    std::atomic<int> deletedWhileRunning{0};
    for (int i = 0; i < COUNT; ++i) {
        // Held by pointer, so the references in the workers stay valid when the vector grows.
        deleted.push_back(std::make_unique<Event>(Event::MANUAL_RESET));
        new SelfCollectingWorker(*deleted.back(), deletedWhileRunning);
    }
    // Deletion may have to wait for the collector's next round, so its interval is added to the
    // usual limit.
    for (auto& e : deleted)
        EXPECT_TRUE(e->wait(5000 + Utils::ThreadsCollector::COLLECT_INTERVAL_MS));
    EXPECT_EQ(deletedWhileRunning.load(), 0);
}
