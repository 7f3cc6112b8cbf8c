/*
 * Checks the tooltip control and the event hook with simulated mouse, key and wheel input on shown
 * windows. The fixture opens a parent with two tool rectangles and short delays; a test then moves
 * the cursor and polls the tip while the event loop runs. Tool search and box placement are called
 * directly, without waiting. The hook tests subscribe observers and compare what reached them; the
 * hooks' state is shared between tests, so a test that ends the hooks installs them again.
 */
#include "UI/Utils/COXToolTipCtrl.h"
#include "UI/Utils/MsgHooker.h"
#include "Utils/CriticalErrorNotifier.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using Utils::UI::COXToolTipCtrl;
using Utils::UI::COXToolTipInfo;
using Utils::UI::MsgHooker;

namespace {

// A bounded wait for a condition.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tried before the clock is read, so it is tested at least once, and one
        // that already holds returns true without any wait.
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop between two tries. A plain sleep would block this thread, and
        // timers and posted events in it could not run.
        QTest::qWait(5);
    }
    return true;
}

class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(400, 300);
        parent.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a window
        // that was not exposed or a tip that was not created.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        tip = new COXToolTipCtrl;
        ASSERT_TRUE(tip->create(&parent));
        // Short times in milliseconds keep the tests quick. A test that needs the tip to stay up
        // raises autoPopTime, or the tip would go by itself after 150.
        tip->initialDelay = 40;
        tip->autoPopTime = 150;
        tip->checkInterval = 10;
        // The first tool covers x 10 to 109 and the second x 200 to 299, both at y 10 to 59. So
        // (20, 20) is on the first, (210, 20) on the second, and (150, 200) lies below both.
        const QRect one(10, 10, 100, 50);
        const QRect two(200, 10, 100, 50);
        tip->addTool(&parent, std::wstring(L"one"), &one, 1);
        tip->addTool(&parent, std::wstring(L"two"), &two, 2);
        moveTo(QPoint(150, 200)); // on no tool
    }

    // The point is in the parent's coordinates. The move goes to the window, not to a widget, so
    // Qt itself finds the widget under the cursor.
    void moveTo(const QPoint& point) { QTest::mouseMove(parent.windowHandle(), point); }

    // Both parts are needed: while one tip gives way to another, a tip may be up that still has
    // the old text.
    bool shows(const QString& text)
    {
        return waitFor([&] { return tip->isTipShown() && tip->shownText() == text; });
    }

    // A passing check takes the full time, since it has to see that no tip came; a tip that is
    // already up fails it at once.
    bool staysHidden(int ms)
    {
        return !waitFor([&] { return tip->isTipShown(); }, ms);
    }

    QWidget parent;
    COXToolTipCtrl* tip = nullptr; // a child of the parent
};

} // namespace

TEST(ToolTipDefaults, DelaysAreTheDesktopsUsualOnes)
{
    // This control is never created on a parent, so the values are those its construction leaves.
    COXToolTipCtrl tip;
    EXPECT_EQ(tip.initialDelay, 800);
    EXPECT_EQ(tip.autoPopTime, 5000);
    EXPECT_EQ(tip.checkInterval, 50);
    EXPECT_TRUE(tip.hasDefaultFont());
}

TEST_F(ToolTipTest, RestingCursorShowsTheTipOnceUntilItLeavesTheTool)
{
    moveTo(QPoint(20, 20));
    EXPECT_FALSE(tip->isTipShown()) << "not before the delay";
    ASSERT_TRUE(shows(QStringLiteral("one")));
    // The auto-pop time hides it, and resting or moving on the tool does
    // not bring it back.
    ASSERT_TRUE(waitFor([&] { return !tip->isTipShown(); }));
    moveTo(QPoint(30, 25));
    // 200 ms is well over the 40 ms delay, so a tip that was going to return would be up by then.
    EXPECT_TRUE(staysHidden(200));
    // Leaving the tool and coming back does.
    moveTo(QPoint(150, 200));
    moveTo(QPoint(40, 30));
    EXPECT_TRUE(shows(QStringLiteral("one")));
}

TEST_F(ToolTipTest, MovingToAnotherToolShowsItsTipAfterTheDelay)
{
    // With the fixture's 150 ms the first tip could time out, and its hiding would not prove that
    // the move did it.
    tip->autoPopTime = 5000;
    moveTo(QPoint(20, 20));
    ASSERT_TRUE(shows(QStringLiteral("one")));
    moveTo(QPoint(210, 20));
    EXPECT_FALSE(tip->isTipShown()) << "the first tip hides at once";
    EXPECT_TRUE(shows(QStringLiteral("two")));
}

TEST_F(ToolTipTest, KeysTheWheelAndPressesHideTheTip)
{
    tip->autoPopTime = 5000;
    const std::vector<std::pair<const char*, std::function<void()>>> inputs = {
        {"key", [&] { QTest::keyClick(&parent, Qt::Key_A); }},
        {"wheel",
         [&] {
             // The counter is static, so each event gets a timestamp of its own, the first being
             // 2^30 + 1. A hand-built event would otherwise carry 0.
             static quint64 timestamp = 1u << 30;
             // An angle delta of 120 is one notch of a usual wheel. The position is given twice,
             // in the widget's and in screen coordinates, and the two must name the same spot.
             QWheelEvent wheel(QPointF(20, 20), parent.mapToGlobal(QPointF(20, 20)), QPoint(),
                               QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                               false);
             wheel.setTimestamp(++timestamp);
             QApplication::sendEvent(&parent, &wheel);
         }},
        {"right press",
         [&] { QTest::mouseClick(parent.windowHandle(), Qt::RightButton, {}, QPoint(20, 20)); }},
        {"left press beside the tip",
         [&] { QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20)); }},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        // The cursor has to leave the tool first: the input before hid the tip, and it does not
        // come back while the cursor stays on the same tool.
        moveTo(QPoint(150, 200));
        moveTo(QPoint(20, 20));
        ASSERT_TRUE(shows(QStringLiteral("one")));
        input();
        // There is no wait here, so the tip must be gone by the time the input call returns.
        EXPECT_FALSE(tip->isTipShown());
    }
}

TEST_F(ToolTipTest, ClickOnATwoPartTipSwitchesItsParts)
{
    tip->autoPopTime = 5000;
    const QRect area(10, 100, 100, 50);
    // The carriage return parts the short text from the long one. The area starts at y 100, clear
    // of the fixture's two tools.
    tip->addTool(&parent, std::wstring(L"short\rlong"), &area, 3);
    moveTo(QPoint(20, 110));
    // The shown text has two spaces after the short part, and two before the long part, so the
    // strings must match with them.
    ASSERT_TRUE(shows(QStringLiteral("short  ")));
    EXPECT_TRUE(tip->hasExtendedText());
    Testing::saveScreenshot(*tip, QStringLiteral("COXToolTipCtrl"));
    EXPECT_FALSE(Testing::isBlank(tip->grab().toImage()));

    // This click goes to the tip's own window, where it switches the parts; a click in the parent
    // hides the tip instead.
    QTest::mouseClick(tip->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(shows(QStringLiteral("  long")));
    QTest::mouseClick(tip->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(shows(QStringLiteral("short  ")));
}

TEST_F(ToolTipTest, TextsOnRequestComeFromTheOwner)
{
    std::vector<uint32_t> asked;
    tip->setTextCallback([&](QWidget* window, uint32_t id) {
        EXPECT_EQ(window, &parent);
        asked.push_back(id);
        return L"asked for " + std::to_wstring(id);
    });
    const QRect area(10, 100, 100, 50);
    tip->addTool(&parent, COXToolTipCtrl::TEXT_CALLBACK, &area, 7);
    moveTo(QPoint(20, 110));
    EXPECT_TRUE(shows(QStringLiteral("asked for 7")));
    // One entry means the text was requested once, although shows() may read the shown text many
    // times.
    EXPECT_EQ(asked, std::vector<uint32_t>{7});
}

TEST_F(ToolTipTest, ChildWindowsToolComesBeforeTheRectangles)
{
    QWidget child(&parent);
    child.setGeometry(50, 200, 60, 40);
    child.show();
    const QRect wide(0, 180, 400, 100);
    // The wide rectangle also holds the point on the child and is added first, so the child's tool
    // cannot win by its place in the list.
    tip->addTool(&parent, std::wstring(L"rectangle"), &wide, 10);
    // With no rectangle given, the tool is the child window itself, and findTool reports that
    // window's rectangle in the parent's coordinates.
    tip->addTool(&child, std::wstring(L"child"), nullptr, 11);
    const QPoint onChild(60, 210);
    COXToolTipInfo* found = tip->findTool(onChild, parent.mapToGlobal(onChild));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 11u);
    EXPECT_EQ(found->rect, QRect(50, 200, 60, 40)) << "the child's rectangle in the parent";
    const QPoint besideChild(300, 210);
    found = tip->findTool(besideChild, parent.mapToGlobal(besideChild));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 10u);
}

TEST_F(ToolTipTest, RectangleSearchTakesTheFirstHitFromItsStartWrappingAround)
{
    // 25 tools at the top right, then tools lower down: the search starts
    // 20 tools before the first whose top is at or below the point (tool 5)
    // and goes round the list.
    struct Case {
        std::vector<int> hits; // positions whose rectangle holds the point
        uint32_t expected;
    };
    const Case cases[] = {
        {{2, 40}, 40}, // 40 comes before the wrap back to 2
        {{2}, 2},      // found only after wrapping around
        {{7, 40}, 7},
    };
    const QPoint point(20, 130);
    for (const Case& c : cases) {
        // This drops the fixture's two tools as well, so that list position, loop index and id are
        // the same number.
        tip->removeAllTools();
        for (int i = 0; i < 50; ++i) {
            const bool hit = std::find(c.hits.begin(), c.hits.end(), i) != c.hits.end();
            // A hit spans y 100 to 149 and holds the point at y 130, but its top is above the
            // point, so it does not shift the start. The first top at or below 130 is tool 25's,
            // at 165, and 25 - 20 = 5.
            const QRect rect = hit ? QRect(0, 100, 100, 50)
                                   : i < 25 ? QRect(300, 0, 10, 10) : QRect(300, 140 + i, 10, 10);
            tip->addTool(&parent, std::wstring(L"t"), &rect, i);
        }
        COXToolTipInfo* found = tip->findTool(point, parent.mapToGlobal(point));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, c.expected);
    }
}

TEST(ToolTipPlacement, StaysInsideTheWorkAreaOfTheCursorsScreen)
{
    struct Case {
        const char* name;
        QPoint point;
        QRect workArea;
        QPoint expected;
    };
    const QSize box(100, 40);
    // At the right edge 760 + 100 passes 800, so x becomes 700. At the bottom 580 + 40 passes 600,
    // so the box goes above the point: 580 - 21 - 40 = 519. Work areas with negative origins
    // follow the same sums, as in -20 - 21 - 40 = -81.
    const Case cases[] = {
        {"inside", {200, 220}, {0, 0, 800, 600}, {200, 220}},
        {"right edge", {760, 220}, {0, 0, 800, 600}, {700, 220}},
        {"bottom edge: above the cursor", {200, 580}, {0, 0, 800, 600}, {200, 580 - 21 - 40}},
        {"screen left of the main one", {-150, 300}, {-1280, 0, 1280, 1024}, {-150, 300}},
        {"its right edge", {-50, 300}, {-1280, 0, 1280, 1024}, {-100, 300}},
        {"screen above the main one", {100, -700}, {0, -768, 1024, 768}, {100, -700}},
        {"its bottom edge", {100, -20}, {0, -768, 1024, 768}, {100, -20 - 21 - 40}},
        {"left of a work area", {-20, 50}, {0, 0, 800, 600}, {0, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COXToolTipCtrl::placeBox(c.point, box, c.workArea, 21),
                  QRect(c.expected, box))
            << c.name;
    }
}

namespace {

// Recorders share one log by reference, so the log shows the order between observers as well as
// what each got. Releases and moves are left out, and a click adds one line per recorder.
struct TipRecorder : MsgHooker::MsgHookObserver {
    TipRecorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void onMouseMessage(const MsgHooker::MouseMessage& message) override
    {
        if (message.type == QEvent::MouseButtonPress)
            log.push_back(name + " press");
    }
    void onKeyboardMessage(const MsgHooker::KeyMessage& message) override
    {
        if (message.type == QEvent::KeyPress)
            log.push_back(name + " key");
    }
    std::vector<std::string>& log;
    std::string name;
};

} // namespace

TEST(MsgHooker, ObserversGetEventsInOrderUntilTheCriticalErrorStep)
{
    QWidget window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<std::string> log;
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "step on another thread" : "step on this thread");
        log.clear();
        TipRecorder first(log, "first");
        TipRecorder second(log, "second");
        MsgHooker::subscribe(&first);
        MsgHooker::subscribe(&second);
        // Subscribing the same observer twice must fail the check, and the log below shows that it
        // is still told just once per event.
        EXPECT_NE(Testing::failedCheck([&] { MsgHooker::subscribe(&first); })
                      .find(L"i == subscribedObjects.end()"),
                  std::wstring::npos);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(&window, Qt::Key_B);
        EXPECT_EQ(log, (std::vector<std::string>{"first press", "second press", "first key",
                                                 "second key"}));
        log.clear();
        if (otherThread) {
            // Joining first means the notification has returned before any input is sent, so the
            // result does not hang on thread timing.
            std::thread crashing([] { Utils::CriticalErrorNotifier::notifyCriticalError(); });
            crashing.join();
        } else {
            Utils::CriticalErrorNotifier::notifyCriticalError();
        }
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(&window, Qt::Key_B);
        // Input is tried before and after this call: the observers must be silent at once, and
        // still silent when posted events have run.
        QCoreApplication::processEvents();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(MsgHooker::hooksInstalled());
        // The second round of this loop needs the hooks too, since it expects events again.
        MsgHooker::installHooks(); // for the next tests
    }
}

TEST(MsgHooker, AnEventOfferedToParentsReachesObserversOnce)
{
    QWidget window;
    window.resize(200, 200);
    QWidget child(&window); // tracks no mouse and takes no press
    child.setGeometry(20, 20, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MsgHooker::installHooks();
    struct Counter : MsgHooker::MsgHookObserver {
        void onMouseMessage(const MsgHooker::MouseMessage& message) override
        {
            moves += message.type == QEvent::MouseMove ? 1 : 0;
            presses += message.type == QEvent::MouseButtonPress ? 1 : 0;
            lastPoint = message.screenPos;
        }
        int moves = 0;
        int presses = 0;
        QPoint lastPoint;
    } counter;
    MsgHooker::subscribe(&counter);
    // The point lies on the child, which covers 20 to 119 both ways. Qt offers a mouse event that
    // a widget ignores to its parent as well, so a plain count of deliveries would give two.
    QTest::mouseMove(window.windowHandle(), QPoint(50, 60));
    EXPECT_EQ(counter.moves, 1) << "an untracked move, offered to the child and the window";
    EXPECT_EQ(counter.lastPoint, window.mapToGlobal(QPoint(50, 60)));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_EQ(counter.presses, 1);
    // The observer is a local and must be taken out before it dies. That is why only EXPECT is
    // used after subscribe: a failed ASSERT would return past this line.
    MsgHooker::unsubscribe(&counter);
}
