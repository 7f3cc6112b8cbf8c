#include "Utils/ProgressUpdater.h"

#include "Utils/ProgressThread.h"

#include "Support/FakeProgress.h"

#include <gtest/gtest.h>

using Utils::UI::ProgressThread;
using Utils::UI::ProgressUpdater;

TEST(ProgressUpdater, MapsPercentagesOntoItsStretchAndCompletesItWhenDestroyed)
{
    Testing::FakeProgress progress;
    ProgressThread::Scope session(ProgressThread::begin());
    session->setProgressAndMax(500, 5000);
    {
        ProgressUpdater updater(session.get(), 1000);
        EXPECT_TRUE(updater.onProgress(25));
        EXPECT_EQ(progress.position, 750);
        EXPECT_TRUE(updater.onProgress(60));
        EXPECT_EQ(progress.position, 1100);
    }
    EXPECT_EQ(progress.position, 1500);
}

TEST(ProgressUpdater, AnswersFalseOnceCancelledAndHandlesHugeStretches)
{
    Testing::FakeProgress progress;
    ProgressThread::Scope session(ProgressThread::begin());
    const int64_t huge = INT64_C(4000000000000000000); // x 100 would overflow 64 bits
    session->setProgressAndMax(0, huge);
    ProgressUpdater updater(session.get(), huge);
    EXPECT_TRUE(updater.onProgress(50));
    EXPECT_EQ(progress.position, huge / 2);
    progress.cancelled = true;
    EXPECT_FALSE(updater.onProgress(51));
}

// Percentages that go back (a sub-operation that starts again at 0) or past
// 100 leave the bar where it is or at the stretch's end: the session is
// never asked to move backwards or beyond the stretch.
TEST(ProgressUpdater, ThePositionOnlyMovesForwardsWithinItsStretch)
{
    Testing::FakeProgress progress;
    ProgressThread::Scope session(ProgressThread::begin());
    session->setProgressAndMax(500, 5000);
    struct Step {
        int percent;
        int64_t position;
    };
    const Step steps[] = {{40, 900}, {10, 900}, {0, 900}, {55, 1050}, {250, 1500}, {90, 1500}, {-20, 1500}};
    ProgressUpdater updater(session.get(), 1000);
    for (const Step& step : steps) {
        updater.onProgress(step.percent);
        EXPECT_EQ(progress.position, step.position) << step.percent << "%";
    }
}

// A second way of doing the same work after the first gave up half way
// (a lossless turn the file does not allow, then encoding): its 0 to 100
// percent run over what the first left, from where the bar stands.
TEST(ProgressUpdater, ANextPartRunsOverWhatIsLeftOfTheStretch)
{
    Testing::FakeProgress progress;
    ProgressThread::Scope session(ProgressThread::begin());
    session->setProgressAndMax(500, 5000);
    {
        ProgressUpdater updater(session.get(), 1000);
        updater.onProgress(50);
        ASSERT_EQ(progress.position, 1000);
        updater.startNextPart();
        struct Step {
            int percent;
            int64_t position;
        };
        for (const Step& step : {Step{0, 1000}, Step{10, 1050}, Step{60, 1300}, Step{100, 1500}}) {
            updater.onProgress(step.percent);
            EXPECT_EQ(progress.position, step.position) << step.percent << "%";
        }
    }
    EXPECT_EQ(progress.position, 1500);
}
