/*
 * Runs the program's own start-up in this process with a journey laid over it, and judges the run
 * by the logs and crash files it leaves. A test's data goes from photos drawn into a folder,
 * through the catalogue, to image ids; the cell finders turn an id into an index, and the screen
 * functions turn that into a point for the pointer. Scroll positions, cells and tree rows change
 * as the program runs, so they must be looked up when a step is reached, not while the plan is
 * laid out.
 */
#include "JourneySupport.h"

#include "ProgramRun.h"

#include "Support/TestPaths.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "UI/CMainStatusBar.h"
#include "UI/MainController.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/AlbumsTreeCtrl.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/BaseImageDrawer.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FolderImagesPanel.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Views/SubsectionDrawer.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/VersionInfo.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

// The journeys run the program's start-up in this test program, which
// stands in for the program: it carries a version as the program does.
ORVANEL_VERSION_INFO("FileVersion=0.0.0.1\0FileDescription=Orvanel Photo Album journeys\0");

// The run makes its own application object.
std::unique_ptr<QCoreApplication> createTestApplication(int&, char**)
{
    return nullptr;
}

namespace fs = std::filesystem;

namespace Testing {

// GTEST_SKIP returns from here at once, but GoogleTest still calls TearDown afterwards. The flag
// is therefore set before each skip, or TearDown would search the data folder of a run that was
// never prepared.
void OnTheDisplay::SetUp()
{
    std::string whyNot;
    XDisplay* display = XDisplay::get(whyNot);
    if (display == nullptr) {
        skipped = true;
        GTEST_SKIP() << whyNot;
    }
    if (findProgram("xdotool").empty()) {
        skipped = true;
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool): no real pointer for the journeys";
    }
    if (findProgram("xwininfo").empty()) {
        skipped = true;
        GTEST_SKIP() << "xwininfo is not installed (Debian package x11-utils): the journeys cannot tell where the "
                        "window stands";
    }
    display->useForQt();
    // A message box would wait for a user: it is written to standard error
    // and answered with its default button.
    ::setenv("ORVANEL_MESSAGE_BOXES_ON_STDERR", "1", 1);
    ProgramRun::prepareLaterStart();
    // The journeys catalogue their photos once the window shows, before the
    // start-up checks count what is not backed up: the backup reminder's
    // question (from 100 such photos) would open the backup wizard in front
    // of the journey, which is not what the journeys are about.
    Preferences::root().node(L"Backup (Other)").putBoolean(L"Show Backup Reminder", false);
}

void OnTheDisplay::TearDown()
{
    if (skipped)
        return;
    // The logs and crash files of every run in this home: the run in this
    // process and the program's own starts.
    std::error_code error;
    // With the error code a folder that cannot be opened yields no entries instead of an
    // exception, so the loop is simply passed over.
    for (const auto& entry : fs::directory_iterator(Utils::getAppDataFolder(), error)) {
        const std::string name = entry.path().filename().string();
        auto endsWith = [&name](const std::string& tail) {
            // The length is compared first: for a name shorter than the tail the unsigned
            // subtraction would wrap round, and compare throws when its start lies past the end.
            return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        EXPECT_FALSE(endsWith("_crash.txt") || endsWith("_dump.dmp")) << "a crash file: " << name;
        if (!endsWith("_log.txt"))
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.find(" ERROR - ") != std::string::npos || line.find(" CRITICAL - ") != std::string::npos)
                ADD_FAILURE() << name << " holds an error: " << line;
        // A failed journey's logs stay beside its screenshots.
        if (HasFailure()) {
            // HasFailure also sees the failures added just above, so a log with an error line is
            // kept even when the journey itself succeeded. The test's name in front keeps two
            // tests from overwriting each other's logs of the same name.
            const fs::path kept = screenshotsFolder()
                                  / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name);
            fs::create_directories(kept.parent_path(), error);
            fs::copy_file(entry.path(), kept, fs::copy_options::overwrite_existing, error);
            std::fprintf(stderr, "The log is kept in %s\n", kept.c_str());
        }
    }
}

// The journey is made inside the hook because it needs the frame, but is held out here so that it
// outlives the hook and can be asked for its result. The hook uses these locals by reference, so
// they must live until run returns.
void OnTheDisplay::runJourney(const std::string& name, const std::function<void(CMainFrame&, Journey&)>& plan)
{
    std::unique_ptr<Journey> journey;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        journey = std::make_unique<Journey>(frame, name);
        plan(frame, *journey);
        journey->start();
    };
    ProgramRun::run(hooks);
    // A start-up that ends before the window shows leaves the journey null; this fatal check
    // returns before the next line would use it.
    ASSERT_NE(journey, nullptr);
    EXPECT_TRUE(journey->completed()) << name;
}

fs::path OnTheDisplay::home() const { return fs::path(std::getenv("HOME")); }

fs::path screenshotsFolder() { return fs::path(screenshotsDir().toStdString()) / "display"; }

fs::path theProgram() { return builtFile("bin/OrvanelPhotoAlbum"); }

// Photo i is portrait when i % 3 is 2, its hue is i * 37 modulo 360 and its mark moves right by i
// % 50. For i = 2 that is 180x240, hue 74, the mark at x 12 and a name ending in -3.jpg. As 37 and
// 360 share no factor, the hues repeat only after 360 photos.
std::vector<fs::path> writePhotos(const fs::path& folder, const std::string& stem, int count)
{
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    for (int i = 0; i < count; ++i) {
        // Landscape and portrait, each a colour of its own with a mark, so
        // that no two files are alike.
        QImage picture(i % 3 == 2 ? 180 : 240, i % 3 == 2 ? 240 : 180, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter painter(&picture);
        painter.fillRect(10 + i % 50, 10, 30, 30, Qt::white);
        painter.end();
        const fs::path path = folder / (stem + "-" + std::to_string(i + 1) + ".jpg");
        picture.save(QString::fromStdString(path.string()), "JPEG", 85);
        photos.push_back(path);
    }
    return photos;
}

std::vector<int32_t> catalogue(const std::vector<fs::path>& photos, int32_t sectionID, Data::SectionCategory categ)
{
    std::vector<int32_t> ids;
    for (const fs::path& path : photos) {
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.createImageFromFile(path, image, contents);
        Data::theDataManager.addImageToSection(sectionID, categ, image, Data::INVALID_ID);
        ids.push_back(image.imageID);
    }
    return ids;
}

int32_t makeAlbum(const std::wstring& name, int32_t parentID)
{
    return Data::theDataManager.createSection(name, parentID, Data::INVALID_ID)->getID();
}

// An unknown section and an empty page both give an empty list. Contents that are not images are
// passed over, so a position in this list need not be the position on the page.
std::vector<int32_t> imagesIn(int32_t sectionID, Data::SectionCategory categ)
{
    std::vector<int32_t> ids;
    Data::Section* section = Data::theDataManager.getSection(sectionID);
    if (section == nullptr)
        return ids;
    for (Data::SectionContentItem* item : section->getContents(categ))
        if (auto* instance = dynamic_cast<Data::ImageInstance*>(item))
            ids.push_back(instance->getImageID());
    return ids;
}

bool contains(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

AlbumContentsPanel* albumPage(CMainFrame& frame)
{
    auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
    return view ? view->getPanel() : nullptr;
}

AlbumContentsPanel* shoebox(CMainFrame& frame)
{
    auto* view = dynamic_cast<ShoeboxView*>(frame.pane(CMainFrame::SHOEBOX));
    return view ? view->getPanel() : nullptr;
}

AlbumsTreeCtrl* albumsTree(CMainFrame& frame)
{
    auto* view = dynamic_cast<AlbumsTreeView*>(frame.pane(CMainFrame::ALBUMS_TREE));
    return view ? view->getCtrl() : nullptr;
}

FolderImagesPanel* filesPanel(CMainFrame& frame)
{
    auto* view = dynamic_cast<FilesView*>(frame.pane(CMainFrame::FILES));
    return view ? view->getFilesPanel() : nullptr;
}

// Cells of other kinds fail the cast but still count, so the index fits getItem and cellOnScreen.
// An image shown twice is found at its first cell.
int cellOfImage(ThumbsPanel& panel, int32_t imageID)
{
    for (int i = 0; i < panel.getItemCount(); ++i) {
        auto* drawer = dynamic_cast<ImageDrawer*>(panel.getItem(i));
        if (drawer && drawer->getImage().imageID == imageID)
            return i;
    }
    return NO_ITEM;
}

int cellOfSubsection(ThumbsPanel& panel, int32_t sectionID)
{
    for (int i = 0; i < panel.getItemCount(); ++i) {
        auto* drawer = dynamic_cast<SubsectionDrawer*>(panel.getItem(i));
        if (drawer && drawer->getSectionID() == sectionID)
            return i;
    }
    return NO_ITEM;
}

// The layout is in coordinates of the whole contents, so the scroll position is taken off, and
// only after the scrolling has changed it. A cell at 100,600 of 120x150 gives 160,650; scrolled
// down by 400 that is 160,250 in the viewport. NO_ITEM fails the test without ending it, and the
// caller gets the point 0,0.
QPoint cellOnScreen(DrawableItemsPanel& panel, int index)
{
    EXPECT_NE(index, NO_ITEM);
    if (index == NO_ITEM)
        return {};
    panel.ensureItemVisible(index, true);
    DrawableItemsPanel::LayoutRecord record;
    panel.getItemLayout(panel.getItem(index), record);
    // A little above the middle: on the picture, clear of the captions.
    const QPoint middle(record.x + record.width / 2, record.y + record.height / 3);
    return panel.viewport()->mapToGlobal(middle - panel.getScrollPosition());
}

// visualItemRect answers for the tree as it is scrolled now, so the row is brought into view
// first. The x lies 40 pixels in from the row's left edge. An album that is not found fails the
// test and gives 0,0.
QPoint albumOnScreen(AlbumsTreeCtrl& tree, int32_t sectionID)
{
    QTreeWidgetItem* item = tree.findSectionItem(sectionID);
    EXPECT_NE(item, nullptr) << "album " << sectionID << " is not in the tree";
    if (item == nullptr)
        return {};
    tree.getTree()->scrollToItem(item);
    const QRect rect = tree.getTree()->visualItemRect(item);
    return tree.getTree()->viewport()->mapToGlobal(QPoint(rect.left() + 40, rect.center().y()));
}

namespace {

// The photo cells in the panel's view, with their indices.
std::vector<std::pair<int, ImageDrawer*>> photoCellsInView(ThumbsPanel& panel)
{
    std::vector<std::pair<int, ImageDrawer*>> cells;
    // The view is put into the coordinates of the contents, like the cell layouts. Scrolled to 400
    // with a viewport 300 high it spans 400 to 699, so a cell from 350 to 449 counts although it
    // is only partly in view.
    const QRect view(panel.getScrollPosition(), panel.viewport()->size());
    for (int i = 0; i < panel.getItemCount(); ++i) {
        auto* drawer = dynamic_cast<ImageDrawer*>(panel.getItem(i));
        if (drawer == nullptr)
            continue;
        DrawableItemsPanel::LayoutRecord record;
        panel.getItemLayout(drawer, record);
        if (record.rect().intersects(view))
            cells.emplace_back(i, drawer);
    }
    return cells;
}

} // namespace

bool thumbnailsShown(ThumbsPanel& panel)
{
    const auto cells = photoCellsInView(panel);
    // all_of is true for an empty list, so emptiness is tested first: a wait must not end before
    // any photo cell is in view.
    return !cells.empty()
           && std::all_of(cells.begin(), cells.end(), [](const auto& cell) { return cell.second->hasThumbnail(); });
}

// Uses the same search as thumbnailsShown, so it explains that function's answer. The count at the
// end tells its two reasons for false apart: no cell in view at all, or the listed cells lacking
// their thumbnail.
std::string missingThumbnails(ThumbsPanel& panel)
{
    const QPoint at = panel.getScrollPosition();
    std::string text = "view at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + ";";
    const auto cells = photoCellsInView(panel);
    for (const auto& [i, drawer] : cells) {
        if (drawer->hasThumbnail())
            continue;
        text += " cell " + std::to_string(i) + " (image " + std::to_string(drawer->getImage().imageID)
                + " state " + std::to_string(int(drawer->getThumbnailState())) + " need "
                + std::to_string(drawer->getNeedThumbnail()) + " waiting " + std::to_string(drawer->isWaitingInRegistry())
                + " request " + std::to_string(drawer->getThumbnailRequestID()) + " near "
                + std::to_string(drawer->isNearView()) + ")";
    }
    return text + " cells shown: " + std::to_string(cells.size());
}

std::wstring statusItems(CMainFrame& frame)
{
    return frame.statusBarEx()->paneText(UI::CMainStatusBar::ID_INDICATOR_ITEMS).toStdWString();
}

} // namespace Testing
