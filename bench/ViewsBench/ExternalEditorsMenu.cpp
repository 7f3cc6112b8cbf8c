// Building the external-editors menu of an image, with 30 desktop entries
// for its type in a desktop of the benchmark's own (temporary XDG folders),
// against R, plain code building the same menu: each desktop entry read as
// text for its name and icon file, each icon loaded from its file at the
// menu's size, and a QMenu of an action each (name and icon), a separator
// and one action more (with the cache filled, the type's programs found in
// the desktop's MIME cache first). Each build is timed less the thread's
// waits for a processor, ours and R in turn; each figure is the median of
// the turns' ratios, its target about a quarter above what it measures on
// two processors, quiet and busy:
//
//  - the first build of a process (GIO reads the desktop entries and the
//    MIME database then; about 10 ms on a quiet machine) against R reading
//    the entries (the best of 5 before it and 5 after), in 7 fresh
//    processes of this program one after the other: at most 8.5 (it
//    measures 4.7-6, and up to 8.3 with the processors busy);
//  - later ones with the program information cache emptied, against R
//    reading the entries, 21 turns of 6 builds of each in alternation on
//    the thread's processor time: at most 2.4 (on an AMD EPYC, family 26,
//    it measures 1.84-1.95 quiet, with memory-bound work on the other
//    processors and with that work on the same processors; timed once a
//    turn on the clock it measured 1.91 quiet and 2.46 loaded; ours made
//    half again as slow, 2.76-2.84);
//  - with the cache filled, against R finding the type's programs in the
//    desktop's MIME cache and building the menu from the entries it read,
//    21 turns of 3 builds of ours and 50 of R on the thread's processor
//    time, each side built once untimed first: at most 67 (on an AMD EPYC,
//    family 26, it measures 52.4-54.0 quiet and with memory-bound work on
//    the other processors; ours made half again as slow, 80.5-81.6).
//
// Part of ViewsBench; it opens a catalogue of one image of its own.
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Utils/DBConnection.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ProgramInfoCache.h"

#include <QImage>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = 30;
// The programs the menu shows at most.
constexpr int SHOWN = 29;
// Ours over R, a quarter above what each measures.
constexpr double FIRST_TARGET = 8.5;
// The fresh processes whose first build is timed.
constexpr int FIRST_RUNS = 7;
constexpr double EMPTY_TARGET = 2.4;
constexpr int EMPTY_TURNS = 21;
constexpr int EMPTY_BUILDS = 6;
constexpr double FILLED_TARGET = 67;
constexpr int FILLED_TURNS = 21;


// The benchmark's own desktop: the system's MIME database, 30 programs for
// JPEG files with icons, nothing else of the machine.
void makeDesktop(const fs::path& root)
{
    const fs::path share = root / "share";
    const fs::path applications = share / "applications";
    fs::create_directories(applications);
    fs::create_directories(root / "config");
    fs::create_directory_symlink("/usr/share/mime", share / "mime");
    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(Qt::darkCyan);
    const fs::path iconFile = root / "editor.png";
    icon.save(QString::fromStdString(iconFile.string()));
    std::string ids;
    for (int i = 0; i < ENTRIES; ++i) {
        const std::string id = "editor" + std::to_string(i) + ".desktop";
        std::ofstream(applications / id) << "[Desktop Entry]\nType=Application\nName=Editor " << i
                                          << "\nExec=true %f\nIcon=" << iconFile.string()
                                          << "\nMimeType=image/jpeg;\n";
        ids += id + ";";
    }
    std::ofstream(applications / "mimeinfo.cache") << "[MIME Cache]\nimage/jpeg=" << ids << "\n";
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "", 1);
}

// A catalogue holding one image, "photo.jpg".
int32_t makeCatalogue(const fs::path& folder)
{
    fs::create_directories(folder);
    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();
    Utils::DB::Connection db;
    db.open(folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("INSERT INTO Images (image_id, time_created, create_thumbnail_failed, last_filename) "
                     "VALUES (1, 0, 1, 'photo.jpg'); UPDATE Info SET last_image_id=1;");
    db.close();
    Data::theDataManager.init(1);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    return 1;
}

// R: the same menu built by plain code from the desktop's entries.
class PlainMenu {
public:
    explicit PlainMenu(const fs::path& applications) : applications(applications) {}

    // Each entry read for its name and icon file, and the icon loaded.
    void readEntries()
    {
        entries.clear();
        for (int i = 0; i < ENTRIES; ++i) {
            std::ifstream in(applications / ("editor" + std::to_string(i) + ".desktop"));
            Entry entry;
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("Name=", 0) == 0)
                    entry.name = QString::fromStdString(line.substr(5));
                else if (line.rfind("Icon=", 0) == 0)
                    entry.icon = QImage(QString::fromStdString(line.substr(5)))
                                     .scaled(ProgramInfoCache::ICON_SIZE, ProgramInfoCache::ICON_SIZE,
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            entries.push_back(std::move(entry));
        }
    }
    // The menu of the entries read, the last one let go: the programs for
    // the type found in the desktop's MIME cache, then an action each.
    qsizetype build()
    {
        std::vector<size_t> programs;
        std::ifstream cache(applications / "mimeinfo.cache");
        for (std::string line; std::getline(cache, line);) {
            if (line.rfind("image/jpeg=", 0) != 0)
                continue;
            std::istringstream ids(line.substr(11));
            for (std::string id; std::getline(ids, id, ';');)
                if (id.rfind("editor", 0) == 0)
                    programs.push_back(size_t(std::atoi(id.c_str() + 6)));
        }
        menu = std::make_unique<QMenu>();
        int shown = 0;
        for (size_t i : programs) {
            if (i >= entries.size() || shown++ == SHOWN)
                break;
            menu->addAction(QIcon(QPixmap::fromImage(entries[i].icon)), entries[i].name);
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("Choose Programs..."));
        return menu->actions().size();
    }

private:
    struct Entry {
        QString name;
        QImage icon;
    };
    fs::path applications;
    std::vector<Entry> entries;
    std::unique_ptr<QMenu> menu;
};

// Prints the median of the turns' ratios, ours over R, beside the best
// times of both; over `target` is a miss.
void reportTurns(const char* what, const std::vector<double>& ours, const std::vector<double>& plain, double target)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < plain.size(); ++i)
        ratios.push_back(ours[i] / plain[i]);
    const double ratio = Bench::percentile(ratios, 0.5);
    std::printf("%-60s %10.3f ms  (R, a plain menu: %.3f ms; median of %zu turns %.2f x R, target <= %.2f x) %s\n",
                what, *std::min_element(ours.begin(), ours.end()) * 1000,
                *std::min_element(plain.begin(), plain.end()) * 1000, ratios.size(), ratio, target,
                Bench::verdict(Bench::atMost(ratio, target)));
}

} // namespace

void benchExternalEditorsMenu()
{
    char pattern[] = "/tmp/editors-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    makeDesktop(root);
    const int32_t imageID = makeCatalogue(root / "catalogue");

    // The first build of a process, in fresh processes of this program in
    // turn: the median of their ratios.
    const std::string self = Bench::shellQuoted(fs::read_symlink("/proc/self/exe"));
    std::vector<double> ratios, firsts;
    bool allShown = true;
    for (int run = 0; run < FIRST_RUNS; ++run) {
        const std::string out = Bench::output(self + " editors-first " + Bench::shellQuoted(root));
        double ours = 0, reference = 0;
        int shown = 0;
        const size_t at = out.find("first build: ");
        if (at == std::string::npos ||
            std::sscanf(out.c_str() + at, "first build: %lf %lf %d", &ours, &reference, &shown) != 3 ||
            reference <= 0) {
            std::printf("a first build's process failed: %s\n", out.c_str());
            allShown = false;
            continue;
        }
        allShown = allShown && shown == 31;
        ratios.push_back(ours / reference);
        firsts.push_back(ours);
    }
    // 29 programs, a separator and "Choose Programs...".
    if (!Bench::check(allShown))
        std::printf("a first build's menu did not show 31 items: MISSED\n");
    const double ratio = Bench::percentile(ratios, 0.5);
    std::printf("%-60s %10.3f ms  (median of %zu fresh processes; median %.2f x R, a plain menu read from the "
                "entries, target <= %.2f x) %s\n",
                "external editors menu, first build of the run (30 programs)", Bench::percentile(firsts, 0.5) * 1000,
                ratios.size(), ratio, FIRST_TARGET,
                Bench::verdict(Bench::atMost(ratios.empty() ? 1e100 : ratio, FIRST_TARGET)));

    PlainMenu plain(root / "share" / "applications");
    // Ours and R in turn, the median of the turns' ratios: a ratio taken
    // within a turn compares both at one moment of the machine's load.
    // With the cache emptied, a turn is EMPTY_BUILDS builds of each in
    // alternation (which comes first taking turns), each side's thread
    // processor time summed: R takes about 2 ms, which one run on the
    // clock times only as well as the machine's load of that moment allows.
    std::vector<double> empty, plainEmpty, filled, plainFilled;
    const auto emptyBuild = [&] {
        ProgramInfoCache::clear();
        return Bench::processorTimeEach(1, [&] { theExternalEditorsManager.buildMenu(imageID); });
    };
    const auto plainRead = [&] {
        return Bench::processorTimeEach(1, [&] {
            plain.readEntries();
            plain.build();
        });
    };
    for (int run = 0; run < EMPTY_TURNS; ++run) {
        double ours = 0, reference = 0;
        for (int again = 0; again < EMPTY_BUILDS; ++again) {
            if ((run + again) % 2 == 0) {
                ours += emptyBuild();
                reference += plainRead();
            } else {
                reference += plainRead();
                ours += emptyBuild();
            }
        }
        empty.push_back(ours / EMPTY_BUILDS);
        plainEmpty.push_back(reference / EMPTY_BUILDS);
    }
    reportTurns("external editors menu, program information cache empty", empty, plainEmpty, EMPTY_TARGET);
    // Each side built once untimed before it is timed, so that neither
    // meets the caches as the other left them. R takes under a tenth of a
    // millisecond, too short to time once: a turn takes the thread's
    // processor time of 3 builds of ours and of 50 of R (some 3 ms each),
    // which comes first taking turns.
    const auto ours = [&] {
        theExternalEditorsManager.buildMenu(imageID);
        filled.push_back(Bench::processorTimeEach(3, [&] { theExternalEditorsManager.buildMenu(imageID); }));
    };
    const auto plainBuilds = [&] {
        plain.build();
        plainFilled.push_back(Bench::processorTimeEach(50, [&] { plain.build(); }));
    };
    for (int run = 0; run < FILLED_TURNS; ++run) {
        if (run % 2 == 0) {
            ours();
            plainBuilds();
        } else {
            plainBuilds();
            ours();
        }
    }
    reportTurns("external editors menu, program information cache filled", filled, plainFilled, FILLED_TARGET);

    Data::theDataManager.shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

int benchExternalEditorsFirstBuild(const char* desktop)
{
    // The desktop's folders come in the environment, from the process that
    // made them; the catalogue is this process's own.
    const fs::path root = desktop;
    const fs::path catalogue = root / ("catalogue-" + std::to_string(::getpid()));
    const int32_t imageID = makeCatalogue(catalogue);
    PlainMenu plain(root / "share" / "applications");
    const auto plainRead = [&] {
        return Bench::bestLessWaits(5, [&] {
            plain.readEntries();
            plain.build();
        });
    };
    // R before and after the first build, the best of both.
    double reference = plainRead();
    qsizetype shown = 0;
    const double first =
        Bench::timeLessWaits([&] { shown = theExternalEditorsManager.buildMenu(imageID)->actions().size(); });
    reference = std::min(reference, plainRead());
    std::printf("first build: %.9f %.9f %d\n", first, reference, int(shown == 31 && plain.build() == 31 ? 31 : shown));
    Data::theDataManager.shutdown();
    std::error_code ignored;
    fs::remove_all(catalogue, ignored);
    return 0;
}
