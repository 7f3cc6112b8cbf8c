// The image commands of the album page as the user reaches them in the
// program: enabled by the focus and the selection, the slideshow from the
// focused photo back to the page, a quarter turn through the real batch
// dialog, and Delete Image.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesDeleter.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "ProgramRun.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/AppStartup.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/ImageDrawer.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The one test here runs the whole program and queues its body from the onShown hook, so the
// checks run inside the live window, which frame.close() ends. Enabled states and commands both go
// through the routing, starting at the album panel. The steps depend on their order: the quarter
// turn yields the file that the deletion must remove, and the closing slideshow leaves the
// selection that Delete Image works on.
bool paneCommandEnabled(uint32_t id, QWidget* from)
{
    Utils::UI::CommandState state;
    // A false return from the query counts as off too, just like an answer with enabled left
    // false.
    return Utils::UI::queryCommandState(id, state, from) && state.enabled;
}

TEST(PaneCommandsInTheProgram, TheAlbumPageTurnsShowsAndDeletesItsPhotos)
{
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "pane-commands";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);
    const QSize original = QImage(QString::fromStdString(first.string())).size();
    // The turn is proved by swapped sides, which a square photo could not show: writePhoto makes
    // 320 x 240, so the turned file must be 240 x 320.
    ASSERT_NE(original.width(), original.height());

    // A failed ASSERT leaves only the lambda it stands in, and a hook that is never called fails
    // nothing by itself. This flag, set as the last step, reveals both after the run.
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        // The body waits for the event loop, after onShown has returned. Its captures by reference
        // stay valid because run() below does not return before the program has ended.
        QTimer::singleShot(0, &frame, [&] {
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            const int32_t root = Data::theDataManager.getRootSectionID();
            std::vector<int32_t> ids;
            for (const fs::path& path : {first, second}) {
                Data::Image image;
                Data::FileContents contents;
                Data::theDataManager.createImageFromFile(path, image, contents);
                Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
                ids.push_back(image.imageID);
            }
            panel->refresh();
            // Item 0 is the page's title, item 1 first.jpg and item 2 second.jpg, so ids[n]
            // belongs to item n + 1.
            ASSERT_EQ(panel->getItemCount(), 3);

            // Nothing but the title selected: the image commands are off.
            panel->setFocus();
            panel->selectDrawers({panel->getItem(0)});
            for (uint32_t id : {550u, 551u, 558u, 662u, 814u, 815u})
                EXPECT_FALSE(paneCommandEnabled(id, panel)) << id;
            panel->selectDrawers({panel->getItem(1)});
            panel->setFocusedItem(1);
            for (uint32_t id : {550u, 551u, 558u, 662u, 814u, 815u, 664u})
                EXPECT_TRUE(paneCommandEnabled(id, panel)) << id;
            EXPECT_FALSE(paneCommandEnabled(823u, panel)) << "image mode's";
            EXPECT_TRUE(paneCommandEnabled(57607u, panel)) << "Print, with the print service registered";

            // Rotate Right through its real dialog, accepted as it opens.
            QTimer dialogWatch;
            // The watch must run before the command is sent: the dialog is modal, so routeCommand
            // returns only once something has closed it.
            QObject::connect(&dialogWatch, &QTimer::timeout, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->accept();
            });
            dialogWatch.start(20);
            ASSERT_TRUE(Utils::UI::routeCommand(815, panel));
            dialogWatch.stop();
            Data::Image turned;
            ASSERT_TRUE(Data::theDataManager.getImage(ids[0], turned));
            // The path is read from the catalogue after the turn, not assumed to be first.jpg, and
            // is kept for the deletion check at the end.
            const fs::path turnedFile = turned.getActiveFile().getFullPath();
            EXPECT_EQ(QImage(QString::fromStdString(turnedFile.string())).size(), original.transposed());

            // The slideshow from the focused photo; closing it selects the
            // photo it ended on.
            panel->selectDrawers({panel->getItem(2)});
            panel->setFocusedItem(2);
            ASSERT_TRUE(Utils::UI::routeCommand(664, panel));
            Slideshow::SlideshowViewer* viewer = Slideshow::theSlideshowViewer;
            ASSERT_NE(viewer, nullptr);
            EXPECT_TRUE(viewer->isVisible());
            EXPECT_EQ(viewer->getNumSlides(), 2);
            // Slides count from 0 and leave out the title, so item 2 is slide 1.
            EXPECT_EQ(viewer->getCurSlide(), 1);
            viewer->showSlide(0);
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return viewer->getLastImage().imageID == ids[0]; }));
            viewer->closeSlideshow();
            EXPECT_FALSE(viewer->isVisible());
            // Slide 0 is item 1, while the slideshow was started with item 2 selected, so the
            // selection must have moved.
            auto* firstDrawer = dynamic_cast<ImageDrawer*>(panel->getItem(1));
            ASSERT_NE(firstDrawer, nullptr);
            EXPECT_TRUE(firstDrawer->getSelected()) << "the page selects where the slideshow ended";

            // Delete Image from the main menu's key, without the question.
            Data::FilesDeleter::setConfirmDelete(false);
            panel->setFocus();
            // This deletes the photo the slideshow left selected, ids[0]. The dialog watch has
            // stopped by now, so a question would find nobody to answer it.
            ASSERT_TRUE(Utils::UI::routeCommand(550, panel));
            Data::Image gone;
            EXPECT_FALSE(Data::theDataManager.getImage(ids[0], gone));
            EXPECT_FALSE(fs::exists(turnedFile));
            // The title and second.jpg remain.
            EXPECT_EQ(panel->getItemCount(), 2);
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
