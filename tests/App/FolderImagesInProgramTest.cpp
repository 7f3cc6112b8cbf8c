// The image files of a folder as the user reaches them: the program's own
// start-up, the Files pane opened from the View menu's command, the cells
// of the pictures folder with their thumbnails.
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/CMainFrame.h"
#include "UI/SingleInstance.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FoldersView.h"
#include "Support/Screenshot.h"
#include "UI/Utils/CommandTarget.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(FolderImagesInTheProgram, TheFilesPaneShowsThePicturesFolderWithThumbnails)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures";
    Preferences(L"/UI").put(L"Last Folder", Utils::pathToText(photos));
    ProgramRun::writePhoto(photos / "harbour.jpg", QColor(30, 90, 160));
    ProgramRun::writePhoto(photos / "meadow.jpg", QColor(60, 150, 40));

    // The thumbnails come from the program's own idle turns, which run
    // only in its main loop: the test looks from a timer of that loop.
    bool checked = false;
    QTimer poll;
    QElapsedTimer clock;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        auto* filesView = dynamic_cast<FilesView*>(frame.pane(CMainFrame::FILES));
        ASSERT_NE(filesView, nullptr) << "the files view is not in the Files pane";
        auto* folders = dynamic_cast<FoldersView*>(frame.pane(CMainFrame::FOLDERS));
        ASSERT_NE(folders, nullptr) << "the folders view is not in the Folders pane";
        // The last folder comes back at start.
        EXPECT_EQ(folders->getCurrentFolder(), photos);
        EXPECT_EQ(filesView->getLocationCtrl()->getLocation(), Utils::pathToText(photos));
        FolderImagesPanel* files = filesView->getFilesPanel();
        if (!frame.isPaneVisible(CMainFrame::ID_VIEW_FILES))
            frame.OnTogglePane(CMainFrame::ID_VIEW_FILES);
        clock.start();
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &frame, [&, files] {
            const bool shown = files->isVisible() && files->getItemCount() == 2
                               && files->getDrawer(0)->hasThumbnail() && files->getDrawer(1)->hasThumbnail();
            if (!shown && clock.elapsed() < 10000)
                return;
            poll.stop();
            EXPECT_TRUE(shown) << "the Files pane did not show both thumbnails";
            if (shown) {
                EXPECT_EQ(files->getDrawer(0)->getFileName(), L"harbour.jpg");
                // The Sort menu's commands reach the files pane along the
                // program's road from the main window.
                EXPECT_TRUE(Utils::UI::routeCommand(FolderImagesPanel::ID_SORT_DESCENDING, &frame));
                EXPECT_EQ(files->getDrawer(0)->getFileName(), L"meadow.jpg");
                EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(frame, QStringLiteral("CMainFrameFiles"))));
                checked = true;
            }
            frame.close();
            // The folder shown is kept for the next start.
            EXPECT_EQ(Preferences(L"/UI").get(L"Last Folder", L""), Utils::pathToText(photos));
        });
        poll.start();
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
