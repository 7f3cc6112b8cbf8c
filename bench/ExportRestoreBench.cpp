// Export to a folder, restore and refresh images against cp, find,
// vipsthumbnail and sync.
//
//   ExportRestoreBench [folder]
//
// Input: byte-unique phone photos (the shared generator, 1,000 by default;
// the environment variable ORVANEL_BENCH_PHOTOS takes another number) in 20
// folders, catalogued in place by the import into a fresh catalogue and
// placed in 20 albums. Source and destinations are on one file system.
//
// Figures (each the best of 3):
// - unmodified export to a folder against R = cp -r && sync -f;
// - modified export (1024 x 768 box, JPEG quality 80) against vipsthumbnail
//   over the same photos with xargs -P <cores>;
// - restore of every image ("all images") from its current file to a
//   folder against R (the current files are on the hard disk here, not on a
//   simulated disc);
// - refresh with every file present and every thumbnail cached against
//   find -printf, and the bytes the process read meanwhile (the catalogue's
//   own reads included);
// - refresh making every thumbnail again against vipsthumbnail --size
//   320x240 with xargs -P <cores>;
// - the peak memory above the start, and the longest gap between progress
//   calls over all the runs.
//
// The unmodified export decodes no photo: the benchmark counts the JPEG
// decodes of pictures larger than a thumbnail (it stands between the
// program and libjpeg), which must be zero. Nor does it read one: the bytes
// the process read during it (the system's copies included) are at most
// the photos' bytes and the catalogue's reads. Its processor time is given
// beside cp's, a figure the machine's load disturbs less than the times.
//
// Not here yet: restores from a backup disc and of edit-only versions, the 100,000-image catalogue
// for the refresh, and the time from a cancel to the run returning.
//
// ORVANEL_BENCH_ONLY names the runs to make (see wanted() below), for a
// profile of one of them.
//
// A folder given on the command line is used as it is (the photos are
// generated when missing); otherwise one is made below /tmp.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "HLFeatures/Export/CExport.h"
#include "HLFeatures/Refresh/CRefreshImages.h"
#include "HLFeatures/Restore/CRestore.h"
#include "Support/FakeMessageBoxes.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// Every JPEG decode of the process passes here on its way to libjpeg; the
// pictures larger than any thumbnail are counted.
std::atomic<long> photoDecodes{0};

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    using Next = boolean (*)(j_decompress_ptr);
    static const auto next = reinterpret_cast<Next>(::dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    if (uint64_t(cinfo->image_width) * cinfo->image_height > 1024 * 1024)
        ++photoDecodes;
    return next(cinfo);
}

namespace fs = std::filesystem;
using Bench::StampingSession;
using Bench::envNumber;
using Bench::shellQuoted;

namespace {

// The processors this process may run on (taskset's choice).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void runShell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

size_t filesBelow(const fs::path& folder)
{
    size_t count = 0;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() ? 1 : 0;
    return count;
}

double gapSoFar = 0;

// Processor time (user and system) of this process or of its finished
// children, in seconds: on a busy machine it varies far less than the
// wall time.
double processorSeconds(int who)
{
    struct rusage usage {};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ORVANEL_BENCH_ONLY, a list of run names separated by commas ("unmodified
// export", "modified export", "refresh, all present", "refresh, thumbnails
// missing", "restore"), keeps those runs and their references only (for a
// profile); by default every run is made.
bool wanted(const std::string& run)
{
    const char* only = std::getenv("ORVANEL_BENCH_ONLY");
    if (only == nullptr || *only == 0)
        return true;
    const std::string list = std::string(",") + only + ",";
    return list.find("," + run + ",") != std::string::npos;
}

// A reference, made only when a run that needs it is.
double referenceOf(bool wanted, const std::function<void()>& prepare, const std::function<void()>& fn)
{
    return wanted ? Bench::bestOf(3, prepare, fn) : 0;
}

// Runs `fn` `runs` times after `prepare`, keeping the best time and the
// longest gap between progress calls.
double bestRun(const char* what, const std::function<void()>& prepare, const std::function<bool()>& fn,
               bool& allDone)
{
    if (!wanted(what))
        return 0;
    double best = 1e100;
    for (int run = 0; run < 3; ++run) {
        prepare();
        StampingSession::reset();
        const auto start = std::chrono::steady_clock::now();
        allDone = fn() && allDone;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gapSoFar = std::max(gapSoFar, Bench::noteGap(what, 0.25));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::hugePagesForAll(argv);
    const long startKilobytes = Bench::peakKilobytes();
    const fs::path top = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvanel-bench-export";
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 1000);
    const int cores = usableCores();
    fs::create_directories(top);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path source = top / "source";
    if (!fs::exists(source))
        Bench::makeUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 20);
    runShell("cat " + shellQuoted(source) + "/*/* > /dev/null");

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    const std::vector<int32_t> ids = Bench::importCatalogue(source, top / "catalogue");
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    const long afterImportKilobytes = Bench::peakKilobytes();

    // 20 albums, photo i in album i % 20; the runs take these albums only.
    const int32_t root = Data::theDataManager.getRootSectionID();
    ChooseAlbumsOptions albums;
    albums.albumsCategory = ChooseAlbumsOptions::SELECTED_ALBUMS;
    for (size_t a = 0; a < 20; ++a) {
        const int32_t album =
            Data::theDataManager.createSection(Utils::formatted(L"Album %d", int(a + 1)), root, Data::INVALID_ID)
                ->getID();
        albums.chosenAlbums.insert(album);
        for (size_t i = a; i < ids.size(); i += 20) {
            Data::Image image;
            if (Data::theDataManager.getImage(ids[i], image))
                Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image, Data::INVALID_ID);
        }
    }

    const fs::path exported = top / "exported";
    const fs::path copy = top / "copy";
    const auto emptyFolder = [&](const fs::path& folder) {
        return [folder] {
            fs::remove_all(folder);
            Utils::syncFileSystem(folder.parent_path());
        };
    };

    // Unmodified export to a folder.
    bool exportDone = true;
    size_t exportedCount = 0;
    long exportDecodes = 0;
    ExportOptions exportOptions;
    exportOptions.showWelcomePage = false;
    exportOptions.albums = albums;
    exportOptions.destination.type = OutputDestination::DEST_FOLDER;
    exportOptions.destination.folder = exported;
    double exportProcessor = 1e100;
    long long exportBytesRead = 0;
    const double plainExport = bestRun("unmodified export", emptyFolder(exported), [&] {
        CExport run;
        run.setOptions(exportOptions);
        const long before = photoDecodes;
        const double processorBefore = processorSeconds(RUSAGE_SELF);
        const long long bytesBefore = Bench::bytesReadSoFar();
        const bool done = run.run();
        exportBytesRead = Bench::bytesReadSoFar() - bytesBefore;
        exportProcessor = std::min(exportProcessor, processorSeconds(RUSAGE_SELF) - processorBefore);
        exportDecodes = std::max(exportDecodes, photoDecodes - before);
        exportedCount = run.getExportedImages().size();
        return done;
    }, exportDone);
    const size_t plainFiles = filesBelow(exported);
    uintmax_t photoBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source))
        photoBytes += entry.is_regular_file() ? entry.file_size() : 0;
    double copyProcessor = 1e100;
    const double copyReference = referenceOf(wanted("unmodified export") || wanted("restore"), emptyFolder(copy), [&] {
        const double processorBefore = processorSeconds(RUSAGE_CHILDREN);
        runShell("cp -r " + shellQuoted(source) + " " + shellQuoted(copy) + " && sync -f " + shellQuoted(copy));
        copyProcessor = std::min(copyProcessor, processorSeconds(RUSAGE_CHILDREN) - processorBefore);
    });

    // Modified export: 1024 x 768 box, JPEG quality 80.
    bool modifiedDone = true;
    exportOptions.imageModifications.modifyImages = true;
    exportOptions.imageModifications.outputOptions = ImageOutputOptions(1024, 768);
    exportOptions.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    const double modifiedExport = bestRun("modified export", emptyFolder(exported), [&] {
        CExport run;
        run.setOptions(exportOptions);
        return run.run();
    }, modifiedDone);
    const size_t modifiedFiles = filesBelow(exported);
    // Batches small enough to keep every core busy to the end.
    const int batch = std::clamp(int(ids.size()) / (cores * 4), 1, 16);
    const auto vips = [&](const std::string& size, const std::string& format) {
        return "find " + shellQuoted(source) + " -type f -print0 | xargs -0 -P " + std::to_string(cores) +
               " -n " + std::to_string(batch) + " vipsthumbnail --size " + size + " -o " + shellQuoted(copy) + "/" + format +
               " && sync -f " + shellQuoted(copy);
    };
    const double modifiedReference = referenceOf(
        wanted("modified export"),
        [&] {
            emptyFolder(copy)();
            fs::create_directories(copy);
        },
        [&] { runShell(vips("1024x768", "'%s.jpg[Q=80]'")); });
    fs::remove_all(exported);

    // Refresh with every file present and every thumbnail cached.
    bool refreshDone = true;
    RefreshImagesOptions refreshOptions;
    refreshOptions.showWelcomePage = false;
    refreshOptions.albums = albums;
    long long refreshBytes = 0;
    const double refresh = bestRun("refresh, all present", [] {}, [&] {
        const long long before = Bench::bytesReadSoFar();
        CRefreshImages run;
        const bool done = run.run(refreshOptions);
        refreshBytes = Bench::bytesReadSoFar() - before;
        return done;
    }, refreshDone);
    const double findReference = referenceOf(wanted("refresh, all present"), [] {}, [&] {
        runShell("find " + shellQuoted(source) + " -type f -printf '%s %T@\\n' > /dev/null");
    });

    // Refresh making every thumbnail.
    bool thumbnailsDone = true;
    ThumbnailsCache& cache = Data::theDataManager.getThumbnailsCache();
    const double thumbnails = bestRun("refresh, thumbnails missing", [&] {
        for (int32_t id : ids)
            cache.deleteThumbnail(id);
    }, [&] {
        CRefreshImages run;
        return run.run(refreshOptions);
    }, thumbnailsDone);
    const double thumbnailsReference = referenceOf(
        wanted("refresh, thumbnails missing"),
        [&] {
            emptyFolder(copy)();
            fs::create_directories(copy);
        },
        [&] { runShell(vips("320x240", "'%s.jpg'")); });
    fs::remove_all(copy);

    // Restore of every image from its current file, each run to a folder
    // of its own (the restored copies become the current files).
    bool restoreDone = true;
    RestoreOptions restoreOptions;
    restoreOptions.showWelcomePage = false;
    restoreOptions.albums = albums;
    restoreOptions.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
    int restoreRun = 0;
    size_t restoredFiles = 0;
    const double restore = bestRun("restore", [&] {
        restoreOptions.outputDestination.folder = top / ("restored" + std::to_string(++restoreRun));
        fs::remove_all(restoreOptions.outputDestination.folder);
        Utils::syncFileSystem(top);
    }, [&] {
        CRestore run;
        const bool done = run.run(restoreOptions);
        restoredFiles = filesBelow(restoreOptions.outputDestination.folder);
        return done;
    }, restoreDone);
    for (int run = 1; run <= restoreRun; ++run)
        fs::remove_all(top / ("restored" + std::to_string(run)));

    const long peakKilobytes = Bench::peakKilobytes();
    StampingSession::reset();
    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);
    fs::remove_all(top / "catalogue");

    std::printf("%zu photos in 20 albums, %d usable cores, best of 3 each\n", ids.size(), cores);
    const auto outcome = [](const char* what, bool done, size_t files) {
        std::printf("%s: %s, %zu files\n", what, done ? "done" : "FAILED", files);
        if (!done)
            ++Bench::failures;
    };
    if (copyReference > 0)
        std::printf("R: cp -r && sync -f                                               %10.3f s\n", copyReference);
    if (wanted("unmodified export")) {
        outcome("unmodified export", exportDone, plainFiles);
        std::printf("  %zu images catalogued by the last run, %.3f s\n", exportedCount, plainExport);
        Bench::report("unmodified export to a folder (x R)", plainExport / copyReference, 1.5, "x", 1);
        Bench::report("  photos decoded by one unmodified export", double(exportDecodes), 0, "", 1);
        // The system's copy reads each byte of the photos once (counted with
        // the reads); anything above that is the program reading photos.
        Bench::report("  bytes read by one unmodified export, per byte of the photos",
                      double(exportBytesRead) / double(std::max<uintmax_t>(photoBytes, 1)), 1.05, "", 1);
        std::printf("  processor time: ours %.3f s, R's %.3f s (%.2f x)\n", exportProcessor, copyProcessor,
                    exportProcessor / copyProcessor);
    }
    if (wanted("modified export")) {
        std::printf("vipsthumbnail --size 1024x768 [Q=80], xargs -P %d                  %10.3f s\n", cores,
                    modifiedReference);
        outcome("modified export", modifiedDone, modifiedFiles);
        std::printf("  %.3f s\n", modifiedExport);
        Bench::report("modified export 1024x768 Q80 (x vipsthumbnail)", modifiedExport / modifiedReference, 1.5, "x", 1);
    }
    if (wanted("restore")) {
        outcome("restore, all images, from the hard disk", restoreDone, restoredFiles);
        std::printf("  %.3f s\n", restore);
        Bench::report("restore of every image (x R)", restore / copyReference, 1.5, "x", 1);
    }
    if (wanted("refresh, all present")) {
        std::printf("find -printf '%%s %%T@'                                              %10.3f s\n", findReference);
        outcome("refresh, every file present and thumbnail cached", refreshDone, ids.size());
        std::printf("  %.3f s, %lld bytes read by the process (catalogue included)\n", refresh, refreshBytes);
        Bench::report("refresh, all present, whole run (x find)", refresh / findReference, 2.0, "x", 1);
    }
    if (wanted("refresh, thumbnails missing")) {
        std::printf("vipsthumbnail --size 320x240, xargs -P %d                          %10.3f s\n", cores,
                    thumbnailsReference);
        outcome("refresh making every thumbnail", thumbnailsDone, ids.size());
        std::printf("  %.3f s\n", thumbnails);
        Bench::report("refresh making every thumbnail (x vipsthumbnail)", thumbnails / thumbnailsReference, 1.5, "x", 1);
    }
    std::printf("peak memory: %ld MB at the start, %ld MB after the import, %ld MB at the end\n",
                startKilobytes / 1024, afterImportKilobytes / 1024, peakKilobytes / 1024);
    Bench::report("peak memory above the import's (MB)", double(peakKilobytes - afterImportKilobytes) / 1024, 256,
                  "MB", 1);
    Bench::report("longest gap between progress calls", gapSoFar, 0.25);
    return Bench::failures == 0 ? 0 : 1;
}
