/*
 * Checks what the start-up splash paints, how long it stays and what may close it. Each test
 * builds a controller through the fixture, whose clock reads a plain counter, so the time that has
 * passed is whatever the test sets. A close that comes too early is held back and its callback
 * runs later from the event loop; otherwise the callback runs inside the call.
 */
#include "UI/CSplashScreen.h"
#include "UI/CSplashScreenController.h"

#include "Support/Screenshot.h"
#include "Utils/CriticalErrorNotifier.h"

#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Utils::UI::CSplashScreen;
using Utils::UI::CSplashScreenController;

class SplashScreenTest : public testing::Test {
protected:
    // The clock lambda reads this fixture, so a controller must not outlive it; the tests keep
    // theirs as locals. The 1000 is the minimum time from which the waits below are counted.
    std::unique_ptr<CSplashScreenController> makeSplash(int borderWidth = 0)
    {
        return std::make_unique<CSplashScreenController>(nullptr, 104, borderWidth, 1000, [this] { return now; });
    }
    int64_t now = 0;
};

TEST_F(SplashScreenTest, IsPaintedBeforeTheConstructorReturns)
{
    auto controller = makeSplash();
    CSplashScreen* splash = controller->getSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->hasBeenPainted());
    EXPECT_EQ(splash->size(), QSize(500, 300));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*splash)));
}

TEST_F(SplashScreenTest, StaysForTheMinimumTimeAfterItsFirstPaint)
{
    // The wait is what is left of 1000 since the paint at time 0: closing at 300 leaves 1000 - 300
    // = 700 and closing at 999 leaves 1. From 1000 on nothing is left.
    struct Case {
        int64_t closedAt;
        int expectedWait; // 0: closed at once
    } cases[] = {{300, 700}, {999, 1}, {1000, 0}, {1500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closedAt);
        // The previous case left the clock at its closing time. Without the reset the second
        // splash would start at 300, and closing at 999 would leave 301 instead of 1.
        now = 0;
        auto controller = makeSplash();
        // Turns null if the splash is deleted, so the checks can accept a deleted splash as well
        // as a hidden one.
        QPointer<CSplashScreen> splash = controller->getSplash();
        QWidget mainWindow;
        mainWindow.show();
        bool ran = false;
        now = c.closedAt;
        controller->closeSplash(false, &mainWindow, [&] {
            ran = true;
            // The first command runs once the splash is gone.
            EXPECT_TRUE(!splash || !splash->isVisible());
        });
        EXPECT_EQ(controller->pendingCloseDelay(), c.expectedWait);
        if (c.expectedWait > 0) {
            EXPECT_FALSE(ran);
            EXPECT_TRUE(splash && splash->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
        }
        EXPECT_TRUE(ran);
        EXPECT_TRUE(!splash || !splash->isVisible());
    }
}

TEST_F(SplashScreenTest, CloseRequestsAreIgnored)
{
    auto controller = makeSplash();
    CSplashScreen* splash = controller->getSplash();
    EXPECT_FALSE(splash->close());
    QCloseEvent event;
    // A new QCloseEvent starts out accepted, so the check that follows shows that the splash
    // itself refused it.
    QApplication::sendEvent(splash, &event);
    EXPECT_FALSE(event.isAccepted());
    QTest::mouseClick(splash, Qt::LeftButton);
    EXPECT_TRUE(splash->isVisible());
}

TEST_F(SplashScreenTest, ACriticalErrorClosesItAtOnceOnlyOnTheUserInterfaceThread)
{
    auto controller = makeSplash();
    QPointer<CSplashScreen> splash = controller->getSplash();
    std::thread worker([] { Utils::CriticalErrorNotifier::notifyCriticalError(); });
    worker.join();
    EXPECT_TRUE(splash && splash->isVisible());

    Utils::CriticalErrorNotifier::notifyCriticalError();
    EXPECT_TRUE(!splash || !splash->isVisible());
    // Nothing more to close or wait for.
    bool ran = false;
    // The clock still stands at 0, so a splash that was still up would have the whole 1000 to
    // wait; the callback must run at once all the same.
    controller->closeSplash(false, nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(SplashScreenTest, TheBorderIsABlackFrameInsideTheEdge)
{
    for (int border : {1, 3}) {
        SCOPED_TRACE(border);
        auto controller = makeSplash(border);
        CSplashScreen* splash = controller->getSplash();
        // The border is added on both sides of the 500 x 300 picture: 3 gives 506 x 306.
        EXPECT_EQ(splash->size(), QSize(500 + 2 * border, 300 + 2 * border));
        const QImage image = splash->grab().toImage();
        const int w = image.width();
        const int h = image.height();
        const QRgb black = qRgb(0, 0, 0);
        // Each ring of the frame is sampled at the middle of its four sides and at two opposite
        // corners. The mask drops the alpha byte, so only the colour counts.
        for (int i = 0; i < border; ++i) {
            for (const QPoint& p : {QPoint(i, h / 2), QPoint(w - 1 - i, h / 2), QPoint(w / 2, i),
                                    QPoint(w / 2, h - 1 - i), QPoint(i, i), QPoint(w - 1 - i, h - 1 - i)})
                EXPECT_EQ(image.pixel(p) & 0xFFFFFF, black & 0xFFFFFF) << p.x() << "," << p.y();
        }
        // Inside the frame: the picture, whose edge is no black.
        const QImage picture = CSplashScreen::renderPicture(104, 1.0);
        // The picture starts at (border, border). With border 3 the point (3, 153) of the grab is
        // (0, 150) of the picture.
        for (const QPoint& p : {QPoint(border, h / 2), QPoint(w / 2, border), QPoint(w - 1 - border, h / 2)})
            EXPECT_EQ(image.pixel(p), picture.pixel(p - QPoint(border, border))) << p.x() << "," << p.y();
    }
}

} // namespace
