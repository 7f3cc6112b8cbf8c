// Thumbnail sizes and window sizes: every thumbnail size while an album of
// 100 photos is shown and scrolled, the program started again at each size,
// and the main window from 800 x 600 to the whole screen and back with every
// pane shown.
#include "JourneySupport.h"

#include "ProgramRun.h"

#include "Data/DataManager.h"
#include "Options/ThumbOptions.h"
#include "UI/MainController.h"
#include "UI/ThumbnailSizeCommands.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/FolderImagesPanel.h"
#include "UI/Views/FileThumbDrawer.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <QScrollBar>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <sys/wait.h>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace Testing;
using namespace std::chrono_literals;

namespace {

// The program itself, started on the display in this test's home at the
// thumbnail size, left to show its last album, and closed as the system
// closes it at logout (SIGTERM); its exit code.
int startTheProgramAt(int size, const std::string& screenshot)
{
    Preferences::root().node(L"Thumbnails").putInt(L"Size", size);
    // This test program holds the instance lock of its run for its life:
    // the program gets a session folder of its own, so it starts as the
    // first instance.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string ownRuntime = runtime ? std::string(runtime) : std::string();
    const fs::path programRuntime = fs::path(std::getenv("HOME")).parent_path() / "program-runtime";
    fs::create_directories(programRuntime);
    fs::permissions(programRuntime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", programRuntime.c_str(), 1);
    const pid_t program = startChild({theProgram().string()}, -1, true);
    if (ownRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", ownRuntime.c_str(), 1);
    // Its window, then a moment for the thumbnails.
    const std::string xdotool = findProgram("xdotool");
    std::string found;
    for (int i = 0; i < 100 && found.empty(); ++i) {
        runToEnd({xdotool, "search", "--onlyvisible", "--name", "^Orvanel Photo Album$"}, 5s, &found);
        if (found.empty())
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(found.empty()) << "no window of the program at size " << size;
    std::this_thread::sleep_for(1500ms);
    const std::string picture = (screenshotsFolder() / (screenshot + ".png")).string();
    fs::create_directories(screenshotsFolder());
    const std::string import = findProgram("import");
    if (!import.empty()) {
        EXPECT_EQ(runToEnd({import, "-window", "root", picture}, 20s), 0);
        std::string colours;
        runToEnd({findProgram("identify"), "-format", "%k", picture}, 20s, &colours);
        EXPECT_GT(std::atoi(colours.c_str()), 1) << "a blank screen at size " << size;
    }
    ::kill(program, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(program, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (::waitpid(program, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "the program did not close at size " << size;
        endChild(program);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OnTheDisplay, EveryThumbnailSizeWithAHundredPhotos)
{
    const auto photos = writePhotos(home() / "Pictures" / "hundred", "photo", 100);
    int32_t album = 0;
    runJourney("ThumbnailSizes", [&](CMainFrame& frame, Journey& journey) {
        album = makeAlbum(L"A Hundred", Data::theDataManager.getRootSectionID());
        catalogue(photos, album);
        frame.mainController()->showSection(album, Data::CATEG_USED);
        AlbumContentsPanel* page = albumPage(frame);
        ASSERT_NE(page, nullptr);
        journey.waitUntil("the album's thumbnails", [=] { return page->getItemCount() == 101 && thumbnailsShown(*page); });
        // From the medium size the program starts at, through the other two
        // and back.
        const uint32_t sizes[] = {UI::ThumbnailSizeCommands::ID_THUMBNAILS_SMALL,
                                  UI::ThumbnailSizeCommands::ID_THUMBNAILS_LARGE,
                                  UI::ThumbnailSizeCommands::ID_THUMBNAILS_SMALL + 1};
        int n = 0;
        for (uint32_t id : sizes) {
            const std::string name = "size-" + std::to_string(++n);
            journey.step("(" + name + ")", [name] { std::fprintf(stderr, "ThumbnailSizes: %s\n", name.c_str()); });
            journey.step(name, [&frame, id] { EXPECT_TRUE(Utils::UI::routeCommand(id, &frame)) << id; })
                .step("the size is kept", [id] {
                    EXPECT_EQ(Options::theThumbOptions.thumbnailSize, int(id - UI::ThumbnailSizeCommands::ID_THUMBNAILS_SMALL));
                })
                .waitUntil("thumbnails at the new size", [=] { return thumbnailsShown(*page); }, 15s,
                           [=] { return missingThumbnails(*page); })
                .user("scroll down with the wheel",
                      [=] { return Pointer::scroll(page->viewport()->mapToGlobal(page->viewport()->rect().center()), 8); })
                // (At a size where the whole album fits, there is nothing to
                // scroll.)
                .waitUntil("scrolled, with thumbnails",
                           [=] {
                               const QScrollBar* bar = page->verticalScrollBar();
                               return (bar->maximum() == 0 || bar->value() > 0) && thumbnailsShown(*page);
                           },
                           15s,
                           [=] {
                               const QScrollBar* bar = page->verticalScrollBar();
                               return "scroll bar at " + std::to_string(bar->value()) + " of "
                                      + std::to_string(bar->maximum()) + "; " + missingThumbnails(*page);
                           })
                .screenshot(name)
                .step("back to the top", [=] { page->verticalScrollBar()->setValue(0); });
        }
    });
}

// After a restart the album opens at the size chosen last, at each size.
TEST_F(OnTheDisplay, TheProgramStartsAgainAtEachThumbnailSize)
{
    const auto photos = writePhotos(home() / "Pictures" / "restart", "photo", 40);
    int32_t album = 0;
    runJourney("ThumbnailStarts", [&](CMainFrame& frame, Journey& journey) {
        album = makeAlbum(L"Forty", Data::theDataManager.getRootSectionID());
        catalogue(photos, album);
        frame.mainController()->showSection(album, Data::CATEG_USED);
        AlbumContentsPanel* page = albumPage(frame);
        ASSERT_NE(page, nullptr);
        journey.waitUntil("the album's thumbnails", [=] { return page->getItemCount() == 41 && thumbnailsShown(*page); })
            // The album stays the last one shown for the next starts.
            .step("Last Section", [&] { Preferences(L"/UI").putInt(L"Last Section", album); });
    });

    for (int size = 0; size < Options::NUM_THUMBNAIL_SIZES; ++size)
        EXPECT_EQ(startTheProgramAt(size, "ThumbnailSizes-start-" + std::to_string(size)), 0) << size;
}

TEST_F(OnTheDisplay, TheWindowFrom800x600ToTheWholeScreenAndBackWithEveryPane)
{
    const auto photos = writePhotos(home() / "Pictures" / "panes", "pane", 12);
    Preferences(L"/UI").put(L"Last Folder", Utils::pathToText(home() / "Pictures" / "panes"));
    runJourney("WindowSizes", [&](CMainFrame& frame, Journey& journey) {
        catalogue(photos, Data::theDataManager.getRootSectionID());
        frame.mainController()->showSection(Data::theDataManager.getRootSectionID(), Data::CATEG_USED);
        // Files and Search share their place: Files is the one shown.
        for (uint32_t pane : {CMainFrame::ID_VIEW_ALBUMS, CMainFrame::ID_VIEW_FILES, CMainFrame::ID_VIEW_TAGS,
                              CMainFrame::ID_VIEW_SHOEBOX})
            if (!frame.isPaneVisible(pane))
                frame.OnTogglePane(pane);
        AlbumContentsPanel* page = albumPage(frame);
        FolderImagesPanel* files = filesPanel(frame);
        ASSERT_TRUE(page && files);
        // At 800 x 600 the album page shows little more than its title; the
        // Files pane shows the folder's first photos.
        auto filesShown = [files] {
            return files->getItemCount() == 12 && files->getDrawer(0)->hasThumbnail();
        };
        journey.step("every pane is shown", [&] {
            for (uint32_t pane : {CMainFrame::ID_VIEW_ALBUMS, CMainFrame::ID_VIEW_FILES, CMainFrame::ID_VIEW_TAGS,
                                  CMainFrame::ID_VIEW_SHOEBOX})
                EXPECT_TRUE(frame.isPaneVisible(pane)) << pane;
        });
        journey.step("800 x 600", [&] {
                   frame.showNormal();
                   frame.resize(800, 600);
               })
            .waitUntil("the window is 800 x 600", [&] { return frame.size() == QSize(800, 600); })
            .waitUntil("the files' thumbnails", filesShown)
            .screenshot("800x600")
            .step("the whole screen", [&] { frame.showMaximized(); })
            .waitUntil("maximized", [&] { return frame.isMaximized() && frame.width() > 1200; })
            .idle(300ms)
            .waitUntil("thumbnails", [=] { return thumbnailsShown(*page); })
            .screenshot("maximized");
        // Size by size, as a hand drags the window's corner.
        for (int step = 0; step < 8; ++step) {
            const QSize size(1500 - step * 90, 950 - step * 45);
            journey.step("resize", [&frame, size] {
                frame.showNormal();
                frame.resize(size);
            });
            journey.idle(120ms);
        }
        journey.step("back to 800 x 600", [&] {
                   frame.showNormal();
                   frame.resize(800, 600);
               })
            .waitUntil("the window is 800 x 600 again", [&] { return frame.size() == QSize(800, 600); })
            .waitUntil("the files' thumbnails", filesShown)
            .screenshot("back");
    });
}

} // namespace
