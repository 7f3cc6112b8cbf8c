// The main window's tool commands: every row answers for its command, a
// row without a handler shows disabled, a tool that needs the thumbnails
// mode is disabled in image mode, and removing them leaves nothing behind.
#include "UI/ToolCommands.h"

#include "UI/CMainFrame.h"
#include "UI/Utils/MainWindow.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct State {
    bool answered;
    bool enabled;
    bool operator==(const State&) const = default;
};

class ToolCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Preferences::root().node(L"Backup (Other)").put(
            L"Backup Database Folder", Utils::pathToText(std::filesystem::path(std::getenv("HOME")) / "Backups"));
        frame = std::make_unique<CMainFrame>();
        Utils::UI::MainWindow::set(frame.get());
        ToolCommands::install(frame.get());
    }
    void TearDown() override
    {
        ToolCommands::install(nullptr);
        Utils::UI::MainWindow::set(nullptr);
        frame.reset();
    }
    State state(uint32_t id) const
    {
        Utils::UI::CommandState result;
        const bool answered = frame->onUpdateCommand(id, result);
        return {answered, result.enabled};
    }
    std::unique_ptr<CMainFrame> frame;
};

// The rows whose tool has been built: enabled in the thumbnails mode, in
// image mode.
const std::map<uint32_t, std::pair<bool, bool>> BUILT = {
    {7500, {true, false}},
    {7700, {true, false}},
    {7100, {true, false}},
    {7200, {true, false}},
    {7800, {true, false}},
    {8200, {true, false}},
    {8230, {true, false}},
    {6400, {true, true}},
    {7600, {true, true}},
};

TEST_F(ToolCommandsTest, EveryRowAnswersAndOnlyBuiltToolsAreEnabled)
{
    const uint32_t ids[] = {7500, 7700, 7100, 7200, 7800, 8200, 8230, 6400, 7600};
    for (bool imageMode : {false, true}) {
        if (imageMode)
            frame->OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
        for (uint32_t id : ids) {
            const auto built = BUILT.find(id);
            const bool enabled =
                built != BUILT.end() && (imageMode ? built->second.second : built->second.first);
            EXPECT_EQ(state(id), (State {true, enabled})) << id << (imageMode ? " in image mode" : "");
            if (!enabled) {
                EXPECT_FALSE(frame->onCommand(id)) << id;
            }
        }
    }
}

TEST_F(ToolCommandsTest, RemovingThemLeavesNoTarget)
{
    ToolCommands::install(nullptr);
    EXPECT_FALSE(state(7500).answered);
    ToolCommands::install(frame.get());
    ToolCommands::install(frame.get());
    EXPECT_EQ(state(7500).answered, true) << "installed once, however often asked";
}

} // namespace
