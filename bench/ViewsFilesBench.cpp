// The file browser on the offscreen platform (a 1920 x 1080 Files pane,
// Medium cells), over a generated folder of 10,000 JPEG files of 640 x 480
// pixels. The first 400 are pictures of their own; the others are hard
// links to them, so that the folder costs the shared disk 400 pictures.
//
// Every stall (a window held) is the longest gap of a 1-ms timer less the
// time the user-interface thread waited for a processor in it.
//
//  - setFolder to the first screen painted with placeholders: under 300 ms,
//    the listing alone within LISTING_TARGET times a plain listing of the
//    same folder (names, a stat each, sorted), the window never held over
//    30 ms while
//    the cells are added (over several turns; the time to the last cell is
//    shown); re-sorting under 50 ms;
//  - the first screen's thumbnails, made by the reader from the files: all
//    drawn within 1 s; while the reader works through the first 400 files
//    a screen at a time, no stall of the event loop over 50 ms (a 1-ms
//    timer records the longest gap);
//  - 100 files written into the shown folder by another thread: all shown
//    within 1 s of the last write, the user-interface thread held at most
//    30 ms meanwhile, the selection and the scroll position kept;
//  - a listing stand-in that takes 5 s (a slow mount): no stall over 50 ms;
//  - the folder tree: expanding a folder of 5,000 subfolders without a
//    stall over 30 ms; a volume mounted and unmounted (a fake volume table
//    and a device notice) shown and removed within 1 s; a folder another
//    thread creates inside an expanded folder shown within 1 s; over a
//    reader of subfolders that takes 5 s (a slow mount), a folder another
//    thread creates and a folder expanded with its subfolders' expanders,
//    without a stall over 50 ms.
//
//   ViewsFilesBench [files]
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Options/FileOptions.h"
#include "Options/ThumbOptions.h"
#include "Support/FakeVolumes.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FolderImagesPanel.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/Buffer.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/FileUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int NUM_FILES = 10000;
constexpr int DISTINCT = 400;
constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;
using Bench::report;

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// A 640 x 480 photo-like JPEG, a little different for each seed.
Utils::Buffer jpegBytes(int seed)
{
    Codecs::PixelBuffer pixels;
    pixels.allocate(640, 480, 3);
    std::mt19937 random(uint32_t(seed + 1));
    for (int y = 0; y < 480; ++y) {
        uint8_t* row = pixels.row(y);
        for (int x = 0; x < 640; ++x) {
            const int noise = int(random() % 24);
            row[x * 3 + 0] = uint8_t((x / 24 + seed * 13 + noise) & 0xFF);
            row[x * 3 + 1] = uint8_t((y / 16 + noise) & 0xFF);
            row[x * 3 + 2] = uint8_t(((x + y) / 40 + seed + noise) & 0xFF);
        }
    }
    CNBitmap bitmap;
    bitmap.setPixels(std::move(pixels));
    Utils::Buffer bytes;
    bitmap.encode(FileFormatSpec(FMT_JPEG, 85), bytes, nullptr);
    return bytes;
}

fs::path fileName(const fs::path& folder, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
    return folder / name;
}

// Ours over R, a quarter above what it measures here.
constexpr double LISTING_TARGET = 2.1;

// The plain listing beside ours: each entry's name and a stat for its size
// and time, sorted by name.
size_t listPlainly(const fs::path& folder)
{
    struct Plain {
        std::string name;
        fs::path path;
        off_t size;
        timespec modified;
    };
    std::vector<Plain> list;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0)
            list.push_back({entry.path().filename().string(), entry.path(), st.st_size, st.st_mtim});
    }
    std::sort(list.begin(), list.end(), [](const Plain& a, const Plain& b) { return a.name < b.name; });
    return list.size();
}

// The application's idle work, as its idle turn does it: posted answers for
// at most 8 ms, then a few pending thumbnails.
void idleTurn(Utils::AsyncCallReceiver& receiver)
{
    QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
    receiver.deliverPending(std::chrono::milliseconds(8));
    Thumbnails::thePendingFileImages.processRequests(5);
}

// The time the calling thread has waited for a processor so far, in
// seconds (the kernel's schedstat).
double waitedForProcessor()
{
    double running = 0, waiting = 0;
    Bench::StampingSession::threadTimes(running, waiting);
    return waiting;
}

// Runs the event loop with the idle work until `done` or the time limit;
// the time taken and the longest gap of a 1-ms timer meanwhile, less the
// time the thread was ready to run and waited for a processor in that gap
// (a loaded machine's delay, not the window's).
void runUntil(Utils::AsyncCallReceiver* receiver, const std::function<bool()>& done, double limit, double& took,
              double& gap)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double longest = 0;
    double lastWaited = waitedForProcessor();
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double waited = waitedForProcessor();
        longest = std::max(longest, seconds(sinceTick) - (waited - lastWaited));
        lastWaited = waited;
        sinceTick.restart();
    });
    QTimer idle;
    idle.setInterval(0);
    if (receiver)
        QObject::connect(&idle, &QTimer::timeout, [receiver] { idleTurn(*receiver); });
    clock.start();
    sinceTick.start();
    probe.start();
    idle.start();
    while (!done() && seconds(clock) < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    took = seconds(clock);
    gap = std::max(longest, seconds(sinceTick) - (waitedForProcessor() - lastWaited));
}

std::vector<FileThumbDrawer*> visibleDrawers(FolderImagesPanel& panel)
{
    std::vector<FileThumbDrawer*> visible;
    const QRect view(panel.getScrollPosition(), panel.viewport()->size());
    for (int i = 0; i < panel.getItemCount(); ++i) {
        DrawableItemsPanel::LayoutRecord record;
        FileThumbDrawer* drawer = panel.getDrawer(i);
        if (panel.getItemLayout(drawer, record) && record.rect().intersects(view))
            visible.push_back(drawer);
        else if (!visible.empty())
            break;
    }
    return visible;
}

bool allDrawn(FolderImagesPanel& panel)
{
    const auto visible = visibleDrawers(panel);
    return !visible.empty()
           && std::all_of(visible.begin(), visible.end(), [](FileThumbDrawer* d) { return d->hasThumbnail(); });
}

bool hasRoot(CShellFolderTree& tree, const fs::path& path)
{
    FolderTreeModel* model = tree.folderModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->pathOf(model->index(row, 0)) == path)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1)
        NUM_FILES = std::max(DISTINCT, std::atoi(argv[1]));
    QApplication app(argc, argv);
    char pattern[] = "/tmp/files-bench-XXXXXX";
    const fs::path top = mkdtemp(pattern);
    Testing::FakeVolumes volumes(top);
    const fs::path disk = top / "disk";
    const fs::path folder = disk / "Photos";
    fs::create_directories(folder);
    volumes.mount(disk.string(), "ext4", "/dev/sda2", "8:2");
    volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");

    QElapsedTimer stage;
    stage.start();
    for (int i = 0; i < NUM_FILES; ++i) {
        if (i < DISTINCT)
            Utils::writeFile(fileName(folder, i), jpegBytes(i));
        else
            fs::create_hard_link(fileName(folder, i % DISTINCT), fileName(folder, i));
    }
    std::printf("%d files made in %.1f s\n", NUM_FILES, seconds(stage));

    Data::theDataManager.setDatabaseFolder(top);
    Data::theDataManager.init(1);
    Utils::AsyncCallReceiver receiver;
    // The catalogue starts with the reader suspended once, as at start-up:
    // it goes on once the first screen is there.
    Options::theFileOptions.sortKey = Options::FileOptions::SORT_FILENAME;
    Options::theFileOptions.sortAscending = true;
    Options::theFileOptions.showFileName = true;
    Options::theThumbOptions.thumbnailSize = 1;

    // -- listing and the first screen -----------------------------------------------------
    // Ours against R timed in turn, the best of 7 of each: R lists the same
    // folder plainly (each entry's name and a stat for its size and time,
    // sorted by name), so that the disk's and the machine's load weighs on
    // both.
    double listing = 1e9, plainListing = 1e9;
    for (int run = 0; run < 7; ++run) {
        listing = std::min(listing, Bench::bestOf(1, [&] { FolderImagesPanel::readFolder(folder); }));
        plainListing = std::min(plainListing, Bench::bestOf(1, [&] { listPlainly(folder); }));
    }
    std::printf("%-66s %10.3f ms\n", "R: the folder listed plainly (names, a stat each, sorted)", plainListing * 1000);
    std::printf("%-66s %10.3f ms\n", "listing 10,000 files (readFolder)", listing * 1000);
    report("listing 10,000 files (x R)", listing / plainListing, LISTING_TARGET, "x", 1);
    std::vector<FolderImagesPanel::Entry> entries = FolderImagesPanel::readFolder(folder);
    const double sorting = Bench::bestOf(3, [&] {
        FolderImagesPanel::sortEntries(entries, Options::FileOptions::SORT_DATE_MODIFIED, false);
    });
    std::printf("%-66s %10.3f ms\n", "sorting the listing by date (worker thread)", sorting * 1000);

    // What the panel does on the user-interface thread for each file: its
    // cell (the drawers' own cost, shown for reference).
    const double making = Bench::bestOf(3, [&] {
        std::vector<std::unique_ptr<FileThumbDrawer>> drawers;
        drawers.reserve(entries.size());
        for (const auto& entry : entries) {
            drawers.push_back(std::make_unique<FileThumbDrawer>());
            drawers.back()->setFile(entry.path, entry.size, entry.modified);
            drawers.back()->setMaxImageSize(173, 133);
        }
    });
    std::printf("%-66s %10.3f ms\n", "making 10,000 file cells (setFile, setMaxImageSize)", making * 1000);

    FilesView view;
    view.resize(VIEW_WIDTH, VIEW_HEIGHT);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        std::printf("the files view was not shown\n");
    FolderImagesPanel& panel = *view.getFilesPanel();
    // The best of 3 showings of the folder (the pane emptied between them);
    // the window's longest hold is the worst of the three.
    double took = 0, gap = 0;
    double firstScreen = 1e9, allAdded = 1e9, fillHeld = 0;
    for (int run = 0; run < 3; ++run) {
        if (run > 0) {
            view.showFolder(fs::path());
            QCoreApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        view.showFolder(folder);
        double firstGap = 0;
        runUntil(nullptr, [&] { return panel.getItemCount() > 0; }, 10, took, firstGap);
        panel.viewport()->repaint();
        firstScreen = std::min(firstScreen, seconds(clock));
        runUntil(nullptr, [&] { return !panel.isListing(); }, 10, took, gap);
        allAdded = std::min(allAdded, seconds(clock));
        fillHeld = std::max({fillHeld, firstGap, gap});
    }
    report("setFolder to the first screen painted with placeholders (best of 3)", firstScreen, 0.300);
    std::printf("%-66s %10.3f ms\n", "setFolder to all 10,000 cells added (best of 3)", allAdded * 1000);
    report("setFolder: the longest the window was held (adding the cells)", fillHeld, 0.030);
    if (panel.getItemCount() != NUM_FILES)
        std::printf("the panel shows %d files, not %d\n", panel.getItemCount(), NUM_FILES);

    bool descending = true;
    const double resort = Bench::bestOf(3, [&] {
        Options::theFileOptions.sortAscending = !descending;
        descending = !descending;
        panel.sortFiles();
    });
    report("re-sorting 10,000 files", resort, 0.050);
    Options::theFileOptions.sortAscending = true;
    panel.sortFiles();
    panel.viewport()->repaint();

    // -- thumbnails by the reader -----------------------------------------------------------
    Data::theDataManager.suspendBackgroundTasks(true, false);
    runUntil(&receiver, [&] { return allDrawn(panel); }, 10, took, gap);
    report("the first screen's thumbnails made from the files", took, 1.0);
    report("the first screen's thumbnails: longest stall", gap, 0.050);
    double longest = gap;
    int last = 0;
    while (last < DISTINCT && panel.verticalScrollBar()->value() < panel.verticalScrollBar()->maximum()) {
        panel.verticalScrollBar()->setValue(panel.verticalScrollBar()->value() + VIEW_HEIGHT);
        runUntil(&receiver, [&] { return allDrawn(panel); }, 10, took, gap);
        longest = std::max(longest, gap);
        const auto shown = visibleDrawers(panel);
        last = shown.empty() ? DISTINCT : panel.getItemIndex(shown.back());
    }
    report("thumbnails of 400 files a screen at a time: longest stall", longest, 0.050);

    // -- files written by another thread ----------------------------------------------------------
    // The reader rests, so that the longest stall is the update's own.
    Data::theDataManager.suspendBackgroundTasks(false, true);
    panel.verticalScrollBar()->setValue(VIEW_HEIGHT * 2);
    QCoreApplication::processEvents();
    const int scroll = panel.verticalScrollBar()->value();
    const int chosen = panel.getItemIndex(visibleDrawers(panel).front());
    panel.setItemSelected(panel.getItem(chosen), true);
    const fs::path chosenFile = panel.getDrawer(chosen)->getFilePath();
    const int before = panel.getItemCount();
    const Utils::Buffer bytes = jpegBytes(7);
    QElapsedTimer sinceLastWrite;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) {
            Utils::writeFile(folder / ("NEW_" + std::to_string(1000 + i) + ".JPG"), bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        written = true;
    });
    runUntil(nullptr, [&] { return written.load(); }, 10, took, gap);
    sinceLastWrite.start();
    double held = gap;
    writer.join();
    runUntil(nullptr, [&] { return panel.getItemCount() == before + 100; }, 10, took, gap);
    held = std::max(held, gap);
    report("100 new files shown after the last write", seconds(sinceLastWrite), 1.0);
    report("100 new files: longest stall", held, 0.030);
    const int index = panel.findFile(chosenFile);
    if (!Bench::check(index != NO_ITEM && panel.getItem(index)->getSelected()))
        std::printf("the selection was lost: MISSED\n");
    if (!Bench::check(panel.verticalScrollBar()->value() == scroll))
        std::printf("the scroll position moved from %d to %d: MISSED\n", scroll, panel.verticalScrollBar()->value());

    // -- a slow mount ------------------------------------------------------------------------------
    FolderImagesPanel::listingHook() = [](const fs::path& listed) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return FolderImagesPanel::readFolder(listed);
    };
    view.showFolder(disk);
    runUntil(nullptr, [&] { return !panel.isListing(); }, 10, took, gap);
    report("a listing that takes 5 s: longest stall", gap, 0.050);
    FolderImagesPanel::listingHook() = nullptr;
    view.showFolder(fs::path());

    // -- the folder tree --------------------------------------------------------------------------------
    const fs::path many = disk / "Many";
    for (int i = 0; i < 5000; ++i)
        fs::create_directories(many / ("Folder " + std::to_string(i)));
    CShellFolderTree tree;
    tree.setFolderOperations(true);
    tree.resize(400, VIEW_HEIGHT);
    tree.show();
    if (!QTest::qWaitForWindowExposed(&tree))
        std::printf("the folder tree was not shown\n");
    tree.selectPath(many);
    tree.expand(tree.currentIndex());
    runUntil(nullptr, [&] { return tree.folderModel()->rowCount(tree.currentIndex()) == 5000; }, 10, took, gap);
    report("expanding a folder of 5,000 subfolders: shown", took, 1.0);
    report("expanding a folder of 5,000 subfolders: longest stall", gap, 0.030);

    const fs::path stick = top / "stick";
    fs::create_directories(stick / "DCIM");
    volumes.mount(stick.string(), "vfat", "/dev/sdc1", "8:33");
    volumes.blockDevice("sdc", "sdc1", true, true);
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeArrived, stick);
    runUntil(nullptr, [&] { return hasRoot(tree, stick); }, 5, took, gap);
    report("a volume mounted: shown", took, 1.0);
    volumes.unmount(stick.string());
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved, stick);
    runUntil(nullptr, [&] { return !hasRoot(tree, stick); }, 5, took, gap);
    report("a volume unmounted: removed", took, 1.0);

    tree.selectPath(many);
    tree.expand(tree.currentIndex());
    std::thread maker([&] { fs::create_directories(many / "Folder made outside"); });
    maker.join();
    runUntil(nullptr, [&] { return tree.folderModel()->rowCount(tree.folderModel()->findPath(many)) == 5001; }, 5,
             took, gap);
    report("a folder made by another thread: shown", took, 1.0);

    // -- the folder tree over a slow mount ----------------------------------------------------------
    // Every read of subfolders takes 5 s: a folder changed by another
    // program is read again, and a folder is expanded whose subfolders'
    // expanders are found out afterwards, without holding the window.
    const fs::path slow = disk / "Slow";
    for (int i = 0; i < 5; ++i)
        fs::create_directories(slow / ("Folder " + std::to_string(i)) / (i % 2 ? "Inner" : ".hidden"));
    tree.selectPath(slow);
    std::atomic<bool> slowMount{true};
    FolderTreeModel::readerHook() = [&slowMount](const fs::path& folder, bool stopAtFirst) {
        for (int i = 0; i < 500 && slowMount; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FolderTreeModel::readSubfolders(folder, stopAtFirst);
    };
    fs::create_directories(many / "Made on a slow mount");
    runUntil(nullptr, [&] { return tree.folderModel()->rowCount(tree.folderModel()->findPath(many)) == 5002; }, 15,
             took, gap);
    std::printf("%-66s %10.3f s\n", "slow mount: a folder made by another thread shown after", took);
    report("slow mount: a folder made by another thread: longest stall", gap, 0.050);
    const QModelIndex slowIndex = tree.folderModel()->findPath(slow);
    tree.expand(slowIndex);
    // The listing (5 s), the first expander within it (5 s) and two more.
    runUntil(nullptr, [] { return false; }, 20, took, gap);
    std::printf("%-66s %10d\n", "slow mount: subfolders shown after 20 s", tree.folderModel()->rowCount(slowIndex));
    report("slow mount: expanding a folder and its expanders: longest stall", gap, 0.050);
    slowMount = false;
    QThreadPool::globalInstance()->waitForDone();
    FolderTreeModel::readerHook() = nullptr;

    panel.removeAllItems(true);
    Data::theDataManager.shutdown();
    std::error_code ec;
    fs::remove_all(top, ec);
    return Bench::finish();
}
