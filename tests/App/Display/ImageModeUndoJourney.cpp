// Image mode's own history with the real keyboard: a photo with an unsaved
// turn goes to the shoebox, Ctrl+Z brings it back to the page and Ctrl+Y
// takes it to the shoebox again, and image mode stays open on it with the
// turn unsaved, asking nothing.
#include "JourneySupport.h"

#include "Data/DataManager.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/MainController.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"

#include <QApplication>

namespace fs = std::filesystem;
using namespace Testing;
using namespace std::chrono_literals;

namespace {

// Gives the arguments for one key press: key("ctrl+z") becomes "key", "ctrl+z", where the plus
// joins keys held together. The step that presses Ctrl+Z twice builds its own list because it also
// needs a delay between the two.
QStringList key(const char* name)
{
    return QStringList{QStringLiteral("key"), QString::fromLatin1(name)};
}

TEST_F(OnTheDisplay, UndoAndRedoOfMoveToShoeboxStayInImageMode)
{
    const auto photos = writePhotos(home() / "Pictures" / "trip", "trip", 3);
    int32_t trip = 0;
    std::vector<int32_t> ids;
    runJourney("ImageModeUndo", [&](CMainFrame& frame, Journey& journey) {
        // The album is made and filled during the set-up, so trip and ids are already valid when
        // the first step runs. Moving a photo to the shoebox leaves it in this album under
        // CATEG_NOT_USED, which is how the waits tell the two places apart.
        trip = makeAlbum(L"Trip", Data::theDataManager.getRootSectionID());
        ids = catalogue(photos, trip);
        frame.mainController()->showSection(trip, Data::CATEG_USED);
        AlbumContentsPanel* page = albumPage(frame);
        ASSERT_NE(page, nullptr);
        // Run as a step after a short idle and not as a wait: the state must still hold once the
        // undo or redo has settled, and a wait would be content with the first moment it is true.
        auto stillEditing = [&frame] {
            EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a question was asked";
            // Guards the two calls below. ASSERT_NE leaves only this lambda; the journey notices
            // the fatal failure in the same tick and ends.
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_TRUE(theImageModeController->isActive());
            EXPECT_TRUE(theImageModeController->wasBitmapChanged()) << "the unsaved turn is gone";
        };
        // Asks the controller for its panel when the step runs, as image mode is not open yet
        // while the steps are being queued.
        auto imageCommand = [](uint32_t id) {
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_TRUE(Utils::UI::routeCommand(id, theImageModeController->getBigImagePanel()));
        };

        // The lambdas that use page or imageCommand copy them, since those are locals of the
        // set-up; trip and ids belong to the test body and can be captured by reference.
        journey.waitUntil("the album's thumbnails", [=] { return thumbnailsShown(*page); })
            .user("double-click the first photo", [page, &ids] {
                const QPoint cell = cellOnScreen(*page, cellOfImage(*page, ids[0]));
                return Pointer::click(cell) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                          QStringLiteral("2"), QStringLiteral("1")};
            })
            .waitUntil("image mode shows the photo",
                       [] {
                           // The pointer is tested first because the controller may not exist yet.
                           // The full bitmap is waited for, beyond the mode itself, before the
                           // turn is sent.
                           return theImageModeController && theImageModeController->isActive()
                                  && theImageModeController->getBigImagePanel()->hasFullBitmap();
                       })
            .step("turn it right", [=] { imageCommand(BigImagePanel::ID_ROTATE_RIGHT); })
            .step("move it to the shoebox", [=] { imageCommand(BigImagePanel::ID_MOVE_TO_SHOEBOX); })
            .waitUntil("the photo is in the shoebox",
                       [&] { return contains(imagesIn(trip, Data::CATEG_NOT_USED), ids[0]); })
            .user("Ctrl+Z", [] { return key("ctrl+z"); })
            .waitUntil("the photo is back on the page", [&] { return contains(imagesIn(trip), ids[0]); })
            .idle(300ms)
            .step("still in image mode with the turn", stillEditing)
            .screenshot("undone")
            .user("Ctrl+Y", [] { return key("ctrl+y"); })
            .waitUntil("the photo is in the shoebox again",
                       [&] { return contains(imagesIn(trip, Data::CATEG_NOT_USED), ids[0]); })
            .idle(300ms)
            .step("still in image mode with the turn, again", stillEditing)
            .screenshot("redone")
            // The move, then the turn, are undone; image mode then closes
            // with nothing to ask.
            .user("Ctrl+Z twice", [] { return QStringList{"key", "--delay", "300", "ctrl+z", "ctrl+z"}; })
            .waitUntil("nothing left unsaved", [] { return !theImageModeController->wasBitmapChanged(); })
            .step("the photo is on the page", [&] { EXPECT_TRUE(contains(imagesIn(trip), ids[0])); })
            .user("leave image mode", [] { return key("Escape"); })
            .waitUntil("the album page again", [&frame] { return frame.getViewMode() == CMainFrame::THUMBNAILS_VIEW_MODE; });
    });
}

} // namespace
