/*
 * Checks two sides of the application object: what it does in its idle turns, and what becomes of
 * exceptions that leave an event handler. The idle tests post calls through a Target, then either
 * call OnIdle by hand or run a loop, and compare what arrived and when. The failure tests make a
 * FailingWindow throw a marked exception from a chosen handler, then look at the text added to the
 * log and at the message boxes recorded. The application object is shared, so the idle refresh and
 * the operation check, which refer to a test's locals, are replaced before the test ends.
 */
#include "UI/CQuilloraApp.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Support/MainLoop.h"
#include "Support/TempDir.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/HandlerFailures.h"
#include "Utils/AsyncCaller.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

// The tests reach the application through getInstance(), so the object made here has to be a
// CQuilloraApp although it is handed out as a QCoreApplication. argc stays a reference, since Qt's
// application classes need argc and argv to outlive them.
std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<CQuilloraApp>(argc, argv);
}

namespace {

// A target whose calls take `cost` of busy time each (longer than a turn's
// budget when asked).
class Target {
public:
    // With the default cost of zero the busy loop in onValue ends at once, so a test that cares
    // just about order and delivery loses no time.
    explicit Target(std::chrono::milliseconds cost = {}) : _cost(cost), _caller(this) {}
    // Returns without running onValue. The value shows up in `received` once the posted event has
    // been delivered and an idle turn has run the call.
    void post(int value) { _caller.postToMyThread(&Target::onValue, value); }
    std::vector<int> received;
    std::function<void()> fail;

private:
    void onValue(int value)
    {
        // Comes before the value is stored, so a call that throws leaves nothing in `received`.
        // The row "a worker's call" counts on it: of the posted 1 and 2 just the 2 is found.
        if (fail)
            fail();
        // Holds the thread for the whole cost, so that a single call can use up a turn's budget.
        // The steady clock does not jump when the system time is set.
        const auto end = std::chrono::steady_clock::now() + _cost;
        while (std::chrono::steady_clock::now() < end) {
        }
        received.push_back(value);
    }
    std::chrono::milliseconds _cost;
    // Declared last, so it is destroyed first, while `received` and `fail`, which onValue uses,
    // still exist.
    Utils::AsyncCaller<Target> _caller;
};

// Dereferences without a check: the application must have been created before a test calls this.
CQuilloraApp& app() { return *CQuilloraApp::getInstance(); }

void receivePosted()
{
    // Delivers the posted events of this one type, for whatever receiver, and nothing else. The
    // loop does not turn, so the test decides itself when OnIdle runs and with which count.
    QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
}

using Testing::ARRIVAL_LIMIT_MS;

// Runs the top-level loop until `done` or the limit; whether it holds.
bool runLoopUntil(const std::function<bool()>& done)
{
    return Testing::turnTheLoop(ARRIVAL_LIMIT_MS, done);
}

TEST(CQuilloraAppIdle, PendingImagesAllowanceGrowsWithTheIdleCount)
{
    // The allowance is the count less one, held between 0 and 5: count 3 gives 2, count 6 gives 5,
    // and 7 or 100 still give 5.
    const std::pair<int, int> table[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 5}, {7, 5}, {100, 5}};
    for (const auto& [count, allowance] : table)
        EXPECT_EQ(CQuilloraApp::pendingImagesAllowance(count), allowance) << "count " << count;
}

TEST(CQuilloraAppIdle, ALongQueueIsSplitOverTurnsInOrder)
{
    ASSERT_NE(CQuilloraApp::getInstance(), nullptr);
    // One call takes 4 ms longer than the budget of a whole turn, so a turn has room for one call
    // and three calls need three turns.
    Target slow(CQuilloraApp::ASYNC_CALLS_BUDGET + std::chrono::milliseconds(4));
    for (int i = 0; i < 3; ++i)
        slow.post(i);
    // OnIdle runs calls that have been received, so the posted events are delivered first.
    receivePosted();
    EXPECT_TRUE(app().OnIdle(0)) << "calls remain after a spent budget";
    EXPECT_EQ(slow.received, std::vector<int>{0});
    EXPECT_TRUE(app().OnIdle(1));
    // The turn that runs the last call returns false although it spent its budget too: true means
    // that calls remain, not that time ran out.
    EXPECT_FALSE(app().OnIdle(2));
    EXPECT_EQ(slow.received, (std::vector<int>{0, 1, 2}));
}

TEST(CQuilloraAppIdle, TheLoopDeliversQueuedCallsAndThenSleeps)
{
    Target target;
    for (int i = 0; i < 50; ++i)
        target.post(i);
    runLoopUntil([&] { return target.received.size() == 50; });
    // Stops the test here if calls are missing, as the loop below reads 50 elements by index.
    ASSERT_EQ(target.received.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(target.received[i], i);
    // Lets events still pending after the last call be handled before the timer is looked at.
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
    // A turn of count 0 refreshes by itself, the counts 1 and 5 do not. Asked for, the refresh
    // comes at count 5 as well, and the row after it shows that one request gives one refresh.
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
    // The request is made from within the running loop, not before it, so it has to bring about an
    // idle turn by itself.
    QTimer::singleShot(0, [] { app().requestIdleRefresh(); });
    // (The loop may have an idle turn of its own meanwhile: at least one.)
    runLoopUntil([&] { return refreshes > 0; });
    // The refresh refers to the local counter, and the application lives on after the test, so it
    // is taken off here.
    app().setIdleRefresh(nullptr);
    EXPECT_GE(refreshes, 1);
}

// A dialog that only waits for the user (the tip of the day, the About box,
// a question) lets finished work in: thumbnails come behind it.
TEST(CQuilloraAppIdle, CallsAreDeliveredInsideAModalDialog)
{
    Target target;
    // Three posts cannot give 99, so if the check inside the dialog is not reached, the comparison
    // at the end fails instead of passing by chance.
    size_t deliveredWhileOpen = 99;
    bool refreshedWhileOpen = false;
    bool open = false;
    // Turns before and after the dialog may refresh too; `open` is true just around exec(), so
    // those do not count.
    app().setIdleRefresh([&] { refreshedWhileOpen = refreshedWhileOpen || open; });
    QDialog dialog;
    // The timer fires once exec() runs the dialog's loop, so the calls are posted while the dialog
    // is already open.
    QTimer::singleShot(0, &dialog, [&] {
        for (int i = 0; i < 3; ++i)
            target.post(i);
        Testing::whenDoneOrAfter(dialog, ARRIVAL_LIMIT_MS, [&] { return target.received.size() == 3; }, [&] {
            // Read before accept(), so that calls arriving after the dialog has closed are not
            // mistaken for ones delivered inside it.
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
            // The menu stays open for another 100 ms after the post, time enough for a call to
            // slip through if the menu did not hold it. Closing the menu then ends exec().
            QTimer::singleShot(100, &menu, [&] {
                deliveredWhileOpen = target.received.size();
                menu.close();
            });
        });
        menu.exec(QPoint(10, 10));
        EXPECT_EQ(deliveredWhileOpen, 0u) << "a menu";
        // The call was held back, not dropped: it arrives as soon as the loop runs without the
        // menu.
        runLoopUntil([&] { return !target.received.empty(); });
        EXPECT_EQ(target.received, std::vector<int>{1});
    }
    {
        Target target;
        size_t deliveredWhileOpen = 99;
        QDialog dialog;
        Testing::FakeProgress progress;
        // The test above shows that a plain dialog lets calls in. Here the open session is what
        // keeps them out, though the dialog is of the same kind.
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
        // Ended by hand and not left to the scope's end: with the session still open, the loop
        // below would wait for a call that is being held.
        session.end();
        runLoopUntil([&] { return !target.received.empty(); });
        EXPECT_EQ(target.received, std::vector<int>{2});
    }
}

// ---- failures in handlers ----

// A window whose handlers fail while `fail` is set, and a command target.
class FailingWindow : public QWidget, public Utils::UI::CommandTarget {
public:
    // The number is spelled out in the delivery table as "command 40001", the place the log names,
    // so both have to change together.
    static constexpr uint32_t ID_FAILING = 40001;

    // Empty means that no handler fails. Events look at failOn as well, a command looks at this
    // alone.
    std::function<void()> fail;
    // The one kind of event whose handler fails.
    QEvent::Type failOn = QEvent::None;
    // Counts the key presses whose handler came to its end; one that failed is not counted.
    int keysHandled = 0;

    bool onCommand(uint32_t id) override
    {
        // Commands of other numbers are declined before `fail` is looked at, so they cannot set
        // off a failure.
        if (id != ID_FAILING)
            return false;
        if (fail)
            fail();
        return true;
    }
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState&) override { return id == ID_FAILING; }

protected:
    void mousePressEvent(QMouseEvent* e) override { failIfAsked(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { failIfAsked(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { failIfAsked(e); }
    void keyPressEvent(QKeyEvent* e) override
    {
        failIfAsked(e);
        ++keysHandled;
    }
    void keyReleaseEvent(QKeyEvent* e) override { failIfAsked(e); }
    void wheelEvent(QWheelEvent* e) override { failIfAsked(e); }
    void contextMenuEvent(QContextMenuEvent* e) override { failIfAsked(e); }
    void paintEvent(QPaintEvent* e) override { failIfAsked(e); }
    void closeEvent(QCloseEvent* e) override
    {
        // Refused before the failure can leave the handler. In the other order the exception would
        // skip this line and the window might close, while the rows that follow still need it.
        e->ignore();
        failIfAsked(e);
    }

private:
    void failIfAsked(QEvent* e)
    {
        // With failOn at None none of the handlers above throws, which leaves the failure to the
        // command or to the callback that a row connects.
        if (fail && e->type() == failOn)
            fail();
    }
};

// The log of this test's home (each test has a fresh one).
void reopenLog()
{
    // Just drops the logger. The next getInstance() has to make one anew, and that ties the log to
    // the home of the running test.
    Logging::Logger::destroyInstance();
}

std::string readLog()
{
    // A log that does not exist yet reads as empty text, so the length taken before a delivery is
    // then 0 and all that follows counts as new.
    std::filesystem::path path;
    Logging::Logger::getInstance().getReportLogPath(0, path);
    return std::filesystem::exists(path) ? Testing::readWholeFile(path) : std::string();
}

size_t occurrences(const std::string& text, const std::string& what)
{
    // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One row of the table below: how to bring about one kind of event and what has to come of it. A
// user action is delivered once and must show one dialog; other kinds are delivered twice and must
// show none.
struct Delivery {
    const char* kind;
    bool userAction;
    // The window's handler that fails; None: the one the row connects.
    QEvent::Type failOn;
    // The place the log names.
    const char* place;
    // Delivers one event of the kind; the window's handlers fail.
    std::function<void(FailingWindow&)> deliver;
};

// The key goes to a second window inside a dialog, so the failure happens in the loop of
// dialog.exec() and not in the test's own. The outer window just lends its failure.
void sendKeyInsideADialog(FailingWindow& window)
{
    QDialog dialog;
    auto* inner = new FailingWindow;
    // The dialog owns the inner window from here on and deletes it.
    inner->setParent(&dialog);
    inner->fail = window.fail;
    inner->failOn = QEvent::KeyPress;
    bool stillAnswering = false;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyPress(inner, Qt::Key_A);
        // This second timer can fire only if the dialog's loop goes on after the failed key, so
        // reaching it is the proof.
        QTimer::singleShot(0, &dialog, [&] {
            stillAnswering = true;
            dialog.accept();
        });
    });
    // If the loop never gets as far as accept(), the dialog is rejected after 5 seconds and the
    // test fails instead of hanging.
    QTimer::singleShot(5000, &dialog, &QDialog::reject);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(stillAnswering) << "the dialog's loop ended with the failure";
}

// Every kind of event that reaches a handler: the user's input and commands
// show the error, the rest is logged once however often it comes.
TEST(CQuilloraAppFailures, NoHandlersFailureEndsTheProgram)
{
    reopenLog();
    FailingWindow window;
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint middle(100, 75);

    int socketPair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socketPair), 0);
    QSocketNotifier socketNotice(socketPair[0], QSocketNotifier::Read);
    // Off until the socket row switches it on, so that no notice mixes into the other rows.
    socketNotice.setEnabled(false);
    int socketNotices = 0;
    QObject::connect(&socketNotice, &QSocketNotifier::activated, &window, [&] {
        // Counted before the failure is thrown; otherwise the row would wait for a count that does
        // not rise.
        ++socketNotices;
        if (window.fail)
            window.fail();
    });
    Testing::TempDir watched;
    // On Linux the watcher itself listens through a QSocketNotifier, which is why the file row
    // names the same place as the socket row.
    QFileSystemWatcher fileNotice;
    fileNotice.addPath(QString::fromStdString(watched.path().string()));
    bool fileNoticed = false;
    QObject::connect(&fileNotice, &QFileSystemWatcher::directoryChanged, &window, [&] {
        fileNoticed = true;
        if (window.fail)
            window.fail();
    });
    // Gives each delivery a new file name. Rewriting an existing file adds no entry to the folder,
    // and directoryChanged would not be certain to come.
    int fileNumber = 0;
    QAction shortcut(&window);
    shortcut.setShortcut(QKeySequence(Qt::Key_F8));
    // The shortcut works only while its action belongs to a widget; being the action's parent is
    // not enough.
    window.addAction(&shortcut);
    QObject::connect(&shortcut, &QAction::triggered, &window,
                     [&] { Utils::UI::routeCommand(FailingWindow::ID_FAILING, &window); });

    // FailingWindow has no Q_OBJECT macro, so Qt's meta-object calls it QWidget, and that is the
    // class name in the places below.
    const Delivery table[] = {
        {"mouse press", true, QEvent::MouseButtonPress, "event MouseButtonPress of QWidget",
         [&](FailingWindow& w) { QTest::mousePress(&w, Qt::LeftButton, {}, middle); }},
        {"mouse release", true, QEvent::MouseButtonRelease, "event MouseButtonRelease of QWidget",
         [&](FailingWindow& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, middle); }},
        {"double click", true, QEvent::MouseButtonDblClick, "event MouseButtonDblClick of QWidget",
         [&](FailingWindow& w) {
             // Built and sent directly, so that the handler gets the double click alone, without
             // the presses and releases of a simulated one.
             QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(middle), QPointF(w.mapToGlobal(middle)),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&w, &event);
         }},
        {"key press", true, QEvent::KeyPress, "event KeyPress of QWidget", [](FailingWindow& w) { QTest::keyPress(&w, Qt::Key_A); }},
        {"key release", true, QEvent::KeyRelease, "event KeyRelease of QWidget",
         [](FailingWindow& w) { QTest::keyClick(&w, Qt::Key_B); }},
        {"wheel", true, QEvent::Wheel, "event Wheel of QWidget",
         [&](FailingWindow& w) {
             QWheelEvent event(QPointF(middle), QPointF(w.mapToGlobal(middle)), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&w, &event);
         }},
        {"context menu", true, QEvent::ContextMenu, "event ContextMenu of QWidget",
         [&](FailingWindow& w) {
             QContextMenuEvent event(QContextMenuEvent::Mouse, middle, w.mapToGlobal(middle));
             QApplication::sendEvent(&w, &event);
         }},
        {"closing the window", true, QEvent::Close, "event Close of QWidget", [](FailingWindow& w) { w.close(); }},
        {"a command posted", true, QEvent::None, "command 40001",
         [](FailingWindow& w) {
             bool routed = false;
             QTimer::singleShot(0, &w, [&] {
                 // The failure is dealt with inside routeCommand, which still reports the command
                 // as handled. If the exception came through, `routed` would stay false.
                 EXPECT_TRUE(Utils::UI::routeCommand(FailingWindow::ID_FAILING, &w));
                 routed = true;
             });
             runLoopUntil([&] { return routed; });
         }},
        {"a command by its shortcut", true, QEvent::None, "command 40001",
         [](FailingWindow& w) { QTest::keyClick(&w, Qt::Key_F8); }},
        {"a key in a dialog's own loop", true, QEvent::None, "event KeyPress of QWidget", sendKeyInsideADialog},
        {"paint", false, QEvent::Paint, "event Paint of QWidget",
         [](FailingWindow& w) { w.repaint(); }},
        {"timer", false, QEvent::None, "event Timer of QTimer",
         [](FailingWindow& w) {
             bool fired = false;
             QTimer timer;
             timer.setSingleShot(true);
             QObject::connect(&timer, &QTimer::timeout, &w, [&] {
                 // Set before the failure, as nothing after a throwing line runs and the loop
                 // below waits for this flag.
                 fired = true;
                 w.fail();
             });
             timer.start(1);
             runLoopUntil([&] { return fired; });
         }},
        {"queued call", false, QEvent::None, "event MetaCall of QWidget",
         [](FailingWindow& w) {
             bool called = false;
             QMetaObject::invokeMethod(&w, [&] {
                 called = true;
                 w.fail();
             }, Qt::QueuedConnection);
             runLoopUntil([&] { return called; });
         }},
        {"socket notice", false, QEvent::None, "event SockAct of QSocketNotifier",
         [&](FailingWindow&) {
             // Unread, the byte keeps the notice coming.
             ASSERT_EQ(::write(socketPair[1], "x", 1), 1);
             // The counter runs on over all deliveries, so the row waits for two notices more than
             // there were: from 2 it waits for 4.
             const int before = socketNotices;
             socketNotice.setEnabled(true);
             EXPECT_TRUE(runLoopUntil([&] { return socketNotices >= before + 2; })) << "the notice came again";
             socketNotice.setEnabled(false);
             char byte;
             // Takes the byte back out once the notifier is off, so that the next delivery starts
             // with an empty socket.
             ASSERT_EQ(::read(socketPair[0], &byte, 1), 1);
         }},
        {"file notice", false, QEvent::None, "event SockAct of QSocketNotifier",
         [&](FailingWindow&) {
             fileNoticed = false;
             watched.writeFile("file" + std::to_string(++fileNumber), "x");
             runLoopUntil([&] { return fileNoticed; });
         }},
        {"idle refresh", false, QEvent::None, "the idle refresh",
         [&](FailingWindow& w) {
             bool ran = false;
             app().setIdleRefresh([&] {
                 ran = true;
                 w.fail();
             });
             app().requestIdleRefresh();
             runLoopUntil([&] { return ran; });
             app().setIdleRefresh(nullptr);
         }},
        {"a worker's call", false, QEvent::None, "the idle turn",
         [&](FailingWindow& w) {
             Target target;
             // `first` is kept in the callback itself: the first call throws, the second finds it
             // false and is stored.
             target.fail = [&, first = true]() mutable {
                 if (std::exchange(first, false))
                     w.fail();
             };
             target.post(1);
             target.post(2);
             runLoopUntil([&] { return target.received == std::vector<int>{2}; });
             EXPECT_EQ(target.received, std::vector<int>{2}) << "the call after the failed one";
         }},
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> fail;
        const char* shown; // in the error dialog's text
    } failures[] = {
        {"AssertException",
         [](const std::string& marker) {
             throw Utils::Exceptions::AssertException(nullptr, Utils::fromUtf8(marker).c_str(), __FILE__, __LINE__);
         },
         "AssertException"},
        {"std::runtime_error", [](const std::string& marker) { throw std::runtime_error(marker); }, ""},
    };
    // Runs each row with both kinds of exception. The window, the sockets and the watched folder
    // are shared by all the runs, so a row has to leave them as it found them.
    for (const Delivery& row : table) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(row.kind) + ", " + failure.name);
            // The marker differs for each pair, such as "failed-paint-AssertException", so a late
            // message of an earlier run cannot be taken for this one.
            const std::string marker = std::string("failed-") + row.kind + "-" + failure.name;
            window.fail = [&] { failure.fail(marker); };
            window.failOn = row.failOn;
            // A background place is logged once until it is forgotten. Without this the second
            // kind of exception would find its place already used up by the first.
            Utils::UI::HandlerFailures::forgetLoggedPlaces();
            Testing::FakeMessageBoxes boxes;
            const std::string before = readLog();
            // A background failure may come again at once: it is logged once.
            for (int i = 0; i < (row.userAction ? 1 : 2); ++i)
                row.deliver(window);
            // Cleared before pending events are handled: a late repaint or key must not fail
            // again, and the function refers to a marker that lasts for this round alone.
            window.fail = nullptr;
            window.failOn = QEvent::None;
            QCoreApplication::processEvents();
            // The log keeps growing over the rounds, so just the part added since `before` is
            // searched.
            const std::string logged = readLog().substr(before.size());
            EXPECT_EQ(occurrences(logged, marker), 1u) << logged;
            EXPECT_EQ(occurrences(logged, row.place), 1u) << logged;
            if (!row.userAction) {
                EXPECT_TRUE(boxes.dialogs.empty());
                continue;
            }
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].caption, L"Error");
            EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{Testing::Answers::OK});
            const std::string text = Utils::toUtf8(boxes.dialogs[0].text);
            EXPECT_NE(text.find(marker), std::string::npos) << text;
            EXPECT_NE(text.find(failure.shown), std::string::npos) << text;
        }
    }
    app().setIdleRefresh(nullptr);
    ::close(socketPair[0]);
    ::close(socketPair[1]);

    // Still running, and answering.
    const int keys = window.keysHandled;
    // A click is a press and a release, and the counter rises with the press, hence one more.
    QTest::keyClick(&window, Qt::Key_C);
    EXPECT_EQ(window.keysHandled, keys + 1);
    bool answered = false;
    QTimer::singleShot(0, &window, [&] { answered = true; });
    runLoopUntil([&] { return answered; });
    EXPECT_TRUE(answered);
}

// While the error dialog is open, a failure in its loop (the user's next
// key, a repaint under it) is logged only: no second dialog, no endless
// round of them.
TEST(CQuilloraAppFailures, TheErrorDialogNeverOpensAnotherOne)
{
    reopenLog();
    FailingWindow window;
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    class ReenteringBoxes : public Testing::FakeMessageBoxes {
    public:
        uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
        {
            EXPECT_TRUE(Utils::UI::HandlerFailures::isDialogShown());
            // The base class records the request further down, so the list is still empty for the
            // first dialog. A second one would find it filled and not start the round again.
            if (dialogs.empty() && onShown)
                onShown();
            return FakeMessageBoxes::runErrorDialog(request);
        }
        std::function<void()> onShown;
    } boxes;
    // Three failures while the first dialog is open: a key, a repaint and a command. They get the
    // numbers 2, 3 and 4.
    boxes.onShown = [&] {
        QTest::keyPress(&window, Qt::Key_A);
        window.failOn = QEvent::Paint;
        window.repaint();
        Utils::UI::routeCommand(FailingWindow::ID_FAILING, &window);
    };
    Utils::UI::HandlerFailures::forgetLoggedPlaces();
    const std::string before = readLog();
    int failures = 0;
    window.fail = [&] { throw std::runtime_error("again-" + std::to_string(++failures)); };
    window.failOn = QEvent::KeyPress;
    QTest::keyPress(&window, Qt::Key_A);
    window.fail = nullptr;
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_FALSE(Utils::UI::HandlerFailures::isDialogShown());
    // One failure opened the dialog and three came inside it. The first two share a place and are
    // both logged, as the user's actions are not limited to one entry.
    EXPECT_EQ(failures, 4);
    const std::string logged = readLog().substr(before.size());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(occurrences(logged, "again-" + std::to_string(i)), 1u) << i << "\n" << logged;
}

// A failure of the user's action inside a catalogue change is not stopped at
// its event: it goes on to the change, which undoes its part first.
TEST(CQuilloraAppFailures, AFailureInsideAnOperationGoesOnToIt)
{
    bool inOperation = true;
    // The check refers to a local variable, so the application's own is put in its place before
    // the test ends.
    Utils::UI::HandlerFailures::setOperationCheck([&] { return inOperation; });
    FailingWindow window;
    window.fail = [] { throw std::runtime_error("inside an operation"); };
    Testing::FakeMessageBoxes boxes;
    EXPECT_THROW(Utils::UI::routeCommand(FailingWindow::ID_FAILING, &window), std::runtime_error);
    EXPECT_TRUE(boxes.dialogs.empty());
    // A repaint is never the operation's.
    EXPECT_FALSE(Utils::UI::HandlerFailures::mustGoOn(Utils::UI::HandlerFailures::Origin::BACKGROUND));
    // The same command with the same failure follows; the check's answer is all that differs, and
    // now the failure ends in a dialog.
    inOperation = false;
    EXPECT_TRUE(Utils::UI::routeCommand(FailingWindow::ID_FAILING, &window));
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    // The application's own check: the catalogue's transaction (here no
    // catalogue is open).
    Utils::UI::HandlerFailures::setOperationCheck(&CQuilloraApp::isCatalogueChanging);
    EXPECT_FALSE(CQuilloraApp::isCatalogueChanging());
}

} // namespace
