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

#include <functional>
#include <memory>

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

// Runs the steps one by one, each from the program's own loop after it had
// a few turns (its idle turns run only there, as it waits for the next
// event); a step that returns false is run again a moment later.
void runSteps(QObject* context, std::shared_ptr<std::vector<std::function<bool()>>> steps, size_t next = 0)
{
    if (next >= steps->size())
        return;
    QTimer::singleShot(100, context, [context, steps, next] {
        runSteps(context, steps, (*steps)[next]() ? next + 1 : next);
    });
}

TEST(ToolbarsInTheProgram, EveryVisibleButtonShowsItsCommandsStateAfterEachTurn)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "toolbars";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);

    bool checked = false;
    // What the steps share lives as long as the run.
    AlbumContentsPanel* panel = nullptr;
    int waits = 0;
    auto check = [](CMainFrame& frame, const std::string& when) {
        const Shown shown = compareButtons(frame);
        EXPECT_GT(shown.bars, 1) << "the panes' toolbars are not shown";
        EXPECT_TRUE(shown.wrong.empty()) << when << ": " << joined(shown.wrong);
    };
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        auto steps = std::make_shared<std::vector<std::function<bool()>>>();
        steps->push_back([&, &frame = frame] {
            check(frame, "after start-up");
            ProgramRun::putOnRootPage(frame, {first, second});
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            if (!view) {
                ADD_FAILURE() << "no album page";
                frame.close();
                return false;
            }
            panel = view->getPanel();
            panel->setFocus();
            // The user's keys select the first photo, then the last.
            QTest::keyClick(panel, Qt::Key_Home);
            return true;
        });
        steps->push_back([&, &frame = frame] {
            EXPECT_EQ(panel->getFocusedItem(), 0);
            check(frame, "the first item selected");
            QTest::keyClick(panel, Qt::Key_End);
            return true;
        });
        steps->push_back([&, &frame = frame] {
            EXPECT_EQ(panel->getFocusedItem(), panel->getItemCount() - 1);
            check(frame, "the last item selected");
            // Edit Image clicked on the main toolbar.
            QWidget* editImage = nullptr;
            for (Utils::UI::CToolBarEx* bar : frame.findChildren<Utils::UI::CToolBarEx*>())
                for (QAction* action : bar->actions())
                    if (auto* command = qobject_cast<Utils::UI::CommandAction*>(action);
                        command && command->commandId() == 32811 && bar->isVisible())
                        editImage = bar->widgetForAction(action);
            if (!editImage) {
                ADD_FAILURE() << "no Edit Image button";
                frame.close();
                return false;
            }
            QTest::mouseClick(editImage, Qt::LeftButton);
            return true;
        });
        steps->push_back([&, &frame = frame] {
            // Waits for the photo, as the user does, at most 10 s.
            if (theImageModeController && theImageModeController->getBigImagePanel()->hasFullBitmap())
                return true;
            if (++waits < 100)
                return false;
            ADD_FAILURE() << "image mode did not show the photo";
            frame.close();
            return false;
        });
        steps->push_back([&, &frame = frame] {
            check(frame, "in image mode");
            checked = true;
            frame.close();
            return true;
        });
        runSteps(&frame, steps);
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
