// Speed of the catalogue search, on a catalogue of a size given on the
// command line.
//
// Generates a catalogue of N images (100,000 by default; with descriptions,
// notes and file names), N / 50 sections holding P placements (3 N by
// default) and N / 100 tags, each image carrying three tags, in the folder
// given on the command line (default: a new temporary folder). Then it
// measures, each figure printed beside its target and the catalogue's size:
//  - start-up (DataManager::init): time and peak memory, for information;
//  - the first search after start-up, each kind in a fresh process, as a
//    user makes it right after opening the program;
//  - the same searches warm: the best of several runs in one process.
// The searches: a rare text, a folded-case text ("ÉTÉ"), a text that
// matches about 20% of the images (over names, descriptions and notes, and
// tag names, inline notes and sections), and two tags with a date range.
// Targets: up to 100,000 images, texts under 150 ms and tags with dates
// under 50 ms; above, the first search of a process under 1 s and every
// search warm under 100 ms. The start-up's time and memory are printed for
// information only: this catalogue has no revisions, files or EXIF data
// (CatalogueBench measures a user's catalogue against the start-up's
// targets).
//
//   SearchBench [--images N] [--placements P] [--warm] [folder]
//   SearchBench --first KIND folder   (one first search in this process)
// --warm leaves out the first searches (for a profile of the warm ones).
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Data/DataSearcher.h"
#include "Support/FakeVolumes.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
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
constexpr int TAGS_PER_IMAGE = 3;
constexpr int64_t FIRST_TIME = 1100000000;
constexpr int RUNS = 7;

const char* const WORDS[] = {
    "beach", "mountain", "river", "city", "garden", "forest", "harbour", "bridge", "market",
    "castle", "island", "valley", "lake", "village", "station", "museum", "church", "festival",
    "wedding", "birthday", "concert", "picnic", "school", "office", "kitchen", "winter",
    "summer", "autumn", "spring", "morning", "evening", "night", "rain", "snow", "sun",
    "clouds", "family", "friends", "children", "dog", "cat", "horse", "boat", "train", "car",
    "bicycle", "flowers", "tree", "road", "été"};
constexpr int NUM_WORDS = sizeof WORDS / sizeof WORDS[0];

double milliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string phrase(std::mt19937& random, int words)
{
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += ' ';
        text += WORDS[random() % NUM_WORDS];
    }
    return text;
}

void generateCatalogue(const fs::path& folder, const Size& size)
{
    const int NUM_IMAGES = size.images, NUM_SECTIONS = size.sections(),
              ITEMS_PER_SECTION = size.itemsPerSection(), NUM_TAGS = size.tags();
    const auto start = std::chrono::steady_clock::now();
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();

    Utils::DB::Connection db;
    db.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("PRAGMA foreign_keys = OFF; BEGIN;");
    std::mt19937 random(11);
    std::ostringstream sql;
    auto flush = [&] {
        db.executeScript(sql.str());
        sql.str({});
    };
    for (int i = 1; i <= NUM_IMAGES; ++i) {
        sql << "INSERT INTO Images VALUES (" << i << "," << FIRST_TIME + int64_t(i) * 600 << ",'"
            << phrase(random, 3) << " " << i << "','" << phrase(random, 8) << "',NULL,0,NULL,'IMG_"
            << i << ".JPG',NULL);";
        if (i % 5000 == 0)
            flush();
    }
    // 40 albums below the root, each with 49 sub-albums; every page holds
    // its images and then its subsections.
    constexpr int NUM_TOP = 40;
    std::vector<std::vector<int32_t>> children(NUM_SECTIONS + 2);
    for (int s = 0; s < NUM_SECTIONS; ++s) {
        const int id = 2 + s;
        const int parent = s < NUM_TOP ? 1 : 2 + (s - NUM_TOP) % NUM_TOP;
        children[parent].push_back(id);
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
            sql << "INSERT INTO Sections (section_id,name,note) VALUES (" << id << ",'Album " << id
                << "','" << phrase(random, 4) << "');";
        }
        const std::vector<int32_t>& kids = children[id];
        for (size_t k = 0; k < kids.size(); ++k) {
            layout.push_back(kids[k]);
            layout.push_back(2);
            sql << "INSERT INTO Sections2Sections VALUES (" << id << "," << kids[k] << ","
                << (k + 1 < kids.size() ? std::to_string(kids[k + 1]) : std::string("NULL"))
                << ");";
        }
        if (!layout.empty())
            sql << "UPDATE Sections SET layout=" << Bench::layoutLiteral(layout) << " WHERE section_id=" << id
                << ";";
        if (id % 100 == 0)
            flush();
    }
    std::vector<int> orders(size_t(NUM_TAGS) + 1000, 0);
    for (int t = 0; t < NUM_TAGS; ++t) {
        const int tagID = 1000 + t;
        const int parent = t < 20 ? 100 + t % 5 : 1000 + t % 20;
        sql << "INSERT INTO Tags VALUES (" << tagID << "," << parent << "," << ++orders[parent - 100]
            << ",'Tag " << tagID << "');";
    }
    for (int i = 1; i <= NUM_IMAGES; ++i) {
        for (int k = 0; k < TAGS_PER_IMAGE; ++k)
            sql << "INSERT INTO ImageTags VALUES (" << i << ","
                << 1020 + (i * 31 + k * 331) % (NUM_TAGS - 20) << ");";
        if (i % 5000 == 0)
            flush();
    }
    sql << "UPDATE Info SET last_image_id=" << NUM_IMAGES << ", last_image_instance_id="
        << instanceID << ", last_section_id=" << NUM_SECTIONS + 1
        << ", last_tag_id=" << 1000 + NUM_TAGS - 1 << ";";
    sql << "COMMIT; PRAGMA foreign_keys = ON;";
    flush();
    db.close();
    std::printf("generated: %d images, %d sections, %d items, %d tags in %.1f s\n", NUM_IMAGES,
                NUM_SECTIONS, instanceID, NUM_TAGS, milliseconds(start) / 1000);
}

struct Search {
    const char* kind;
    const char* what;
    Options::SearchOptions options;
    double target; // ms, up to 100,000 images
    // The hits worked out from the catalogue's tables (SQL), the search
    // not asked: the placed images whose texts hold `like` (the generated
    // texts are in lower case, so a case-blind search finds the same), and
    // the sections and inline notes that hold it; for the tags, the placed
    // images carrying one of them within the dates.
    std::string like;
};

std::vector<Search> searches(int numImages)
{
    std::vector<Search> all;
    Options::SearchOptions text;
    text.text = L"harbour bridge";
    all.push_back({"text", "text \"harbour bridge\" (everywhere)", text, 150, "harbour bridge"});
    text.text = L"ÉTÉ";
    all.push_back({"folded", "text \"ÉTÉ\" (everywhere, folded case)", text, 150, "été"});
    text.text = L"beach";
    all.push_back({"common", "text \"beach\" (about 20% of the images)", text, 150, "beach"});
    Options::SearchOptions tags;
    tags.tags.addID(1100);
    tags.tags.addID(1200);
    tags.filterMode = Options::SearchOptions::HAS_ANY_TAG;
    tags.searchByDate = true;
    tags.dateFrom = FIRST_TIME + int64_t(numImages / 4) * 600;
    tags.dateTo = FIRST_TIME + int64_t(numImages / 2) * 600;
    all.push_back({"tags", "two tags and a date range", tags, 50, ""});
    return all;
}

int64_t countOf(Utils::DB::Connection& db, const std::string& sql)
{
    Utils::DB::Recordset rows;
    rows.open(db, Utils::fromUtf8(sql));
    const int64_t count = rows.isEOF() ? -1 : rows.getInt64(0);
    rows.close();
    return count;
}

// The search's known answer (see Search::like), from a connection of its own.
int64_t expectedHits(const Search& search, const fs::path& folder)
{
    Utils::DB::Connection db;
    db.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    const std::string placed = "image_id IN (SELECT image_id FROM ImageInstances)";
    int64_t hits = 0;
    if (search.like.empty()) {
        std::string tags;
        for (int32_t tag : search.options.tags)
            tags += (tags.empty() ? "" : ",") + std::to_string(tag);
        hits = countOf(db, "SELECT COUNT(DISTINCT image_id) FROM ImageTags WHERE tag_id IN (" + tags + ") AND " +
                               placed + " AND image_id IN (SELECT image_id FROM Images WHERE time_created BETWEEN " +
                               std::to_string(search.options.dateFrom) + " AND " +
                               std::to_string(search.options.dateTo) + ")");
    } else {
        const std::string like = " LIKE '%" + search.like + "%'";
        hits = countOf(db, "SELECT COUNT(*) FROM Images WHERE (description" + like + " OR note" + like +
                               " OR last_filename" + like + ") AND " + placed) +
               countOf(db, "SELECT COUNT(*) FROM Sections WHERE name" + like + " OR note" + like) +
               countOf(db, "SELECT COUNT(*) FROM InlineNotes WHERE text" + like);
    }
    db.close();
    return hits;
}

void checkHits(size_t hits, int64_t expected)
{
    std::printf("%44s (%zu hits, expected %lld) %s\n", "", hits, (long long)expected,
                Bench::verdict(Bench::check(int64_t(hits) == expected)));
}

// Above 100,000 images: the first search of a process under 1 s, every
// search again (warm) under 100 ms.
double targetFor(const Search& search, const Size& size, bool warm)
{
    if (!size.large())
        return search.target;
    return warm ? 100 : 1000;
}

void printFigure(const char* what, double value, const char* unit, double target, const Size& size)
{
    std::printf("%-44s %9.1f %-3s target < %6.0f %-3s %s  [%d images]\n", what, value, unit, target, unit,
                Bench::verdict(Bench::below(value, target)), size.images);
}

// One search, the first of this process.
int runFirst(const char* kind, const Size& size, const fs::path& folder)
{
    const auto start = std::chrono::steady_clock::now();
    Data::theDataManager.init(1);
    const double startup = milliseconds(start);
    for (const Search& search : searches(size.images)) {
        if (std::strcmp(search.kind, kind) != 0)
            continue;
        const auto begin = std::chrono::steady_clock::now();
        std::unique_ptr<Data::DataSearcher::Results> results;
        Data::theDataManager.search(search.options, results);
        const double ms = milliseconds(begin);
        const std::string label = std::string("first: ") + search.what;
        printFigure(label.c_str(), ms, "ms", targetFor(search, size, false), size);
        std::printf("%44s (start-up of this process %.0f ms)\n", "", startup);
        checkHits(results->getNumRecords(), expectedHits(search, folder));
    }
    Data::theDataManager.shutdown();
    return Bench::finish();
}

// Runs the search RUNS times in this process; prints the best time.
void measureWarm(const Search& search, const Size& size, const fs::path& folder)
{
    double best = 1e100;
    size_t hits = 0;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Data::DataSearcher::Results> results;
        Data::theDataManager.search(search.options, results);
        best = std::min(best, milliseconds(start));
        hits = results->getNumRecords();
    }
    const std::string label = std::string("warm: ") + search.what;
    printFigure(label.c_str(), best, "ms", targetFor(search, size, true), size);
    checkHits(hits, expectedHits(search, folder));
}

void setUpPlace(const fs::path& folder)
{
    for (const char* sub : {"config", "data", "home", "runtime"})
        fs::create_directories(folder / sub);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    setenv("HOME", (folder / "home").c_str(), 1);
    Data::theDataManager.setDatabaseFolder(folder);
}

// The size recorded beside a generated catalogue, so that a child process
// and a later run on the same folder know it.
void writeSize(const fs::path& folder, const Size& size)
{
    std::ofstream(folder / "bench-size.txt") << size.images << " " << size.placements << "\n";
}

bool readSize(const fs::path& folder, Size& size)
{
    std::ifstream in(folder / "bench-size.txt");
    return bool(in >> size.images >> size.placements);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    Size size;
    if (args.size() == 3 && args[0] == "--first") {
        const fs::path folder = args[2];
        setUpPlace(folder);
        // No volumes: the media library looks at no disk of this machine.
        Testing::FakeVolumes volumes(folder);
        readSize(folder, size);
        return runFirst(args[1].c_str(), size, folder);
    }
    fs::path folder;
    bool warmOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--images" && i + 1 < args.size())
            size.images = std::atoi(args[++i].c_str());
        else if (args[i] == "--placements" && i + 1 < args.size())
            size.placements = std::atoi(args[++i].c_str());
        else if (args[i] == "--warm")
            warmOnly = true;
        else
            folder = args[i];
    }
    if (std::find(args.begin(), args.end(), "--placements") == args.end())
        size.placements = 3 * size.images;
    if (folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    folder = fs::absolute(folder);
    fs::create_directories(folder);
    setUpPlace(folder);
    {
        Testing::FakeVolumes volumes(folder);
        if (!fs::exists(folder / "Albums.vlb")) {
            generateCatalogue(folder, size);
            writeSize(folder, size);
            // Written to disk before the measures, which would otherwise
            // wait for the kernel writing it back.
            sync();
        } else if (!readSize(folder, size)) {
            std::fprintf(stderr, "%s holds a catalogue of unknown size\n", folder.c_str());
            return 2;
        }
    }
    std::printf("catalogue: %d images, %d sections, %d placements, %d tags in %s\n", size.images,
                size.sections(), size.sections() * size.itemsPerSection(), size.tags(), folder.c_str());

    // The first search of each kind, each in a process of its own.
    for (const Search& search : searches(size.images)) {
        if (warmOnly)
            break;
        const int status = Bench::runCountedChild(Bench::shellQuoted(argv[0]) + " --first " + search.kind + " " +
                                                  Bench::shellQuoted(folder));
        if (status != 0 && status != 1)
            return Bench::finish(2);
    }

    Testing::FakeVolumes volumes(folder);
    const auto start = std::chrono::steady_clock::now();
    Data::theDataManager.init(1);
    const double startup = milliseconds(start);
    // For information: this catalogue has no revisions, files or EXIF data,
    // so its start-up is lighter than a user's; CatalogueBench measures a
    // user's against the start-up's targets.
    std::printf("%-44s %9.2f s   (information; lighter than a user's catalogue)  [%d images]\n", "start-up",
                startup / 1000, size.images);
    std::printf("%-44s %9.0f MB  (information)  [%d images]\n", "start-up peak memory",
                double(Bench::peakKilobytes()) / 1024, size.images);
    for (const Search& search : searches(size.images))
        measureWarm(search, size, folder);
    Data::theDataManager.shutdown();
    return Bench::finish();
}
