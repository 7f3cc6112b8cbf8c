#include "Utils/AsyncCallReceiver.h"
#include "Utils/AsyncCaller.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <new>
#include <set>
#include <thread>
#include <vector>

using Utils::AsyncCaller;
using Utils::AsyncCallReceiver;

namespace {

std::atomic<int> liveArguments{0};

// An argument that counts its living copies, so a test sees it freed.
struct Payload {
    explicit Payload(int value) : value(value) { ++liveArguments; }
    ~Payload() { --liveArguments; }
    int value;
};

// A target as the program has them: it owns its caller.
class Target {
public:
    Target() : _caller(this) {}

    void post(int value) { _caller.postToMyThread(&Target::onValue, std::make_unique<Payload>(value)); }
    void postPlain(int value) { _caller.postToMyThread(&Target::onPlain, value); }
    bool isInMyThread() const { return _caller.isInMyThread(); }

    std::vector<int> received;
    std::vector<std::thread::id> threads;

private:
    void onValue(std::unique_ptr<Payload> payload)
    {
        received.push_back(payload->value);
        threads.push_back(std::this_thread::get_id());
    }
    void onPlain(int value) { received.push_back(value); }

    AsyncCaller<Target> _caller;
};

// Runs the event loop with the application's idle processing (deliver the
// queued calls whenever the loop is about to wait) until `done` or 5 s.
void runIdleLoopUntil(AsyncCallReceiver& receiver, const std::function<bool()>& done)
{
    QEventLoop loop;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        receiver.deliverPending();
        if (done())
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [] {}); // make sure the loop turns at least once
    loop.exec();
    QObject::disconnect(idle);
}

// Hands everything posted so far to the receiver without delivering it.
void receivePosted()
{
    QCoreApplication::sendPostedEvents(nullptr, AsyncCallReceiver::ASYNC_CALL_EVENT);
}

class AsyncCallerTest : public testing::Test {
protected:
    void SetUp() override { liveArguments = 0; }
    void TearDown() override { EXPECT_EQ(liveArguments.load(), 0) << "an argument was not freed"; }
};

} // namespace

TEST_F(AsyncCallerTest, CallsFromAWorkerArriveOnTheOwnerThreadInOrder)
{
    AsyncCallReceiver receiver;
    Target target;
    EXPECT_TRUE(target.isInMyThread());
    constexpr int COUNT = 200;
    std::thread worker([&] {
        EXPECT_FALSE(target.isInMyThread());
        for (int i = 0; i < COUNT; ++i)
            target.post(i);
    });
    worker.join();

    runIdleLoopUntil(receiver, [&] { return target.received.size() == COUNT; });
    ASSERT_EQ(target.received.size(), size_t(COUNT));
    for (int i = 0; i < COUNT; ++i)
        EXPECT_EQ(target.received[i], i);
    for (const auto& id : target.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AsyncCallerTest, CallsWaitForIdleProcessing)
{
    AsyncCallReceiver receiver;
    Target target;
    target.postPlain(7);
    receivePosted(); // a nested loop pumps events: nothing runs yet
    EXPECT_TRUE(target.received.empty());
    EXPECT_TRUE(receiver.hasPending());
    receiver.deliverPending();
    EXPECT_EQ(target.received, std::vector<int>{7});
}

TEST_F(AsyncCallerTest, CallsToAGoneTargetAreDroppedAndFreed)
{
    AsyncCallReceiver receiver;
    auto target = std::make_unique<Target>();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            target->post(i);
    });
    worker.join();
    receivePosted();
    target.reset();
    EXPECT_EQ(liveArguments.load(), 3);
    receiver.deliverPending();
    EXPECT_EQ(liveArguments.load(), 0);
}

TEST_F(AsyncCallerTest, CallsToANewTargetInTheOldOnesMemoryAreDropped)
{
    AsyncCallReceiver receiver;
    alignas(Target) unsigned char storage[sizeof(Target)];
    auto* first = new (storage) Target;
    first->post(1);
    receivePosted();
    first->~Target();
    auto* second = new (storage) Target; // same address, new caller id
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    receiver.deliverPending();
    EXPECT_TRUE(second->received.empty());
    second->~Target();
}

TEST_F(AsyncCallerTest, CallsWithoutAReceiverAreLostAndFreed)
{
    Target target;
    target.post(1);
    EXPECT_EQ(liveArguments.load(), 0);
    EXPECT_TRUE(target.received.empty());
}

TEST_F(AsyncCallerTest, CallsLeftWhenTheReceiverGoesAreFreed)
{
    Target target;
    {
        AsyncCallReceiver receiver;
        target.post(1);
        target.post(2);
        receivePosted(); // these two wait in the queue
        target.post(3);  // this one is still an event
        EXPECT_EQ(liveArguments.load(), 3);
    }
    EXPECT_EQ(liveArguments.load(), 0);
    EXPECT_TRUE(target.received.empty());
}

TEST_F(AsyncCallerTest, IdsAreNeverReused)
{
    auto a = std::make_unique<Target>();
    std::set<uint32_t> ids;
    for (int i = 0; i < 100; ++i) {
        AsyncCaller<Target> caller(a.get());
        EXPECT_TRUE(ids.insert(caller.getId()).second);
    }
}

namespace {

// A target whose call pumps events, as a call that opens a progress session
// does, after posting one more call.
class PumpingTarget {
public:
    PumpingTarget() : _caller(this) {}
    void post(int value) { _caller.postToMyThread(&PumpingTarget::onValue, value); }
    std::vector<int> received;

private:
    void onValue(int value)
    {
        received.push_back(value);
        if (value == 1) {
            post(99);
            receivePosted();
        }
    }
    AsyncCaller<PumpingTarget> _caller;
};

} // namespace

TEST_F(AsyncCallerTest, ABudgetedTurnIncludesCallsQueuedMeanwhile)
{
    AsyncCallReceiver receiver;
    PumpingTarget target;
    target.post(1);
    target.post(2);
    receivePosted();
    EXPECT_FALSE(receiver.deliverPending(std::chrono::seconds(60)));
    EXPECT_EQ(target.received, (std::vector<int>{1, 2, 99}));
}

TEST_F(AsyncCallerTest, ASpentBudgetLeavesTheRestInOrderForLaterTurns)
{
    AsyncCallReceiver receiver;
    Target target;
    for (int i = 0; i < 3; ++i)
        target.postPlain(i);
    receivePosted();
    // A budget of nothing still completes the call that spent it.
    EXPECT_TRUE(receiver.deliverPending(std::chrono::nanoseconds(0)));
    EXPECT_EQ(target.received, std::vector<int>{0});
    EXPECT_TRUE(receiver.deliverPending(std::chrono::nanoseconds(0)));
    EXPECT_FALSE(receiver.deliverPending(std::chrono::nanoseconds(0)));
    EXPECT_EQ(target.received, (std::vector<int>{0, 1, 2}));
}
