// Backups onto a simulated DVD-R against cp, sync and diff.
//
//   BackupBench [folder]
//
// Input: 1,000 byte-unique phone photos (the shared generator) in 20
// folders, catalogued in place by the import into a fresh catalogue and
// placed in 20 albums of 50. The environment variable ORVANEL_BENCH_PHOTOS
// takes a smaller number for a quick check.
//
// Figures: the planning and the estimate of the backup over the catalogue
// (best of 3); a full plain backup with verification onto a simulated DVD-R
// of 5 GB on the same file system, against R = cp -r && sync -f && diff -r
// timed in turn, best of 5 against best of 5, on processor time (both copy
// with copy_file_range, sync the file system and read both sides back to
// compare them); the longest gap between progress calls; and from a cancel
// to the run returning, at 10 points spread over a backup.
//
// Then, in a process of its own, over a generated catalogue of 100,000
// images (120,000 revisions: 15,000 light and 5,000 heavy edits; 150,000
// file records on three media: the fixed disk, a removable disk and a
// disc, neither of the last two connected) in 2,000 albums: the planning
// and the estimate of a backup of every album, the options page's changes
// of type and of the versioned flag, the album choice changed and planned
// again, and the two estimates of the deletion (each best of 3), with the
// memory the planning takes. ORVANEL_BENCH_IMAGES takes another number of
// images.
//
// After the backups, the deletion of the files one backup made unneeded
// (every copy on the disc read back first) against OpenSSL's SHA-1 of the
// disc's files compared with their sums, followed by gio trash of the same 1,000 files in one call, both
// from the same start (the photos as they were, the catalogue
// just after the backup, an empty trash in a home of the benchmark's own)
// and timed in turn, best of 5 against best of 5;
// and, over the generated catalogue, the run's choice of the best file of
// each revision (the first one after the planning, then best of 3).
//
// A folder given on the command line is used as it is; otherwise one is
// made below /tmp, of its own for a count other than the default
// ("orvanel-bench-backup-<count>"). The photos and the generated catalogue
// of an earlier run are used again only when they are of the count asked
// for. The burned discs are removed after each run.
#include "BenchSupport.h"
#include "SimulatedDisc.h"
#include "ImportedCatalogue.h"

#include "Data/Drive.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "Support/FakeVolumes.h"
#include "Utils/DBConnection.h"

#include "BurnCD/BurnDialogs.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "Data/Section.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Backup/CBackup.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using Bench::StampingSession;
using Bench::envNumber;
using Bench::shellQuoted;

namespace {

constexpr uint64_t MIB = 1048576;

// The catalogue's folder copied whole while it is closed.
void copyFolder(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// The folder as it was kept: new links to the same files, so that a file
// moved away leaves its kept link, and nothing is copied.
void linkFolder(const fs::path& kept, const fs::path& folder)
{
    fs::remove_all(folder);
    const std::string command = "cp -al " + shellQuoted(kept) + " " + shellQuoted(folder);
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

size_t countFiles(const fs::path& folder)
{
    size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator i(folder, error), end; !error && i != end; i.increment(error))
        count += i->is_regular_file() ? 1 : 0;
    return count;
}

struct BackupRun {
    bool done = false;
    std::chrono::steady_clock::time_point returned;
    double seconds = 0;
};

BackupRun runBackup(const BackupOptions& options)
{
    BackupRun result;
    const auto start = std::chrono::steady_clock::now();
    {
        CBackup backup;
        backup.setOptions(options);
        result.done = backup.run();
        result.returned = std::chrono::steady_clock::now();
    }
    result.seconds = std::chrono::duration<double>(result.returned - start).count();
    return result;
}

// The generated catalogue's folders, with its fixed disk mounted through a
// made-up mount table.
struct Place {
    explicit Place(const fs::path& folder) : folder(folder), volumes(folder)
    {
        for (const char* sub : {"config", "data", "home", "runtime", "disk"})
            fs::create_directories(folder / sub);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        volumes.mount((folder / "disk").string(), "ext4", "/dev/sda2", "8:2");
        std::error_code ec;
        if (!fs::is_symlink(folder / "fake-system/dev/disk/by-uuid/3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", ec))
            volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        Data::theDataManager.setDatabaseFolder(folder);
    }
    fs::path folder;
    Testing::FakeVolumes volumes;
};

// A file of `size` bytes modified at `date`, with no blocks of its own.
int makeCataloguedFile(const fs::path& path, int size, int64_t date)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const timespec times[2] = {{time_t(date), 0}, {time_t(date), 0}};
    const bool made = ::ftruncate(fd, size) == 0 && ::futimens(fd, times) == 0;
    ::close(fd);
    return made ? 1 : 0;
}

// 100,000 images (or `images`) in 2,000 albums (40 below the root, each
// with 49 sub-albums), each image in one album. Every image has its
// original (heavy, on the fixed disk); 15% have a light edit (no file) and
// 5% a heavy edit (a file on the fixed disk). The fixed disk's files are
// made too (sparse), so that the catalogue is a user's, not one whose
// every file is missing. The disc holds copies of 30%
// of the originals, the removable disk of 15%.
void generateCatalogue(const Place& place, int images)
{
    const auto start = std::chrono::steady_clock::now();
    Data::theDataManager.init(1);
    Data::theDataManager.shutdown();

    Utils::DB::Connection db;
    db.open(place.folder / "Albums.vlb", Utils::DB::Connection::OpenMode::Existing);
    db.executeScript("PRAGMA foreign_keys = OFF; BEGIN;");
    std::ostringstream sql;
    auto flush = [&] {
        db.executeScript(sql.str());
        sql.str({});
    };
    // The two media that are not connected: a removable disk and a disc.
    const int removable = 2, disc = 3;
    sql << "INSERT INTO Medias VALUES (" << removable << ",'bench-removable','/media/bench/USB/',"
        << int(Data::Drive::DRIVE_REMOVABLE) << ",'USB',1234,'USB','Removable Disk','',1100000000);"
        << "INSERT INTO Medias VALUES (" << disc << ",'bench-disc','/dev/sr0/'," << int(Data::Drive::DRIVE_CDROM)
        << ",'Backup 1',5678,'Backup 1','CD Drive','Full Backup',1100000000);";
    std::mt19937 random(7);
    int revisionID = 0, fileID = 0, light = 0, heavy = 0;
    std::vector<int> sizes(size_t(images) + 1);
    for (int i = 1; i <= images; ++i) {
        const int original = ++revisionID;
        const int originalFile = ++fileID;
        const int64_t date = 1100000000 + i;
        const int size = 2000000 + int(random() % 2000000);
        sizes[size_t(i)] = size;
        sql << "INSERT INTO Images VALUES (" << i << "," << date << ",NULL,NULL,NULL,0," << originalFile << ",'IMG_"
            << i << ".JPG',NULL);"
            << "INSERT INTO Revisions VALUES (" << original << "," << i << ",1,1,65536,NULL,1," << date
            << ",3000,2000," << size << ",randomblob(20));"
            << "INSERT INTO Files VALUES (" << originalFile << "," << original << ",1,'Photos/" << i / 1000 << "/IMG_"
            << i << ".JPG'," << date << "," << date << ");";
        if (i % 10 < 3)
            sql << "INSERT INTO Files VALUES (" << ++fileID << "," << original << "," << disc << ",'Albums/IMG_" << i
                << ".JPG'," << date << "," << date << ");";
        else if (i % 20 < 9 && i % 10 >= 6)
            sql << "INSERT INTO Files VALUES (" << ++fileID << "," << original << "," << removable << ",'Copies/IMG_"
                << i << ".JPG'," << date << "," << date << ");";
        if (i % 20 == 3 || i % 20 == 7 || i % 20 == 11) {
            ++light;
            sql << "INSERT INTO Revisions VALUES (" << ++revisionID << "," << i << ",1,2,65536,NULL,0," << date + 60
                << ",2000,3000," << size << ",randomblob(20));";
        } else if (i % 20 == 13) {
            ++heavy;
            const int edited = ++revisionID;
            sql << "INSERT INTO Revisions VALUES (" << edited << "," << i << ",2,1,65536,NULL,1," << date + 60
                << ",3000,2000," << size + 1000 << ",randomblob(20));"
                << "INSERT INTO Files VALUES (" << ++fileID << "," << edited << ",1,'Photos/" << i / 1000
                << "/IMG_" << i << "_edited.JPG'," << date + 60 << "," << date + 60 << ");";
        }
        if (i % 5000 == 0)
            flush();
    }
    const int sections = std::max(2, images / 50);
    constexpr int NUM_TOP = 40;
    std::vector<std::vector<int32_t>> children(size_t(sections) + 2);
    for (int s = 0; s < sections; ++s) {
        const int id = 2 + s;
        children[s < NUM_TOP ? 1 : 2 + (s - NUM_TOP) % NUM_TOP].push_back(id);
    }
    int instanceID = 0;
    const int perSection = (images + sections - 1) / sections;
    for (int id = 1; id < sections + 2; ++id) {
        std::vector<int32_t> layout;
        if (id != 1) {
            for (int k = 0; k < perSection && instanceID < images; ++k) {
                ++instanceID;
                const int imageID = 1 + int(int64_t(instanceID) * 7919 % images);
                sql << "INSERT INTO ImageInstances VALUES (" << instanceID << "," << imageID << "," << id << ");";
                layout.push_back(instanceID);
                layout.push_back(0);
            }
            sql << "INSERT INTO Sections (section_id,name) VALUES (" << id << ",'Album " << id << "');";
        }
        const std::vector<int32_t>& kids = children[size_t(id)];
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
    sql << "UPDATE Info SET last_image_id=" << images << ", last_revision_id=" << revisionID
        << ", last_file_id=" << fileID << ", last_image_instance_id=" << instanceID
        << ", last_section_id=" << sections + 1 << ", last_media_id=" << disc << ";";
    sql << "COMMIT; PRAGMA foreign_keys = ON;";
    flush();
    db.close();
    // The files on the fixed disk are there, as in a user's catalogue: of
    // their catalogued size (without blocks: nothing reads them) and time.
    int present = 0;
    for (int i = 1; i <= images; ++i) {
        const int64_t date = 1100000000 + i;
        const fs::path original = place.folder / "disk" / "Photos" / std::to_string(i / 1000) /
                                  ("IMG_" + std::to_string(i) + ".JPG");
        present += makeCataloguedFile(original, sizes[size_t(i)], date);
        if (i % 20 == 13)
            present += makeCataloguedFile(original.parent_path() / ("IMG_" + std::to_string(i) + "_edited.JPG"),
                                          sizes[size_t(i)] + 1000, date + 60);
    }
    std::printf("generated: %d images, %d revisions (%d light, %d heavy edits), %d files on 3 media (%d of them on "
                "the fixed disk, present), %d albums in %.1f s\n",
                images, revisionID, light, heavy, fileID, present, sections,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// planBackup and getBackupSize of a backup with these options, best of 3.
struct Planning {
    double seconds = 0;
    int64_t estimate = 0;
    size_t revisions = 0;
};

Planning timePlanning(const BackupOptions& options)
{
    Planning figures;
    figures.seconds = Bench::bestOf(3, [&] {
        CBackup backup;
        backup.setOptions(options);
        figures.estimate = backup.getBackupSize();
        figures.revisions = backup.getRevisionsToBackup().revisions.size();
    });
    return figures;
}

// The planning figures over a generated catalogue, in this process.
int measurePlanning(const fs::path& folder, int images)
{
    // A catalogue generated before its files were made, or of another
    // number of images, is made again.
    const fs::path sizeNote = folder / "bench-images.txt";
    int generatedImages = 0;
    std::ifstream(sizeNote) >> generatedImages;
    if (fs::exists(folder / "Albums.vlb") && (!fs::exists(folder / "disk" / "Photos") || generatedImages != images))
        fs::remove_all(folder);
    Place place(folder);
    if (!fs::exists(folder / "Albums.vlb")) {
        generateCatalogue(place, images);
        std::ofstream(sizeNote) << images << "\n";
    }
    std::printf("generated catalogue: %d images in %s\n", images, folder.c_str());
    Testing::FakeMessageBoxes boxes;
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    // The planning's own peak: the start-up's higher one does not hide it.
    const Bench::PeakWindow planningPeak;

    const int32_t root = Data::theDataManager.getRootSectionID();
    std::vector<int32_t> tree;
    Data::theDataManager.getSectionTree(root, tree);
    BackupOptions options;
    options.albums.albumsCategory = ChooseAlbumsOptions::ALL_ALBUMS;
    options.albums.chosenAlbums.insert(tree.begin(), tree.end());
    // Half the albums: the top albums of even number with everything below.
    BackupOptions half = options;
    half.albums.albumsCategory = ChooseAlbumsOptions::SELECTED_ALBUMS;
    half.albums.chosenAlbums.clear();
    // (Album s + 2 is a top album for s below 40, else below top album
    // (s - 40) mod 40, as generated.)
    for (int32_t id : tree) {
        if (id < 2)
            continue;
        const int s = id - 2;
        if ((s < 40 ? s : (s - 40) % 40) % 2 == 0)
            half.albums.chosenAlbums.insert(id);
    }

    // The first planning after opening the catalogue.
    const auto firstStart = std::chrono::steady_clock::now();
    {
        CBackup backup;
        backup.setOptions(options);
        backup.getBackupSize();
    }
    const double firstPlanning = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStart).count();
    std::printf("generated catalogue: %d images, all %zu albums chosen\n", images, tree.size());
    Bench::report("  the first planning after opening", firstPlanning, 1.0);

    double ranBefore = 0, waitedBefore = 0;
    StampingSession::threadTimes(ranBefore, waitedBefore);
    const Planning planned = timePlanning(options);
    int64_t estimate = planned.estimate;
    const size_t revisions = planned.revisions;
    const double planning = planned.seconds;
    double ranAfter = 0, waitedAfter = 0;
    StampingSession::threadTimes(ranAfter, waitedAfter);
    const long planningMemory = planningPeak.above();
    std::printf("planning and estimate: %zu revisions, %lld bytes\n", revisions, (long long)estimate);
    Bench::report("  planBackup plus getBackupSize", planning, 1.0);
    std::printf("    (the three runs: the thread ran %.3f s and waited %.3f s for a processor)\n",
                ranAfter - ranBefore, waitedAfter - waitedBefore);
    Bench::report("  memory the planning took above the open catalogue", double(planningMemory), 204800, "KB", 1);

    // The run's choice of files as it follows the planning: the first one
    // after opening the catalogue.
    double firstChoice = 0;
    size_t chosen = 0;
    {
        CBackup backup;
        backup.setOptions(options);
        Data::theMediasManager.refreshMedias();
        const auto choiceStart = std::chrono::steady_clock::now();
        chosen = backup.chooseFiles();
        firstChoice = std::chrono::duration<double>(std::chrono::steady_clock::now() - choiceStart).count();
    }

    CBackup page;
    double typeChange = 1e100, albumsChange = 1e100;
    for (int run = 0; run < 3; ++run) {
        // From all the albums to half of them and back, in turn.
        const BackupOptions& from = run % 2 == 0 ? options : half;
        const BackupOptions& to = run % 2 == 0 ? half : options;
        page.setOptions(from);
        BackupOptions changed = from;
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < 4; ++step) {
            changed.backupType = step % 2 == 0 ? BackupOptions::BACKUP_INCREMENTAL : BackupOptions::BACKUP_FULL;
            changed.useTremvarBackup = step >= 2;
            page.setOptions(changed);
            estimate = page.getBackupSize();
        }
        typeChange = std::min(typeChange,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 4);
        const auto again = std::chrono::steady_clock::now();
        page.setOptions(to);
        page.getBackupSize();
        albumsChange = std::min(albumsChange, std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count());
    }
    Bench::report("  options page: type or versioned flag changed", typeChange, 0.010);
    Bench::report("  options page: other albums, planned again", albumsChange, 1.0);

    int64_t allUnneeded = 0, oldAndDuplicate = 0;
    const double deletion = Bench::bestOf(3, [&] {
        CDeleteUnneededFiles deleter;
        DeleteUnneededFilesOptions deletionOptions;
        deletionOptions.albums = options.albums;
        deleter.setOptions(deletionOptions);
        allUnneeded = deleter.getSizeAllUnneeded();
        oldAndDuplicate = deleter.getSizeOldAndDuplicate();
    });
    std::printf("deletion estimates: all unneeded %lld bytes, old and duplicate %lld bytes\n", (long long)allUnneeded,
                (long long)oldAndDuplicate);
    Bench::report("  both deletion estimates", deletion, 1.0);
    std::optional<CBackup> chooser;
    const double choice = Bench::bestOf(
        3,
        [&] {
            chooser.emplace();
            chooser->setOptions(options);
            Data::theMediasManager.refreshMedias();
        },
        [&] { chosen = chooser->chooseFiles(); });
    chooser.reset();
    Data::theDataManager.shutdown();
    std::printf("choice of files for a run over every album: %zu files of %zu revisions\n", chosen, revisions);
    Bench::expectAtMost("files chosen differing from the revisions", std::abs(double(chosen) - double(revisions)), 0);
    Bench::report("  the first one after the planning", firstChoice, 1.0);
    Bench::report("  chooseFiles", choice, 1.0);
    return Bench::finish();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--planning") {
        QCoreApplication app(argc, argv);
        Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
        return measurePlanning(fs::absolute(argv[2]), envNumber("ORVANEL_BENCH_IMAGES", 100000));
    }
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 1000);
    const fs::path top = Bench::workFolder("backup", photos, 1000, argc > 1 ? argv[1] : nullptr);
    fs::create_directories(top);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    // The deleted files' trash, on the photos' file system.
    ::setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path source = top / "source";
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 20);
    std::system(("cat " + shellQuoted(source) + "/*/* > /dev/null").c_str());

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    Bench::QuietBurnDialogs dialogs;
    const std::vector<int32_t> ids = Bench::importCatalogue(source, top / "catalogue");
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);

    // 20 albums of 50 photos.
    const int32_t root = Data::theDataManager.getRootSectionID();
    for (size_t a = 0; a < 20; ++a) {
        const int32_t album =
            Data::theDataManager.createSection(Utils::formatted(L"Album %d", int(a + 1)), root, Data::INVALID_ID)
                ->getID();
        for (size_t i = a; i < ids.size(); i += 20) {
            Data::Image image;
            if (Data::theDataManager.getImage(ids[i], image))
                Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image, Data::INVALID_ID);
        }
    }

    // The catalogue before any backup, for the deletion below.
    const fs::path catalogue = top / "catalogue", keptCatalogue = top / "catalogue-before-backup";
    auto openCatalogue = [&](const fs::path& kept) {
        copyFolder(kept, catalogue);
        Data::theDataManager.setDatabaseFolder(catalogue);
        Data::theDataManager.init(1);
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    };
    Data::theDataManager.shutdown();
    copyFolder(catalogue, keptCatalogue);
    openCatalogue(keptCatalogue);

    const fs::path drive = top / "drive";
    const fs::path staging = top / "staging";
    fs::create_directories(staging);
    const uint64_t capacity = 5000 * MIB;
    BackupOptions options;
    options.albums.albumsCategory = ChooseAlbumsOptions::ALL_ALBUMS;
    // All the albums, as the album page hands them over: every section.
    std::vector<int32_t> tree;
    Data::theDataManager.getSectionTree(root, tree);
    options.albums.chosenAlbums.insert(tree.begin(), tree.end());
    options.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
    options.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
    options.burnOptions.burnerDriveLetter = options.burnOptions.burnerInfo->drive;
    options.burnOptions.verifyFiles = true;
    options.burnOptions.mediaLabel = L"Bench";
    options.burnOptions.mediaDescription = L"Full Backup of all the albums";

    // The planning and the estimate.
    const auto [planning, estimate, revisions] = timePlanning(options);
    std::printf("%zu photos in 20 albums, simulated DVD-R of 5000 MiB\n", ids.size());
    std::printf("planning and estimate (%zu revisions, %lld bytes), %zu images:\n", revisions, (long long)estimate,
                ids.size());
    Bench::report("  planBackup plus getBackupSize", planning, 1.0);

    // A full plain backup, verify on, and R, timed in turn, best of 5
    // against best of 5, so that the machine's load of the moment weighs
    // on both; each from a file system with nothing left to write.
    const fs::path copy = top / "copy";
    const std::string referenceCommand = "cp -r " + shellQuoted(source) + " " + shellQuoted(copy) + " && sync -f " +
                                         shellQuoted(copy) + " && diff -r " + shellQuoted(source) + " " +
                                         shellQuoted(copy);
    double backup = 1e100, gap = 0, reference = 1e100, backupProcessor = 1e100, referenceProcessor = 1e100;
    bool allDone = true;
    for (int run = 0; run < 5; ++run) {
        Bench::blankSimulatedDrive(drive, capacity);
        Utils::syncFileSystem(top);
        StampingSession::reset();
        const double processorBefore = Bench::processorSeconds();
        const BackupRun result = runBackup(options);
        backupProcessor = std::min(backupProcessor, Bench::processorSeconds() - processorBefore);
        Utils::syncFileSystem(drive);
        allDone = allDone && result.done;
        backup = std::min(backup, result.seconds);
        gap = std::max(gap, Bench::noteGap("backup", 0.25));

        fs::remove_all(copy);
        Utils::syncFileSystem(top);
        const double childrenBefore = Bench::childrenProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(referenceCommand.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", referenceCommand.c_str());
        reference =
            std::min(reference, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        referenceProcessor = std::min(referenceProcessor, Bench::childrenProcessorSeconds() - childrenBefore);
    }
    fs::remove_all(copy);
    std::printf("full plain backup, verify on (best of 5): %s, %.3f s %s\n", allDone ? "done" : "FAILED", backup,
                Bench::verdict(Bench::check(allDone)));
    std::printf("R: cp -r && sync -f && diff -r (best of 5)                         %10.3f s\n", reference);
    std::printf("  processor time: ours %.3f s, R's %.3f s; on the clock %.3f x\n", backupProcessor,
                referenceProcessor, backup / reference);
    // Both copy with copy_file_range, sync the file system and read each
    // copy and its source back to compare them: ours on two threads (one
    // reads ahead), R one process after another, so the figure is of the
    // processor time each spends. On an AMD EPYC (Zen 5, lscpu family 26,
    // model 2), 8 processors, the benchmark on taskset -c 4-7: 0.587 to
    // 0.632 in four runs quiet or beside one compiler, 0.571 beside a
    // build on the other four (0.67 to 0.76 on the clock); with each
    // file's copy and comparison half again as slow (a busy loop after
    // each, of half the processor time it took), 0.876 and 0.887. A
    // quarter above the worst.
    Bench::report("full plain backup, verify on (x R, processor time)", backupProcessor / referenceProcessor, 0.79,
                  "x", 1);
    Bench::report("longest gap between progress calls", gap, 0.25);

    // From a cancel to the run returning.
    double worstCancel = 0;
    int seen = 0;
    for (int point = 1; point <= 10; ++point) {
        Bench::blankSimulatedDrive(drive, capacity);
        StampingSession::reset();
        StampingSession::cancelAfter(backup * point / 11);
        const BackupRun result = runBackup(options);
        if (StampingSession::cancelSeen) {
            const double took = std::chrono::duration<double>(result.returned - StampingSession::cancelAt).count();
            worstCancel = std::max(worstCancel, took);
            ++seen;
            if (took > 0.3) {
                std::printf("cancel at point %d: seen after %.3f s, the run returned %.3f s later; Cancel was pressed "
                            "between\n",
                            point,
                            std::chrono::duration<double>(StampingSession::cancelSeenAt - StampingSession::cancelAt)
                                .count(),
                            std::chrono::duration<double>(result.returned - StampingSession::cancelSeenAt).count());
                StampingSession::printCancelGap();
            }
        }
    }
    StampingSession::reset();
    Bench::reportCancel("from a cancel to the run returning (worst)", worstCancel, seen, 10);

    // Deleting the files one backup made unneeded, against gio trash of the
    // same files. Each run starts from the photos as they were, the
    // catalogue just after the backup (the disc in the drive) and an empty
    // trash.
    Data::theDataManager.shutdown();
    openCatalogue(keptCatalogue);
    Bench::blankSimulatedDrive(drive, capacity);
    const bool backedUp = runBackup(options).done;
    Data::theDataManager.shutdown();
    const fs::path afterBackup = top / "catalogue-after-backup", keptSource = top / "source-kept";
    copyFolder(catalogue, afterBackup);
    linkFolder(source, keptSource);
    const fs::path trash = top / "data" / "Trash";
    std::vector<std::string> photoPaths;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (entry.is_regular_file())
            photoPaths.push_back(entry.path().string());
    }
    std::sort(photoPaths.begin(), photoPaths.end());
    size_t trashedByUs = 0, trashedByGio = 0;
    int64_t deletionEstimate = 0;
    double deletionGap = 0;
    bool deletionDone = backedUp;
    DeleteUnneededFilesOptions deletionOptions;
    deletionOptions.albums = options.albums;
    deletionOptions.whichFiles = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    std::optional<CDeleteUnneededFiles> deleter;
    // The disc is asked for once (the catalogue finds only fixed disks by
    // itself): it is in the drive, and found there at once.
    int discPrompts = 0;
    Data::theMediasManager.setConnectPrompt([&](int32_t, bool) {
        ++discPrompts;
        Data::theMediasManager.detectMedia(options.burnOptions.burnerInfo->drive);
        return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
    });
    // The run reads every copy on the disc back before a file goes, so the
    // reference does the same: it hashes the disc's files and compares the
    // sums with those taken beforehand (outside the timer), then gio trash.
    // The hashing is OpenSSL's SHA-1, as ours is: coreutils' sha1sum has
    // its own, which uses no SHA instructions, so against it a processor
    // that has them (an AMD EPYC, Zen 5) measured ours 0.77 where one
    // without had measured 0.39 to 0.56.
    const fs::path sums = top / "disc.sha1", discFiles = top / "disc.files";
    const std::string hashDisc = "cd " + shellQuoted(drive) + " && xargs -0 -a " + shellQuoted(discFiles) +
                                 " openssl sha1 -r";
    {
        std::string listCommand = "cd " + shellQuoted(drive) + " && find . -type f -print0 > " +
                                  shellQuoted(discFiles) + " && " + hashDisc + " > " + shellQuoted(sums);
        if (std::system(listCommand.c_str()) != 0)
            std::fprintf(stderr, "failed: openssl sha1 of the disc\n");
    }
    std::string gioCommand = hashDisc + " | cmp -s - " + shellQuoted(sums) + " && gio trash";
    for (const std::string& path : photoPaths)
        gioCommand += " " + shellQuoted(path);
    // Each run starts from the photos in place and an empty trash; ours
    // from the catalogue just after the backup too.
    const auto freshStart = [&] {
        if (deleter) {
            deleter.reset();
            Data::theDataManager.shutdown();
        }
        fs::remove_all(trash);
        linkFolder(keptSource, source);
    };
    // Ours and the reference timed in turn, the best of 5 of each, so that
    // the machine's load weighs on both (the reference's reading of the
    // disc's copies swings from 3.1 to 4.5 s between runs of 3).
    double deletion = 1e100, gioTrash = 1e100, deletionProcessor = 1e100, gioProcessor = 1e100;
    for (int run = 0; run < 5; ++run) {
        freshStart();
        openCatalogue(afterBackup);
        // The wizard's estimates come before the run.
        deleter.emplace();
        deleter->setOptions(deletionOptions);
        deletionEstimate = deleter->getEstimatedSize();
        Utils::syncFileSystem(top);
        StampingSession::reset();
        double processorBefore = Bench::processorSeconds();
        auto start = std::chrono::steady_clock::now();
        deleter->run();
        deletion = std::min(deletion, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        deletionProcessor = std::min(deletionProcessor, Bench::processorSeconds() - processorBefore);
        trashedByUs = countFiles(trash / "files");
        deletionGap = std::max(deletionGap, Bench::noteGap("deletion", 0.25));

        freshStart();
        Utils::syncFileSystem(top);
        processorBefore = Bench::childrenProcessorSeconds();
        start = std::chrono::steady_clock::now();
        if (std::system(gioCommand.c_str()) != 0)
            std::fprintf(stderr, "failed: openssl sha1, cmp and gio trash\n");
        gioTrash = std::min(gioTrash, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gioProcessor = std::min(gioProcessor, Bench::childrenProcessorSeconds() - processorBefore);
        trashedByGio = countFiles(trash / "files");
    }
    fs::remove(sums);
    fs::remove(discFiles);
    deleter.reset();
    Data::theDataManager.shutdown();
    Data::theMediasManager.setConnectPrompt(nullptr);
    deletionDone = deletionDone && trashedByUs == photoPaths.size();
    std::printf("deleting the backed-up files (best of 5): %s, %zu of %zu photos in the trash, %lld bytes estimated, "
                "the disc asked for %d times in 5 runs, %.3f s %s\n",
                deletionDone ? "done" : "FAILED", trashedByUs, photoPaths.size(), (long long)deletionEstimate,
                discPrompts, deletion, Bench::verdict(Bench::check(deletionDone)));
    Bench::report("  longest gap between progress calls", deletionGap, 0.25);
    std::printf("G: openssl sha1 of the disc's files against their sums, then gio trash of the same files %8.3f s "
                "(%zu in the trash)\n",
                gioTrash, trashedByGio);
    std::printf("  processor time: ours %.3f s, G's %.3f s; on the clock %.3f x\n", deletionProcessor, gioProcessor,
                deletion / gioTrash);
    // Both read and hash every copy on one thread, so the figure is of the
    // processor time each spends: on the clock, G swung by a sixth between
    // runs beside a build (1.38 to 1.60 s) while ours held (1.32 to 1.39).
    // On an AMD EPYC (Zen 5, family 26), beside a build: 0.80 to 0.92 in
    // four runs (0.83 to 1.00 on the clock); quiet, 0.97 (G quicker, ours
    // the same). With the deletion half again as slow (a busy loop after
    // each copy's reading), 1.24 beside a build: so a fifth above the
    // worst, not a quarter, which would let that through.
    Bench::report("deleting the backed-up files (x G, processor time)", deletionProcessor / gioProcessor, 1.15, "x",
                  1);
    linkFolder(keptSource, source);
    fs::remove_all(keptSource);
    fs::remove_all(trash);
    fs::remove_all(afterBackup);
    fs::remove_all(keptCatalogue);
    StampingSession::reset();
    fs::remove_all(drive);
    fs::remove_all(staging);

    Utils::UI::ProgressThread::setFactory(nullptr);
    fs::remove_all(catalogue);

    // The generated catalogue, in a process of its own.
    const fs::path generated = top / "generated";
    const int planned = Bench::runCountedChild(shellQuoted(argv[0]) + " --planning " + shellQuoted(generated));
    return Bench::finish(planned == 0 || planned == 1 || planned == Bench::CANNOT_RUN ? 0 : 2);
}
