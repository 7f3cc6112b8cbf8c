// The main window under a dialog that waits for the user follows what
// changed: the status bar's counts and the toolbars' buttons are refreshed
// once when the dialog starts waiting and again when asked, never inside a
// menu.
#include "UI/CQuilloraApp.h"

#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

CQuilloraApp& theApp() { return *CQuilloraApp::getInstance(); }

// Turns the main loop (its idle turns come when it is about to wait) until
// `done` holds or the time is up; whether it holds.
bool turnTheLoop(int ms, const std::function<bool()>& done = [] { return false; })
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

struct Refreshes {
    Refreshes() { theApp().setIdleRefresh([this] { ++count; }); }
    ~Refreshes() { theApp().setIdleRefresh(nullptr); }
    int count = 0;
};

// The first start: the import fills the page, then the tip of the day opens
// at once, with no turn of the main loop in between and long after the last
// click. The status bar must not keep the count of the page before the
// import until the tip is closed.
TEST(CQuilloraAppDialog, AWaitingDialogRefreshesTheWindowUnderItAndWhenAsked)
{
    Refreshes refreshes;
    // Idle turns since the last input: no refresh is due of its own.
    turnTheLoop(100);
    refreshes.count = 0;
    int whenWaiting = -1;
    int whenAsked = -1;
    QDialog tip;
    QTimer::singleShot(0, &tip, [&] {
        QTimer::singleShot(100, &tip, [&] {
            whenWaiting = refreshes.count;
            theApp().requestIdleRefresh();
            QTimer::singleShot(100, &tip, [&] {
                whenAsked = refreshes.count;
                tip.accept();
            });
        });
    });
    tip.exec();
    EXPECT_GE(whenWaiting, 1) << "the dialog started waiting";
    EXPECT_GT(whenAsked, whenWaiting) << "asked while it waits";
}

TEST(CQuilloraAppDialog, AnOpenMenuHoldsTheRefresh)
{
    Refreshes refreshes;
    turnTheLoop(100);
    refreshes.count = 0;
    int whileOpen = -1;
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    QTimer::singleShot(0, &menu, [&] {
        theApp().requestIdleRefresh();
        QTimer::singleShot(100, &menu, [&] {
            whileOpen = refreshes.count;
            menu.close();
        });
    });
    menu.exec(QPoint(10, 10));
    EXPECT_EQ(whileOpen, 0);
    EXPECT_TRUE(turnTheLoop(2000, [&] { return refreshes.count > 0; })) << "after the menu closed";
}

} // namespace
