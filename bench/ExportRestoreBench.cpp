// Export to a folder, restore and refresh images against copies made file
// by file, find, vipsthumbnail, jpegtran and sync.
//
//   ExportRestoreBench [folder]
//
// Input: byte-unique phone photos (the shared generator, 1,000 by default;
// the environment variable ORVANEL_BENCH_PHOTOS takes another number) in 20
// folders, catalogued in place by the import into a fresh catalogue and
// placed in 20 albums. Source and destinations are on one file system.
//
// Figures (each the best of 3, or of 5 against R):
// - unmodified export to a folder against R, the photos copied one file at
//   a time as the export writes its copies (copy_reference.py copy, then
//   sync -f), run in turn with each export, just before it: the processor
//   time of ours against R's processes;
// - modified export (1024 x 768 box, JPEG quality 80) against vipsthumbnail
//   over the same photos with xargs -P <cores>;
// - restore of every image ("all images") from its current file to a
//   folder against R, the photos read, hashed and written one file at a
//   time as the restore checks and writes each copy (copy_reference.py
//   check, then sync -f), run in turn with each restore, just before it:
//   processor time, as above;
// - restore of every image from a simulated disc against the same R over
//   the disc's copies, likewise: the albums are backed up onto a simulated
//   DVD-R (a folder on the same file system), the hard-disk files put aside
//   and forgotten, so that each image's only file is on the disc, which
//   stays in the drive;
// - restore of every image whose current version is a 90 degree rotation
//   without a file of its own (the disc's originals turned losslessly at
//   the target, one at a time) against jpegtran -rotate 90 over the disc's
//   files one at a time;
// - refresh with every file present and every thumbnail cached against
//   find -printf, and the bytes the process read meanwhile (the catalogue's
//   own reads included);
// - refresh making every thumbnail again against vipsthumbnail --size
//   320x240 with xargs -P <cores>;
// - from a Cancel to the run returning (the worst of cancels spread over a
//   run) for both exports, the restore and the refresh making thumbnails;
// - the peak memory above the start, and the longest gap between progress
//   calls over all the runs.
// Then, over a catalogue of its own of 100,000 small JPEGs (in 1,000
// folders, catalogued in place by the import and kept in the folder for the
// next run; ORVANEL_BENCH_IMAGES takes another number), the refresh with
// every file present and every thumbnail cached: its check against find
// -printf, its thumbnail pass, the image files it opened and read (seen by
// inotify: none may be read), its memory and its gaps.
//
// The unmodified export decodes no photo: the benchmark counts the JPEG
// decodes of pictures larger than a thumbnail (it stands between the
// program and libjpeg), which must be zero. Nor does it read one: the bytes
// the process read during it (the system's copies included) are at most
// the photos' bytes and the catalogue's reads.
//
// ORVANEL_BENCH_ONLY names the runs to make (see wanted() below), for a
// profile of one of them; ORVANEL_BENCH_TRACE_SCALE shows where the longest
// gap of the large refresh lies.
//
// A folder given on the command line is used as it is; otherwise one is
// made below /tmp, of its own for a count other than the default
// ("orvanel-bench-export-<count>"). The photos and the catalogue of small
// JPEGs of an earlier run are used again only when they are of the count
// asked for.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"
#include "SimulatedDisc.h"

#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/Export/CExport.h"
#include "HLFeatures/Refresh/CRefreshImages.h"
#include "HLFeatures/Restore/CRestore.h"
#include "Images/EditRecord.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Support/FakeMessageBoxes.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <sched.h>
#include <sys/inotify.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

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
// Where the runs' file-system probe writes (see bestRun).
fs::path probeFolder;

// The reference of the export to a folder and of the restores (see
// referenceCopy in main).
constexpr const char* REFERENCE_SCRIPT = ORVANEL_BENCH_SOURCE_DIR "/copy_reference.py";

// A run against its R: the processor time of every thread of ours against
// that of R's processes (each the least of the runs, R's timed just before
// each of ours), which another program on the same processors changes
// little on either side, where the clock's ratio moves with what the
// machine has left for the disk to write; that ratio is given beside it.
// R must have copied every photo (`expected`).
void reportAgainstCopies(const char* what, const char* mode, const Bench::RunTimes& ours,
                         const Bench::RunTimes& reference, long files, size_t expected, double target)
{
    std::printf("R: copy_reference.py %s && sync -f, in turn with it: %ld files, %.3f s, processor %.3f s\n", mode,
                files, reference.clock, reference.processor);
    std::printf("  ours %.3f s, processor %.3f s\n", ours.clock, ours.processor);
    const std::string figure = std::string(what) + " (x R, processor time)";
    if (files != long(expected)) {
        Bench::notMeasured(figure.c_str(), "R did not copy every photo");
        return;
    }
    Bench::report(figure.c_str(), ours.processor / reference.processor, target, "x", 1);
    Bench::inform("  on the clock (x R)", ours.clock / reference.clock, "x", 1);
}

// ORVANEL_BENCH_ONLY, a list of run names separated by commas ("unmodified
// export", "modified export", "refresh, all present", "refresh, thumbnails
// missing", "restore", "cancel", "restore from a disc", "restore, rotated",
// "refresh at scale"), keeps those runs and their references only (for a
// profile); by default every run is made.
// The runs, by those names; the large refresh last.
const char* const RUNS[] = {"unmodified export", "modified export", "refresh, all present", "refresh, thumbnails missing",
                            "restore", "cancel", "restore from a disc", "restore, rotated", "refresh at scale"};

bool wanted(const std::string& run)
{
    const char* only = std::getenv("ORVANEL_BENCH_ONLY");
    if (only == nullptr || *only == 0)
        return true;
    const std::string list = std::string(",") + only + ",";
    return list.find("," + run + ",") != std::string::npos;
}

// The image files below a folder tree that were opened and read, as the
// system tells of them (inotify): a run that only looks at the files'
// sizes and times opens none.
class FileReadsWatch {
public:
    explicit FileReadsWatch(const fs::path& tree) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watch(tree);
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            if (entry.is_directory())
                watch(entry.path());
    }
    ~FileReadsWatch() { ::close(fd); }
    FileReadsWatch(const FileReadsWatch&) = delete;
    FileReadsWatch& operator=(const FileReadsWatch&) = delete;

    // Since the last call: the opens and reads of files (not folders); -1
    // when the system dropped notices (too many to count).
    void take(long& opened, long& read)
    {
        opened = read = 0;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t length; (length = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    opened = read = -1;
                if ((event->mask & IN_ISDIR) || opened < 0)
                    continue;
                opened += (event->mask & IN_OPEN) ? 1 : 0;
                read += (event->mask & IN_ACCESS) ? 1 : 0;
            }
        }
    }
    bool watching() const { return fd >= 0 && failed == 0; }

private:
    void watch(const fs::path& folder)
    {
        if (::inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS) < 0)
            ++failed;
    }
    int fd;
    int failed = 0;
};

// Every album below the root, as the album page hands them over.
ChooseAlbumsOptions everyAlbum()
{
    ChooseAlbumsOptions albums;
    albums.albumsCategory = ChooseAlbumsOptions::SELECTED_ALBUMS;
    std::vector<int32_t> tree;
    Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), tree);
    albums.chosenAlbums.insert(tree.begin(), tree.end());
    return albums;
}

// The unmodified export and the restores against their R, copy_reference.py
// (see referenceCopy in main), the processor time of every thread of ours
// against that of R's processes, the least of 5 runs each, R run just
// before each of ours, each side with the other's copies gone. On the
// clock both wait for the disk, which swings with what the rest of the
// machine leaves it to write; the processor time swings too (R's from one
// run to the next by up to twice as much, all of it time in the kernel,
// its own time steady), so the least of 5.
// On an AMD EPYC (Zen 5, lscpu family 26, model 2), 8 processors, the
// benchmark on 4-7 (taskset -c 4-7) beside other work on the others,
// unchanged: the export 1.78 and 1.91, the restore from the hard disk 1.26
// and 1.21, from a disc 1.24 and 1.25. With the per-photo path made half
// again as slow (after each photo, a busy loop on the thread's processor
// time for half the processor time the process spent since the photo
// before): 2.31, 1.96 and 1.96. The export catalogues its copies besides
// copying them (R does not), and its thumbnails reach the cache in one
// commit after the last copy: its per-photo path is some two thirds of
// its processor time, and half again of that makes the whole only a third
// slower. So its target sits a fifth above the worst, not a quarter, which
// would let that through; the restores' a quarter.
constexpr int RUNS_IN_TURN = 5;
constexpr double UNMODIFIED_EXPORT_TARGET = 2.25;
constexpr double RESTORE_TARGET = 1.6;
constexpr double DISC_RESTORE_TARGET = 1.55;
// The modified export and the refresh making every thumbnail, as ratios to
// vipsthumbnail: about a quarter above what they measure.
constexpr double MODIFIED_EXPORT_TARGET = 0.75;
constexpr double THUMBNAILS_TARGET = 0.6;
// The restore rebuilds the turned versions one at a time, as it catalogues
// them: its reference turns the same photos one at a time too, so that the
// figure is the work per photo, not the number of processors.
constexpr double ROTATED_RESTORE_TARGET = 0.9;

// The large refresh's most, as ratios to find -printf over the same tree:
// about a quarter above what they measure on a quiet machine.
constexpr double SCALE_CHECKING_TARGET = 2.6;
constexpr double SCALE_THUMBNAILS_TARGET = 3.2;

// The refresh over a catalogue of `images` small JPEGs below `top`, every
// file present and every thumbnail cached. The catalogue is made once and
// kept.
void refreshAtScale(const fs::path& top, int images)
{
    const fs::path tree = top / "small-photos";
    const fs::path catalogue = top / "small-catalogue";
    // Made once for each count: a catalogue of another count is made anew.
    const fs::path made = catalogue / "bench-complete";
    int madeImages = 0;
    std::ifstream(made) >> madeImages;
    if (madeImages != images) {
        fs::remove_all(tree);
        Bench::makeUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos", tree, images, std::max(1, images / 100),
                               "small", 8 * 1024);
        std::printf("cataloguing them in place\n");
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        Bench::importCatalogue(tree, catalogue);
        std::printf("  %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Data::theDataManager.shutdown();
        std::ofstream(made) << images << "\n";
    }
    runShell("find " + shellQuoted(tree) + " -type f -printf '%s %T@\\n' > /dev/null");
    Data::theDataManager.setDatabaseFolder(catalogue);
    Data::theDataManager.init(1);
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    RefreshImagesOptions options;
    options.showWelcomePage = false;
    options.albums = everyAlbum();
    const size_t chosen = options.albums.collectImageIDs().size();

    // The thumbnail pass makes progress calls for every image, each a few
    // microseconds of work: a stack walk at each would be most of what is
    // measured. Gaps are still measured; where the longest lies is shown
    // only with ORVANEL_BENCH_TRACE_SCALE set (its times are then slower).
    StampingSession::tracing = std::getenv("ORVANEL_BENCH_TRACE_SCALE") != nullptr;
    FileReadsWatch reads(tree);
    long opened = 0, read = 0, mostOpened = 0, mostRead = 0;
    reads.take(opened, read);
    const tstring thumbnailsHeadline = Utils::StringTable::get(7811);
    double best = 1e100, checking = 1e100, thumbnails = 1e100, gap = 0;
    bool allDone = true;
    Bench::PeakWindow peak;
    for (int run = 0; run < 3; ++run) {
        StampingSession::reset();
        const auto start = std::chrono::steady_clock::now();
        CRefreshImages refresh;
        allDone = refresh.run(options) && allDone;
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
        for (const auto& [when, text] : StampingSession::headlines) {
            if (text == thumbnailsHeadline) {
                checking = std::min(checking, std::chrono::duration<double>(when - start).count());
                thumbnails = std::min(thumbnails, std::chrono::duration<double>(end - when).count());
                break;
            }
        }
        gap = std::max(gap, Bench::noteGap("refresh of the large catalogue", 0.2));
        reads.take(opened, read);
        mostOpened = opened < 0 || mostOpened < 0 ? -1 : std::max(mostOpened, opened);
        mostRead = read < 0 || mostRead < 0 ? -1 : std::max(mostRead, read);
    }
    const long memory = peak.above();
    StampingSession::tracing = true;
    Data::theDataManager.shutdown();
    const double find = Bench::bestOf(3, [&] {
        runShell("find " + shellQuoted(tree) + " -type f -printf '%s %T@\\n' > /dev/null");
    });

    std::printf("refresh of %zu images in %d folders, every file present and thumbnail cached, best of 3\n", chosen,
                std::max(1, images / 100));
    std::printf("find -printf '%%s %%T@'                                              %10.3f s\n", find);
    std::printf("  %s, whole run %.3f s\n", allDone ? "done" : "FAILED", best);
    Bench::check(allDone && chosen == size_t(images));
    std::printf("  checking the files %.3f s, the thumbnail pass %.3f s (best of 3)\n", checking, thumbnails);
    Bench::report("  checking the files (x find)", checking / find, SCALE_CHECKING_TARGET, "x", 1);
    Bench::report("  the thumbnail pass (x find)", thumbnails / find, SCALE_THUMBNAILS_TARGET, "x", 1);
    if (!reads.watching()) {
        Bench::notMeasured("  image files read by the most reading run", "inotify refused a watch");
    } else if (mostRead < 0) {
        Bench::notMeasured("  image files read by the most reading run", "the system dropped notices");
    } else {
        std::printf("  image files opened by the most reading run: %ld\n", mostOpened);
        Bench::report("  image files read by the most reading run", double(mostRead), 0, "", 1);
    }
    Bench::report("  peak memory above the open catalogue (MB)", double(memory) / 1024, 256, "MB", 1);
    Bench::report("  longest gap between progress calls", gap, 0.25);
}

// The peak memory of an unmodified export of a few large photos, into a
// folder and burned onto folder discs, from the hard disk and then from
// folder discs (the photos backed up there, the originals deleted by the
// backup's Delete Unneeded): each copy is read back and written in pieces
// as it is read, and burned from a file, so none grows with the photos. ORVANEL_BENCH_LARGE_PHOTOS photos (8) of ORVANEL_BENCH_LARGE_MB
// megabytes (120) each: a real JPEG picture with the rest of its bytes
// after the picture's end, which readers pass over.
// Each measures well under a megabyte (a photo held whole, as a copy read
// back once was, measures its size); the most is four pieces
// (Utils::FILE_PIECE_SIZE, 256 KB) of each of the eight photos in flight.
constexpr double LARGE_EXPORT_DISK_TARGET_MB = 8;
constexpr double LARGE_EXPORT_DISCS_TARGET_MB = 8;

void largePhotosExportMemory(const fs::path& top)
{
    const int photos = envNumber("ORVANEL_BENCH_LARGE_PHOTOS", 8);
    const int megabytes = envNumber("ORVANEL_BENCH_LARGE_MB", 120);
    const fs::path work = top / "large-photos";
    const fs::path source = work / "source";
    const fs::path discs = work / "discs";
    const fs::path staging = work / "staging";
    const fs::path exported = work / "exported";
    fs::remove_all(work);
    fs::create_directories(source);
    fs::create_directories(discs);
    fs::create_directories(staging);
    const std::vector<std::string> samples =
        Bench::loadSamplePhotos(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile");
    std::vector<char> tail(size_t(1) << 20);
    uint32_t seed = 2026;
    for (int i = 0; i < photos && !samples.empty(); ++i) {
        std::ofstream out(source / ("large-" + std::to_string(i) + ".jpg"), std::ios::binary);
        const std::string& picture = samples[size_t(i) % samples.size()];
        out.write(picture.data(), std::streamsize(picture.size()));
        for (long written = long(picture.size()); written < long(megabytes) << 20; written += long(tail.size())) {
            for (char& byte : tail) {
                seed = seed * 1664525u + 1013904223u;
                byte = char(seed >> 24);
            }
            out.write(tail.data(), std::streamsize(tail.size()));
        }
    }
    const std::vector<int32_t> ids = Bench::importCatalogue(source, work / "catalogue");
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    const ChooseAlbumsOptions albums = everyAlbum();
    Preferences::root().node(L"Deletions").putBoolean(L"Delete To Recycle Bin", false);

    ExportOptions options;
    options.showWelcomePage = false;
    options.albums = albums;
    options.destination.type = OutputDestination::DEST_FOLDER;
    options.destination.folder = exported;
    // One export into an empty folder: its peak above the open catalogue.
    const auto exportOnce = [&](bool& done, size_t& files) {
        fs::remove_all(exported);
        fs::create_directories(exported);
        Utils::syncFileSystem(work);
        const Bench::PeakWindow peak;
        CExport run;
        run.setOptions(options);
        done = run.run();
        const long above = peak.above();
        files = filesBelow(exported);
        return double(above) / 1024;
    };
    // The same unmodified export burned onto folder discs, which holds no
    // photo whole either: each copy is burned from a file.
    const fs::path burned = work / "burned";
    const auto burnOnce = [&](bool& done, long& files) {
        fs::remove_all(burned);
        fs::create_directories(burned);
        ExportOptions toDiscs = options;
        toDiscs.destination.type = OutputDestination::DEST_DISC;
        toDiscs.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
        tstring burnedRoot = Utils::pathToText(burned);
        Utils::ensureTrailingSlash(burnedRoot);
        toDiscs.burnOptions.burnerInfo = BurnCD::SimulatedBurnerInfo::discFolders(
            burnedRoot, uint64_t(photos + 1) * (uint64_t(megabytes) << 20));
        toDiscs.burnOptions.mediaLabel = L"Burned";
        toDiscs.burnOptions.verifyFiles = false;
        Utils::syncFileSystem(work);
        const Bench::PeakWindow peak;
        CExport run;
        run.setOptions(toDiscs);
        done = run.run();
        const long above = peak.above();
        files = Bench::jpegsIn(burned);
        fs::remove_all(burned);
        return double(above) / 1024;
    };
    bool diskDone = false, discsDone = false, backedUp = false;
    size_t diskFiles = 0, discsFiles = 0;
    const double fromDisk = exportOnce(diskDone, diskFiles);
    bool burnedFromDiskDone = false, burnedFromDiscsDone = false;
    long burnedFromDiskFiles = 0, burnedFromDiscsFiles = 0;
    const double burnedFromDisk = burnOnce(burnedFromDiskDone, burnedFromDiskFiles);

    BackupOptions backup;
    backup.albums = albums;
    backup.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
    tstring discsRoot = Utils::pathToText(discs);
    Utils::ensureTrailingSlash(discsRoot);
    backup.burnOptions.burnerInfo =
        BurnCD::SimulatedBurnerInfo::discFolders(discsRoot, uint64_t(photos + 1) * (uint64_t(megabytes) << 20));
    backup.burnOptions.mediaLabel = L"Large";
    backup.burnOptions.verifyFiles = false;
    backup.deleteUnneededFiles = true;
    backup.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    {
        CBackup run;
        run.setOptions(backup);
        backedUp = run.run();
    }
    const bool freed = backedUp && Bench::jpegsIn(source) == 0;
    const double fromDiscs = exportOnce(discsDone, discsFiles);
    const double burnedFromDiscs = burnOnce(burnedFromDiscsDone, burnedFromDiscsFiles);
    Data::theDataManager.shutdown();
    fs::remove_all(work);

    std::printf("unmodified export of %d photos of %d MB each, peak memory above the open catalogue\n", photos,
                megabytes);
    std::printf("  from the hard disk: %s, %zu files; backed up to folder discs and freed: %s; from the discs: %s, "
                "%zu files\n",
                diskDone ? "done" : "FAILED", diskFiles, freed ? "yes" : "NO", discsDone ? "done" : "FAILED",
                discsFiles);
    Bench::check(diskDone && discsDone && freed && diskFiles == ids.size() && discsFiles == ids.size());
    Bench::report("  export of large photos from the hard disk, peak memory (MB)", fromDisk,
                  LARGE_EXPORT_DISK_TARGET_MB, "MB", 1);
    Bench::report("  export of large photos from folder discs, peak memory (MB)", fromDiscs,
                  LARGE_EXPORT_DISCS_TARGET_MB, "MB", 1);
    Bench::inform("  per photo exported from the discs, of its size", fromDiscs / std::max(1, megabytes) * 100 /
                                                                          std::max(1, photos), "%", 1);
    std::printf("  burned onto folder discs from the hard disk: %s, %ld files; from the discs: %s, %ld files\n",
                burnedFromDiskDone ? "done" : "FAILED", burnedFromDiskFiles,
                burnedFromDiscsDone ? "done" : "FAILED", burnedFromDiscsFiles);
    Bench::check(burnedFromDiskDone && burnedFromDiscsDone && size_t(burnedFromDiskFiles) == ids.size() &&
                 size_t(burnedFromDiscsFiles) == ids.size());
    Bench::report("  export of large photos burned to discs, from the hard disk, peak (MB)", burnedFromDisk,
                  LARGE_EXPORT_DISK_TARGET_MB, "MB", 1);
    Bench::report("  export of large photos burned to discs, from folder discs, peak (MB)", burnedFromDiscs,
                  LARGE_EXPORT_DISCS_TARGET_MB, "MB", 1);
}

// Gives each image a new current version: its current one turned by 90
// degrees, an edit without a file of its own (rebuilt when needed).
void addRotations(const std::vector<int32_t>& ids)
{
    Images::CmdRotate turn;
    turn.setRotation(90);
    Images::EditRecord record;
    turn.serialize(record);
    Utils::Synchronize::Lock lock(Data::theDataManager);
    for (int32_t id : ids) {
        Data::Image image;
        if (!Data::theDataManager.getImage(id, image))
            continue;
        const Data::Revision current = image.getCurrentRevision();
        Data::Revision turned;
        turned.revisionID = Data::theDataManager.allocateRevisionID();
        turned.imageID = id;
        turned.modCreator = Images::EditRecord::CREATOR_THIS_PROGRAM;
        turned.modType = record.modType;
        turned.modVersion = record.modVersion;
        turned.modParams = record.modParams;
        turned.isHeavy = false;
        turned.date = current.date + 60;
        turned.width = current.height;
        turned.height = current.width;
        turned.insertRow();
        Data::theRevisionsManager.enterRevision(turned);
    }
}

// A reference, made only when a run that needs it is.
double referenceOf(bool wanted, const std::function<void()>& prepare, const std::function<void()>& fn)
{
    return wanted ? Bench::bestOf(3, prepare, fn) : 0;
}

// Runs `fn` `runs` times (3 unless told) after `prepare`, keeping the best time and the
// longest gap between progress calls (where one over 0.2 s lies is shown:
// it eats into the quarter of margin below its target). A file-system probe
// runs beside: what a gap spent held by the disk while it held the probe
// too is the machine's, not ours.
double bestRun(const char* what, const std::function<void()>& prepare, const std::function<bool()>& fn,
               bool& allDone, int runs = 3)
{
    if (!wanted(what))
        return 0;
    double best = 1e100;
    Bench::FileSystemProbe probe(probeFolder);
    for (int run = 0; run < runs; ++run) {
        prepare();
        StampingSession::reset();
        const auto start = std::chrono::steady_clock::now();
        allDone = fn() && allDone;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gapSoFar = std::max(gapSoFar, Bench::noteGap(what, 0.2));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::hugePagesForAll(argv);
    const long startKilobytes = Bench::peakKilobytes();
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 1000);
    const fs::path top = Bench::workFolder("export", photos, 1000, argc > 1 ? argv[1] : nullptr);
    const int cores = Bench::announceCores();
    for (const char* run : RUNS)
        if (!wanted(run))
            Bench::leaveOut(std::string("\"") + run + "\" (ORVANEL_BENCH_ONLY)");
    fs::create_directories(top);
    probeFolder = top / "probe";
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path source = top / "source";
    // The photos put aside by a run that did not end.
    const fs::path aside = top / "source-aside";
    if (!fs::exists(source) && fs::exists(aside))
        fs::rename(aside, source);
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 20);
    runShell("cat " + shellQuoted(source) + "/*/* > /dev/null");

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    const std::vector<int32_t> ids = Bench::importCatalogue(source, top / "catalogue");
    if (Data::theDataManager.areBackgroundTasksSuspended())
        Data::theDataManager.suspendBackgroundTasks(true, false);
    const long afterImportKilobytes = Bench::peakKilobytes();
    // The runs' own peak over the open catalogue: the import's higher one
    // does not hide it.
    const Bench::PeakWindow runsPeak;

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

    std::printf("%zu photos in 20 albums, %d usable cores, best of 3 each\n", ids.size(), cores);
    // Each run makes one file an image (a refresh: one image each).
    const auto outcome = [&](const char* what, bool done, size_t files) {
        const bool ok = Bench::check(done && files == ids.size());
        std::printf("%s: %s, %zu files (expected %zu) %s\n", what, done ? "done" : "FAILED", files, ids.size(),
                    Bench::verdict(ok));
    };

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
    // R, the photos copied file by file as the runs write their copies
    // (copy_reference.py beside this file, Debian's /usr/bin/python3): each
    // into a temporary file, its time set, its writing started, renamed;
    // then sync -f. "copy" moves the bytes as the unmodified export does
    // (copy_file_range), "check" reads, hashes (OpenSSL's SHA-1) and writes
    // them as the restore does. Timed once, just before each of our runs,
    // the least of each kept: its files and the processor time of its
    // processes.
    const auto referenceCopy = [&](const char* mode, const fs::path& from, Bench::RunTimes& least, long& files) {
        emptyFolder(copy)();
        const double processorBefore = Bench::childrenProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::string out = Bench::output("/usr/bin/python3 -S " + shellQuoted(REFERENCE_SCRIPT) + " " + mode +
                                              " " + shellQuoted(from) + " " + shellQuoted(copy) + " && sync -f " +
                                              shellQuoted(copy));
        Bench::RunTimes run;
        run.clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.processor = Bench::childrenProcessorSeconds() - processorBefore;
        least.keepLeast(run);
        long copied = -1;
        if (std::sscanf(out.c_str(), "FILES %ld", &copied) != 1)
            std::fprintf(stderr, "copy_reference.py %s: %s\n", mode, out.c_str());
        files = std::min(files, copied);
        fs::remove_all(copy);
        Utils::syncFileSystem(top);
    };
    Bench::RunTimes exportReference, exportTimes;
    long exportReferenceFiles = LONG_MAX;
    long long exportBytesRead = 0;
    // Each side starts with the other's copies gone, their memory freed.
    const double plainExport = bestRun("unmodified export", [&] {
        emptyFolder(exported)();
        referenceCopy("copy", source, exportReference, exportReferenceFiles);
    }, [&] {
        CExport run;
        run.setOptions(exportOptions);
        const long before = photoDecodes;
        const double processorBefore = Bench::processorSeconds();
        const long long bytesBefore = Bench::bytesReadSoFar();
        const bool done = run.run();
        exportBytesRead = Bench::bytesReadSoFar() - bytesBefore;
        exportTimes.processor = std::min(exportTimes.processor, Bench::processorSeconds() - processorBefore);
        exportDecodes = std::max(exportDecodes, photoDecodes - before);
        exportedCount = run.getExportedImages().size();
        return done;
    }, exportDone, RUNS_IN_TURN);
    exportTimes.clock = plainExport;
    const size_t plainFiles = filesBelow(exported);
    uintmax_t photoBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source))
        photoBytes += entry.is_regular_file() ? entry.file_size() : 0;
    if (wanted("unmodified export")) {
        outcome("unmodified export", exportDone, plainFiles);
        std::printf("  %zu images catalogued by the last run\n", exportedCount);
        reportAgainstCopies("unmodified export to a folder", "copy", exportTimes, exportReference,
                            exportReferenceFiles, ids.size(), UNMODIFIED_EXPORT_TARGET);
        Bench::report("  photos decoded by one unmodified export", double(exportDecodes), 0, "", 1);
        // The system's copy reads each byte of the photos once (counted with
        // the reads); anything above that is the program reading photos.
        Bench::report("  bytes read by one unmodified export, per byte of the photos",
                      double(exportBytesRead) / double(std::max<uintmax_t>(photoBytes, 1)), 1.05, "", 1);
    }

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
        // One libvips thread a process: the processes fill the processors.
        return "find " + shellQuoted(source) + " -type f -print0 | VIPS_CONCURRENCY=1 xargs -0 -P " + std::to_string(cores) +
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

    if (wanted("modified export")) {
        std::printf("vipsthumbnail --size 1024x768 [Q=80], xargs -P %d                  %10.3f s\n", cores,
                    modifiedReference);
        outcome("modified export", modifiedDone, modifiedFiles);
        std::printf("  %.3f s\n", modifiedExport);
        Bench::report("modified export 1024x768 Q80 (x vipsthumbnail)", modifiedExport / modifiedReference,
                      MODIFIED_EXPORT_TARGET, "x", 1);
    }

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

    if (wanted("refresh, all present")) {
        std::printf("find -printf '%%s %%T@'                                              %10.3f s\n", findReference);
        outcome("refresh, every file present and thumbnail cached", refreshDone, ids.size());
        std::printf("  %.3f s, %lld bytes read by the process (catalogue included)\n", refresh, refreshBytes);
        // find takes some 10 ms over 1,000 files, the refresh opening the
        // catalogue and looking at each image some 35 ms: a quarter above.
        Bench::report("refresh, all present, whole run (x find)", refresh / findReference, 4.5, "x", 1);
    }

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

    if (wanted("refresh, thumbnails missing")) {
        std::printf("vipsthumbnail --size 320x240, xargs -P %d                          %10.3f s\n", cores,
                    thumbnailsReference);
        outcome("refresh making every thumbnail", thumbnailsDone, ids.size());
        std::printf("  %.3f s\n", thumbnails);
        Bench::report("refresh making every thumbnail (x vipsthumbnail)", thumbnails / thumbnailsReference,
                      THUMBNAILS_TARGET, "x", 1);
    }

    // Restore of every image from its current file, each run to a folder
    // of its own (the restored copies become the current files).
    bool restoreDone = true;
    RestoreOptions restoreOptions;
    restoreOptions.showWelcomePage = false;
    restoreOptions.albums = albums;
    restoreOptions.restoreType = RestoreOptions::RESTORE_ALL_IMAGES;
    int restoreRun = 0;
    size_t restoredFiles = 0;
    Bench::RunTimes restoreReference, restoreTimes;
    long restoreReferenceFiles = LONG_MAX;
    // A folder's files and their records go.
    const auto forgetFolder = [](const fs::path& folder) {
        fs::remove_all(folder);
        Data::theDataManager.forgetDeletedFolder(folder / "");
    };
    // Each run reads the copies the one before made; those of the run
    // before that go first, so that R and ours start with the same copies
    // in memory.
    const double restore = bestRun("restore", [&] {
        if (restoreRun >= 2)
            forgetFolder(top / ("restored" + std::to_string(restoreRun - 1)));
        restoreOptions.outputDestination.folder = top / ("restored" + std::to_string(++restoreRun));
        fs::remove_all(restoreOptions.outputDestination.folder);
        referenceCopy("check", source, restoreReference, restoreReferenceFiles);
    }, [&] {
        CRestore run;
        const double processorBefore = Bench::processorSeconds();
        const bool done = run.run(restoreOptions);
        restoreTimes.processor = std::min(restoreTimes.processor, Bench::processorSeconds() - processorBefore);
        restoredFiles = filesBelow(restoreOptions.outputDestination.folder);
        return done;
    }, restoreDone, RUNS_IN_TURN);
    restoreTimes.clock = restore;
    // The copies' files go, and so do their records: the images' files are
    // the photos again.
    for (int run = 1; run <= restoreRun; ++run)
        forgetFolder(top / ("restored" + std::to_string(run)));

    if (wanted("restore")) {
        outcome("restore, all images, from the hard disk", restoreDone, restoredFiles);
        reportAgainstCopies("restore of every image", "check", restoreTimes, restoreReference, restoreReferenceFiles,
                            ids.size(), RESTORE_TARGET);
    }

    // From a Cancel to the run returning (its objects gone): cancels spread
    // over each kind of run, as long as the runs above took (a guess where
    // one was not made).
    constexpr int CANCEL_POINTS = 4;
    double cancelWorst = 0;
    int cancelsSeen = 0, cancelsMade = 0;
    if (wanted("cancel")) {
        const auto length = [](double seconds) { return seconds > 0 ? seconds : 2.0; };
        const auto cancelled = [&](const char* what, double full, const std::function<void()>& prepare,
                                   const std::function<void()>& run) {
            int seen = 0;
            const double worst = Bench::worstCancel(what, length(full), CANCEL_POINTS, prepare, [&] {
                run();
                return std::chrono::steady_clock::now();
            }, seen);
            cancelWorst = std::max(cancelWorst, worst);
            cancelsSeen += seen;
            cancelsMade += CANCEL_POINTS;
        };
        for (const bool modified : {false, true}) {
            ExportOptions options = exportOptions;
            options.imageModifications.modifyImages = modified;
            cancelled(modified ? "modified export" : "unmodified export", modified ? modifiedExport : plainExport,
                      emptyFolder(exported), [&] {
                          CExport run;
                          run.setOptions(options);
                          run.run();
                      });
        }
        fs::remove_all(exported);
        RestoreOptions options = restoreOptions;
        options.outputDestination.folder = top / "cancelled-restore";
        cancelled("restore", restore, [&] { forgetFolder(options.outputDestination.folder); }, [&] {
            CRestore run;
            run.run(options);
        });
        forgetFolder(options.outputDestination.folder);
        cancelled("refresh making thumbnails", thumbnails, [&] {
            for (int32_t id : ids)
                cache.deleteThumbnail(id);
        }, [&] {
            CRefreshImages run;
            run.run(refreshOptions);
        });
    }

    if (cancelsMade > 0)
        Bench::reportCancel("from Cancel to the run returning (the worst)", cancelWorst, cancelsSeen, cancelsMade);

    // Restores from a simulated disc: the albums are backed up onto it, and
    // the hard-disk files put aside and forgotten, so that each image's only
    // file is the disc's. The disc stays in the drive: the one prompt for it
    // finds it there. Each run restores to a folder of its own, forgotten
    // after it, so that the next one reads the disc again.
    const fs::path drive = top / "drive", staging = top / "staging";
    bool discDone = true, rotatedDone = true;
    double discRestore = 0, rotatedRestore = 0, rotateReference = 0;
    double discProcessor = 1e100;
    Bench::RunTimes discReference;
    long discReferenceFiles = LONG_MAX;
    size_t discFiles = 0, rotatedFiles = 0;
    if (wanted("restore from a disc") || wanted("restore, rotated")) {
        Bench::QuietBurnDialogs dialogs;
        Bench::blankSimulatedDrive(drive, uint64_t(5000) << 20);
        fs::create_directories(staging);
        BackupOptions backupOptions;
        backupOptions.albums = albums;
        backupOptions.burnOptions.stagingAreaDrive = Utils::pathToText(staging);
        backupOptions.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
        backupOptions.burnOptions.burnerDriveLetter = backupOptions.burnOptions.burnerInfo->drive;
        backupOptions.burnOptions.verifyFiles = false;
        backupOptions.burnOptions.mediaLabel = L"Bench";
        backupOptions.burnOptions.mediaDescription = L"Full Backup";
        {
            CBackup backup;
            backup.setOptions(backupOptions);
            discDone = backup.run();
            rotatedDone = discDone;
        }
        fs::rename(source, aside);
        Data::theDataManager.forgetDeletedFolder(source / "");
        const tstring driveText = backupOptions.burnOptions.burnerInfo->drive;
        Data::theMediasManager.setConnectPrompt([driveText](int32_t, bool) {
            Data::theMediasManager.detectMedia(driveText);
            return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
        });
        RestoreOptions fromDisc = restoreOptions;
        int discRun = 0;
        fs::path last;
        const auto freshFolder = [&](const char* stem) {
            return [&, stem] {
                if (!last.empty())
                    forgetFolder(last);
                last = top / (stem + std::to_string(++discRun));
                fromDisc.outputDestination.folder = last;
                fs::remove_all(last);
                Utils::syncFileSystem(top);
            };
        };
        const auto restoreFromDisc = [&](size_t& files, double& processor) {
            return [&] {
                CRestore run;
                const double processorBefore = Bench::processorSeconds();
                const bool done = run.run(fromDisc);
                processor = std::min(processor, Bench::processorSeconds() - processorBefore);
                files = filesBelow(fromDisc.outputDestination.folder);
                return done;
            };
        };
        // R reads the disc's copies, in turn with each run.
        const auto discRestoreFolder = freshFolder("disc-restored");
        discRestore = bestRun("restore from a disc", [&] {
            discRestoreFolder();
            referenceCopy("check", drive, discReference, discReferenceFiles);
        }, restoreFromDisc(discFiles, discProcessor), discDone, RUNS_IN_TURN);
        double rotatedProcessor = 1e100;
        if (wanted("restore, rotated")) {
            addRotations(ids);
            rotatedRestore =
                bestRun("restore, rotated", freshFolder("rotated-restored"), restoreFromDisc(rotatedFiles, rotatedProcessor),
                        rotatedDone);
        }
        if (!last.empty())
            forgetFolder(last);
        Data::theMediasManager.setConnectPrompt(nullptr);
        // The same turns of the disc's photos, each written beside the others.
        rotateReference = referenceOf(
            wanted("restore, rotated"),
            [&] {
                emptyFolder(copy)();
                fs::create_directories(copy);
            },
            [&] {
                runShell("find " + shellQuoted(drive) + " -type f -name '*.jpg' -print0 | xargs -0 -P 1 -n " +
                         std::to_string(batch) +
                         " sh -c 'for f; do jpegtran -copy all -rotate 90 -outfile \"$0/${f##*/}\" \"$f\" || exit 1; "
                         "done' " + shellQuoted(copy) + " && sync -f " + shellQuoted(copy));
            });
        fs::remove_all(copy);
    }

    if (wanted("restore from a disc")) {
        outcome("restore, all images, from a simulated disc", discDone, discFiles);
        reportAgainstCopies("restore from a simulated disc", "check", {discRestore, discProcessor}, discReference,
                            discReferenceFiles, ids.size(), DISC_RESTORE_TARGET);
    }
    if (wanted("restore, rotated")) {
        std::printf("jpegtran -rotate 90 over the disc's photos, one at a time         %10.3f s\n", rotateReference);
        outcome("restore, all images turned by an edit of their own, from the disc", rotatedDone, rotatedFiles);
        std::printf("  %.3f s\n", rotatedRestore);
        Bench::report("restore of rotated edit-only images (x jpegtran)", rotatedRestore / rotateReference,
                      ROTATED_RESTORE_TARGET, "x", 1);
    }

    const long peakKilobytes = Bench::peakKilobytes();
    StampingSession::reset();
    Data::theDataManager.shutdown();
    fs::remove_all(top / "catalogue");
    if (fs::exists(aside)) {
        fs::remove_all(source);
        fs::rename(aside, source);
    }
    fs::remove_all(drive);
    fs::remove_all(staging);

    std::printf("peak memory: %ld MB at the start, %ld MB after the import, %ld MB at the end\n",
                startKilobytes / 1024, afterImportKilobytes / 1024, peakKilobytes / 1024);
    // Over the runs above: none made, nothing measured.
    if (std::none_of(std::begin(RUNS), std::end(RUNS) - 1, wanted)) {
        std::printf("the peak memory and the gaps of the runs above: not measured (none was made)\n");
    } else {
        Bench::report("peak memory of the runs above the open catalogue (MB)", double(runsPeak.above()) / 1024, 256,
                      "MB", 1);
        Bench::report("longest gap between progress calls", gapSoFar, 0.25);
    }

    if (wanted("refresh at scale"))
        refreshAtScale(top, envNumber("ORVANEL_BENCH_IMAGES", 100000));
    if (wanted("large photos memory"))
        largePhotosExportMemory(top);
    Utils::UI::ProgressThread::setFactory(nullptr);
    return Bench::finish();
}
