// Speed and memory of the image drawers in the drawable-items panel, on the
// offscreen platform with a 1920 x 1080 viewport, over a generated catalogue
// of 100,000 images (Medium cells, default captions):
//
//  - making 100,000 image drawers (setImage, setMaxImageSize, captions),
//    in the heap room the panels reserve for them: at most MAKING_TARGET times R,
//    plain code making 100,000 records of a drawer's size in a room of the
//    same size, each a copy of its image record with its caption as a
//    QString, entered in a map from image to record (the best processor
//    times of the thread of 9 each, in turn); under 1.5 KB of memory per
//    drawer without its thumbnail;
//  - painting one full screen whose thumbnails are held under 5 ms, and
//    within PAINT_TARGET times R, a plain widget of the same size that
//    fills its background and draws the same thumbnails (the best of 21 of
//    each, in turn);
//  - jumps to the end and to the middle (to five places three screens
//    apart each): every visible thumbnail drawn from the thumbnail cache,
//    at most JUMP_TARGET times R, plain code reading the thumbnails the
//    jump took from the cache, decoding them by QImage, keeping them and
//    drawing them onto an image of the view's size after each jump: the
//    best processor times of the five of each (about 9 ms for ours on a
//    quiet machine); no stall of the event loop over 16 ms (the longest
//    gap of a 1-ms timer, less the time the thread waited for a processor
//    in it); no thumbnail asked for the rows jumped over;
//  - scrolling through the whole page a screen at a time: the thumbnails
//    held never exceed the budget (or the near band);
//  - 10,000 file drawers waiting for uncatalogued files: delivering one
//    thumbnail notice under 50 us.
//
// The thumbnail cache holds the thumbnails of the rows the jumps land on
// (a cache of all 100,000 would take half a gigabyte of the shared disk).
//
//   ViewsDrawersBench
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/RevisionsManager.h"
#include "Options/ThumbOptions.h"
#include "Support/FakeVolumes.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/DrawersRoom.h"
#include "UI/Views/FileThumbDispatcher.h"
#include "UI/Views/FileThumbDrawer.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/ThumbnailBudget.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/Buffer.h"
#include "Utils/DBConnection.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bench::bestOf;

// A screen painted over R, a quarter above what it measures here.
constexpr double PAINT_TARGET = 1.6;

// R for a screen's paint: a plain widget that fills its background and
// draws the thumbnails it was given at their places.
class PlainThumbnails : public QWidget {
public:
    explicit PlainThumbnails(const QSize& size) { resize(size); }
    void add(const QPoint& at, const QImage& thumbnail) { thumbnails.push_back({at, thumbnail}); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        for (const auto& [at, thumbnail] : thumbnails)
            painter.drawImage(at, thumbnail);
    }

private:
    std::vector<std::pair<QPoint, QImage>> thumbnails;
};

int NUM_IMAGES = 100000;
constexpr int NUM_FILES = 10000;
constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;
using Bench::report;

// Ours over R, about a quarter above the ratios measured here, so that ours
// made half again as slow misses: making the drawers about 2.55 (2.48 to
// 2.6 over several runs, loaded or not, each side in memory the heap
// kept); a jump, every visible thumbnail drawn, about 1.9
// (1.7 to 2.1; ours paints the view after every few thumbnails, R once).
constexpr double MAKING_TARGET = 3.2;
constexpr double JUMP_TARGET = 2.35;

// R's record of a drawer: as big as one, with a copy of its image record,
// its caption and its size.
struct PlainDrawer {
    Data::Image image;
    QString caption;
    QSize maxImageSize;
    char rest[sizeof(ImageDrawer) > sizeof(Data::Image) + sizeof(QString) + sizeof(QSize) + 1
                  ? sizeof(ImageDrawer) - sizeof(Data::Image) - sizeof(QString) - sizeof(QSize)
                  : 1] = {};
};

// The resident memory of the process, in bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// The jumps: to the end and to the middle, each to five places three
// screens apart (the end and upwards, the middle and downwards).
constexpr int JUMPS = 5;
constexpr int JUMP_SPACING = 3 * VIEW_HEIGHT;

// The rows the jumps land on have their thumbnails in the cache.
bool isCached(int id)
{
    return (id >= 1 && id <= 600) || (id >= NUM_IMAGES / 2 - 600 && id <= NUM_IMAGES / 2 + 1400)
           || id >= NUM_IMAGES - 1400;
}

void generateCatalogue(const fs::path& folder)
{
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();
    Utils::DB::Connection db;
    db.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("PRAGMA foreign_keys = OFF; BEGIN;");
    std::ostringstream sql;
    for (int i = 1; i <= NUM_IMAGES; ++i) {
        // The files are made up: the images have no active file (a check
        // would find it gone and repair the record), and those without a
        // cached thumbnail are marked as failed, so that the reader does
        // not try them all.
        sql << "INSERT INTO Images VALUES (" << i << "," << 1100000000 + i << ",NULL,NULL,NULL,"
            << (isCached(i) ? 0 : 1) << ",NULL"
            << ",'IMG_" << i << ".JPG',NULL);"
            << "INSERT INTO Revisions VALUES (" << i << "," << i << ",1,1,65536,NULL,1," << 1100000000 + i
            << ",3000,2000,150000,randomblob(20));"
            << "INSERT INTO Files VALUES (" << i << "," << i << ",1,'Photos/" << i / 1000 << "/IMG_" << i
            << ".JPG'," << 1100000000 + i << "," << 1100000000 + i << ");";
        if (i % 5000 == 0) {
            db.executeScript(sql.str());
            sql.str({});
        }
    }
    sql << "UPDATE Info SET last_image_id=" << NUM_IMAGES << ", last_revision_id=" << NUM_IMAGES
        << ", last_file_id=" << NUM_IMAGES << "; COMMIT; PRAGMA foreign_keys = ON;";
    db.executeScript(sql.str());
    db.close();
}

// A Medium thumbnail as the cache stores it.
Utils::Buffer thumbnailBytes()
{
    CNBitmap bitmap;
    Bench::makePhotoLike(bitmap, 160, 120);
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            image.setPixel(x, y, qRgb((x * 3 + y) & 255, (y * 2) & 255, (x + 2 * y) & 255));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 85);
    Utils::Buffer buffer(size_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    return buffer;
}

// The application's idle work: posted answers, then a few pending
// thumbnails per turn.
void idleTurn(Utils::AsyncCallReceiver& receiver)
{
    QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
    receiver.deliverPending();
    Thumbnails::thePendingFileImages.processRequests(5);
}

// Touches `bytes` of heap memory in blocks of a thumbnail's size and frees
// it, the heap told to keep what is freed: the thumbnails decoded next
// take memory touched before, as in a program that has run a while. On a
// virtual machine the first touch of a fresh page can cost more than
// decoding the thumbnail that fills it, and whether a run found freed
// memory or fresh pages would weigh more than the work.
void warmHeap(size_t bytes)
{
    constexpr size_t BLOCK = 160 * 120 * 4;
    mallopt(M_TRIM_THRESHOLD, int(std::min<size_t>(bytes * 2, size_t(INT_MAX))));
    std::vector<void*> blocks;
    for (size_t done = 0; done < bytes; done += BLOCK) {
        void* block = std::malloc(BLOCK);
        if (block == nullptr)
            break;
        std::memset(block, 1, BLOCK);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        std::free(block);
}

// The items whose cells meet the viewport, in order: the first found by
// halving (the cells are laid out in the items' order), so that a lookup
// at the end of 100,000 items costs no more than one at the top.
std::vector<BaseImageDrawer*> visibleDrawers(DrawableItemsPanel& panel)
{
    std::vector<BaseImageDrawer*> visible;
    const QRect view(panel.getScrollPosition(), panel.viewport()->size());
    const auto bottomOf = [&panel](int i) {
        DrawableItemsPanel::LayoutRecord record;
        return panel.getItemLayout(panel.getItem(i), record) ? record.rect().bottom() : -1;
    };
    int low = 0, high = panel.getItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (bottomOf(middle) < view.top())
            low = middle + 1;
        else
            high = middle;
    }
    for (int i = low; i < panel.getItemCount(); ++i) {
        DrawableItemsPanel::LayoutRecord record;
        auto* drawer = static_cast<BaseImageDrawer*>(panel.getItem(i));
        if (panel.getItemLayout(drawer, record) && record.rect().intersects(view))
            visible.push_back(drawer);
        else if (!visible.empty() || record.rect().top() > view.bottom())
            break;
    }
    return visible;
}

// The time the calling thread has waited for a processor so far, in
// seconds (the kernel's schedstat).
double waitedForProcessor()
{
    double running = 0, waiting = 0;
    Bench::StampingSession::threadTimes(running, waiting);
    return waiting;
}

// What a jump took: the processor time all threads spent on it, and its
// time on the clock.
struct JumpTimes {
    double processor = 0;
    double clock = 0;
    long pageFaults = 0;
};

// The page faults the process has taken so far.
long pageFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Scrolls to `value` and serves idle turns until every visible cell shows
// its thumbnail; what it took, and the longest gap of a 1-ms timer less the
// time the thread waited for a processor in it (a loaded machine's delay,
// not the event loop's).
void jump(DrawableItemsPanel& panel, Utils::AsyncCallReceiver& receiver, int value, JumpTimes& took, double& gap)
{
    const double processorBefore = Bench::processorSeconds();
    const long faultsBefore = pageFaults();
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
    QObject::connect(&idle, &QTimer::timeout, [&] { idleTurn(receiver); });
    clock.start();
    sinceTick.start();
    probe.start();
    idle.start();
    panel.verticalScrollBar()->setValue(value);
    // The cells in view, looked up once: the layout stays while the
    // thumbnails come.
    const auto visible = visibleDrawers(panel);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const bool done = !visible.empty() && std::all_of(visible.begin(), visible.end(), [](BaseImageDrawer* d) {
            return d->hasThumbnail();
        });
        if (done || seconds(clock) > 5)
            break;
    }
    took.clock = seconds(clock);
    took.processor = Bench::processorSeconds() - processorBefore;
    took.pageFaults = pageFaults() - faultsBefore;
    gap = std::max(longest, seconds(sinceTick) - (waitedForProcessor() - lastWaited));
    probe.stop();
    idle.stop();
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1)
        NUM_IMAGES = std::max(1000, std::atoi(argv[1]));
    QApplication app(argc, argv);
    char pattern[] = "/tmp/drawers-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    Testing::FakeVolumes volumes(folder);
    fs::create_directories(folder / "disk");
    volumes.mount((folder / "disk").string(), "ext4", "/dev/sda2", "8:2");
    volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
    Data::theDataManager.setDatabaseFolder(folder);
    QElapsedTimer stage;
    stage.start();
    generateCatalogue(folder);
    std::printf("catalogue generated in %.1f s\n", seconds(stage));
    // The thumbnails go into the cache first; the catalogue is then opened
    // again as the program finds it.
    Data::theDataManager.init(1);
    const Utils::Buffer bytes = thumbnailBytes();
    for (int id = 1; id <= NUM_IMAGES; ++id)
        if (isCached(id))
            Data::theDataManager.getThumbnailsCache().addThumbnail(
                id, Data::theRevisionsManager.getCurrentRevisionID(id), bytes);
    Data::theDataManager.shutdown();
    Utils::AsyncCallReceiver receiver;
    stage.restart();
    Data::theDataManager.init(1);
    std::printf("catalogue opened in %.1f s\n", seconds(stage));
    Data::theDataManager.suspendBackgroundTasks(true, false);
    Options::theThumbOptions.showTags = true; // the default captions

    std::vector<Data::Image> records(NUM_IMAGES);
    for (int i = 0; i < NUM_IMAGES; ++i)
        Data::theDataManager.getImage(i + 1, records[size_t(i)]);

    // -- making the drawers ----------------------------------------------------------
    const double residentBefore = residentBytes();
    std::vector<DrawableItem*> made;
    made.reserve(NUM_IMAGES);
    const auto makeDrawers = [&] {
        // In the room the album page and the search results reserve for
        // their drawers; its making and its end are timed too.
        const auto room = UI::Views::drawersRoom(records.size());
        for (const Data::Image& record : records) {
            auto* drawer = new ImageDrawer();
            drawer->setImage(record);
            drawer->setMaxImageSize(173, 133);
            made.push_back(drawer);
        }
    };
    // R: plain records of a drawer's size, each a copy of its image record
    // with its caption (the file name as a QString), entered in a map from
    // image to record as the drawers enter the catalogue's observers.
    std::vector<std::unique_ptr<PlainDrawer>> plain;
    std::unordered_multimap<int32_t, PlainDrawer*> plainObservers;
    const auto makePlain = [&] {
        // In a room of the same size, as ours.
        const auto room = UI::Views::drawersRoom(records.size());
        plain.reserve(records.size());
        for (const Data::Image& record : records) {
            plain.push_back(std::make_unique<PlainDrawer>());
            PlainDrawer& drawer = *plain.back();
            drawer.image = record;
            drawer.caption = QString::fromStdWString(record.lastFilename);
            drawer.maxImageSize = QSize(173, 133);
            plainObservers.emplace(record.imageID, &drawer);
        }
    };
    // R and ours in turn, the best of 9 each, each side's records of the
    // run before gone just before it makes its own; the figure is the ratio of the thread's processor times,
    // which a wait for a processor on a loaded machine does not lengthen
    // (the clock's printed beside); the memory is that of ours' first making.
    // The heap keeps what either side frees, so that both make their
    // records in memory touched before (a page fault here costs more than
    // making a record; a room's end gives back the free pages of the heap,
    // so each side frees its records only after the other's room ended).
    constexpr int KEPT_HEAP = 1 << 30;
    mallopt(M_TRIM_THRESHOLD, KEPT_HEAP);
    double making = 1e100, plainMaking = 1e100, perDrawer = 0;
    double makingClock = 1e100, plainMakingClock = 1e100;
    const bool eachMaking = std::getenv("DRAWERS_BENCH_EACH_MAKING") != nullptr;
    const auto timeOn = [&](const char* who, const std::function<void()>& work, double& processor, double& clock) {
        const double before = Bench::threadProcessorSeconds();
        const long faultsBefore = pageFaults();
        const double took = bestOf(1, work);
        const double spent = Bench::threadProcessorSeconds() - before;
        clock = std::min(clock, took);
        processor = std::min(processor, spent);
        // The room gave the allocator's thresholds back as it ended: what is
        // freed next stays with the heap again, for the next making.
        mallopt(M_TRIM_THRESHOLD, KEPT_HEAP);
        if (eachMaking)
            std::printf("  %s: %.3f ms of processor time, %.3f ms on the clock, %ld page faults\n", who, spent * 1000,
                        took * 1000, pageFaults() - faultsBefore);
    };
    for (int run = 0; run < 9; ++run) {
        plain.clear();
        plainObservers.clear();
        timeOn("R", makePlain, plainMaking, plainMakingClock);
        for (DrawableItem* item : made)
            delete item;
        made.clear();
        const size_t heapBefore = heapInUse();
        timeOn("ours", makeDrawers, making, makingClock);
        if (run == 0)
            perDrawer = double(heapInUse() - heapBefore) / NUM_IMAGES;
    }
    plain.clear();
    plainObservers.clear();
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    std::printf("%-66s %10.3f ms of processor time  (R: plain records of the same images; %.3f ms on the clock)\n",
                "R", plainMaking * 1000, plainMakingClock * 1000);
    std::printf("%-66s %10.3f ms of processor time  (%.2f x R; target <= %.2f x; on the clock %.3f ms, %.2f x) %s\n",
                "making 100,000 image drawers", making * 1000, making / plainMaking, MAKING_TARGET, makingClock * 1000,
                makingClock / plainMakingClock, Bench::verdict(Bench::atMost(making / plainMaking, MAKING_TARGET)));
    report("memory per drawer without its thumbnail", perDrawer, 1536, "bytes", 1);

    DrawableItemsPanel panel;
    UI::Views::ThumbnailBudget budget;
    for (DrawableItem* item : made)
        static_cast<BaseImageDrawer*>(item)->setThumbnailBudget(&budget);
    panel.beginUpdate();
    for (DrawableItem* item : made)
        panel.addItem(item);
    panel.endUpdate(false);
    const int bar = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
    panel.resize(VIEW_WIDTH + bar, VIEW_HEIGHT);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        std::printf("the panel was not shown\n");
    QApplication::processEvents();

    // The first screen.
    JumpTimes took;
    double gap = 0;
    jump(panel, receiver, 0, took, gap);

    // -- painting a screen of held thumbnails -------------------------------------------
    // Timed in turn with R, a plain widget of the viewport's size over it
    // whose paint fills the background and draws the same thumbnails at the
    // same places (the best of 21 of each): the paint's fixed cost (the
    // window's memory filled and handed over) weighs on both alike.
    const auto visible = visibleDrawers(panel);
    PlainThumbnails plainThumbnails(panel.viewport()->size());
    for (BaseImageDrawer* drawer : visible) {
        DrawableItemsPanel::LayoutRecord record;
        panel.getItemLayout(drawer, record);
        plainThumbnails.add(QPoint(record.x, record.y) - panel.getScrollPosition() + drawer->getImageRect().topLeft(),
                            drawer->getThumbnail());
    }
    plainThumbnails.show();
    if (!QTest::qWaitForWindowExposed(&plainThumbnails))
        std::printf("the plain widget was not shown\n");
    const int paintRuns = qEnvironmentVariableIsSet("DRAWERS_BENCH_PROFILE_PAINT") ? 500 : 21;
    double paint = 1e9, plainPaint = 1e9;
    for (int run = 0; run < paintRuns; ++run) {
        paint = std::min(paint, bestOf(1, [&] { panel.viewport()->repaint(); }));
        plainPaint = std::min(plainPaint, bestOf(1, [&] { plainThumbnails.repaint(); }));
    }
    plainThumbnails.hide();
    report("painting a screen of held thumbnails", paint, 0.005);
    std::printf("%-66s %10.3f ms\n", "R: a plain widget drawing the same thumbnails", plainPaint * 1000);
    report("painting a screen of held thumbnails (x R)", paint / plainPaint, PAINT_TARGET, "x", 1);

    // -- jumps ----------------------------------------------------------------------------
    // After each jump, R does what plain code would for the thumbnails ours
    // took in it (the cells in view and those near it that the drawers ask
    // for ahead): each read from the cache, decoded by QImage and kept, as
    // the drawers keep theirs, until the end of the jumps, and drawn at its
    // cell's place onto an image of the view's size. Both decode into
    // memory touched before: room for every thumbnail both take in the
    // jumps (two places, JUMPS jumps, at most 150 cells each), the heap
    // warmed first.
    QImage plainView(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_RGB32);
    plainView.fill(Qt::white);
    std::vector<QImage> plainHeld;
    warmHeap(size_t(2 * 2 * JUMPS * 150) * 160 * 120 * 4);
    const auto plainJump = [&](const std::vector<BaseImageDrawer*>& cells) {
        QPainter painter(&plainView);
        painter.fillRect(plainView.rect(), Qt::white);
        const QPoint scroll = panel.getScrollPosition();
        for (BaseImageDrawer* drawer : cells) {
            const int32_t id = drawer->getImage().imageID;
            Utils::Buffer data;
            if (!Data::theDataManager.getThumbnailsCache().readThumbnailData(
                    id, Data::theRevisionsManager.getCurrentRevisionID(id), data))
                continue;
            QImage thumbnail;
            thumbnail.loadFromData(data.data(), int(data.length()), "JPEG");
            DrawableItemsPanel::LayoutRecord record;
            panel.getItemLayout(drawer, record);
            painter.drawImage(QPoint(record.x, record.y) - scroll + drawer->getImageRect().topLeft(), thumbnail);
            plainHeld.push_back(std::move(thumbnail));
        }
    };
    // R's times, taken as ours are.
    const auto plainTimes = [&](const std::vector<BaseImageDrawer*>& cells) {
        JumpTimes took;
        const double processorBefore = Bench::processorSeconds();
        const long faultsBefore = pageFaults();
        took.clock = bestOf(1, [&] { plainJump(cells); });
        took.processor = Bench::processorSeconds() - processorBefore;
        took.pageFaults = pageFaults() - faultsBefore;
        return took;
    };
    // Which drawers hold a thumbnail (looked at outside the timing).
    std::vector<bool> holding(made.size());
    const auto noteHolders = [&] {
        for (size_t i = 0; i < made.size(); ++i)
            holding[i] = static_cast<BaseImageDrawer*>(made[i])->hasThumbnail();
    };
    const auto newHolders = [&] {
        std::vector<BaseImageDrawer*> cells;
        for (size_t i = 0; i < made.size(); ++i) {
            auto* drawer = static_cast<BaseImageDrawer*>(made[i]);
            if (!holding[i] && drawer->hasThumbnail())
                cells.push_back(drawer);
        }
        return cells;
    };
    // Ours and R in turn, jump for jump, on the same thread: the figure is
    // the ratio of the best processor times (the work, wherever a loaded
    // machine's other programs leave the thread to wait), the clock's
    // ratio printed beside it.
    const auto jumps = [&](const char* where, int first, int step) {
        JumpTimes best{1e100, 1e100}, plainBest{1e100, 1e100};
        double longest = 0;
        for (int k = 0; k < JUMPS; ++k) {
            noteHolders();
            jump(panel, receiver, first + k * step, took, gap);
            best.processor = std::min(best.processor, took.processor);
            best.clock = std::min(best.clock, took.clock);
            longest = std::max(longest, gap);
            const std::vector<BaseImageDrawer*> taken = newHolders();
            const JumpTimes plain = plainTimes(taken);
            if (qEnvironmentVariableIsSet("DRAWERS_BENCH_EACH_JUMP"))
                std::printf("  jump %d to %d, %zu thumbnails taken: %.3f ms of processor time, %.3f ms on the clock, "
                            "%ld page faults, longest stall %.3f ms; R %.3f ms of processor time, %.3f ms on the "
                            "clock, %ld page faults\n",
                            k, first + k * step, taken.size(), took.processor * 1000, took.clock * 1000,
                            took.pageFaults, gap * 1000, plain.processor * 1000, plain.clock * 1000,
                            plain.pageFaults);
            plainBest.processor = std::min(plainBest.processor, plain.processor);
            plainBest.clock = std::min(plainBest.clock, plain.clock);
        }
        const std::string drawn = std::string("jump to the ") + where + ": every visible thumbnail drawn";
        std::printf("%-66s %10.3f ms  (R, the same thumbnails read, decoded, kept and drawn: %.3f ms of processor "
                    "time; %.2f x R, target <= %.2f x; on the clock %.3f ms against %.3f ms, %.2f x) %s\n",
                    drawn.c_str(), best.processor * 1000, plainBest.processor * 1000,
                    best.processor / plainBest.processor, JUMP_TARGET, best.clock * 1000, plainBest.clock * 1000,
                    best.clock / plainBest.clock,
                    Bench::verdict(Bench::atMost(best.processor / plainBest.processor, JUMP_TARGET)));
        report((std::string("jump to the ") + where + ": longest stall of the event loop").c_str(), longest, 0.016);
    };
    const int bottom = panel.verticalScrollBar()->maximum();
    {
        // Both on the window's thread, kept on the same two processors.
        const Bench::OnProcessors pinned(2);
        jumps("end", bottom, -JUMP_SPACING);
        jumps("middle", bottom / 2, JUMP_SPACING);
    }
    // The heap's warmed room goes back, as the drawers' room does after
    // their making.
    plainHeld.clear();
    plain.clear();
    plainObservers.clear();
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    int askedBetween = 0;
    for (int i = 1000; i < NUM_IMAGES / 2 - 1000; ++i) {
        auto* drawer = static_cast<BaseImageDrawer*>(made[size_t(i)]);
        askedBetween += drawer->getThumbnailState() != NO_THUMBNAIL_HERE || drawer->isWaitingInRegistry();
    }
    report("thumbnails asked for the rows jumped over", askedBetween, 0, "", 1);

    // -- scrolling through the page ------------------------------------------------------------
    const QImage stand = QImage(160, 120, QImage::Format_RGB32);
    size_t most = 0;
    size_t band = 0;
    panel.verticalScrollBar()->setValue(0);
    for (int value = 0;; value += VIEW_HEIGHT) {
        panel.verticalScrollBar()->setValue(value);
        QCoreApplication::processEvents();
        // What the notices do for the cells that wait (not every row is cached).
        size_t near = 0;
        for (BaseImageDrawer* drawer : visibleDrawers(panel)) {
            if (!drawer->hasThumbnail())
                drawer->setThumbnail(drawer->getImage(), stand, THUMBNAIL_OK);
            ++near;
        }
        band = std::max(band, near * 3 * 160 * 120 * 4);
        most = std::max(most, budget.getHeldBytes());
        if (value >= panel.verticalScrollBar()->maximum())
            break;
    }
    report("scrolling: most thumbnail memory held (MB)", double(most) / (1 << 20),
           double(std::max(budget.getLimit(), band)) / (1 << 20), "MB", 1);
    // The window's own buffers (the backing store of a 1920 x 1080 view)
    // come on top of the drawers.
    const double windowBuffers = 2.0 * VIEW_WIDTH * VIEW_HEIGHT * 4;
    report("scrolling: resident memory above the catalogue's (MB)",
           (residentBytes() - residentBefore) / (1 << 20),
           (double(budget.getLimit()) + 1536.0 * NUM_IMAGES + windowBuffers) / (1 << 20), "MB", 1);

    // -- file drawers waiting for uncatalogued files ---------------------------------------------
    UI::Views::FileThumbDispatcher dispatcher;
    std::vector<std::unique_ptr<FileThumbDrawer>> files;
    for (int i = 0; i < NUM_FILES; ++i) {
        files.push_back(std::make_unique<FileThumbDrawer>());
        files.back()->setDispatcher(&dispatcher);
        dispatcher.addWaiter(500000 + i, files.back().get());
    }
    const std::vector<int32_t> otherJob{424242};
    Data::Image nobody;
    const double notice = bestOf(101, [&] {
        dispatcher.onImageChanged(nobody, {}, THUMBNAIL_OK, nullptr, &otherJob);
    });
    const double general = bestOf(101, [&] { Data::theDataManager.notifyImageChanged(12, nullptr, -1, &otherJob); });
    report("a notice with 10,000 file drawers waiting (dispatch)", notice, 50e-6, "us", 1e6);
    std::printf("%-66s %10.3f us\n", "the same notice through the album database", general * 1e6);
    for (int i = 0; i < NUM_FILES; ++i)
        dispatcher.removeWaiter(500000 + i, files[size_t(i)].get());
    files.clear();

    panel.removeAllItems(true);
    Data::theDataManager.shutdown();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return Bench::finish();
}
