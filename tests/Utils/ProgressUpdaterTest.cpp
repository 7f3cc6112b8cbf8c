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
