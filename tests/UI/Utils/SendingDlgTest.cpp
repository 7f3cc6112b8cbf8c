/*
 * Tests the small window shown while something is being sent: it cannot be closed by the user, and
 * the sending code keeps it alive by pumping events itself. The window is created by show() and
 * goes with its SendingDlg object. The objects also form an order of which the newest living one
 * is current. A quit request handled by the pump must not stop the work, yet must still end the
 * main loop later.
 */
#include "UI/Utils/SendingDlg.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Counts the events posted to it.
class SendingReceiver : public QObject {
public:
    int received = 0;

protected:
    // Counts only the events that post() sends; the rest go on to QObject as usual.
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++received;
        return true;
    }
};

// The events wait in the queue until something pumps them. postEvent takes ownership of each one,
// so nothing is deleted here.
void post(SendingReceiver& receiver, int count)
{
    for (int i = 0; i < count; ++i)
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
}

} // namespace

TEST(SendingDlg, ShowsItsLineWithoutACloseBoxAndRefusesToClose)
{
    SendingDlg sending(L"Sending the report to the server", nullptr);
    EXPECT_EQ(sending.window(), nullptr);
    sending.show();
    QDialog* window = sending.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sending"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);
    const auto labels = window->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Sending the report to the server"));

    // Neither a close request nor Escape may hide it: the window goes when its owner does.
    window->close();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

TEST(SendingDlg, PumpHandlesEveryWaitingEventAndNeverWaits)
{
    SendingDlg::pumpMessages(); // nothing waiting: returns at once
    SendingReceiver receiver;
    SendingDlg sending(L"Sending", nullptr);
    sending.show();
    post(receiver, 5);
    SendingDlg::pumpMessages();
    EXPECT_EQ(receiver.received, 5);

    // A window destroyed from outside: the pump and the destructor cope.
    delete sending.window();
    EXPECT_EQ(sending.window(), nullptr);
    post(receiver, 2);
    SendingDlg::pumpMessages();
    // The 5 from before and the 2 just posted.
    EXPECT_EQ(receiver.received, 7);
}

TEST(SendingDlg, ClosingAnOlderWindowLeavesTheNewerOneCurrent)
{
    EXPECT_EQ(SendingDlg::current(), nullptr);
    auto older = std::make_unique<SendingDlg>(L"first", nullptr);
    auto newer = std::make_unique<SendingDlg>(L"second", nullptr);
    older->show();
    newer->show();
    EXPECT_EQ(SendingDlg::current(), newer.get());
    // The older one goes first, out of order; that must not clear or change what is current.
    older.reset();
    EXPECT_EQ(SendingDlg::current(), newer.get());
    ASSERT_NE(newer->window(), nullptr);
    EXPECT_TRUE(newer->window()->isVisible());
    newer.reset();
    EXPECT_EQ(SendingDlg::current(), nullptr);

    // Neither of these is shown, so being built is enough to count. When the newer one goes, the
    // one before it becomes current again.
    auto first = std::make_unique<SendingDlg>(L"first", nullptr);
    auto second = std::make_unique<SendingDlg>(L"second", nullptr);
    second.reset();
    EXPECT_EQ(SendingDlg::current(), first.get());
}

TEST(SendingDlg, AQuitRequestWhileSendingIsActedOnAfterwards)
{
    bool stillSendingAfterQuit = false;
    // Started from within exec, so that the quit request reaches a running main loop.
    QTimer::singleShot(0, [&] {
        SendingDlg sending(L"Sending", nullptr);
        sending.show();
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        SendingDlg::pumpMessages();
        // A second pump after the one that met the quit: it too must return and leave the window
        // up.
        SendingDlg::pumpMessages();
        // The work goes on with its window up.
        stillSendingAfterQuit = sending.window() && sending.window()->isVisible();
    });
    QTimer safety;
    safety.setSingleShot(true);
    // Exit code 99 after 10 seconds tells a lost quit request from the normal 0.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(stillSendingAfterQuit);
}
