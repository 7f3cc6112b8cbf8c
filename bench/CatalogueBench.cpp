// Start-up and cataloguing speed of the album database, on a catalogue of
// a size given on the command line.
//
// Generates a catalogue of N images (100,000 by default; each with its
// revision, its file and about 1 KB of EXIF metadata), N / 50 sections
// holding P placements (3 N by default) and N / 100 tags in the folder given
// on the command line (default: a new temporary folder), then measures,
// each in a fresh process and printed beside its target and the size:
//  - start-up (DataManager::init) of that catalogue and its peak memory
//    (under 150 MB up to 100,000 images, 1 GB above), and the shut-down
//    after it; first with the catalogue's file dropped from the page cache
//    before each run, as after a reboot, then warm; 9 runs each, every run
//    on two processors in turn with plain SQLite reading and keeping every
//    row of the same catalogue there (from the disk too for the first):
//    the median of the runs' ratios of processor time, ours over the
//    reading's just after it, within 1.0 from the disk and 1.05 warm, a
//    quarter above what they measure (about 0.8 each). The times on the
//    clock are printed beside with the times a quiet machine meets (up to
//    100,000 images 0.5 s warm and twice that from the disk; above, up to
//    a million, 5 s and 10 s);
//  - adding 10,000 image files of about 100 KB each, each identified by its
//    size and SHA-1 and added with its revision and file, no thumbnails,
//    against plain SQLite reading each file for its SHA-1 and adding a row
//    in a transaction of its own on the same disk, before and after ours
//    (the best of the two).
// The generated files are synced to disk before the measures. The fixed
// disk of the catalogue is a folder below the output folder,
// mounted through a made-up mount table, so nothing outside it is touched.
//
// The generated catalogue and files are kept for the next run in a folder
// of their own (/tmp/orvanel-bench-catalogue, with "-<N>" for another
// count; or the folder given), the catalogue as "generated.vlb": each run
// measures a copy of it, which the adding changes, and removes the copy.
//
//   CatalogueBench [--images N] [--placements P] [folder]
//   CatalogueBench --generate [--images N] [--placements P] folder
//   CatalogueBench --init|--init-cold|--add folder
//                    (one measure on a generated folder's Albums.vlb;
//                     --init-cold drops nothing itself, --add changes the
//                     catalogue)
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/Transaction.h"
#include "Support/FakeVolumes.h"
#include "Utils/Buffer.h"
#include "Utils/DBConnection.h"
#include "Utils/FileUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The catalogue's size; every other count follows from these.
struct Size {
    int images = 100000;
    int placements = 300000;
    int sections() const { return std::max(1, images / 50); }
    int itemsPerSection() const { return std::max(1, placements / sections()); }
    int tags() const { return std::max(40, images / 100); }
    bool large() const { return images > 100000; }
};

// Recorded beside a generated catalogue for the measuring processes.
void writeSize(const fs::path& folder, const Size& size)
{
    std::ofstream(folder / "bench-size.txt") << size.images << " " << size.placements << "\n";
}

Size readSize(const fs::path& folder)
{
    Size size;
    std::ifstream in(folder / "bench-size.txt");
    in >> size.images >> size.placements;
    return size;
}

constexpr int METADATA_BYTES = 1024;
constexpr int NUM_NEW_FILES = 10000;
// The adding against plain SQLite doing the same work (R): a quarter above
// the worst it measured on an AMD EPYC, Zen 5 (lscpu family 26, model 2),
// 8 processors, the bench on 4-7, quiet and beside builds (1.22 to 3.07 x
// R on the clock). Neither the clock nor processor time holds it closer:
// ours syncs the catalogue about one and a half times an image (R, in
// write-ahead mode, not at all), and the kernel's share of that, half of
// ours' processor time, moves by half from run to run (ours 2.2 to 4.5 x R
// in processor time). So a slowdown of half misses on most runs (4.91 in
// processor time, 3.30 on the clock) but not on the best (1.22 would give
// 1.8). The start-ups' medians measured 0.78 to 0.96 warm and from the
// disk; made half again as slow, 1.27 from the disk and 1.41 warm.
constexpr double ADDING_TARGET = 4.0;

// The processor time all threads of this process have spent, in seconds.
double processorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The catalogue's folders and its made-up volumes, the same in every
// process of the run.
struct Place {
    explicit Place(const fs::path& folder) : folder(folder), volumes(folder)
    {
        for (const char* sub : {"config", "data", "home", "runtime", "disk"})
            fs::create_directories(folder / sub);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        setenv("HOME", (folder / "home").c_str(), 1);
        volumes.mount((folder / "disk").string(), "ext4", "/dev/sda2", "8:2");
        std::error_code ec;
        if (!fs::is_symlink(folder / "fake-system/dev/disk/by-uuid/3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", ec))
            volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        Data::theDataManager.setDatabaseFolder(folder);
    }
    fs::path folder;
    Testing::FakeVolumes volumes;
};

void generateCatalogue(const Place& place, const Size& size)
{
    const int NUM_IMAGES = size.images, NUM_SECTIONS = size.sections(),
              ITEMS_PER_SECTION = size.itemsPerSection(), NUM_TAGS = size.tags();
    const auto start = std::chrono::steady_clock::now();
    // A new database with its fixed disk known to the media library.
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();

    Utils::DB::Connection db;
    db.open(place.folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("PRAGMA foreign_keys = OFF; BEGIN;");
    std::mt19937 random(7);
    std::ostringstream sql;
    auto flush = [&] {
        db.executeScript(sql.str());
        sql.str({});
    };
    for (int i = 1; i <= NUM_IMAGES; ++i) {
        sql << "INSERT INTO Images VALUES (" << i << "," << 1100000000 + i
            << ",NULL,NULL,randomblob(" << METADATA_BYTES << "),0," << i << ",'IMG_" << i
            << ".JPG',NULL);"
            << "INSERT INTO Revisions VALUES (" << i << "," << i << ",1,1,65536,NULL,1,"
            << 1100000000 + i << ",3000,2000," << 100000 + int(random() % 50000)
            << ",randomblob(20));"
            << "INSERT INTO Files VALUES (" << i << "," << i << ",1,'Photos/" << i / 1000 << "/IMG_"
            << i << ".JPG'," << 1100000000 + i << "," << 1100000000 + i << ");";
        if (i % 5000 == 0)
            flush();
    }
    // Sections: 40 albums below the root, each with 49 sub-albums: 2,000.
    // Every page names its images and then its subsections, as stored.
    constexpr int NUM_TOP = 40;
    std::vector<std::vector<int32_t>> children(NUM_SECTIONS + 2);
    std::vector<int> parentOf(NUM_SECTIONS + 2, 0);
    for (int s = 0; s < NUM_SECTIONS; ++s) {
        const int id = 2 + s;
        parentOf[id] = s < NUM_TOP ? 1 : 2 + (s - NUM_TOP) % NUM_TOP;
        children[parentOf[id]].push_back(id);
    }
    int instanceID = 0;
    for (int id = 1; id < NUM_SECTIONS + 2; ++id) {
        std::vector<int32_t> layout;
        if (id != 1) {
            for (int k = 0; k < ITEMS_PER_SECTION; ++k) {
                ++instanceID;
                const int imageID = 1 + int(int64_t(instanceID) * 7919 % NUM_IMAGES);
                sql << "INSERT INTO ImageInstances VALUES (" << instanceID << "," << imageID << ","
                    << id << ");";
                layout.push_back(instanceID);
                layout.push_back(0);
            }
            sql << "INSERT INTO Sections (section_id,name) VALUES (" << id << ",'Album " << id << "');";
        }
        const std::vector<int32_t>& kids = children[id];
        for (size_t k = 0; k < kids.size(); ++k) {
            layout.push_back(kids[k]);
            layout.push_back(2);
            sql << "INSERT INTO Sections2Sections VALUES (" << id << "," << kids[k] << ","
                << (k + 1 < kids.size() ? std::to_string(kids[k + 1]) : std::string("NULL")) << ");";
        }
        if (!layout.empty())
            sql << "UPDATE Sections SET layout=" << Bench::layoutLiteral(layout) << " WHERE section_id=" << id << ";";
        if (id % 100 == 0)
            flush();
    }
    const int sectionID = NUM_SECTIONS + 1;
    std::map<int, int> tagOrders;
    for (int t = 0; t < NUM_TAGS; ++t) {
        const int tagID = 1000 + t;
        const int parent = t < 20 ? 100 + t % 5 : 1000 + t % 20;
        sql << "INSERT INTO Tags VALUES (" << tagID << "," << parent << "," << ++tagOrders[parent]
            << ",'Tag " << tagID << "');";
    }
    for (int i = 1; i <= NUM_IMAGES; i += 3)
        sql << "INSERT INTO ImageTags VALUES (" << i << "," << 1000 + i % NUM_TAGS << ");";
    sql << "UPDATE Info SET last_image_id=" << NUM_IMAGES << ", last_revision_id=" << NUM_IMAGES
        << ", last_file_id=" << NUM_IMAGES << ", last_image_instance_id=" << instanceID
        << ", last_section_id=" << sectionID << ", last_tag_id=" << 1000 + NUM_TAGS - 1 << ";";
    sql << "COMMIT; PRAGMA foreign_keys = ON;";
    flush();
    db.close();
    std::printf("generated: %d images, %d sections, %d items, %d tags in %.1f s (%s)\n",
                NUM_IMAGES, NUM_SECTIONS, instanceID, NUM_TAGS, seconds(start),
                (place.folder / "Albums.vlb").c_str());
}

// One JPEG of about 100 KB, and copies made distinct by a comment segment.
void generateNewFiles(const Place& place)
{
    QImage picture(448, 336, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(int((x + random() % 64) & 0xFF), int((y + random() % 64) & 0xFF), int(random() & 0xFF)));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 92);
    const fs::path folder = place.folder / "disk" / "New";
    fs::create_directories(folder);
    for (int i = 0; i < NUM_NEW_FILES; ++i) {
        const std::string comment = "copy " + std::to_string(i);
        const uint16_t length = uint16_t(comment.size() + 2);
        std::ofstream out(folder / ("new_" + std::to_string(i) + ".jpg"), std::ios::binary);
        out.write(jpeg.constData(), 2); // SOI
        const char marker[4] = {char(0xFF), char(0xFE), char(length >> 8), char(length & 0xFF)};
        out.write(marker, 4);
        out.write(comment.data(), std::streamsize(comment.size()));
        out.write(jpeg.constData() + 2, jpeg.size() - 2);
    }
    std::printf("new files: %d of %lld bytes each\n", NUM_NEW_FILES, (long long)jpeg.size());
}

// The file in which each start-up's child process leaves its time,
// processor time and peak memory, for the best of the runs: the warm
// ones' or the cold ones'.
fs::path initRunsFile(const fs::path& folder, bool cold)
{
    return folder / (cold ? "bench-cold-runs.txt" : "bench-warm-runs.txt");
}

int measureInit(const Place& place, bool cold)
{
    const Size size = readSize(place.folder);
    const auto start = std::chrono::steady_clock::now();
    const double processorBefore = processorSeconds();
    Data::theDataManager.init(1);
    const double elapsed = seconds(start);
    const double processor = processorSeconds() - processorBefore;
    const double megabytes = double(Bench::peakKilobytes()) / 1024.0;
    // One of the runs: the parent counts their best.
    std::printf("start-up, one %s run: %.3f s, processor time %.3f s, peak memory %.0f MB (information)\n",
                cold ? "cold" : "warm", elapsed, processor, megabytes);
    std::ofstream(initRunsFile(place.folder, cold), std::ios::app) << elapsed << " " << processor << " "
                                                                   << megabytes << "\n";
    // The close: the catalogue's records let go and the file closed.
    const auto closing = std::chrono::steady_clock::now();
    Data::theDataManager.shutdown();
    std::printf("shut-down: %.2f s (information)  [%d images]\n", seconds(closing), size.images);
    return Bench::finish();
}

// The file in which each plain reading's child process leaves its time and
// processor time: the readings beside the warm start-ups' or the cold ones'.
fs::path plainRunsFile(const fs::path& folder, bool cold)
{
    return folder / (cold ? "bench-plain-cold-runs.txt" : "bench-plain-runs.txt");
}

// R for the warm start-up: plain SQLite reading every row of every table of
// the same catalogue in one read transaction, each value kept in memory as
// ours keeps the catalogue (so that both pay for the memory they take,
// which a loaded machine makes dearer), in a fresh process as ours starts
// in. The same from the disk is R for the cold start-up (`cold`; the
// caller drops the file's pages first).
int measurePlainRead(const fs::path& folder, bool cold)
{
    const auto start = std::chrono::steady_clock::now();
    const double processorBefore = processorSeconds();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((folder / "Albums.vlb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain SQLite cannot open the catalogue: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 2;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    long long rows = 0, bytes = 0;
    std::vector<std::string> texts;
    std::vector<sqlite3_int64> numbers;
    for (const std::string& table : tables) {
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &statement, nullptr);
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    numbers.push_back(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    numbers.push_back(sqlite3_int64(sqlite3_column_double(statement, c)));
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    const void* value = sqlite3_column_blob(statement, c);
                    const int length = sqlite3_column_bytes(statement, c);
                    texts.emplace_back(static_cast<const char*>(value), value != nullptr ? size_t(length) : 0);
                    bytes += length;
                    break;
                }
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const double elapsed = seconds(start);
    const double processor = processorSeconds() - processorBefore;
    std::printf("plain SQLite reading every row, one %s run: %.3f s, processor time %.3f s (%lld rows, %lld bytes; "
                "information)\n",
                cold ? "cold" : "warm", elapsed, processor, rows, bytes);
    std::ofstream(plainRunsFile(folder, cold), std::ios::app) << elapsed << " " << processor << "\n";
    return rows > 0 ? 0 : 2;
}

constexpr int WARM_RUNS = 9;
constexpr int COLD_RUNS = 9;

// The processors the start-ups and their reference share.
constexpr int START_PROCESSORS = 2;
// The warm start-up's processor time against plain SQLite reading and
// keeping the same rows, a quarter above what it measures.
constexpr double WARM_TARGET = 1.05;
// The cold start-up's time against the same reading from the disk, a
// quarter above what it measures.
constexpr double COLD_TARGET = 1.0;

// The runs a child process left in `file`, in order: time on the clock,
// processor time (every thread's) and, where the runs give it, peak memory;
// and the best of each.
struct Runs {
    std::vector<double> processors;
    double clock = 1e100, processor = 1e100, megabytes = 0;
    size_t count() const { return processors.size(); }
};

Runs readRuns(const fs::path& file, bool withMemory)
{
    Runs runs;
    std::ifstream in(file);
    for (double time = 0, processor = 0, peak = 0; in >> time >> processor && (!withMemory || in >> peak);) {
        runs.processors.push_back(processor);
        runs.clock = std::min(runs.clock, time);
        runs.processor = std::min(runs.processor, processor);
        runs.megabytes = std::max(runs.megabytes, peak);
    }
    return runs;
}

// Each of our runs' processor time against that of the reading run just
// after it, at the same moment of the machine's load: the median of those
// ratios. (The processor time itself moves with the load, by half and more
// from run to run on a busy machine, as switching between processes and
// memory shared with other processors cost more; the best of each side
// taken apart can pair a lucky reading with none of ours.)
double medianRatio(const Runs& ours, const Runs& plain)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.count() && i < plain.count(); ++i)
        ratios.push_back(ours.processors[i] / plain.processors[i]);
    return Bench::percentile(ratios, 0.5);
}

// A start-up's figures from its runs and the plain readings in turn with
// them (`cold`: both from the disk): the median ratio of their processor
// times; the best times, on the clock and of the processor, printed beside.
// The largest peak memory, which does not turn on the load.
void reportStartRuns(const fs::path& folder, bool cold)
{
    const Size size = readSize(folder);
    const Bench::CatalogueTargets target = Bench::catalogueStartTargets(size.images, START_PROCESSORS);
    const Runs ours = readRuns(initRunsFile(folder, cold), true);
    const Runs plain = readRuns(plainRunsFile(folder, cold), false);
    const char* what = cold ? "start-up from the disk" : "start-up (warm)";
    if (ours.count() == 0 || plain.count() == 0) {
        Bench::notMeasured(what, ours.count() == 0 ? "no start-up ended" : "no plain reading ended");
        return;
    }
    const double ratio = medianRatio(ours, plain);
    const double limit = cold ? COLD_TARGET : WARM_TARGET;
    std::printf("%s (%zu runs on %d processors%s, each in turn with plain SQLite reading every row%s): processor "
                "time over the reading's, median %.2f, target <= %.2f: %s (best processor time %.3f s against "
                "%.3f s; on the clock %.3f s against %.3f s; %.1f s on a quiet machine); peak memory %.0f MB, "
                "target < %.0f MB: %s  [%d images]\n",
                what, ours.count(), START_PROCESSORS, cold ? ", the file's pages dropped before each" : "",
                cold ? " from the disk" : "", ratio, limit, Bench::verdict(Bench::atMost(ratio, limit)),
                ours.processor, plain.processor, ours.clock, plain.clock, cold ? target.coldSeconds : target.seconds,
                ours.megabytes, target.megabytes, Bench::verdict(Bench::below(ours.megabytes, target.megabytes)),
                size.images);
}

// R for the adding: plain SQLite doing the same work on the same disk, in
// a new file beside the catalogue with its settings (WAL, synchronous
// NORMAL): each file read for its SHA-1 and added as a row of its size,
// digest and path in a transaction of its own.
double plainAdding(const fs::path& folder, const fs::path& database)
{
    fs::remove(database);
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE Files (id INTEGER PRIMARY KEY, size INTEGER, sha BLOB, path TEXT);"
                 "CREATE INDEX FilesBySize ON Files (size);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Files (size, sha, path) VALUES (?, ?, ?)", -1, &insert, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < NUM_NEW_FILES; ++i) {
        const fs::path path = folder / ("new_" + std::to_string(i) + ".jpg");
        uint8_t digest[20];
        const uint64_t size = Utils::computeFileSHA1(path, digest);
        const std::string text = path.string();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(insert, 1, sqlite3_int64(size));
        sqlite3_bind_blob(insert, 2, digest, 20, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double elapsed = seconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fs::remove(database);
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");
    return elapsed;
}

int measureAdding(const Place& place)
{
    const fs::path folder = place.folder / "disk" / "New";
    const fs::path plainDatabase = place.folder / "plain-adding.db";
    // R before and after ours, the best of the two: both meet the disk as
    // the machine's load leaves it.
    double plain = plainAdding(folder, plainDatabase);
    Data::theDataManager.init(1);
    const auto start = std::chrono::steady_clock::now();
    int added = 0;
    for (int i = 0; i < NUM_NEW_FILES; ++i) {
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(folder / ("new_" + std::to_string(i) + ".jpg"),
                                              Utils::Buffer(), image, contents);
        added += image.imageID != Data::INVALID_ID ? 1 : 0;
    }
    const double elapsed = seconds(start);
    Bench::reportCount("adding: images the catalogue gave an id", added, NUM_NEW_FILES);
    const double rate = NUM_NEW_FILES / elapsed;
    const int images = readSize(place.folder).images;
    Data::theDataManager.shutdown();
    const double plainAgain = plainAdding(folder, plainDatabase);
    if (plain < 0 || plainAgain < 0) {
        Bench::notMeasured("adding (x R)", "plain SQLite could not open its file");
        return Bench::finish();
    }
    plain = std::min(plain, plainAgain);
    std::printf("R: plain SQLite reading each file for its SHA-1 and adding a row, a transaction each: %.2f s\n",
                plain);
    std::printf("adding: %d images in %.2f s (%.0f images per second): %.2f x R, target <= %.1f: %s  [%d images]\n",
                NUM_NEW_FILES, elapsed, rate, elapsed / plain, ADDING_TARGET,
                Bench::verdict(Bench::atMost(elapsed / plain, ADDING_TARGET)), images);
    return Bench::finish();
}

// One measure in a process of its own; 0 or 1 (a figure missed) when it
// ran.
bool runChild(const char* self, const char* what, const fs::path& folder)
{
    const int status = Bench::runCountedChild(Bench::shellQuoted(self) + " " + what + " " + Bench::shellQuoted(folder));
    return status == 0 || status == 1;
}

// The generated catalogue, kept from run to run; each run measures a copy.
constexpr const char* GENERATED = "generated.vlb";

// What a run leaves besides the generated inputs: its copy of the catalogue
// and its thumbnails' file, with SQLite's files beside them, and the warm
// runs' record.
void removeRunCatalogue(const fs::path& folder)
{
    for (const std::string catalogue : {"Albums.vlb", "Albums-Thumbnails.vlbt"})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(folder / (catalogue + suffix));
    for (const bool cold : {false, true}) {
        fs::remove(initRunsFile(folder, cold));
        fs::remove(plainRunsFile(folder, cold));
    }
}

// A catalogue of `size` as Albums.vlb in `folder`, and the new files.
void generateInto(const fs::path& folder, const Size& size)
{
    Place place(folder);
    generateCatalogue(place, size);
    writeSize(folder, size);
    generateNewFiles(place);
}

// The catalogue and the new files of `size` in `folder`: kept from an
// earlier run only when that run made the same (a note beside the folder,
// "<folder>.made", written once all of it is there), else the folder is
// emptied and made again. False when it could not be made.
bool keepGenerated(const fs::path& folder, const Size& size)
{
    const fs::path note = folder.parent_path() / (folder.filename().string() + ".made");
    const std::string asked = std::to_string(size.images) + " images, " + std::to_string(size.placements) +
                              " placements, " + std::to_string(NUM_NEW_FILES) + " new files";
    std::string made;
    std::getline(std::ifstream(note), made);
    if (made == asked && fs::exists(folder / GENERATED)) {
        std::printf("catalogue of %d images in %s (made by an earlier run)\n", size.images, folder.c_str());
        return true;
    }
    std::error_code ignored;
    fs::remove(note, ignored);
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    generateInto(folder, size);
    std::error_code error;
    fs::rename(folder / "Albums.vlb", folder / GENERATED, error);
    if (error) {
        std::fprintf(stderr, "%s: the generated catalogue could not be kept: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    removeRunCatalogue(folder);
    // What was just generated goes to the disk first: else the measures
    // wait for the kernel to write gigabytes back (a checkpoint's sync
    // waits for the whole file) and show the generator, not the catalogue.
    sync();
    std::ofstream(note) << asked << "\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && (args[0] == "--plain-read" || args[0] == "--plain-read-cold"))
        return measurePlainRead(fs::absolute(args[1]), args[0] == "--plain-read-cold");
    if (args.size() == 2 && (args[0] == "--init" || args[0] == "--init-cold" || args[0] == "--add")) {
        // The made-up mount table names the disk by its absolute path.
        Place place(fs::absolute(args[1]));
        if (args[0] == "--add")
            return measureAdding(place);
        return measureInit(place, args[0] == "--init-cold");
    }
    const bool generateOnly = !args.empty() && args[0] == "--generate";
    Size size;
    fs::path folder;
    bool placementsGiven = false;
    for (size_t i = generateOnly ? 1 : 0; i < args.size(); ++i) {
        if (args[i] == "--images" && i + 1 < args.size()) {
            size.images = std::atoi(args[++i].c_str());
        } else if (args[i] == "--placements" && i + 1 < args.size()) {
            size.placements = std::atoi(args[++i].c_str());
            placementsGiven = true;
        } else {
            folder = args[i];
        }
    }
    if (!placementsGiven)
        size.placements = 3 * size.images;
    if (generateOnly) {
        // For the other benchmarks: Albums.vlb in the folder given.
        if (folder.empty()) {
            std::fprintf(stderr, "--generate needs the folder to make the catalogue in\n");
            return 2;
        }
        folder = fs::absolute(folder);
        if (fs::exists(folder / "Albums.vlb")) {
            std::fprintf(stderr, "%s already holds a catalogue; give an empty folder\n", folder.c_str());
            return 2;
        }
        generateInto(folder, size);
        sync();
        return 0;
    }
    if (folder.empty())
        folder = Bench::workFolder("catalogue", size.images, Size().images);
    folder = fs::absolute(folder);
    if (!keepGenerated(folder, size))
        return Bench::finish(2);
    Bench::announceCores();
    // The run's own catalogue: a copy of the generated one, which the adding
    // changes; removed at the end.
    removeRunCatalogue(folder);
    fs::copy_file(folder / GENERATED, folder / "Albums.vlb");
    bool ran = true;
    for (const bool cold : {false, true}) {
        fs::remove(initRunsFile(folder, cold));
        fs::remove(plainRunsFile(folder, cold));
    }
    {
        // Ours and the plain reading in turn, run for run, on the same
        // processors, so that the machine's load weighs on both: first from
        // the disk, as after a reboot (the file's pages dropped from the
        // cache before each run; that needs no root), then warm.
        const Bench::OnProcessors pinned(START_PROCESSORS);
        for (int run = 0; ran && run < COLD_RUNS; ++run) {
            Bench::dropCachedPages(folder / "Albums.vlb");
            ran = runChild(argv[0], "--init-cold", folder);
            Bench::dropCachedPages(folder / "Albums.vlb");
            ran = ran && runChild(argv[0], "--plain-read-cold", folder);
        }
        for (int run = 0; ran && run < WARM_RUNS; ++run)
            ran = runChild(argv[0], "--init", folder) && runChild(argv[0], "--plain-read", folder);
    }
    if (ran)
        reportStartRuns(folder, true);
    if (ran)
        reportStartRuns(folder, false);
    ran = ran && runChild(argv[0], "--add", folder);
    removeRunCatalogue(folder);
    if (!ran)
        return Bench::finish(2);
    std::printf("generated catalogue kept in %s for the next run\n", folder.c_str());
    return Bench::finish();
}
