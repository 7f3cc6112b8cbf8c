// Speed of the catalogue search.
//
// Generates a catalogue of 100,000 images (with descriptions, notes and
// file names), 2,000 sections holding 300,000 items and 1,000 tags, each
// image carrying three tags, in the folder given on the command line
// (default: a new temporary folder). Then, on one thread, it measures:
//  - a text search over names, descriptions and notes (and tag names,
//    inline notes and sections), target under 150 ms;
//  - a search by two tags and a date range, target under 50 ms.
// Each figure is the best of several runs after a first, printed too,
// that also reads the records of the sections it touches.
//
//   SearchBench [folder]
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Data/DataSearcher.h"
#include "Support/FakeVolumes.h"
#include "Utils/DBConnection.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int NUM_IMAGES = 100000;
constexpr int NUM_SECTIONS = 2000;
constexpr int ITEMS_PER_SECTION = 150;
constexpr int NUM_TAGS = 1000;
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

void generateCatalogue(const fs::path& folder)
{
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
                const int imageID = 1 + (instanceID * 7919) % NUM_IMAGES;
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
    std::vector<int> orders(NUM_TAGS + 1000, 0);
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

// Runs the search RUNS times; prints the first and the best time.
void measure(const char* what, const Options::SearchOptions& options, double target)
{
    double first = 0;
    double best = 1e100;
    size_t hits = 0;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Data::DataSearcher::Results> results;
        Data::theDataManager.search(options, results);
        const double ms = milliseconds(start);
        hits = results->getNumRecords();
        if (run == 0)
            first = ms;
        best = std::min(best, ms);
    }
    std::printf("%-48s %7.1f ms (first run %7.1f ms), %zu hits, target < %.0f ms: %s\n", what,
                best, first, hits, target, best < target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    fs::path folder;
    if (argc > 1) {
        folder = argv[1];
        fs::create_directories(folder);
    } else {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    for (const char* sub : {"config", "data", "home", "runtime"})
        fs::create_directories(folder / sub);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    setenv("HOME", (folder / "home").c_str(), 1);
    // No volumes: the media library looks at no disk of this machine.
    Testing::FakeVolumes volumes(folder);
    Data::theDataManager.setDatabaseFolder(folder);

    if (!fs::exists(folder / "Albums.vlb"))
        generateCatalogue(folder);
    const auto start = std::chrono::steady_clock::now();
    Data::theDataManager.init(1);
    std::printf("start-up: %.0f ms\n", milliseconds(start));

    Options::SearchOptions text;
    text.text = L"harbour bridge";
    measure("text \"harbour bridge\" (everywhere)", text, 150);
    text.text = L"ÉTÉ";
    measure("text \"ÉTÉ\" (everywhere, folded case)", text, 150);

    Options::SearchOptions tags;
    tags.tags.addID(1100);
    tags.tags.addID(1200);
    tags.filterMode = Options::SearchOptions::HAS_ANY_TAG;
    tags.searchByDate = true;
    tags.dateFrom = FIRST_TIME + int64_t(NUM_IMAGES / 4) * 600;
    tags.dateTo = FIRST_TIME + int64_t(NUM_IMAGES / 2) * 600;
    measure("two tags and a date range", tags, 50);

    Data::theDataManager.shutdown();
    return 0;
}
