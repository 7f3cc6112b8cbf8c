// Image mode's history and details panes as the user reaches them: the
// program's own start-up, Edit Image, a description typed into the details
// pane and kept when the user steps to the next photo.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/ImageDetailsView.h"
#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/BigImage/ImageInfoPanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/SingleInstance.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "Support/Screenshot.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Runs the whole program on two photos and works its panes from a zero-delay timer queued in
// onShown, so the steps run inside the program's own event loop. The typed text is checked in two
// places: on the controller's current image while the first photo is open, then on the image read
// back from the data manager after the step to the second. `checked` is set just before the window
// closes, so a run that ends without reaching the last step fails even if no single check did.
TEST(ImagePanesInTheProgram, TheDetailsPaneKeepsTypedTextWhenTheUserMovesOn)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::darkGreen);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::darkYellow);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            // The id is kept because, after the step to the next photo, the controller's current
            // image is no longer this one.
            const int32_t firstID = ProgramRun::putOnRootPage(frame, {first, second}).front();
            ASSERT_TRUE(frame.onCommand(32811));
            auto* history = dynamic_cast<ImageHistoryView*>(frame.pane(CMainFrame::IMAGE_HISTORY));
            auto* details = dynamic_cast<ImageDetailsView*>(frame.pane(CMainFrame::IMAGE_DETAILS));
            ASSERT_NE(history, nullptr) << "the history is not in its pane";
            ASSERT_NE(details, nullptr) << "the details are not in their pane";
            EXPECT_GT(history->getPanel()->count(), 0);
            details->selectTab(0);
            auto* info = dynamic_cast<ImageInfoPanel*>(details->getPanel(0));
            ASSERT_NE(info, nullptr);
            ASSERT_TRUE(info->descriptionBox()->isEnabled());
            info->descriptionBox()->setFocus();
            QTest::keyClicks(info->descriptionBox(), "Forest path");
            // The box still has the focus here: typing alone has to reach the current image, with
            // no step that confirms the text.
            EXPECT_EQ(theImageModeController->getCurImage().description, L"Forest path");
            Testing::saveScreenshot(frame, QStringLiteral("CMainFrameImageDetails"));

            ASSERT_TRUE(theImageModeController->getFilmstrip()->onCommand(813)) << "Next";
            Data::Image stored;
            ASSERT_TRUE(Data::theDataManager.getImage(firstID, stored));
            EXPECT_EQ(stored.description, L"Forest path");
            // `info` is still the same panel, now on a photo with no description, so text left
            // over from the first one would show up here.
            EXPECT_TRUE(info->descriptionBox()->getText().empty()) << "the second photo's description";
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
