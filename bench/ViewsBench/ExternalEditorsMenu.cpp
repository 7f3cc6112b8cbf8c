// Building the external-editors menu of an image, with 30 desktop entries
// for its type in a desktop of the benchmark's own (temporary XDG folders):
//
//  - with the program information cache filled: under 20 ms;
//  - with it empty: under 200 ms, both the first build of the process
//    (GIO reads the desktop entries then) and later ones after the cache
//    was emptied.
//
// Part of ViewsBench; it opens a catalogue of one image of its own.
#include "BenchSupport.h"
#include "Data/DataManager.h"
#include "Utils/DBConnection.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ProgramInfoCache.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = 30;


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

} // namespace

void benchExternalEditorsMenu(const std::function<void(const char*, double, double)>& report)
{
    char pattern[] = "/tmp/editors-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    makeDesktop(root);
    const int32_t imageID = makeCatalogue(root / "catalogue");

    qsizetype shown = 0;
    const double first =
        Bench::bestOf(1, [&] { shown = theExternalEditorsManager.buildMenu(imageID)->actions().size(); });
    // 29 programs, a separator and "Choose Programs...".
    if (!Bench::check(shown == 31))
        std::printf("the menu shows %d items, not 31: MISSED\n", int(shown));
    report("external editors menu, first build of the run (30 programs)", first, 0.200);
    report("external editors menu, program information cache empty",
           Bench::bestOf(5, [] { ProgramInfoCache::clear(); },
                         [&] { theExternalEditorsManager.buildMenu(imageID); }),
           0.200);
    report("external editors menu, program information cache filled",
           Bench::bestOf(10, [&] { theExternalEditorsManager.buildMenu(imageID); }), 0.020);

    Data::theDataManager.shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
