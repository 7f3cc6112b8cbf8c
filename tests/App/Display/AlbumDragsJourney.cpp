// Organising photos with the mouse: dragging them from the album page to the
// shoebox, to another album in the albums tree, into a subsection and out
// of it again, several at once, and from the Files pane onto an album. The
// status bar follows the album clicked.
#include "JourneySupport.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/RevisionFile.h"
#include "UI/MainController.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumsTreeCtrl.h"
#include "UI/Views/FolderImagesPanel.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <algorithm>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

// Drives the main window with real pointer gestures and checks the outcome in the catalogue, not
// just on the screen. Each test writes photo files, then hands runJourney a function that creates
// the albums and queues a chain of steps. Gestures are followed by waits on a condition, since a
// drop takes effect some time after the mouse is released. Screen positions are given as
// functions, so that they can be worked out when a gesture needs them and not while the chain is
// being built. The order of the steps matters: later drags rely on the page and the album contents
// that earlier ones left.
TEST_F(OnTheDisplay, DraggingPhotosBetweenThePageTheShoeboxAlbumsAndASubsection)
{
    const auto photos = writePhotos(home() / "Pictures" / "holidays", "holiday", 8);
    const auto others = writePhotos(home() / "Pictures" / "family", "family", 3);
    // These live in the test body so that they outlast the setup function. Steps capturing by
    // reference use only such variables and the frame; the pane pointers, local to that function,
    // are copied with [=].
    int32_t holidays = 0;
    int32_t family = 0;
    int32_t beach = 0;
    std::vector<int32_t> ids;
    runJourney("AlbumDrags", [&](CMainFrame& frame, Journey& journey) {
        const int32_t root = Data::theDataManager.getRootSectionID();
        holidays = makeAlbum(L"Holidays", root);
        family = makeAlbum(L"Family", root);
        // Beach lies inside Holidays, so Holidays' page has one subsection cell besides its 8
        // photos, which gives the 9 items expected below.
        beach = makeAlbum(L"Beach", holidays);
        // Each part of the journey has photos of its own: ids[0] goes to the shoebox, ids[1] to
        // Family, ids[2] in and out of Beach, and ids[3] to ids[5] move together. The last two are
        // never dragged.
        ids = catalogue(photos, holidays);
        catalogue(others, family);
        // The call toggles, so it is made only when the pane is hidden; otherwise it would close
        // the shoebox that the first drag needs.
        if (!frame.isPaneVisible(CMainFrame::ID_VIEW_SHOEBOX))
            frame.OnTogglePane(CMainFrame::ID_VIEW_SHOEBOX);
        AlbumContentsPanel* page = albumPage(frame);
        AlbumContentsPanel* box = shoebox(frame);
        AlbumsTreeCtrl* tree = albumsTree(frame);
        // A failed assertion leaves only this function, before any step has been queued that would
        // use a null pane.
        ASSERT_TRUE(page && box && tree);

        journey
            // The status bar counts the album clicked: first one, then the
            // other.
            .user("click Family in the tree", [=] { return Pointer::click(albumOnScreen(*tree, family)); })
            .waitUntil("Family's page", [=] { return page->getShownSection(nullptr) == family; })
            .idle(std::chrono::milliseconds(300))
            .step("Family's count", [&] { EXPECT_EQ(statusItems(frame), L"3 items") << "3 photos, the title not counted"; })
            .user("click Holidays in the tree", [=] { return Pointer::click(albumOnScreen(*tree, holidays)); })
            .waitUntil("Holidays' page with its thumbnails",
                       [=] { return page->getShownSection(nullptr) == holidays && thumbnailsShown(*page); })
            .idle(std::chrono::milliseconds(300))
            .step("Holidays' count", [&] { EXPECT_EQ(statusItems(frame), L"9 items") << "subsection, 8 photos"; })
            .screenshot("page")

            // To the shoebox.
            .drag("drag the first photo to the shoebox",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[0])); },
                  [=] { return box->viewport()->mapToGlobal(box->viewport()->rect().center()); })
            .waitUntil("the photo is in the shoebox", [&] { return contains(imagesIn(holidays, Data::CATEG_NOT_USED), ids[0]); })
            .step("and no longer on the page", [&] { EXPECT_FALSE(contains(imagesIn(holidays), ids[0])); })
            .screenshot("shoebox")

            // To another album in the tree.
            .drag("drag the second photo onto Family",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[1])); },
                  [=] { return albumOnScreen(*tree, family); })
            .waitUntil("the photo is in Family", [&] { return contains(imagesIn(family), ids[1]); })
            .screenshot("family")

            // Into the subsection's cell, then out of the subsection's page
            // onto its parent in the tree, then back in.
            .drag("drag the third photo onto Beach's cell",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[2])); },
                  [=] { return cellOnScreen(*page, cellOfSubsection(*page, beach)); })
            .waitUntil("the photo is in Beach", [&] { return contains(imagesIn(beach), ids[2]); })
            .step("show Beach", [&] { frame.mainController()->showSection(beach, Data::CATEG_USED); })
            .waitUntil("Beach's page shows the photo",
                       [=] { return page->getShownSection(nullptr) == beach && cellOfImage(*page, ids[2]) != NO_ITEM; })
            .drag("drag it out onto Holidays",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[2])); },
                  [=] { return albumOnScreen(*tree, holidays); })
            .waitUntil("the photo is on Holidays' page", [&] {
                // Both halves of the move are required: the photo listed under Holidays and gone
                // from Beach. Waiting for the first alone could let the journey go on while Beach
                // still held it.
                const auto shown = imagesIn(holidays);
                return std::count(shown.begin(), shown.end(), ids[2]) >= 1 && !contains(imagesIn(beach), ids[2]);
            })
            .step("show Holidays", [&] { frame.mainController()->showSection(holidays, Data::CATEG_USED); })
            .waitUntil("Holidays' page", [=] { return page->getShownSection(nullptr) == holidays && cellOfSubsection(*page, beach) != NO_ITEM; })
            .drag("drag it back into Beach",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[2])); },
                  [=] { return cellOnScreen(*page, cellOfSubsection(*page, beach)); })
            .waitUntil("the photo is in Beach again", [&] { return contains(imagesIn(beach), ids[2]); })
            .screenshot("subsection")

            // Several at once: three photos chosen with Ctrl, dragged onto
            // Family.
            .user("choose three photos",
                  [=] {
                      // The first click has no modifier and so starts a new selection; the two
                      // with Ctrl add to it. The results are joined in that order into a single
                      // gesture.
                      return Pointer::click(cellOnScreen(*page, cellOfImage(*page, ids[3])))
                             + Pointer::click(cellOnScreen(*page, cellOfImage(*page, ids[4])), QStringLiteral("ctrl"))
                             + Pointer::click(cellOnScreen(*page, cellOfImage(*page, ids[5])), QStringLiteral("ctrl"));
                  })
            .step("three are chosen",
                  [=] {
                      // Checked before the drag, so that a selection that went wrong is reported
                      // here and not as a drop that failed. The drag then starts on ids[4], one of
                      // the chosen cells, to take the whole selection along.
                      std::vector<int> selected;
                      page->getSelectedIndices(selected);
                      EXPECT_EQ(selected.size(), 3u);
                  })
            .drag("drag them onto Family",
                  [=] { return cellOnScreen(*page, cellOfImage(*page, ids[4])); },
                  [=] { return albumOnScreen(*tree, family); })
            .waitUntil("all three are in Family", [&] {
                // One reading of the album serves all three checks, and the wait ends only when
                // every photo has arrived.
                const auto inFamily = imagesIn(family);
                return contains(inFamily, ids[3]) && contains(inFamily, ids[4]) && contains(inFamily, ids[5]);
            })
            .screenshot("several");
    });
    // What the catalogue holds after the run, read again from the file.
}

TEST_F(OnTheDisplay, DraggingAFileFromTheFilesPaneOntoAnAlbum)
{
    const fs::path folder = home() / "Pictures" / "loose";
    const auto photos = writePhotos(folder, "loose", 4);
    // Stored before the journey starts, so the folder is already set when the frame and its Files
    // pane are used.
    Preferences(L"/UI").put(L"Last Folder", Utils::pathToText(folder));
    int32_t album = 0;
    runJourney("FilesDrag", [&](CMainFrame& frame, Journey& journey) {
        album = makeAlbum(L"Loose Photos", Data::theDataManager.getRootSectionID());
        // As with the shoebox, toggling a pane that is already visible would hide it.
        if (!frame.isPaneVisible(CMainFrame::ID_VIEW_FILES))
            frame.OnTogglePane(CMainFrame::ID_VIEW_FILES);
        FolderImagesPanel* files = filesPanel(frame);
        AlbumsTreeCtrl* tree = albumsTree(frame);
        ASSERT_TRUE(files && tree);
        journey
            .waitUntil("the folder's thumbnails", [=] {
                // The count comes first: it keeps the drawer indices 0 to 3 in range while the
                // folder is still being listed.
                if (files->getItemCount() != 4)
                    return false;
                // One thumbnail still missing keeps the wait going, so the screenshot and the drag
                // find a finished pane.
                for (int i = 0; i < 4; ++i)
                    if (!files->getDrawer(i)->hasThumbnail())
                        return false;
                return true;
            })
            .screenshot("files")
            .drag("drag a file onto the album",
                  [=] { return cellOnScreen(*files, files->findFile(photos[1])); },
                  [=] { return albumOnScreen(*tree, album); })
            .waitUntil("the album holds the file's photo", [&] {
                const auto inAlbum = imagesIn(album);
                // Exactly one photo is wanted. This also guards inAlbum[0] while the album is
                // still empty, and keeps the wait from succeeding if more than the dragged file
                // was added.
                if (inAlbum.size() != 1)
                    return false;
                Data::Image image;
                // The identity is checked by path: the new photo's active file must be photos[1]
                // itself, in its original folder, so a copy stored elsewhere would not pass.
                return Data::theDataManager.getImage(inAlbum[0], image)
                       && image.getActiveFile().getFullPath() == photos[1];
            }, std::chrono::milliseconds(15000), [&] {
                // Lists the path of each photo in the album, so that a wait that fails can show
                // what arrived in place of the expected file. With an empty album the text ends
                // after "holds".
                std::string text = "the album holds";
                for (int32_t id : imagesIn(album)) {
                    Data::Image image;
                    Data::theDataManager.getImage(id, image);
                    text += " " + image.getActiveFile().getFullPath().string();
                }
                return text;
            })
            .step("the file stays where it was", [&] { EXPECT_TRUE(fs::exists(photos[1])); })
            .screenshot("album");
    });
}

} // namespace
