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
// (best of 3); the longest gap between progress calls; and from a cancel to
// the run returning, at 10 points spread over a backup.
//
// Not here yet: the generated catalogue of 100,000 images for the planning,
// the choice of files and the deletion estimates, the options page and the
// deletion of the backed-up files.
//
// A folder given on the command line is used as it is (the photos are
// generated when missing); otherwise one is made below /tmp. The burned
// discs are removed after each run.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "BurnCD/BurnDialogs.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Backup/CBackup.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using Bench::StampingSession;
using Bench::envNumber;
using Bench::shellQuoted;

namespace {

constexpr uint64_t MIB = 1048576;

class QuietBurnDialogs : public BurnCD::BurnDialogs {
public:
    QuietBurnDialogs() { install(this); }
    ~QuietBurnDialogs() override { install(nullptr); }
    void showSucceeded(const tstring&, const tstring&) override {}
    std::optional<fs::path> chooseStagingFolder(uint64_t) override { return std::nullopt; }
};

// A blank simulated DVD-R of `capacity` bytes in the folder.
void blankDrive(const fs::path& folder, uint64_t capacity)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, capacity, 16 * 1350,
                                                          L"(none)", 0));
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

} // namespace

int main(int argc, char** argv)
{
    const fs::path top = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvanel-bench-backup";
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 1000);
    fs::create_directories(top);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path source = top / "source";
    if (!fs::exists(source))
        Bench::makeUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 20);
    std::system(("cat " + shellQuoted(source) + "/*/* > /dev/null").c_str());

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    QuietBurnDialogs dialogs;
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
    int64_t estimate = 0;
    size_t revisions = 0;
    const double planning = Bench::bestOf(3, [&] {
        CBackup backup;
        backup.setOptions(options);
        estimate = backup.getBackupSize();
        revisions = backup.getRevisionsToBackup().revisions.size();
    });

    // A full plain backup, verify on, best of 3.
    double backup = 1e100, gap = 0;
    bool allDone = true;
    for (int run = 0; run < 3; ++run) {
        blankDrive(drive, capacity);
        Utils::syncFileSystem(top);
        StampingSession::reset();
        const BackupRun result = runBackup(options);
        Utils::syncFileSystem(drive);
        allDone = allDone && result.done;
        backup = std::min(backup, result.seconds);
        gap = std::max(gap, Bench::noteGap("backup", 0.25));
    }
    const fs::path copy = top / "copy";
    const double reference = Bench::bestOf(
        3, [&] { fs::remove_all(copy); },
        [&] {
            const std::string command = "cp -r " + shellQuoted(source) + " " + shellQuoted(copy) + " && sync -f " + shellQuoted(copy) +
                                        " && diff -r " + shellQuoted(source) + " " + shellQuoted(copy);
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "failed: %s\n", command.c_str());
        });
    fs::remove_all(copy);

    // From a cancel to the run returning.
    double worstCancel = 0;
    int seen = 0;
    for (int point = 1; point <= 10; ++point) {
        blankDrive(drive, capacity);
        StampingSession::reset();
        StampingSession::cancelAfter(backup * point / 11);
        const BackupRun result = runBackup(options);
        if (StampingSession::cancelSeen) {
            worstCancel =
                std::max(worstCancel, std::chrono::duration<double>(result.returned - StampingSession::cancelAt).count());
            ++seen;
        }
    }
    StampingSession::reset();
    fs::remove_all(drive);
    fs::remove_all(staging);

    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);
    fs::remove_all(top / "catalogue");

    std::printf("%zu photos in 20 albums, simulated DVD-R of 5000 MiB\n", ids.size());
    std::printf("planning and estimate (%zu revisions, %lld bytes), %zu images:\n", revisions, (long long)estimate,
                ids.size());
    Bench::report("  planBackup plus getBackupSize", planning, 1.0);
    std::printf("R: cp -r && sync -f && diff -r                                     %10.3f s\n", reference);
    std::printf("full plain backup, verify on: %s, %.3f s\n", allDone ? "done" : "FAILED", backup);
    if (!allDone)
        ++Bench::failures;
    Bench::report("full plain backup, verify on (x R)", backup / reference, 1.5, "x", 1);
    Bench::report("longest gap between progress calls", gap, 0.25);
    std::printf("from a cancel to the run returning: %d of 10 points saw the cancel\n", seen);
    Bench::report("from a cancel to the run returning (worst)", worstCancel, 0.3);
    return Bench::failures == 0 ? 0 : 1;
}
