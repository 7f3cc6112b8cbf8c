// The maintenance tools over a large catalogue, against the system's own
// file listing.
//
//   MaintenanceBench [images] [folder]
//
// A catalogue of `images` (100,000 unless told, on the command line or,
// as the other benchmarks take a count, by ORVANEL_BENCH_PHOTOS) small real
// JPEGs (5 to
// 45 KB, byte-unique) in images/100 folders, catalogued in place; then 1%
// of them moved to other folders and renamed, and 10% as many JPEGs of 45
// to 50 KB (so of no catalogued size) that were never catalogued. Figures:
//   - Find Missing Files over the whole tree, its closing count of the
//     images still missing their file included, against 3.4 x find -printf
//     over the tree, timed in turn with it run for run (the catalogue's
//     reading and matching weigh more than the walk: it measures 2.0-2.7 x
//     find at 20,000 and 100,000 images; two more stat calls a file make it
//     4.9-7.4 x); the
//     thumbnails it made (none); in one more run, untimed, the
//     bytes of the tree's files it read (the page cache's pages of the
//     tree, dropped before it: at most the moved files');
//   - Find Unused Files over the tree against 2 x find plus 1.5 x the
//     in-place import of the new files alone;
//   - the start-up count of images not backed up (< 300 ms);
//   - the media library with 200 media over the files, open to shown
//     (< 300 ms);
//   - the longest gap between progress calls in both searches (< 250 ms)
//     and from Cancel to the search returning (< 300 ms).
// Each search's time is the best of 5, the other times the best of 3, with
// the page cache warm; the catalogue is put
// back as it was before each run. A folder given is reused (what is missing
// is generated); otherwise one is made below /tmp.
//
// The progress calls are timed only (the search's own cost per file is a
// few microseconds); ORVANEL_BENCH_TRACE_GAPS=1 also shows where each
// search's longest gap lies, at a cost to its time. ORVANEL_BENCH_ONLY=
// missing, unused, count or library runs that part alone (for a profiler);
// ORVANEL_BENCH_QUICK=1 makes one run of each search and no reference import
// (the unused files' time is then given without a target), and cancels none.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/MediasManager.h"
#include "HLFeatures/DatabaseSummary.h"
#include "HLFeatures/FindMissing/FindMissingFiles.h"
#include "HLFeatures/FindUnused/FindUnusedFiles.h"
#include "HLFeatures/Import/Import.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "Images/CNBitmap.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/FileUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

using Bench::StampingSession;

constexpr uint64_t MIN_CATALOGUED = 5 * 1024;
constexpr uint64_t MAX_CATALOGUED = 45 * 1024;
constexpr uint64_t MIN_NEW = MAX_CATALOGUED + 1;
constexpr uint64_t MAX_NEW = 50 * 1024;
// Find Missing Files against find -printf over the same tree, timed in turn
// with it: about a quarter above what it measures, so that a search half
// again as slow misses.
constexpr double FIND_MISSING_TARGET = 3.4;

struct Layout {
    fs::path top;
    fs::path tree() const { return top / "tree"; }
    fs::path catalogue() const { return top / "catalogue"; }
    fs::path saved() const { return top / "catalogue-saved"; }
    fs::path newOnly() const { return top / "new-only"; }
};

// A small photo-like JPEG.
std::string smallJpeg(int variant)
{
    CNBitmap bitmap;
    Bench::makePhotoLike(bitmap, 64 + variant, 48 + variant);
    Utils::Buffer bytes;
    bitmap.encode(FileFormatSpec(FMT_JPEG, 80), bytes, nullptr);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
}

// A JPEG of exactly `size` bytes whose comment makes it unique.
void writeJpegOfSize(const fs::path& path, const std::string& photo, const std::string& tag, uint64_t size)
{
    // The comment segment adds its 4 header bytes.
    const uint64_t fixed = photo.size() + 4;
    std::string comment = tag;
    if (fixed + comment.size() < size)
        comment.append(size_t(size - fixed - comment.size()), ' ');
    Bench::writeUniqueJpeg(path, photo, comment);
}

// The catalogued files' sizes are spread over their range, the new ones
// over theirs.
uint64_t cataloguedSize(int i)
{
    return MIN_CATALOGUED + uint64_t(i) * 7919 % (MAX_CATALOGUED - MIN_CATALOGUED);
}
uint64_t newSize(int i)
{
    return MIN_NEW + uint64_t(i) * 104729 % (MAX_NEW - MIN_NEW);
}

void openCatalogue(const fs::path& folder)
{
    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
}

// Saves the closed catalogue, or puts the saved one back. The copy is on the
// disk before a run starts: its writing would otherwise hold up the run's
// own writes (a commit waits for a page of the catalogue's log that is
// being written out), which is the copy's cost, not the run's.
void copyCatalogue(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(to)) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// The tree, catalogued; then the moved files and the new ones.
void prepare(const Layout& layout, int images)
{
    if (fs::exists(layout.saved() / "Albums.vlb"))
        return;
    fs::remove_all(layout.tree());
    fs::remove_all(layout.catalogue());
    const int folders = std::max(1, images / 100);
    std::vector<std::string> photos;
    for (int v = 0; v < 8; ++v)
        photos.push_back(smallJpeg(v));
    std::cout << "generating " << images << " JPEGs in " << folders << " folders\n";
    for (int i = 0; i < images; ++i) {
        const fs::path folder = layout.tree() / ("folder" + std::to_string(i % folders));
        fs::create_directories(folder);
        writeJpegOfSize(folder / ("photo" + std::to_string(i) + ".jpg"), photos[size_t(i) % photos.size()],
                        "catalogued " + std::to_string(i), cataloguedSize(i));
    }
    std::cout << "cataloguing them in place\n";
    Bench::importCatalogue(layout.tree(), layout.catalogue());
    Data::theDataManager.shutdown();
    // Moved to another folder and renamed since.
    const int moved = std::max(1, images / 100);
    for (int m = 0; m < moved; ++m) {
        const int i = m * 100 + 7;
        if (i >= images)
            break;
        const fs::path from = layout.tree() / ("folder" + std::to_string(i % folders)) / ("photo" + std::to_string(i) + ".jpg");
        const fs::path to = layout.tree() / ("folder" + std::to_string((i + 1) % folders)) / ("moved" + std::to_string(i) + ".jpg");
        fs::rename(from, to);
    }
    // Never catalogued; the same ones alone for the import's figure.
    const int fresh = std::max(1, images / 10);
    for (int j = 0; j < fresh; ++j) {
        const std::string name = "new" + std::to_string(j) + ".jpg";
        const std::string sub = "folder" + std::to_string(j % folders);
        writeJpegOfSize(layout.tree() / sub / name, photos[size_t(j) % photos.size()], "new " + std::to_string(j),
                        newSize(j));
        fs::create_directories(layout.newOnly() / sub);
        fs::copy_file(layout.tree() / sub / name, layout.newOnly() / sub / name, fs::copy_options::overwrite_existing);
    }
    copyCatalogue(layout.catalogue(), layout.saved());
}

int64_t thumbnailCount(const fs::path& catalogue)
{
    Utils::DB::Connection cache;
    cache.open(catalogue / "Albums-Thumbnails.vlbt", Utils::DB::Connection::OpenMode::Existing);
    Utils::DB::Recordset rows;
    rows.open(cache, L"SELECT COUNT(*) FROM Streams");
    const int64_t count = rows.isEOF() ? 0 : rows.getInt64(0);
    rows.close();
    cache.close();
    return count;
}

struct SearchFigures {
    double seconds = 0;
    // The reference's best, timed in turn with the runs (0 without one).
    double reference = 0;
    long long bytesRead = 0;
    int64_t thumbnailsMade = 0;
    double longestGap = 0;
    double cancelLatency = 0;
    bool cancelSeen = false;
};

// The timed runs of each search; one more is cancelled halfway.
constexpr int TIMED_RUNS = 5;

// Best of 5 runs of the engine over the tree, each from the saved catalogue,
// and the best of `reference` (when given) timed before each of them, so
// that both meet the same load.
template <typename Engine>
SearchFigures search(const Layout& layout, const std::function<double()>& reference = {})
{
    SearchFigures figures;
    figures.seconds = 1e9;
    figures.reference = reference ? 1e9 : 0;
    Import::ImportOptions options;
    options.chooseFolders.setFromPaths({layout.tree()});
    // ORVANEL_BENCH_QUICK=1: one run, not cancelled (for a profiler).
    const int runs = Bench::envNumber("ORVANEL_BENCH_QUICK", 0) > 0 ? 1 : TIMED_RUNS + 1;
    for (int run = 0; run < runs; ++run) {
        copyCatalogue(layout.saved(), layout.catalogue());
        const int64_t thumbnailsBefore = thumbnailCount(layout.catalogue());
        if (reference && run < TIMED_RUNS)
            figures.reference = std::min(figures.reference, reference());
        openCatalogue(layout.catalogue());
        StampingSession::reset();
        // The last run is cancelled halfway.
        if (run == TIMED_RUNS)
            StampingSession::cancelAfter(figures.seconds / 2);
        const long long readBefore = Bench::bytesReadSoFar();
        QElapsedTimer timer;
        timer.start();
        Import::ImportedItems items;
        Engine engine;
        engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                           Data::DataManager::POSITION_UNSPECIFIED, options, items);
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        const long long read = Bench::bytesReadSoFar() - readBefore;
        Data::theDataManager.shutdown();
        if (run == TIMED_RUNS) {
            figures.cancelSeen = StampingSession::cancelSeen;
            if (StampingSession::cancelSeen)
                figures.cancelLatency = elapsed - figures.seconds / 2;
            continue;
        }
        figures.longestGap = std::max(figures.longestGap, StampingSession::longestGap);
        // Each run's own longest gap, where it lay.
        if (StampingSession::tracing) {
            std::printf("  run %d: %.3f s, longest gap %.3f s\n", run + 1, elapsed, StampingSession::longestGap);
            StampingSession::printLongest();
        }
        if (elapsed < figures.seconds) {
            figures.seconds = elapsed;
            figures.bytesRead = read;
            figures.thumbnailsMade = thumbnailCount(layout.catalogue()) - thumbnailsBefore;
        }
    }
    return figures;
}

// The bytes of the tree's files that one more run of the engine reads
// (untimed: the tree's pages are dropped from the cache before it, and what
// came back is counted after), and the most it may read: the moved files,
// each in whole pages.
template <typename Engine>
std::pair<long long, long long> treeBytesRead(const Layout& layout)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    long long moved = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(layout.tree()))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("moved", 0) == 0)
            moved += (long long)((entry.file_size() + page - 1) / page * page);
    copyCatalogue(layout.saved(), layout.catalogue());
    openCatalogue(layout.catalogue());
    StampingSession::reset();
    Bench::dropCachedPages(layout.tree());
    const long long before = Bench::cachedBytes(layout.tree());
    Import::ImportOptions options;
    options.chooseFolders.setFromPaths({layout.tree()});
    Import::ImportedItems items;
    Engine engine;
    engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options, items);
    Data::theDataManager.shutdown();
    return {Bench::cachedBytes(layout.tree()) - before, moved};
}

// One run of find -printf over the tree.
double findOnce(const Layout& layout)
{
    return Bench::bestOf(1, [&] {
        const std::string command = "find '" + layout.tree().string() + "' -type f -printf '%s %p\\n' > /dev/null";
        if (std::system(command.c_str()) != 0)
            std::cerr << "failed: " << command << "\n";
    });
}

double findFigure(const Layout& layout)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run)
        best = std::min(best, findOnce(layout));
    return best;
}

// The in-place import of the new files alone into a fresh catalogue (its
// opening included).
double importNewOnlyFigure(const Layout& layout, size_t& imported)
{
    // No Cancel left pressed by a search before.
    return Bench::bestOf(3, [] { StampingSession::reset(); }, [&] {
        imported = Bench::importCatalogue(layout.newOnly(), layout.top / "catalogue-new-only").size();
        Data::theDataManager.shutdown();
    });
}

// From Cancel to the search returning; a quick run cancels nothing, and
// says so instead of a figure.
void reportCancel(const SearchFigures& figures, bool quick)
{
    if (quick)
        std::printf("  from Cancel to the search returning: not measured (a quick run cancels nothing)\n");
    else
        Bench::reportCancel("  from Cancel to the search returning", figures.cancelLatency,
                            figures.cancelSeen ? 1 : 0, 1);
}

uint64_t uintOr(int value, uint64_t fallback)
{
    return value > 0 ? uint64_t(value) : fallback;
}

// 200 media, the catalogue's files spread over them.
void spreadOverMedia(const fs::path& catalogue)
{
    Utils::DB::Connection db;
    db.open(catalogue / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("BEGIN;");
    for (int m = 0; m < 199; ++m) {
        const std::string n = std::to_string(m);
        db.executeScript("INSERT INTO Medias (media_id, unique_id, root_path, win32_drive_type, volume_label, "
                         "serial_number, shell_display_name, shell_type_name, description, date_added) "
                         "SELECT MAX(media_id) + 1, NULL, '/media/disc" + n + "/', 5, 'DISC" + n + "', " +
                         std::to_string(1000 + m) + ", '', '', 'Disc " + n + "', " + std::to_string(1700000000 + m) +
                         " FROM Medias;");
    }
    db.executeScript("UPDATE Files SET media_id = (SELECT MIN(media_id) FROM Medias) + file_id % 200;"
                     "COMMIT;");
    db.close();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int images = argc > 1 ? std::atoi(argv[1]) : Bench::envNumber("ORVANEL_BENCH_PHOTOS", 100000);
    // A count of its own gets a folder of its own: the tree made for one
    // count is never measured as another's.
    Layout layout {
        Bench::workFolder("maintenance", int(uintOr(images, 100000)), 100000, argc > 2 ? argv[2] : nullptr)};
    fs::create_directories(layout.top);
    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    StampingSession::tracing = Bench::envNumber("ORVANEL_BENCH_TRACE_GAPS", 0) > 0;
    const char* onlyText = std::getenv("ORVANEL_BENCH_ONLY");
    const std::string only = onlyText != nullptr ? onlyText : "";
    const auto runs = [&only](const char* part) { return only.empty() || only == part; };
    const bool quick = Bench::envNumber("ORVANEL_BENCH_QUICK", 0) > 0;
    for (const char* part : {"missing", "unused", "count", "library"})
        if (!runs(part))
            Bench::leaveOut(std::string(part) + " (ORVANEL_BENCH_ONLY)");
    if (quick)
        Bench::leaveOut("the cancels and the reference import (ORVANEL_BENCH_QUICK)");
    Testing::FakeMessageBoxes boxes;
    const int catalogued = int(uintOr(images, 100000));
    prepare(layout, catalogued);

    const double find = findFigure(layout);
    std::printf("find -printf over the tree: %.3f s\n", find);
    if (runs("missing")) {
        const SearchFigures missing = search<CFindMissingFiles>(layout, [&] { return findOnce(layout); });
        std::printf("find -printf over the tree, in turn with the runs: %.3f s\n", missing.reference);
        char figure[96];
        std::snprintf(figure, sizeof figure, "Find Missing Files over the tree (%.1f x find)", FIND_MISSING_TARGET);
        Bench::report(figure, missing.seconds, FIND_MISSING_TARGET * missing.reference);
        std::printf("  (%.2f x find)\n", missing.seconds / missing.reference);
        std::printf("  bytes read by the process, the catalogue's too: %lld (information)\n", missing.bytesRead);
        Bench::reportCount("  thumbnails made", (long long)missing.thumbnailsMade, 0);
        Bench::report("  longest gap between progress calls", missing.longestGap, 0.25);
        reportCancel(missing, quick);
        const auto [read, moved] = treeBytesRead<CFindMissingFiles>(layout);
        Bench::report("  bytes of the tree's files read, at most the moved files' (one more run)", double(read),
                      double(moved), "bytes", 1);
    }

    if (runs("unused")) {
        size_t imported = 0;
        const double newOnly = quick ? 0 : importNewOnlyFigure(layout, imported);
        if (!quick) {
            std::printf("in-place import of the new files alone: %.3f s\n", newOnly);
            Bench::reportCount("  images that import made (the new files)", (long long)imported,
                               std::max(1, catalogued / 10));
        }
        const SearchFigures unused = search<CFindUnusedFiles>(layout);
        // Without the reference import (a quick run) there is no target.
        if (quick)
            Bench::inform("Find Unused Files over the tree", unused.seconds);
        else
            Bench::report("Find Unused Files over the tree (2 x find + 1.5 x import)", unused.seconds,
                          2 * find + 1.5 * newOnly);
        Bench::report("  longest gap between progress calls", unused.longestGap, 0.25);
        reportCancel(unused, quick);
    }

    if (runs("count")) {
        copyCatalogue(layout.saved(), layout.catalogue());
        openCatalogue(layout.catalogue());
        uint64_t notBackedUp = 0;
        const long long readBefore = Bench::bytesReadSoFar();
        const double count = Bench::bestOf(3, [&] { notBackedUp = getDatabaseSummaryCounts(); });
        std::printf("bytes read while counting (3 runs): %lld\n", Bench::bytesReadSoFar() - readBefore);
        Bench::reportCount("images not backed up (none is)", (long long)notBackedUp, catalogued);
        Bench::report("start-up count of the images not backed up", count, 0.3);
        Data::theDataManager.shutdown();
    }

    if (runs("library")) {
        copyCatalogue(layout.saved(), layout.catalogue());
        spreadOverMedia(layout.catalogue());
        openCatalogue(layout.catalogue());
        Data::theMediasManager.suppressRefreshing(true);
        const double library = Bench::bestOf(3, [&] {
            CMediaLibraryDlg dialog;
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                std::cerr << "the media library was not shown\n";
        });
        std::vector<Data::Media> medias;
        Data::theMediasManager.getAllMedias(medias);
        Bench::reportCount("media in the library", (long long)medias.size(), 200);
        Bench::report(("media library with " + std::to_string(medias.size()) + " media, open to shown").c_str(),
                      library, 0.3);
        Data::theMediasManager.suppressRefreshing(false);
        Data::theDataManager.shutdown();
    }
    Utils::UI::ProgressThread::setFactory(nullptr);
    return Bench::finish();
}
