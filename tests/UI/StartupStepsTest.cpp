// What each kind of start does once its window is made.
#include "UI/StartupSteps.h"

#include <gtest/gtest.h>

namespace {

using UI::StartupSteps::FirstCommandPlan;

// The plan depends on two flags only, so the four rows cover every input. A first start wins over
// a named file and gets neither the file layout nor the snapshot and download.
TEST(StartupSteps, TheFirstCommandFollowsTheFirstStartAndTheNamedFile)
{
    const struct {
        bool firstStart;
        bool fileNamed;
        FirstCommandPlan::Command command;
        bool fileLayout;
        bool snapshotAndDownload;
    } cases[] = {
        {true, false, FirstCommandPlan::FIRST_TIME_WIZARD, false, false},
        {true, true, FirstCommandPlan::FIRST_TIME_WIZARD, false, false}, // the file is ignored
        {false, false, FirstCommandPlan::STARTUP_CHECKS, false, true},
        {false, true, FirstCommandPlan::OPEN_ARGUMENT_FILE, true, false},
    };
    for (const auto& c : cases) {
        // A Message writes a bool as a word, so a failure in the last row is traced as
        // "falsetrue".
        SCOPED_TRACE(testing::Message() << c.firstStart << c.fileNamed);
        const FirstCommandPlan plan = UI::StartupSteps::planFirstCommand(c.firstStart, c.fileNamed);
        EXPECT_EQ(plan.command, c.command);
        EXPECT_EQ(plan.fileLayout, c.fileLayout);
        EXPECT_EQ(plan.snapshotAndDownload, c.snapshotAndDownload);
    }
}

} // namespace
