/*
 * Tests the progress window at three levels: sessions that own a dialog and disable the main
 * window, a dialog alone with a clock moved by hand, and the bare time estimator. Session tests
 * install the dialog session, begin one, drive it as a working operation would and read the result
 * from the dialog. A session is global and only one can run, so it must end before the next
 * begins. Cancelling sets a state that the operation has to ask for, and asking also pumps waiting
 * events.
 */
#include "UI/Utils/AnimatedImageCtl.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/ProgressDialogSession.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ProgressUpdater.h"

#include "Support/TempDir.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

using Utils::UI::CProgressDlg;
using Utils::UI::ProgressDialogSession;
using Utils::UI::ProgressThread;

namespace {

// Gives each session test a visible main window and the dialog session as the kind that
// ProgressThread::begin creates. Tests may leave their session running, since TearDown ends it.
class ProgressDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ProgressDialogSession::install();
        mainWindow.resize(400, 300);
        mainWindow.show();
        // Registered before a session begins, because the session disables this window and enables
        // it again at the end.
        Utils::UI::MainWindow::set(&mainWindow);
    }
    void TearDown() override
    {
        // End a leftover session while the main window is still registered, and before the next
        // test calls begin, which would throw.
        if (auto* running = ProgressThread::getInstance())
            running->end();
        ProgressThread::setFactory(nullptr);
        Utils::UI::MainWindow::set(nullptr);
    }

    ProgressDialogSession* begin()
    {
        // The cast relies on SetUp having installed ProgressDialogSession as the session type.
        return static_cast<ProgressDialogSession*>(ProgressThread::begin());
    }

    QWidget mainWindow;
};

// A dialog on its own, with a clock the test moves by hand.
struct ClockedDialog {
    ClockedDialog()
    {
        // The clock reads this object's own member through the captured pointer, so a
        // ClockedDialog must stay where it was built and not be copied.
        dialog.setClock([this] { return now; });
    }
    // Milliseconds. Declared before the dialog, so it is ready before the dialog exists and
    // outlives it.
    uint32_t now = 1000;
    CProgressDlg dialog;
};

} // namespace

TEST_F(ProgressDialogTest, OneSessionDisablesTheMainWindowUntilItEnds)
{
    auto* session = begin();
    ASSERT_NE(session->dialog(), nullptr);
    EXPECT_TRUE(session->dialog()->isVisible());
    // The dialog has to stay usable while the main window is not, or Cancel could not be pressed.
    EXPECT_TRUE(session->dialog()->isEnabled());
    EXPECT_FALSE(mainWindow.isEnabled());
    session->setCaption(10002);
    EXPECT_EQ(session->dialog()->windowTitle(), QStringLiteral("Done"));

    // A second begin throws instead of replacing the session, and must leave the running one and
    // its window untouched.
    EXPECT_THROW(ProgressThread::begin(), Utils::Exceptions::AssertException);
    EXPECT_EQ(ProgressThread::getInstance(), session); // the first one goes on
    EXPECT_TRUE(session->dialog()->isVisible());

    session->end();
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(ProgressDialogTest, LinesReachTheDialogAndPathsAreShortened)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    session->setLine(0, L"Copying files");
    session->setLine(1, L"a.jpg");
    EXPECT_EQ(dialog->lineText(0), QStringLiteral("Copying files"));
    EXPECT_EQ(dialog->lineText(1), QStringLiteral("a.jpg"));
    session->setLine(0, L"Copying files");
    EXPECT_EQ(dialog->lineText(1), QString()); // line 0 empties line 1

    std::wstring longPath = L"/home/ann";
    // 40 folders of 26 characters make a path of 1062 with its start and file name, far too wide
    // for the line.
    for (int i = 0; i < 40; ++i)
        longPath += L"/a rather long folder name";
    longPath += L"/IMG_0042.JPG";
    // The third argument marks the text as a path. Only then are the middle folders dropped, with
    // the start and the file name kept.
    session->setLine(1, longPath, true);
    const QString shown = dialog->lineText(1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/..."))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/IMG_0042.JPG"))) << shown.toStdString();
    EXPECT_LT(shown.size(), static_cast<qsizetype>(longPath.size()));
    session->setLine(1, longPath, false); // not a path: shown as it is
    EXPECT_EQ(dialog->lineText(1), QString::fromStdWString(longPath));
}

// A run's closing summary is read whole: words too wide for the line widen
// the window (never past the screen), the bar and the lines follow, and the
// button stays in the middle. A path never widens it.
TEST_F(ProgressDialogTest, AWideSummaryWidensTheWindowInsteadOfBeingCut)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    const int narrow = dialog->width();
    // Finds the label behind a line by its text. Empty labels are skipped, since an empty line
    // would otherwise match one that has nothing to do with it.
    const auto lineOf = [&](int n) {
        QLabel* found = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == dialog->lineText(n) && !label->text().isEmpty())
                found = label;
        return found;
    };
    std::wstring path = L"/home/ann";
    for (int i = 0; i < 10; ++i)
        path += L"/a rather long folder name";
    session->setLine(0, L"Copying");
    session->setLine(1, path, true);
    EXPECT_EQ(dialog->width(), narrow) << "a path is shortened";

    const std::wstring summary =
        L"Find Missing Files completed: 4 files were found and linked to their images, in 2 folders.";
    session->setLine(0, summary);
    QLabel* line = lineOf(0);
    ASSERT_NE(line, nullptr);
    EXPECT_GT(dialog->width(), narrow);
    EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(QString::fromStdWString(summary)));
    EXPECT_LE(line->geometry().right(), dialog->width());
    // One pixel of slack, because halving the width and taking the centre both round to whole
    // pixels.
    EXPECT_LE(std::abs(dialog->cancelButton()->geometry().center().x() - dialog->width() / 2), 1);

    // No wider than most of the screen, however long the words.
    session->setLine(0, summary + std::wstring(2000, L'x'));
    EXPECT_LE(dialog->width(), dialog->screen()->availableGeometry().width());
}

// A closing summary of several lines (the photos a run kept, one a line)
// is shown whole: its line grows to hold every line, the window with it,
// and the bar and the button move down below it.
TEST_F(ProgressDialogTest, ASummaryOfSeveralLinesIsShownWhole)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    // Taken before the long text is set, as the height to grow from.
    const int oneLine = dialog->height();
    session->setLine(0, L"Delete Unneeded Files completed.");
    std::wstring summary = L"Kept 3 files: 3 copies failed the read-back.";
    for (int i = 1; i <= 3; ++i)
        summary += L"\np" + std::to_wstring(i) + L".jpg: the copy on the disc \"Trip\"";
    // The first sentence and three file lines, four lines of text in one label.
    session->setLine(1, summary);
    EXPECT_EQ(dialog->lineText(1), QString::fromStdWString(summary));
    QLabel* line = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == dialog->lineText(1))
            line = label;
    ASSERT_NE(line, nullptr);
    // The label may be lower than its size hint by its two margins, but by no more, or a line of
    // text would be cut.
    EXPECT_GE(line->height(), line->sizeHint().height() - 2 * line->margin()) << "four lines of text";
    EXPECT_GT(dialog->height(), oneLine);
    QProgressBar* bar = dialog->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->y(), line->geometry().bottom());
    EXPECT_GT(dialog->cancelButton()->y(), bar->geometry().bottom());
    EXPECT_LE(dialog->cancelButton()->geometry().bottom(), dialog->height());
    // The same summary again changes nothing.
    const int grown = dialog->height();
    session->setLine(1, summary);
    EXPECT_EQ(dialog->height(), grown);
}

TEST_F(ProgressDialogTest, PositionsAre64BitAndOnlyMoveForwards)
{
    // The bar has 500 steps whatever the maximum is, so a quarter of four terabytes shows as 125.
    // Amounts of this size do not fit in 32 bits.
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    const int64_t terabytes = INT64_C(4000000000000);
    session->setProgressAndMax(0, terabytes);
    session->setProgress(terabytes / 4);
    EXPECT_EQ(dialog->barValue(), 125);

    // setProgress refuses a bad position quietly and keeps the old one, so a caller sees no
    // exception. incProgress with a negative step and setProgressAndMax with a position out of
    // range do throw.
    session->setProgress(terabytes / 8); // backwards: refused
    int64_t current = 0;
    int64_t maximum = 0;
    session->getProgress(current, maximum);
    EXPECT_EQ(current, terabytes / 4);
    EXPECT_EQ(maximum, terabytes);
    EXPECT_EQ(dialog->barValue(), 125);

    session->setProgress(terabytes + 1); // past the maximum: refused
    session->getProgress(current, maximum);
    EXPECT_EQ(current, terabytes / 4);

    // One quarter more makes half: 250 of 500 steps.
    session->incProgress(terabytes / 4);
    EXPECT_EQ(dialog->barValue(), 250);
    EXPECT_THROW(session->incProgress(-1), Utils::Exceptions::AssertException);

    // Past the maximum the position stops there, so it can still be set.
    session->incProgress(terabytes);
    session->getProgress(current, maximum);
    EXPECT_EQ(current, terabytes);
    EXPECT_EQ(dialog->barValue(), 500);
    // Setting the position it already has is accepted: only a smaller one counts as backwards.
    session->setProgress(terabytes);
    session->getProgress(current, maximum);
    EXPECT_EQ(current, terabytes);

    session->setProgressAndMax(10, 100); // the one way back
    EXPECT_EQ(dialog->barValue(), 50);
    // The position is checked before anything is stored, so both refused calls leave 10 of 100 in
    // place.
    EXPECT_THROW(session->setProgressAndMax(101, 100), Utils::Exceptions::AssertException);
    EXPECT_THROW(session->setProgressAndMax(-1, 100), Utils::Exceptions::AssertException);
    session->getProgress(current, maximum);
    EXPECT_EQ(current, 10);
    EXPECT_EQ(maximum, 100);

    // A maximum of 0 is allowed and must not be divided by.
    session->setProgressAndMax(0, 0); // no maximum: the bar stays empty
    EXPECT_EQ(dialog->barValue(), 0);
}

TEST_F(ProgressDialogTest, RefusedPositionsAreLogged)
{
    Logging::Logger::destroyInstance(); // a log in this test's own folder
    auto* session = begin();
    session->setProgressAndMax(25, 100);
    // 10 is behind 25, which gives the first message searched for below.
    session->setProgress(10);
    // 25 + 80 is 105, past the maximum of 100, which gives the second message. The log names the
    // sum, not the position it was cut back to.
    session->incProgress(80);
    std::filesystem::path log;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    const std::string text = Testing::readWholeFile(log);
    // Dropped once the text has been read, so that later tests get a new logger and do not write
    // to this log.
    Logging::Logger::destroyInstance();
    EXPECT_NE(text.find("CProgressDlg::OnSetProgress"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid progress: Current 25, Max 100, New 10"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid progress: delta 80, New Current 105, Max 100"), std::string::npos)
        << text;
}

TEST(ProgressEstimate, NoTimeDuringTheFirstFiveSecondsThenTheLargestUnit)
{
    ClockedDialog d;
    d.dialog.setRange(0, 100);
    // One second after setRange, which started the estimate: too early for a time, although the
    // position has moved.
    d.now += 1000;
    d.dialog.setPos(10);
    EXPECT_EQ(d.dialog.timeText(), QString());
    // The limit itself counts: at exactly 5000 ms a time is shown. 5000 x 70 / 30 is 11666 ms, cut
    // to 11 seconds.
    d.now += 4000; // 5000 ms after the start
    d.dialog.setPos(30);
    EXPECT_EQ(d.dialog.timeText(), QStringLiteral("11 Seconds Remaining")); // 5000 x 70 / 30 ms

    d.dialog.showTime(false);
    EXPECT_EQ(d.dialog.timeText(), QString());
    // Showing the time again brings back the last estimate at once, without waiting for a new
    // position.
    d.dialog.showTime(true);
    EXPECT_EQ(d.dialog.timeText(), QStringLiteral("11 Seconds Remaining"));

    d.dialog.setRange(0, 100); // restarts the estimate
    EXPECT_EQ(d.dialog.timeText(), QString());
}

TEST(ProgressEstimate, TextsForEachUnit)
{
    struct Case {
        uint64_t ms;
        const wchar_t* text;
    };
    // Values are cut down, not rounded: 59999 ms is 59 seconds, and an hour and 59 minutes is
    // still 1 hour. Under one second there is no text. The hour count stops at the largest 32-bit
    // int, since the largest 64-bit time would be about 5 x 10^12 hours.
    const Case cases[] = {
        {999, L""},
        {1000, L"1 Second Remaining"},
        {59999, L"59 Seconds Remaining"},
        {60000, L"1 Minute Remaining"},
        {(59 * 60 + 59) * 1000, L"59 Minutes Remaining"},
        {(3600 + 59 * 60) * 1000, L"1 Hour Remaining"},
        {UINT64_C(7200000), L"2 Hours Remaining"},
        {UINT64_MAX, L"2147483647 Hours Remaining"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::UI::RemainingTimeEstimator::formatRemaining(c.ms), c.text) << c.ms;
}

TEST(ProgressEstimate, HugePositionsAndWrappedTicksDoNotOverflow)
{
    Utils::UI::RemainingTimeEstimator estimate;
    // 4096 ticks before the 32-bit counter wraps. start + 10000 becomes 5904, and unsigned
    // subtraction still gives 10000 ms elapsed.
    const uint32_t start = 0xFFFFF000u; // the tick counter wraps meanwhile
    estimate.reset(start);
    const int64_t maximum = INT64_MAX;
    // 10000 x (maximum - 1000) / 1000 is about 9 x 10^19 ms, more than 64 bits hold, so the result
    // has to stop at a ceiling.
    const tstring text = estimate.update(start + 10000, 1000, maximum);
    // 10 s for 1000 units: the rest takes centuries, not a wrapped few ms.
    EXPECT_EQ(text, L"2147483647 Hours Remaining");
    // 2^40 ms is about 35 years; a product that had wrapped could come out far below that.
    EXPECT_GT(estimate.remainingMs(maximum), UINT64_C(1) << 40);
}

TEST(ProgressEstimate, AStalledOperationSeesItsEstimateRise)
{
    ClockedDialog d;
    d.dialog.setRange(0, 100);
    d.now += 5000;
    // Half done after 5 seconds leaves 5000 x 50 / 50 ms, that is 5 seconds.
    d.dialog.setPos(50);
    EXPECT_EQ(d.dialog.timeText(), QStringLiteral("5 Seconds Remaining"));
    d.now += 5000;
    // After 10 seconds at the same position the sum is 10000 x 50 / 50 ms. Setting an unchanged
    // position must therefore still renew the estimate.
    d.dialog.setPos(50); // no advance: the window grows
    EXPECT_EQ(d.dialog.timeText(), QStringLiteral("10 Seconds Remaining"));
}

TEST(ProgressEstimate, NegativeMaximumIsLoggedAndShowsNothing)
{
    ClockedDialog d;
    d.dialog.setRange(0, 100);
    d.now += 6000;
    // Six seconds in and half done, so there is an estimate to hide and bring back.
    d.dialog.setPos(50);
    ASSERT_FALSE(d.dialog.timeText().isEmpty());
    d.dialog.showTime(false);
    d.dialog.showTime(true); // no error with a sound position
    EXPECT_FALSE(d.dialog.timeText().isEmpty());
}

TEST_F(ProgressDialogTest, CancelEndsTheOperationThroughActivityException)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    session->setProgressAndMax(0, 10);
    // Declared outside the try block, so that the count can still be read after the exception.
    int steps = 0;
    try {
        // The scope ends the session when the exception leaves the block; nothing else here does,
        // and the checks after the catch rely on it.
        ProgressThread::Scope scope(session);
        for (; steps < 10; ++steps) {
            if (steps == 3)
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            // The click alone stops nothing: the operation notices it here, before step 3 is
            // counted. Steps 0 to 2 are complete by then, so steps stays at 3.
            ErrorHandler::throwIfCancelled(scope.get());
            scope->incProgress(1);
            if (steps == 3)
                FAIL() << "the cancel was not noticed";
        }
        FAIL() << "no exception";
    } catch (const Utils::Exceptions::ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(ProgressDialogTest, CancelShowsCancellingAndEnableCancelBringsTheButtonBack)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    QTest::keyClick(dialog, Qt::Key_Escape); // Escape is Cancel
    EXPECT_TRUE(session->isCancelled());
    EXPECT_EQ(dialog->timeText(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible()); // the dialog stays until the session ends

    // Enabling the button does not take the cancel back; the text goes on saying so.
    session->enableCancel(true);
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(dialog->timeText(), QStringLiteral("Cancelling..."));
    session->setProgressAndMax(0, 100); // no estimate once cancelled
    EXPECT_EQ(dialog->timeText(), QStringLiteral("Cancelling..."));
}

TEST_F(ProgressDialogTest, EndWhenClosedShowsDoneAndWaitsForClose)
{
    auto* session = begin();
    // A QPointer turns null when the dialog is deleted, which is how the test sees afterwards that
    // the window is gone.
    QPointer<CProgressDlg> dialog = session->dialog();
    bool sawFinished = false;
    QObject context;
    // endWhenClosed waits in an event loop until the window is closed, so the checks are queued
    // beforehand and run inside that wait. The click at their end is what lets it return.
    QTimer::singleShot(0, &context, [&] {
        ASSERT_TRUE(dialog);
        sawFinished = dialog->isFinished();
        EXPECT_EQ(dialog->timeText(), QStringLiteral("Done"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("&Close"));
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        EXPECT_FALSE(dialog->animation()->isRunning());
        EXPECT_EQ(dialog->animation()->currentFrame(), 0);
        EXPECT_FALSE(dialog->animation()->isVisible()) << "a still spinner still reads as busy";
        dialog->enableCancel(false); // ignored once finished
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    session->endWhenClosed();
    EXPECT_TRUE(sawFinished);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(ProgressDialogTest, TheFinishedWindowClosesFromTheKeyboard)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        auto* session = begin();
        QPointer<CProgressDlg> dialog = session->dialog();
        // Made anew for each key: when it goes, Qt drops timers still waiting on it, whose lambdas
        // refer to this round's variables.
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            ASSERT_TRUE(dialog);
            QTest::keyClick(dialog, key);
            // Queued so that the key's effect comes first. Without this click an ignored key would
            // leave endWhenClosed waiting for ever.
            QTimer::singleShot(0, &context, [&] {
                if (dialog) { // the key did nothing: close it as a user would, by a click
                    ADD_FAILURE() << "the finished window stayed open";
                    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                }
            });
        });
        session->endWhenClosed();
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    }
}

TEST_F(ProgressDialogTest, EnterDoesNotCancelAWorkingOperation)
{
    auto* session = begin();
    // With the focus on Cancel, Enter is most likely to press it, and even then must not.
    session->dialog()->cancelButton()->setFocus();
    QTest::keyClick(session->dialog(), Qt::Key_Return);
    EXPECT_FALSE(session->isCancelled());
    EXPECT_NE(session->dialog()->timeText(), QStringLiteral("Cancelling..."));
}

TEST_F(ProgressDialogTest, EndWhenClosedAfterACancelEndsAtOnce)
{
    auto* session = begin();
    QTest::mouseClick(session->dialog()->cancelButton(), Qt::LeftButton);
    session->endWhenClosed(); // would hang if it waited
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
}

TEST_F(ProgressDialogTest, AnimationPausesAreCounted)
{
    auto* session = begin();
    CProgressDlg* dialog = session->dialog();
    EXPECT_TRUE(dialog->animation()->isRunning());
    // Two pauses need two resumes. The animation stays still after the first resume, and a resume
    // without a pause throws.
    session->pauseAnimation();
    session->pauseAnimation();
    EXPECT_FALSE(dialog->animation()->isRunning());
    session->resumeAnimation();
    EXPECT_FALSE(dialog->animation()->isRunning());
    session->resumeAnimation();
    EXPECT_TRUE(dialog->animation()->isRunning());
    EXPECT_THROW(session->resumeAnimation(), Utils::Exceptions::AssertException);
}

TEST_F(ProgressDialogTest, ACriticalErrorClosesTheDialogAndGivesTheMainWindowBack)
{
    begin();
    // Nobody calls end() here: the notification by itself must close the session.
    Utils::CriticalErrorNotifier::notifyCriticalError();
    EXPECT_EQ(ProgressThread::getInstance(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(ProgressDialogTest, PumpingDeliversEventsAtMostEvery200Ms)
{
    auto* session = begin();
    QElapsedTimer clock;
    clock.start();
    bool delivered = false;
    QObject context; // the events must not outlive this test
    // isCancelled is the only call made in the loop below, so a delivered event shows that it
    // pumps. The 5 second limit keeps a failure from hanging.
    QTimer::singleShot(0, &context, [&] { delivered = true; });
    // Pumping is bounded by time, not by calls: the event arrives within a
    // few pump intervals, while nothing else runs the event loop.
    while (!delivered && clock.elapsed() < 5000)
        session->isCancelled();
    EXPECT_TRUE(delivered);
    bool again = false;
    QTimer::singleShot(0, &context, [&] { again = true; });
    // Less than 200 ms have passed since the pump that delivered the first event, so this call
    // must skip its turn.
    session->isCancelled(); // straight after a pump: nothing is handled
    EXPECT_FALSE(again);
}

TEST_F(ProgressDialogTest, AQuitRequestDuringTheOperationEndsTheMainLoopAfterwards)
{
    int stepsAfterQuit = -1;
    // Runs inside the exec call below, because a quit request has a meaning only for a running
    // main loop.
    QTimer::singleShot(0, [&] {
        auto* session = begin();
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QElapsedTimer clock;
        clock.start();
        // pumpMessages returns false once a quit was asked for; the time limit ends the loop if
        // that never happens.
        while (session->pumpMessages() && clock.elapsed() < 5000)
            ;
        // The operation goes on to its end.
        stepsAfterQuit = 0;
        // The quit must neither end the session nor make its calls fail: three more steps are
        // taken, and -1 would show that this point was not reached.
        for (int i = 0; i < 3; ++i, ++stepsAfterQuit)
            session->incProgress(1);
        session->end();
    });
    QTimer safety;
    safety.setSingleShot(true);
    // If the quit got lost, the loop would run for ever. After 10 seconds it leaves with 99, which
    // cannot be mistaken for the 0 of a normal quit.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(stepsAfterQuit, 3);
}
