/*
 * Exercises the background execution of image commands: which of several requests delivers a
 * result, what a failing command delivers, and who keeps client, source and command alive
 * meanwhile. Commands that block on a condition variable let a test decide when the worker may go
 * on. Results and progress reach a client object as Qt events, so the test thread sees them only
 * while it pumps its event loop. The gate and holdup structures are the state shared between the
 * test thread and the worker, each guarded by its own mutex.
 */
#include "Images/ImageCmdExecuter.h"

#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdCrop.h"
#include "Utils/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace Images;

namespace {

// A command that runs until the test releases it, reporting progress all
// the while; it gives up when its progress observer says so.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    bool released = false;

    // The count is cumulative over all commands sharing the gate: waitStarted(2) means that a
    // second apply() has begun, not that two are running. A failed ASSERT only leaves this helper,
    // and the calling test goes on.
    void waitStarted(int count)
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= count; }));
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // The release is permanent: a command that enters apply() later passes the gate at its
        // first check.
        released = true;
        cv.notify_all();
    }
};

class GatedCmd : public CmdCrop {
public:
    explicit GatedCmd(Gate& gate) : _gate(gate) {}
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result, ProgressObserver* progress) override
    {
        {
            // The extra block gives the mutex up before the loop, which locks it again; a
            // std::mutex must not be locked twice by one thread.
            std::lock_guard lock(_gate.mutex);
            ++_gate.started;
            _gate.cv.notify_all();
        }
        while (true) {
            // Asked about every 5 ms and without holding the gate's mutex, so a cancelled command
            // ends soon even if the gate is never released.
            if (!progress->onProgress(50))
                throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
            std::unique_lock lock(_gate.mutex);
            if (_gate.cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return _gate.released; }))
                break;
        }
        result = source.clone();
        return true;
    }
    // Each clone refers to the same gate, so the test controls whichever copy the worker runs.
    std::unique_ptr<ImageEditCmd> clone() const override { return std::make_unique<GatedCmd>(_gate); }

private:
    // Not owned. The tests declare the gate before the executer, so the executer is destroyed
    // first and no running copy outlives the gate.
    Gate& _gate;
};

class Client : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == ImageCmdDoneEvent::TYPE) {
            // The cast is valid only after the type check. The bitmap is taken out of the event
            // because Qt deletes a posted event after delivery; a null one is stored too, which
            // keeps bitmaps and doneIds in step.
            auto* done = static_cast<ImageCmdDoneEvent*>(e);
            doneIds.push_back(done->taskId);
            bitmaps.push_back(done->takeBitmap());
            return true;
        }
        if (e->type() == ImageCmdProgressEvent::TYPE) {
            progressIds.push_back(static_cast<ImageCmdProgressEvent*>(e)->taskId);
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uint32_t> doneIds;
    std::vector<uint32_t> progressIds;
    std::vector<std::unique_ptr<CNBitmap>> bitmaps;
};

bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is handled, so a condition that already holds
    // returns without pumping.
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        // Returns at once when no event is pending. The loop therefore polls, and also notices
        // conditions that change without an event, such as an expired weak pointer.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::shared_ptr<const CNBitmap> source(int width = 8, int height = 6)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    auto bmp = std::make_shared<CNBitmap>();
    bmp->convertFromGdipBitmap(image);
    return bmp;
}

} // namespace

TEST(ImageCmdExecuter, OnlyTheNewestRequestIsPosted)
{
    const auto src = source();
    Gate gate;
    GatedCmd cmd(gate);
    Client client;
    ImageCmdExecuter executer;
    EXPECT_EQ(executer.execute(src, cmd, &client), 1u);
    // Request 1 must occupy the worker before 2 and 3 arrive. It then gives up, 2 has been
    // superseded, and request 3 brings the start count to 2.
    gate.waitStarted(1);
    EXPECT_EQ(executer.execute(src, cmd, &client), 2u);
    EXPECT_EQ(executer.execute(src, cmd, &client), 3u);
    gate.waitStarted(2);
    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return !client.doneIds.empty(); }));
    // One more turn, so that a stray result of request 1 or 2 would show up before the ids are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(client.doneIds, std::vector<uint32_t>{3});
    ASSERT_TRUE(client.bitmaps[0]);
    EXPECT_EQ(client.bitmaps[0]->getSize(), QSize(8, 6));
    EXPECT_EQ(gate.started, 2) << "the second request never started";
    EXPECT_EQ(std::count(client.progressIds.begin(), client.progressIds.end(), 2u), 0);
}

TEST(ImageCmdExecuter, AFailedCommandPostsNoBitmap)
{
    const auto src = source();
    CmdCrop outside;
    // Lies wholly outside the 8 x 6 source, so the crop cannot succeed; the client still gets its
    // done event, with a null bitmap.
    outside.rect = QRect(50, 50, 5, 5);
    Client client;
    ImageCmdExecuter executer;
    const uint32_t id = executer.execute(src, outside, &client);
    ASSERT_TRUE(pumpUntil([&] { return !client.doneIds.empty(); }));
    EXPECT_EQ(client.doneIds, std::vector<uint32_t>{id});
    EXPECT_FALSE(client.bitmaps[0]);
}

TEST(ImageCmdExecuter, DestroyingStopsARunningCommand)
{
    const auto src = source();
    Gate gate;
    GatedCmd cmd(gate);
    Client client;
    {
        ImageCmdExecuter executer;
        executer.execute(src, cmd, &client);
        gate.waitStarted(1);
    } // the stop makes the command give up; the destructor joins the worker
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.doneIds.empty());
}

TEST(ImageCmdExecuter, AResultForAClientThatIsGoneIsDropped)
{
    const auto src = source();
    Gate gate;
    GatedCmd cmd(gate);
    auto client = std::make_unique<Client>();
    Client other;
    ImageCmdExecuter executer;
    executer.execute(src, cmd, client.get());
    gate.waitStarted(1);
    // The receiver goes while its command is still held at the gate, so the result is ready only
    // after the client is gone. The second request shows that the worker carries on.
    client.reset();
    gate.release();
    const uint32_t id = executer.execute(src, cmd, &other);
    ASSERT_TRUE(pumpUntil([&] { return !other.doneIds.empty(); }));
    EXPECT_EQ(other.doneIds, std::vector<uint32_t>{id});
}

TEST(ImageCmdExecuter, TheRequestKeepsItsSourceUntilItEnds)
{
    auto src = source();
    const std::weak_ptr<const CNBitmap> watch = src;
    Gate gate;
    GatedCmd cmd(gate);
    Client client;
    ImageCmdExecuter executer;
    executer.execute(src, cmd, &client);
    // From here on only the request can keep the picture alive; the weak pointer watches it
    // without adding an owner.
    src.reset(); // the caller lets its picture go while the command runs
    gate.waitStarted(1);
    EXPECT_FALSE(watch.expired());
    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return !client.doneIds.empty(); }));
    ASSERT_TRUE(client.bitmaps[0]);
    EXPECT_EQ(client.bitmaps[0]->getSize(), QSize(8, 6));
    // The worker lets the request go just after it hands the result over.
    EXPECT_TRUE(pumpUntil([&] { return watch.expired(); }))
        << "the finished request still holds the source";
}

namespace {

// A command whose first copy takes until the test lets it go to be freed,
// as a large command on a busy machine does.
struct Holdup {
    std::mutex mutex;
    std::condition_variable cv;
    int copies = 0;
    bool entered = false;
    bool released = false;
};

class SlowToFreeCmd : public CmdCrop {
public:
    explicit SlowToFreeCmd(Holdup& holdup, bool slow = false) : _holdup(holdup), _slow(slow) {}
    ~SlowToFreeCmd() override
    {
        // The test's own command and later clones are not slow and are freed without waiting.
        if (!_slow)
            return;
        std::unique_lock lock(_holdup.mutex);
        _holdup.entered = true;
        _holdup.cv.notify_all();
        // Waiting gives the mutex up, so clone() and the test can lock it while the destructor is
        // held here.
        _holdup.cv.wait_for(lock, std::chrono::seconds(10), [&] { return _holdup.released; });
    }
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result, ProgressObserver*) override
    {
        result = source.clone();
        return true;
    }
    std::unique_ptr<ImageEditCmd> clone() const override
    {
        std::lock_guard lock(_holdup.mutex);
        // The increment comes first: the first clone sees 1 and is slow, the second sees 2 and is
        // not.
        return std::make_unique<SlowToFreeCmd>(_holdup, ++_holdup.copies == 1);
    }

private:
    Holdup& _holdup;
    const bool _slow;
};

} // namespace

// The worker runs below the window's priority: a request it lets go while
// holding the executer's lock would keep the window waiting in execute().
TEST(ImageCmdExecuter, ANewRequestDoesNotWaitForTheWorkerToLetThePreviousOneGo)
{
    const auto src = source();
    Holdup holdup;
    SlowToFreeCmd cmd(holdup);
    Client client;
    ImageCmdExecuter executer;
    executer.execute(src, cmd, &client);
    ASSERT_TRUE(pumpUntil([&] { return client.doneIds.size() == 1; }));
    executer.execute(src, cmd, &client);
    {
        std::unique_lock lock(holdup.mutex);
        ASSERT_TRUE(holdup.cv.wait_for(lock, std::chrono::seconds(10), [&] { return holdup.entered; }));
    }

    // The worker is freeing a request; the window asks again.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool returned = false;
    bool waitedOut = false;
    std::thread watchdog([&] {
        std::unique_lock lock(doneMutex);
        // If execute() hangs, the watchdog frees the worker after 3 seconds, before the
        // destructor's own 10 seconds run out, and records that it had to.
        if (!doneCv.wait_for(lock, std::chrono::seconds(3), [&] { return returned; })) {
            waitedOut = true;
            std::lock_guard release(holdup.mutex);
            holdup.released = true;
            holdup.cv.notify_all();
        }
    });
    const uint32_t last = executer.execute(src, cmd, &client);
    {
        std::lock_guard lock(doneMutex);
        returned = true;
        doneCv.notify_all();
    }
    // The join comes before waitedOut is read, which makes reading it without the lock correct.
    watchdog.join();
    EXPECT_FALSE(waitedOut) << "execute() waited until the worker had freed the previous request";

    {
        std::lock_guard lock(holdup.mutex);
        holdup.released = true;
        holdup.cv.notify_all();
    }
    // Only the newest id is certain to arrive, so the last entry is compared; the list is not
    // empty, as the first result was awaited above.
    ASSERT_TRUE(pumpUntil([&] { return client.doneIds.back() == last; }));
}
