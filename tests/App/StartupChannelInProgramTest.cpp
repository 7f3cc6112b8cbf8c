// The program started where later starts cannot reach it.
#include "ProgramRun.h"
#include "Support/FakeMessageBoxes.h"
#include "UI/CMainFrame.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// Something else (a folder) lies where the program's socket goes: it starts
// all the same, and its window says once, after the splash screen, that
// later starts cannot reach it and what to do.
TEST(StartupChannelInTheProgram, AFirstInstanceThatCannotListenSaysSoOnceInItsWindow)
{
    ProgramRun::prepareLaterStart();
    std::filesystem::create_directories(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
                                        "Orvanel Photo Album SingleInstance Shared File");
    std::unique_ptr<Testing::FakeMessageBoxes> boxes;
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        boxes = std::make_unique<Testing::FakeMessageBoxes>();
        QTimer::singleShot(0, &frame, [&] {
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return !boxes->dialogs.empty(); }));
            // A while more: it is said once.
            ProgramRun::waitUntil([] { return false; }, 1500);
            ASSERT_EQ(boxes->dialogs.size(), 1u);
            const std::wstring& text = boxes->dialogs[0].text;
            EXPECT_EQ(text.rfind(L"Orvanel Photo Album can't be reached by its later starts while this window is open (",
                                 0),
                      0u);
            EXPECT_NE(text.find(L"Close this window and start the program again"), std::wstring::npos);
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    boxes.reset();
    EXPECT_TRUE(checked);
}
