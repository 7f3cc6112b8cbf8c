// What the journeys share: the display's fixture, photos in albums, the
// places of cells and tree items on the screen, the catalogue's answers.
#pragma once

#include "Journey.h"
#include "XDisplay.h"

#include "Data/DataBasic.h"
#include "UI/CMainFrame.h"

#include <QColor>
#include <QPoint>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class DrawableItemsPanel;
class ThumbsPanel;
class AlbumContentsPanel;
class AlbumsTreeCtrl;
class FolderImagesPanel;

namespace Testing {

// Each test runs the program's own start-up on the private display, with a
// fresh home; afterwards the run's log holds no ERROR line and no crash file
// was written.
class OnTheDisplay : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program's run with the journey that `plan` lays out once the
    // window is shown; the journey must complete.
    void runJourney(const std::string& name, const std::function<void(CMainFrame&, Journey&)>& plan);

    std::filesystem::path home() const;
    bool skipped = false;
};

// Where the journeys' screenshots (and a failed journey's logs) go.
std::filesystem::path screenshotsFolder();
// The program itself, as built.
std::filesystem::path theProgram();

// `count` photos of different colours, "<stem>-<n>.jpg" in the folder.
std::vector<std::filesystem::path> writePhotos(const std::filesystem::path& folder, const std::string& stem, int count);
// Catalogues the photos onto the section's page; their image ids.
std::vector<int32_t> catalogue(const std::vector<std::filesystem::path>& photos, int32_t sectionID,
                               Data::SectionCategory categ = Data::CATEG_USED);
int32_t makeAlbum(const std::wstring& name, int32_t parentID);

// The images on a section's page (CATEG_USED) or in its shoebox, in order.
std::vector<int32_t> imagesIn(int32_t sectionID, Data::SectionCategory categ = Data::CATEG_USED);
bool contains(const std::vector<int32_t>& ids, int32_t id);

AlbumContentsPanel* albumPage(CMainFrame& frame);
AlbumContentsPanel* shoebox(CMainFrame& frame);
AlbumsTreeCtrl* albumsTree(CMainFrame& frame);
FolderImagesPanel* filesPanel(CMainFrame& frame);

// The cell showing the image (or the subsection); NO_ITEM when none.
int cellOfImage(ThumbsPanel& panel, int32_t imageID);
int cellOfSubsection(ThumbsPanel& panel, int32_t sectionID);
// The middle of a cell on the screen, after scrolling it into view.
QPoint cellOnScreen(DrawableItemsPanel& panel, int index);
// The middle of an album's row in the albums tree on the screen.
QPoint albumOnScreen(AlbumsTreeCtrl& tree, int32_t sectionID);
// Whether every photo cell shown has its thumbnail.
bool thumbnailsShown(ThumbsPanel& panel);
// The cells shown without their thumbnail and where each stands (for a
// failed wait).
std::string missingThumbnails(ThumbsPanel& panel);
// The status bar's items pane ("7 items").
std::wstring statusItems(CMainFrame& frame);

} // namespace Testing
