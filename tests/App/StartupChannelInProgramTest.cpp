// The program started where later starts cannot reach it.
#include "ProgramRun.h"
#include "Support/FakeMessageBoxes.h"
#include "UI/CMainFrame.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Something else (a folder) lies where the program's socket goes: it starts
// all the same, and its window says once, after the splash screen, that
// later starts cannot reach it and what to do.
TEST(StartupChannelInTheProgram, AFirstInstanceThatCannotListenSaysSoOnceInItsWindow)
{
    ProgramRun::prepareLaterStart();
    std::filesystem::create_directories(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
                                        "Orvanel Photo Album SingleInstance Shared File");
    std::unique_ptr<Testing::FakeMessageBoxes> boxes;
    std::vector<std::wstring> said;
    bool shown = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        boxes = std::make_unique<Testing::FakeMessageBoxes>();
        QTimer::singleShot(0, &frame, [&] {
            ProgramRun::waitUntil([&] { return !boxes->dialogs.empty(); });
            // A while more: it is said once.
            ProgramRun::waitUntil([] { return false; }, 1500);
            for (const auto& dialog : boxes->dialogs)
                said.push_back(dialog.text);
            shown = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    boxes.reset();
    ASSERT_TRUE(shown);
    ASSERT_EQ(said.size(), 1u) << "said once";
    EXPECT_EQ(said[0].rfind(L"Orvanel Photo Album can't be reached by its later starts while this window is open (", 0),
              0u);
    EXPECT_NE(said[0].find(L"Close this window and start the program again"), std::wstring::npos);
}
