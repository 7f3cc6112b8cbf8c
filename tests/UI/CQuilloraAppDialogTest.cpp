// The main window under a dialog that waits for the user follows what
// changed: the status bar's counts and the toolbars' buttons are refreshed
// once when the dialog starts waiting and again when asked, never inside a
// menu.
#include "UI/CQuilloraApp.h"

#include "Support/MainLoop.h"

#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

CQuilloraApp& theApp() { return *CQuilloraApp::getInstance(); }

using Testing::turnTheLoop;
using Testing::whenDoneOrAfter;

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
        whenDoneOrAfter(tip, Testing::ARRIVAL_LIMIT_MS, [&] { return refreshes.count > 0; }, [&] {
            whenWaiting = refreshes.count;
            theApp().requestIdleRefresh();
            whenDoneOrAfter(tip, Testing::ARRIVAL_LIMIT_MS, [&] { return refreshes.count > whenWaiting; }, [&] {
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
    EXPECT_TRUE(turnTheLoop(Testing::ARRIVAL_LIMIT_MS, [&] { return refreshes.count > 0; })) << "after the menu closed";
}

} // namespace
