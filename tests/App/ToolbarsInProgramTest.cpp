// Every toolbar of the window as the user sees it: after each turn of the
// program's loop, each button shows what its command says of itself now,
// on the panes' toolbars as on the main one, after start-up, after a
// selection and in image mode.
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Shown {
    int bars = 0;
    int buttons = 0;
    std::vector<std::string> wrong;
};

// The buttons of the visible toolbars whose look differs from what their
// command reports when asked now.
Shown compareButtons(CMainFrame& frame)
{
    Shown shown;
    for (Utils::UI::CToolBarEx* bar : frame.findChildren<Utils::UI::CToolBarEx*>()) {
        if (!bar->isVisible())
            continue;
        ++shown.bars;
        for (QAction* action : bar->actions()) {
            auto* command = qobject_cast<Utils::UI::CommandAction*>(action);
            if (!command)
                continue;
            ++shown.buttons;
            const bool enabled = command->isEnabled();
            const bool checked = command->isChecked();
            command->updateState();
            if (enabled != command->isEnabled() || checked != command->isChecked())
                shown.wrong.push_back(bar->objectName().toStdString() + ":" + std::to_string(command->commandId())
                                      + (enabled != command->isEnabled() ? " enabled" : " checked"));
        }
    }
    return shown;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& t : texts)
        text += t + "; ";
    return text;
}

// A few turns of the loop, each ending as it waits for the next event.
void letTheLoopTurn()
{
    for (int i = 0; i < 5; ++i)
        QTest::qWait(20);
}

TEST(ToolbarsInTheProgram, EveryVisibleButtonShowsItsCommandsStateAfterEachTurn)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "toolbars";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            letTheLoopTurn();
            Shown shown = compareButtons(frame);
            EXPECT_GT(shown.bars, 1) << "the panes' toolbars are not shown";
            EXPECT_TRUE(shown.wrong.empty()) << "after start-up: " << joined(shown.wrong);

            ProgramRun::putOnRootPage(frame, {first, second});
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            panel->setFocus();
            for (int item : {0, 1}) {
                panel->selectDrawers({panel->getItem(item)});
                panel->setFocusedItem(item);
                letTheLoopTurn();
                shown = compareButtons(frame);
                EXPECT_TRUE(shown.wrong.empty()) << "item " << item << " selected: " << joined(shown.wrong);
            }

            ASSERT_TRUE(frame.onCommand(32811)) << "Edit Image has no handler";
            ASSERT_NE(theImageModeController, nullptr);
            ASSERT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            letTheLoopTurn();
            shown = compareButtons(frame);
            EXPECT_TRUE(shown.wrong.empty()) << "in image mode: " << joined(shown.wrong);

            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
