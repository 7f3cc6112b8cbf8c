// The album page and the shoebox as the user reaches them: the program's own
// start-up shows the last section's page in its pane, Edit Image on it opens
// image mode on the page's photos, and Escape comes back to the page with
// the photo selected.
#include "Commands/CommandsManager.h"
#include "Commands/CreateSectionCmd.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/Section.h"
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/CMainStatusBar.h"
#include "UI/SingleInstance.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/AlbumsTreeCtrl.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/ImageDrawer.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(AlbumPageInTheProgram, ThePageShowsTheSectionAndOpensItsPhotosInImageMode)
{
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "album-page";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr) << "the album page is not in its pane";
            ASSERT_NE(dynamic_cast<ShoeboxView*>(frame.pane(CMainFrame::SHOEBOX)), nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            const int32_t root = Data::theDataManager.getRootSectionID();
            Data::SectionCategory categ = Data::CATEG_NOT_USED;
            EXPECT_EQ(panel->getShownSection(&categ), root);
            EXPECT_EQ(categ, Data::CATEG_USED);

            // Photos placed on the shown page appear there.
            for (const fs::path& path : {first, second}) {
                Data::Image image;
                Data::FileContents contents;
                Data::theDataManager.createImageFromFile(path, image, contents);
                Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
            }
            panel->refresh();
            ASSERT_EQ(panel->getItemCount(), 3) << "the title and the two photos";

            panel->setFocus();
            panel->setFocusedItem(2);
            ASSERT_TRUE(frame.onCommand(32811)) << "Edit Image has no handler";
            EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_EQ(theImageModeController->getCurImage().getFileName(), L"second.jpg");

            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
            QTest::keyClick(focus, Qt::Key_Escape);
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return frame.getViewMode() == CMainFrame::THUMBNAILS_VIEW_MODE; }));
            auto* selected = dynamic_cast<ImageDrawer*>(panel->getItem(2));
            ASSERT_NE(selected, nullptr);
            EXPECT_TRUE(selected->getSelected()) << "back on the page with the photo selected";
            // The status bar follows at the main loop's next idle turn (not
            // in this nested wait): the page's items, the two photos (the
            // title is the album's own, not one of them), and the selected
            // one.
            QTimer::singleShot(100, &frame, [&] {
                auto pane = [&](uint32_t id) { return frame.statusBarEx()->paneText(id).toStdWString(); };
                EXPECT_EQ(pane(UI::CMainStatusBar::ID_INDICATOR_ITEMS), L"2 items");
                EXPECT_EQ(pane(UI::CMainStatusBar::ID_INDICATOR_SELECTED), L"1 selected");
                Testing::saveScreenshot(frame, QStringLiteral("CMainFrameAlbumPage"));
                checked = true;
                frame.close();
            });
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

// The user deletes the album the page shows, from the albums pane with the
// Delete button and Yes: the page is left with no album and the program's
// next idle turn (toolbars, status bar) goes on as before.
TEST(AlbumPageInTheProgram, DeletingTheShownAlbumLeavesThePageWithoutIt)
{
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path photo = ProgramRun::writePhoto(fs::path(std::getenv("HOME")) / "Pictures" / "doomed" / "one.jpg",
                                                  Qt::green);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            auto* albums = dynamic_cast<AlbumsTreeView*>(frame.pane(CMainFrame::ALBUMS_TREE));
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(albums, nullptr);
            ASSERT_NE(view, nullptr);
            const int32_t root = Data::theDataManager.getRootSectionID();
            auto create = std::make_shared<Commands::CreateSectionCmd>(L"Doomed", root, Data::INVALID_ID);
            ASSERT_TRUE(Commands::theCommandsManager.execute(create));
            const int32_t doomed = create->getSectionID();
            Data::Image image;
            Data::FileContents contents;
            Data::theDataManager.createImageFromFile(photo, image, contents);
            Data::theDataManager.addImageToSection(doomed, Data::CATEG_NOT_USED, image, Data::INVALID_ID);

            albums->getCtrl()->selectSection(doomed);
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return view->getPanel()->getShownSection(nullptr) == doomed; }));
            frame.refreshAfterActivity();

            Testing::FakeMessageBoxes boxes;
            boxes.answers = {Testing::Answers::YES};
            ASSERT_TRUE(Utils::UI::routeCommand(AlbumsTreeCtrl::ID_DELETE_ALBUM, albums->getCtrl()));
            ASSERT_EQ(boxes.dialogs.size(), 1u) << "the question was not asked";
            ASSERT_FALSE(Data::theDataManager.sectionExists(doomed));
            EXPECT_NO_THROW(frame.refreshAfterActivity());
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return view->getPanel()->getShownSection(nullptr) != doomed; }));
            EXPECT_NO_THROW(frame.refreshAfterActivity());

            // Undo brings it back, and it can be shown again.
            Commands::theCommandsManager.undo();
            EXPECT_TRUE(Data::theDataManager.sectionExists(doomed));
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
