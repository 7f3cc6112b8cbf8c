#include "UI/CQuilloraApp.h"

#include "Support/FakeProgress.h"
#include "Utils/AsyncCaller.h"
#include "Utils/ProgressThread.h"

#include <QDialog>
#include <QMenu>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<CQuilloraApp>(argc, argv);
}

namespace {

// A target whose calls take `cost` of busy time each (longer than a turn's
// budget when asked).
class Target {
public:
    explicit Target(std::chrono::milliseconds cost = {}) : _cost(cost), _caller(this) {}
    void post(int value) { _caller.postToMyThread(&Target::onValue, value); }
    std::vector<int> received;

private:
    void onValue(int value)
    {
        const auto end = std::chrono::steady_clock::now() + _cost;
        while (std::chrono::steady_clock::now() < end) {
        }
        received.push_back(value);
    }
    std::chrono::milliseconds _cost;
    Utils::AsyncCaller<Target> _caller;
};

CQuilloraApp& app() { return *CQuilloraApp::getInstance(); }

void receivePosted()
{
    QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
}

// Runs the top-level loop until `done` or 5 s.
void runLoopUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(CQuilloraAppIdle, PendingImagesAllowanceGrowsWithTheIdleCount)
{
    const std::pair<int, int> table[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 5}, {7, 5}, {100, 5}};
    for (const auto& [count, allowance] : table)
        EXPECT_EQ(CQuilloraApp::pendingImagesAllowance(count), allowance) << "count " << count;
}

TEST(CQuilloraAppIdle, ALongQueueIsSplitOverTurnsInOrder)
{
    ASSERT_NE(CQuilloraApp::getInstance(), nullptr);
    Target slow(CQuilloraApp::ASYNC_CALLS_BUDGET + std::chrono::milliseconds(4));
    for (int i = 0; i < 3; ++i)
        slow.post(i);
    receivePosted();
    EXPECT_TRUE(app().OnIdle(0)) << "calls remain after a spent budget";
    EXPECT_EQ(slow.received, std::vector<int>{0});
    EXPECT_TRUE(app().OnIdle(1));
    EXPECT_FALSE(app().OnIdle(2));
    EXPECT_EQ(slow.received, (std::vector<int>{0, 1, 2}));
}

TEST(CQuilloraAppIdle, TheLoopDeliversQueuedCallsAndThenSleeps)
{
    Target target;
    for (int i = 0; i < 50; ++i)
        target.post(i);
    runLoopUntil([&] { return target.received.size() == 50; });
    ASSERT_EQ(target.received.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(target.received[i], i);
    QCoreApplication::processEvents();
    EXPECT_FALSE(app().isIdleTimerActive()) << "an idle timer runs with nothing pending";
}

// The refresh (toolbars, status bar) runs in the first idle turn after
// input, and again once asked: a page shown from a queued call after the
// click had its turn already.
TEST(CQuilloraAppIdle, TheRefreshRunsAfterActivityAndWhenAsked)
{
    int refreshes = 0;
    app().setIdleRefresh([&] { ++refreshes; });
    const struct {
        int count;
        bool asked;
        int refreshes;
    } table[] = {{0, false, 1}, {1, false, 0}, {5, false, 0}, {5, true, 1}, {6, false, 0}};
    for (const auto& row : table) {
        refreshes = 0;
        if (row.asked)
            app().requestIdleRefresh();
        app().OnIdle(row.count);
        EXPECT_EQ(refreshes, row.refreshes) << "turn " << row.count << (row.asked ? ", asked" : "");
    }
    // Asked from the loop: the next turn refreshes without any input.
    refreshes = 0;
    QTimer::singleShot(0, [] { app().requestIdleRefresh(); });
    // (The loop may have an idle turn of its own meanwhile: at least one.)
    runLoopUntil([&] { return refreshes > 0; });
    app().setIdleRefresh(nullptr);
    EXPECT_GE(refreshes, 1);
}

// A dialog that only waits for the user (the tip of the day, the About box,
// a question) lets finished work in: thumbnails come behind it.
TEST(CQuilloraAppIdle, CallsAreDeliveredInsideAModalDialog)
{
    Target target;
    size_t deliveredWhileOpen = 99;
    bool refreshedWhileOpen = false;
    bool open = false;
    app().setIdleRefresh([&] { refreshedWhileOpen = refreshedWhileOpen || open; });
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        for (int i = 0; i < 3; ++i)
            target.post(i);
        QTimer::singleShot(100, &dialog, [&] {
            deliveredWhileOpen = target.received.size();
            dialog.accept();
        });
    });
    open = true;
    dialog.exec();
    open = false;
    app().setIdleRefresh(nullptr);
    EXPECT_EQ(deliveredWhileOpen, 3u);
    EXPECT_EQ(target.received, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(refreshedWhileOpen) << "the main window under the dialog follows what changed";
}

// An open menu and a progress session stand in the middle of other work:
// nothing is delivered inside them.
TEST(CQuilloraAppIdle, NothingIsDeliveredInsideAMenuOrAProgressSession)
{
    {
        Target target;
        size_t deliveredWhileOpen = 99;
        QMenu menu;
        menu.addAction(QStringLiteral("One"));
        QTimer::singleShot(0, &menu, [&] {
            target.post(1);
            QTimer::singleShot(100, &menu, [&] {
                deliveredWhileOpen = target.received.size();
                menu.close();
            });
        });
        menu.exec(QPoint(10, 10));
        EXPECT_EQ(deliveredWhileOpen, 0u) << "a menu";
        runLoopUntil([&] { return !target.received.empty(); });
        EXPECT_EQ(target.received, std::vector<int>{1});
    }
    {
        Target target;
        size_t deliveredWhileOpen = 99;
        QDialog dialog;
        Testing::FakeProgress progress;
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        QTimer::singleShot(0, &dialog, [&] {
            target.post(2);
            QTimer::singleShot(100, &dialog, [&] {
                deliveredWhileOpen = target.received.size();
                dialog.accept();
            });
        });
        dialog.exec();
        EXPECT_EQ(deliveredWhileOpen, 0u) << "a question inside a progress session";
        session.end();
        runLoopUntil([&] { return !target.received.empty(); });
        EXPECT_EQ(target.received, std::vector<int>{2});
    }
}

} // namespace
