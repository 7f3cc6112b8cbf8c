// The folder walk and the import engine against the system's own tools.
//
//   ImportBench [all [folder]]   every part below, in one folder (by default
//                                /tmp/orvanel-bench-import)
//   ImportBench walk [folder]    FilesVisitor over 100,000 files in 1,000
//                                folders, against find -printf
//   ImportBench import [folder]  all of the following four
//   ImportBench speed [folder]   1,000 unique JPEGs in 20 folders: cataloguing
//                                in place, copying and copying from a camera
//                                serving that folder, each against R (the
//                                tools' read, hash, eighth-scale decode and
//                                copy of each photo: importReference), and
//                                cataloguing the same folder again
//   ImportBench folders [folder] the same without the camera
//   ImportBench previews [folder] the same over photos that carry a camera's
//                                preview (the thumbnails come from it)
//   ImportBench memory [folder]  peak memory of runs over 1,000 and 10,000
//                                small files, each in a process of its own,
//                                and what the catalogue keeps after the run
//                                and after a start-up with every album shown
//   ImportBench gaps [folder]    the longest gap between progress calls
//                                while a 2 GB non-image file is copied and
//                                while a 100-megapixel photo's thumbnail is
//                                made
//   ImportBench cancel [folder]  from a cancel to importFiles returning,
//                                cancelled at points spread over runs
//   ImportBench cameras          the camera page's list refill
//
// A folder given on the command line is used as it is (what is missing is
// generated; 4.5 GB in all); otherwise one is made below /tmp, of its own
// for another number of photos than 1,000 (ORVANEL_BENCH_PHOTOS). Figures are
// the best of 3, gaps and cancels the worst.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "HLFeatures/Camera/GPhotoDeviceManager.h"
#include "HLFeatures/FilesVisitor.h"
#include "HLFeatures/Import/Import.h"
#include "HLFeatures/PathFolder.h"
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/JpegPreviews.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressThread.h"
#include "Utils/VolumeTable.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace fs = std::filesystem;

namespace {

double shell(const std::string& command)
{
    return Bench::bestOf(3, [&] {
        if (std::system(command.c_str()) != 0)
            std::cerr << "failed: " << command << "\n";
    });
}

class CountingObserver : public FilesVisitor::FilesVisitorObserver {
public:
    void startFolder(const Utils::FileInfo&) override { ++folders; }
    void leaveFolder() override {}
    void handleFile(const Utils::FileInfo& file) override
    {
        ++files;
        bytes += file.size;
    }
    void checkCancelled() override
    {
        ++checkCalls;
        if (checks && cancelled.load(std::memory_order_relaxed))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }

    bool checks = true;
    std::atomic<bool> cancelled{false};
    uint64_t files = 0, folders = 0, bytes = 0;
    uint64_t checkCalls = 0;
};

void benchWalk(const fs::path& tree)
{
    if (!fs::exists(tree) || fs::is_empty(tree)) {
        std::cout << "generating 100,000 files in 1,000 folders below " << tree << "\n";
        for (int f = 0; f < 1000; ++f) {
            const fs::path folder = tree / ("d" + std::to_string(f / 50)) / ("f" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < 100; ++i)
                std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg")) << i;
        }
    }
    const double find = shell("find '" + tree.string() + "' -printf '%s %T@\\n' > /dev/null");
    FoldersCollection folders;
    folders.selectFolder(PathFolder(tree));
    CountingObserver observer;
    const long before = Bench::peakKilobytes();
    const auto timedWalk = [&] {
        const auto start = std::chrono::steady_clock::now();
        FilesVisitor visitor;
        visitor.visit({}, folders, observer);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double walk = Bench::bestOf(3, [&] { timedWalk(); });
    std::printf("find -printf          %8.3f s\n", find);
    std::printf("FilesVisitor          %8.3f s  (%.2f x find; target <= 1.5) %s\n", walk, walk / find,
                Bench::verdict(Bench::atMost(walk / find, 1.5)));
    Bench::reportCount("files seen by the three walks", (long long)observer.files, 3 * 100000LL);
    // The cancel checks' cost: the checks one walk makes, times what one
    // check takes (timed over ten million calls through the observer, the
    // best of 5), against the walk's time. A difference between walks with
    // and without them would drown in the walks' own noise.
    constexpr double CHECKS_TARGET = 0.05;
    observer.checkCalls = 0;
    timedWalk();
    const uint64_t checksPerWalk = observer.checkCalls;
    FilesVisitor::FilesVisitorObserver* volatile through = &observer;
    constexpr int CALLS = 10000000;
    const double perCheck = Bench::bestOf(5, [&] {
        for (int i = 0; i < CALLS; ++i)
            through->checkCancelled();
    }) / CALLS;
    const double cost = double(checksPerWalk) * perCheck / walk;
    std::printf("cancel checks: %llu a walk, %.2f ns each\n", (unsigned long long)checksPerWalk, perCheck * 1e9);
    Bench::report("the cancel checks' cost (share of the walk)", cost, CHECKS_TARGET, "%", 100);
    std::printf("peak memory           %8ld KB (walk added %ld KB; information)\n", Bench::peakKilobytes(),
                Bench::peakKilobytes() - before);
}

using Bench::readWhole;
using Bench::StampingSession;
using Bench::writeUniqueJpeg;

// The photos the imports take: 1,000, or ORVANEL_BENCH_PHOTOS for a quick
// check (in a folder of its own).
int photoCount = 1000;

void makePhotos(const fs::path& source)
{
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photoCount, 20, "photo");
}

// A photo as a camera writes it: the picture, then a VGA-class preview of
// it after its end, announced by a multi-picture block (APP2 "MPF") at its
// start. Thumbnails of such files are made from the preview.
std::string withCameraPreview(const std::string& photo)
{
    const auto* data = reinterpret_cast<const uint8_t*>(photo.data());
    CNBitmap info;
    Utils::Buffer bytes(photo.size());
    std::memcpy(bytes.data(), data, photo.size());
    info.readMetadata(false, "photo.jpg", &bytes);
    const QSize size = ImageUtils::fitSize(info.getSize(), QSize(640, 480), true, false);
    CNBitmap small;
    small.decodeResized(data, photo.size(), "photo.jpg", size.width(), size.height());
    Utils::Buffer encoded;
    small.encode(FileFormatSpec(FMT_JPEG, 85), encoded, nullptr);
    const std::string preview(reinterpret_cast<const char*>(encoded.data()), encoded.length());
    return Testing::withMultiPicturePreview(photo, preview);
}

void makePhotosWithPreviews(const fs::path& source)
{
    std::vector<std::string> photos =
        Bench::loadSamplePhotos(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile");
    std::cout << "generating " << photoCount << " unique JPEGs with previews in 20 folders below " << source << "\n";
    for (std::string& photo : photos)
        photo = withCameraPreview(photo);
    for (int i = 0; i < photoCount; ++i) {
        const fs::path folder = source / ("folder" + std::to_string(i % 20));
        fs::create_directories(folder);
        writeUniqueJpeg(folder / ("photo" + std::to_string(i) + ".jpg"), photos[size_t(i) % photos.size()],
                        "photo copy " + std::to_string(i));
    }
}

// `count` unique copies of the small sample photos (2 to 45 KB), 100 to a
// folder: what the growth of memory per file is measured with.
void makeSmallPhotos(const fs::path& source, int count)
{
    Bench::makeUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos", source, count, count / 100, "small",
                           64 * 1024);
}

// The largest photo a user is likely to import: 100 megapixels (a
// medium-format camera's), with a few ordinary photos beside it; and a
// 2 GB video next to one photo.
void makeLargeFiles(const fs::path& top)
{
    const fs::path photoFolder = top / "photo";
    if (!fs::exists(photoFolder / "large.jpg")) {
        std::cout << "generating a 100-megapixel JPEG below " << photoFolder << "\n";
        fs::create_directories(photoFolder);
        CNBitmap bitmap;
        Bench::makePhotoLike(bitmap, 11648, 8736);
        Utils::Buffer bytes;
        bitmap.encode(FileFormatSpec(FMT_JPEG, 92), bytes, nullptr);
        std::ofstream(photoFolder / "large.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.length()));
        const std::string photo =
            readWhole(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile" / "HMD_Nokia_8.3_5G.jpg");
        for (int i = 0; i < 3; ++i)
            writeUniqueJpeg(photoFolder / ("photo" + std::to_string(i) + ".jpg"), photo,
                            "large folder " + std::to_string(i));
    }
    const fs::path videoFolder = top / "video";
    if (!fs::exists(videoFolder / "clip.mp4")) {
        std::cout << "generating a 2 GB video file below " << videoFolder << "\n";
        fs::create_directories(videoFolder);
        std::string block(1 << 20, '\0');
        std::mt19937 random(7);
        for (char& c : block)
            c = char(random());
        std::ofstream out(videoFolder / "clip.mp4", std::ios::binary);
        for (int i = 0; i < 2048; ++i) {
            block[size_t(i)] ^= 1; // no two megabytes alike
            out.write(block.data(), std::streamsize(block.size()));
        }
        writeUniqueJpeg(videoFolder / "photo.jpg",
                        readWhole(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile" / "jolla.jpg"),
                        "video folder");
    }
}

void importOnce(const Import::ImportOptions& options)
{
    Import::ImportedItems items;
    Import::CImport engine;
    engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options, items);
}

// The processor time of the calling (user-interface) thread, in seconds.
double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The bytes of the files below a folder.
uintmax_t folderBytes(const fs::path& folder)
{
    uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

uintmax_t folderFiles(const fs::path& folder)
{
    uintmax_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// The processor time of the whole process (every thread, user and system).
double processSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The user-interface thread's and the whole process's processor time in
// the last runImport. On a loaded machine the elapsed time of a run that
// needs the processors says little; the work it did is what changes with
// the code.
double lastRunThreadSeconds = 0;
double lastRunProcessSeconds = 0;

double runImport(const Import::ImportOptions& options)
{
    const double before = threadSeconds();
    const double processBefore = processSeconds();
    const double elapsed = Bench::bestOf(1, [&] { importOnce(options); });
    lastRunThreadSeconds = threadSeconds() - before;
    lastRunProcessSeconds = processSeconds() - processBefore;
    return elapsed;
}

// A fresh catalogue in `folder`; answers the peak memory once it is open.
long openFreshCatalogue(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
    return Bench::peakKilobytes();
}

Import::ImportOptions inPlace(const fs::path& source)
{
    Import::ImportOptions options;
    options.chooseFolders.setFromPaths({source});
    return options;
}

Import::ImportOptions copying(const fs::path& source, const fs::path& destination, bool nonImages = false)
{
    Import::ImportOptions options = inPlace(source);
    options.importType = Import::ImportOptions::COPY_FOLDERS;
    options.copyDestBaseFolder = Utils::pathToText(destination);
    options.copyToSubfolder = true;
    options.copyDestSubfolder = L"Imported";
    options.copyNonImageFiles = nonImages;
    return options;
}

// The same folder served as a camera (libgphoto2's directory camera):
// listing, per-file information and the two passes.
Import::ImportOptions fromCamera(const fs::path& source, const fs::path& destination)
{
    Import::ImportOptions options = copying(source, destination);
    options.importType = Import::ImportOptions::COPY_CAMERA;
    options.camera.type = Import::CameraInfo::WIA_CAMERA;
    options.camera.deviceInfo.deviceID =
        WIA::GPhotoDeviceManager::makeDeviceID("Directory Browse", "disk:" + source.string());
    options.camera.deviceInfo.deviceName = L"Directory Browse";
    return options;
}

// Installs the stamping session and the fake message boxes for a scope.
struct BenchSession {
    BenchSession()
    {
        Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
        WIA::GPhotoDeviceManager::install();
        StampingSession::reset();
    }
    ~BenchSession() { Utils::UI::ProgressThread::setFactory(nullptr); }
    Testing::FakeMessageBoxes boxes;
};

using Bench::noteGap;

// R, the import's work done by the system's tools over the same photos on
// the same processors: for each photo what no import of it can leave out,
// its bytes read and hashed (sha1sum) and its picture decoded at the eighth
// scale its thumbnail is made from (djpeg -scale 1/8), and for a copy its
// bytes written into a folder of copies (cp) that reaches the disk at the
// end (sync -f), as ours does. An equal share of the photos for each
// processor, one shell a share, so that each tool starts once a share and
// djpeg once a photo. Its processor time is that of its processes.
Bench::RunTimes importReference(const fs::path& source, const fs::path& copies, int cores)
{
    const long files = long(folderFiles(source));
    const long share = (files + cores - 1) / cores;
    std::string perShare = "sha1sum \"$@\" > /dev/null && for f; do djpeg -scale 1/8 \"$f\" > /dev/null; done";
    if (!copies.empty())
        perShare = "cp \"$@\" \"" + copies.string() + "\"/ && " + perShare;
    std::string command = "find " + Bench::shellQuoted(source) + " -type f -name '*.jpg' -print0 | xargs -0 -P " +
                          std::to_string(cores) + " -n " + std::to_string(share) + " sh -c '" + perShare + "' sh";
    if (!copies.empty()) {
        fs::remove_all(copies);
        fs::create_directories(copies);
        std::system(("sync -f " + Bench::shellQuoted(copies)).c_str());
        command += " && sync -f " + Bench::shellQuoted(copies);
    }
    const Bench::RunTimes took = Bench::timedCommand(command);
    if (!copies.empty())
        fs::remove_all(copies);
    return took;
}

// The most each run may take, as a ratio of its processor time (every
// thread of ours) to its R's (R's processes), each the least of 3 runs, R
// run just before ours, so that other programs on the same processors,
// which make both sides wait, move neither: about a quarter above what they
// measure unchanged. On an AMD EPYC (Zen 5, `lscpu` family 26), 4
// processors (taskset -c 4-7) beside builds on others, two runs: in place
// 0.58-0.59, copying 0.62-0.64, from a camera 0.64-0.65 (on 3 processors
// shared with a build, 0.67-0.68, 0.73-0.74 and 0.74-0.77); with every
// file's read, hash, thumbnail and copy on the workers made half again as
// slow (a busy loop on the thread's processor time), 0.88, 0.96 and 0.90
// on the 4 (1.02, 1.12 and 1.07 on the 3). The clocks' ratios are printed
// beside them.
constexpr double IN_PLACE_TARGET = 0.75;
constexpr double COPY_TARGET = 0.80;
constexpr double CAMERA_TARGET = 0.82;

void benchSpeed(const fs::path& top, bool withCamera = true)
{
    const fs::path source = top / "source";
    makePhotos(source);
    std::system(("cat '" + source.string() + "'/*/* > /dev/null").c_str());
    const int cores = Bench::usableCores();
    BenchSession session;
    Bench::RunTimes catalogue, copy, camera, readReference, copyReference;
    double again = 1e100;
    double catalogueBusy = 0, copyBusy = 0;
    long long againRead = 0;
    double gap = 0;
    long peak = 0;
    // The images each kind of run left in its catalogue, the fewest of the
    // three runs: every photo, once.
    int64_t catalogueImages = INT64_MAX, againImages = INT64_MAX, copyImages = INT64_MAX, cameraImages = INT64_MAX;
    const auto timedRun = [](const Import::ImportOptions& options) {
        Bench::RunTimes times;
        times.clock = runImport(options);
        times.processor = lastRunProcessSeconds;
        return times;
    };
    for (int run = 0; run < 3; ++run) {
        readReference.keepLeast(importReference(source, fs::path(), cores));
        openFreshCatalogue(top / "catalogue");
        // Above the open catalogue: the photos' generation and the run
        // before do not hide this run's peak.
        Bench::PeakWindow open;
        StampingSession::reset();
        catalogue.keepLeast(timedRun(inPlace(source)));
        catalogueImages = std::min(catalogueImages, Bench::catalogueImageCount());
        catalogueBusy = std::max(catalogueBusy, lastRunThreadSeconds);
        gap = std::max(gap, noteGap("catalogue in place"));
        const long long readBefore = Bench::bytesReadSoFar();
        again = std::min(again, runImport(inPlace(source)));
        againImages = std::min(againImages, Bench::catalogueImageCount());
        againRead = std::max(againRead, Bench::bytesReadSoFar() - readBefore);
        peak = std::max(peak, open.above());
        Data::theDataManager.shutdown();
        // Copying into a catalogue that knows none of the photos.
        copyReference.keepLeast(importReference(source, top / "cp", cores));
        fs::remove_all(top / "copies");
        std::system(("sync -f '" + top.string() + "'").c_str());
        openFreshCatalogue(top / "catalogue");
        open = Bench::PeakWindow();
        StampingSession::reset();
        copy.keepLeast(timedRun(copying(source, top / "copies")));
        copyImages = std::min(copyImages, Bench::catalogueImageCount());
        copyBusy = std::max(copyBusy, lastRunThreadSeconds);
        gap = std::max(gap, noteGap("copy"));
        peak = std::max(peak, open.above());
        Data::theDataManager.shutdown();
        if (!withCamera)
            continue;
        fs::remove_all(top / "copies");
        std::system(("sync -f '" + top.string() + "'").c_str());
        openFreshCatalogue(top / "catalogue");
        open = Bench::PeakWindow();
        StampingSession::reset();
        camera.keepLeast(timedRun(fromCamera(source, top / "copies")));
        cameraImages = std::min(cameraImages, Bench::catalogueImageCount());
        gap = std::max(gap, noteGap("copy from a camera"));
        peak = std::max(peak, open.above());
        Data::theDataManager.shutdown();
    }
    fs::remove_all(top / "copies");
    std::printf("R: sha1sum and djpeg -scale 1/8, xargs -P %d   %8.3f s, processor %8.3f s\n", cores,
                readReference.clock, readReference.processor);
    std::printf("R: the same with cp and sync -f            %8.3f s, processor %8.3f s\n", copyReference.clock,
                copyReference.processor);
    const auto line = [](const char* what, const Bench::RunTimes& ours, const Bench::RunTimes& reference,
                         double target, const char* busy) {
        const double ratio = ours.processor / reference.processor;
        std::printf("%-22s %8.3f s, processor %8.3f s (%.2f x R's processor time; target <= %.2f; clock %.2f x "
                    "R's%s) %s\n",
                    what, ours.clock, ours.processor, ratio, target, ours.clock / reference.clock, busy,
                    Bench::verdict(Bench::atMost(ratio, target)));
    };
    char busy[96];
    std::snprintf(busy, sizeof busy, "; user-interface thread busy %.2f s", catalogueBusy);
    line("catalogue in place", catalogue, readReference, IN_PLACE_TARGET, busy);
    std::snprintf(busy, sizeof busy, "; user-interface thread busy %.2f s", copyBusy);
    line("copy", copy, copyReference, COPY_TARGET, busy);
    if (withCamera)
        line("copy from a camera", camera, copyReference, CAMERA_TARGET, "");
    // A folder given on the command line may hold any number of files.
    std::printf("catalogue again        %8.3f s  (%.0f files/s of %llu; target >= 5000; read %lld bytes of any "
                "file, the photos being %lld) %s\n",
                again, double(folderFiles(source)) / again, (unsigned long long)folderFiles(source), againRead,
                (long long)folderBytes(source), Bench::verdict(Bench::atLeast(double(folderFiles(source)) / again, 5000)));
    const long long photos = (long long)folderFiles(source);
    Bench::reportCount("images catalogued in place (fewest of 3 runs)", catalogueImages, photos);
    Bench::reportCount("images in the catalogue after cataloguing again", againImages, photos);
    Bench::reportCount("images imported by the copy", copyImages, photos);
    if (withCamera)
        Bench::reportCount("images imported from the camera", cameraImages, photos);
    std::printf("peak memory above the open catalogue %ld KB (target < 262144) %s\n", peak,
                Bench::verdict(Bench::below(double(peak), 262144)));
    std::printf("longest gap between progress calls %.3f s (target < 0.25) %s\n", gap,
                Bench::verdict(Bench::below(gap, 0.25)));
}

// The memory in use now (resident), in KB, after giving back what the
// allocator holds free.
long residentKilobytes()
{
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One run in this process: prints the peak memory above the open
// catalogue, what stays in use after the run (the catalogue's own records
// of the new images) and what the open empty catalogue used, in KB. The
// catalogue stays in `work` for the start-up that follows. `how` is
// "in-place" or "copy".
void peakOfOneRun(const fs::path& source, const fs::path& work, const std::string& how)
{
    BenchSession session;
    const long open = openFreshCatalogue(work / "catalogue");
    const long openResident = residentKilobytes();
    fs::remove_all(work / "copies");
    importOnce(how == "copy" ? copying(source, work / "copies") : inPlace(source));
    const long peak = Bench::peakKilobytes() - open;
    const long kept = residentKilobytes() - openResident;
    Data::theDataManager.shutdown();
    std::printf("%ld %ld %ld\n", peak, kept, openResident);
}

// Every section below `section` shown: its page's and its shoebox's items
// with their image records, as the album page reads them.
void showSections(Data::Section& section)
{
    section.getContents(Data::CATEG_USED);
    section.getContents(Data::CATEG_NOT_USED);
    for (Data::Section* child : section.getSubsections())
        showSections(*child);
}

// A start-up of the catalogue a run left in `work`, every album shown:
// prints the memory in use then, in KB.
void residentAfterStartUp(const fs::path& work)
{
    BenchSession session;
    Data::theDataManager.setDatabaseFolder(work / "catalogue");
    Data::theDataManager.init(1);
    showSections(*Data::theDataManager.getRootSection());
    std::printf("%ld\n", residentKilobytes());
    Data::theDataManager.shutdown();
}

struct RunMemory {
    long peak = -1;    // above the open catalogue
    long kept = -1;    // still in use after the run
    long started = -1; // in use after a start-up of that catalogue, every album shown
};

FILE* openChild(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        std::cerr << "failed: " << command << "\n";
    return pipe;
}

// Each run and each start-up in a process of its own, so that each peak
// is its own; the open empty catalogue's memory is the base of both.
RunMemory memoryInChild(const char* self, const fs::path& source, const fs::path& work, const std::string& how)
{
    const std::string quoted = "'" + std::string(self) + "' ";
    RunMemory memory;
    long openResident = -1, resident = 0;
    const std::string run = quoted + "peak '" + source.string() + "' '" + work.string() + "' " + how;
    if (FILE* pipe = openChild(run)) {
        if (std::fscanf(pipe, "%ld %ld %ld", &memory.peak, &memory.kept, &openResident) != 3) {
            std::cerr << "failed: " << run << "\n";
            memory = RunMemory{};
            openResident = -1;
        }
        ::pclose(pipe);
    }
    // A start-up's figure means something only above the run's own base.
    const std::string start = quoted + "started '" + work.string() + "'";
    if (FILE* pipe = openChild(start)) {
        if (std::fscanf(pipe, "%ld", &resident) == 1 && openResident >= 0)
            memory.started = resident - openResident;
        else
            std::cerr << "failed: " << start << "\n";
        ::pclose(pipe);
    }
    fs::remove_all(work);
    return memory;
}

// What a run's peak may gain from 1,000 files to 10,000, split in two:
// the catalogue's records of the 9,000 more images, which it keeps after
// the run (per image), and the rest, the run's own, which must not grow
// with the files. Measured on an AMD EPYC (Zen 5, `lscpu` family 26): kept
// 940-1,069 B an image, in place and copying alike (a copy keeps nothing
// more of an image than cataloguing in place); the rest -644 to +1,280 KB,
// which the allocator's arenas for the worker threads move by a megabyte
// or two from one process to the next, the kept part the other way. The
// whole gain, 8,624-9,548 KB, is the two together: a target on it alone
// (it was 9,216 KB) was met or missed by those arenas' chance.
constexpr long RUN_GROWTH_TARGET = 2560;     // KB: 290 B a file more misses
constexpr long KEPT_PER_IMAGE_TARGET = 1336; // B: a quarter above 1,069

void benchMemory(const char* self, const fs::path& top)
{
    const fs::path few = top / "small1000", many = top / "small10000";
    if (!fs::exists(few))
        makeSmallPhotos(few, 1000);
    if (!fs::exists(many))
        makeSmallPhotos(many, 10000);
    std::printf("peak memory above the open catalogue, best of 3 (the part the catalogue keeps "
                "after the run: its records of the new images; and what a start-up of that catalogue "
                "with every album shown holds):\n");
    for (const std::string how : {"in-place", "copy"}) {
        RunMemory few1, many1;
        few1.peak = many1.peak = 1L << 40;
        for (int run = 0; run < 3; ++run) {
            const RunMemory f = memoryInChild(self, few, top / "peak", how);
            const RunMemory m = memoryInChild(self, many, top / "peak", how);
            // A run that failed (peak -1) is never the best.
            if (f.peak >= 0 && f.peak < few1.peak)
                few1 = f;
            if (m.peak >= 0 && m.peak < many1.peak)
                many1 = m;
        }
        const bool measured = few1.peak < (1L << 40) && many1.peak < (1L << 40);
        const long runOwn = (many1.peak - many1.kept) - (few1.peak - few1.kept);
        const long keptEach = (many1.kept - few1.kept) * 1024 / 9000;
        std::printf("  %-8s  1,000 small files %6ld KB (kept %6ld), 10,000 %6ld KB (kept %6ld): %ld KB more\n"
                    "            without what the catalogue keeps %ld KB more (target <= %ld) %s\n"
                    "            kept for each of the 9,000 more images: %ld B after the run (target <= %ld) %s, "
                    "%ld B after a start-up with every album shown (%ld KB and %ld KB above the open empty "
                    "catalogue)\n",
                    how.c_str(), few1.peak, few1.kept, many1.peak, many1.kept, many1.peak - few1.peak, runOwn,
                    RUN_GROWTH_TARGET, Bench::verdict(Bench::check(measured && runOwn <= RUN_GROWTH_TARGET)),
                    keptEach, KEPT_PER_IMAGE_TARGET,
                    Bench::verdict(Bench::check(measured && keptEach <= KEPT_PER_IMAGE_TARGET)),
                    (many1.started - few1.started) * 1024 / 9000, few1.started, many1.started);
    }
}

// The longest gap between progress calls over one run.
double gapOf(const fs::path& top, const Import::ImportOptions& options)
{
    double gap = 0;
    for (int run = 0; run < 3; ++run) {
        fs::remove_all(top / "copies");
        openFreshCatalogue(top / "catalogue");
        StampingSession::reset();
        importOnce(options);
        gap = std::max(gap, StampingSession::longestGap);
        if (StampingSession::longestGap > 0.25)
            StampingSession::printLongest();
        Data::theDataManager.shutdown();
    }
    fs::remove_all(top / "copies");
    return gap;
}

void benchGaps(const fs::path& top)
{
    const fs::path large = top / "large";
    makeLargeFiles(large);
    BenchSession session;
    const fs::path photo = large / "photo", video = large / "video";
    std::printf("longest gap between progress calls (target < 0.25 s), worst of 3:\n");
    const auto gapLine = [](const char* what, double gap) {
        std::printf("  %-38s %6.3f s %s\n", what, gap, Bench::verdict(Bench::below(gap, 0.25)));
    };
    gapLine("copying a 2 GB non-image file", gapOf(top, copying(video, top / "copies", true)));
    gapLine("the 100 MP photo's thumbnail, in place", gapOf(top, inPlace(photo)));
    gapLine("the 100 MP photo's thumbnail, copy", gapOf(top, copying(photo, top / "copies")));
    gapLine("the 100 MP photo's thumbnail, camera", gapOf(top, fromCamera(photo, top / "copies")));
}

// From a cancel to importFiles returning, with the cancel at points spread
// over the run (the walk, the files, a large file's copy or thumbnail); the
// worst of the points. Cancel is off while the final flush runs: a point
// there (the button greyed) or after the run is not counted.
double worstCancel(const fs::path& top, const Import::ImportOptions& options, int points, int& counted)
{
    using Clock = StampingSession::Clock;
    fs::remove_all(top / "copies");
    openFreshCatalogue(top / "catalogue");
    StampingSession::reset();
    const double whole = runImport(options);
    Data::theDataManager.shutdown();
    double worst = 0;
    for (int i = 0; i < points; ++i) {
        fs::remove_all(top / "copies");
        openFreshCatalogue(top / "catalogue");
        StampingSession::reset();
        const auto start = Clock::now();
        StampingSession::cancelAt =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(whole * i / points));
        importOnce(options);
        const auto end = Clock::now();
        if (StampingSession::cancelSeen) {
            worst = std::max(worst, std::chrono::duration<double>(end - StampingSession::cancelAt).count());
            ++counted;
        }
        Data::theDataManager.shutdown();
    }
    fs::remove_all(top / "copies");
    return worst;
}

void benchCancel(const fs::path& top)
{
    const fs::path source = top / "source";
    makePhotos(source);
    const fs::path large = top / "large";
    makeLargeFiles(large);
    BenchSession session;
    std::printf("from a cancel to importFiles returning (target < 0.3 s), worst of the points of 20 "
                "where Cancel could be pressed:\n");
    const auto report = [&](const char* what, const Import::ImportOptions& options) {
        int counted = 0;
        const double worst = worstCancel(top, options, 20, counted);
        std::printf("  %-36s %6.3f s (%d points) %s\n", what, worst, counted,
                    Bench::verdict(Bench::check(counted > 0 && worst < 0.3)));
    };
    report("catalogue in place, the photos", inPlace(source));
    report("copy, the photos", copying(source, top / "copies"));
    report("copy from a camera, the photos", fromCamera(source, top / "copies"));
    report("copy, a 2 GB video and a photo", copying(large / "video", top / "copies", true));
    report("in place, a 100 MP photo and 3 more", inPlace(large / "photo"));
    report("camera, a 100 MP photo and 3 more", fromCamera(large / "photo", top / "copies"));
}

// The camera page's refill after a device event: the cameras libgphoto2
// detects (its drivers loaded once before) and the removable volumes.
void benchCameraList()
{
    WIA::GPhotoDeviceManager manager;
    std::vector<WIA::DeviceInfo> infos;
    const double first = Bench::bestOf(1, [&] { manager.getDeviceInfos(infos); });
    const double refill = Bench::bestOf(5, [&] {
        manager.getDeviceInfos(infos);
        size_t removable = 0;
        for (const Utils::Volume& volume : Utils::VolumeTable::list())
            removable += volume.kind == Utils::VolumeKind::Removable ? 1 : 0;
        (void)removable;
    });
    std::printf("camera list, first    %8.3f s  (loads the drivers)\n", first);
    std::printf("camera list refill    %8.3f s  (%zu cameras; target < 0.3) %s\n", refill, infos.size(),
                Bench::verdict(Bench::below(refill, 0.3)));
}

// The parts a run of `what` leaves out, for its last line.
void sayWhatIsLeftOut(const std::string& what)
{
    std::vector<std::string> measured = {what};
    if (what == "import")
        measured = {"speed", "memory", "gaps", "cancel"};
    if (what == "all")
        return;
    for (const char* part : {"walk", "speed", "previews", "memory", "gaps", "cancel", "cameras"})
        if (std::find(measured.begin(), measured.end(), part) == measured.end())
            Bench::leaveOut(std::string("ImportBench ") + part);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "all";
    if (what == "peak" && argc == 5) {
        peakOfOneRun(argv[2], argv[3], argv[4]);
        return 0;
    }
    if (what == "started" && argc == 3) {
        residentAfterStartUp(argv[2]);
        return 0;
    }
    // Every part with no argument, in the import's folder.
    const std::string folderName = what == "all" ? "import" : what;
    photoCount = Bench::envNumber("ORVANEL_BENCH_PHOTOS", 1000);
    const fs::path folder = Bench::workFolder(folderName, photoCount, 1000, argc > 2 ? argv[2] : nullptr);
    fs::create_directories(folder);
    Bench::announceCores();
    sayWhatIsLeftOut(what);
    if (what == "all") {
        benchWalk(folder / "tree");
        benchSpeed(folder);
        const fs::path previews = folder / "previews";
        if (!fs::exists(previews / "source"))
            makePhotosWithPreviews(previews / "source");
        benchSpeed(previews, false);
        benchMemory(argv[0], folder);
        benchGaps(folder);
        benchCancel(folder);
        benchCameraList();
    } else if (what == "walk") {
        benchWalk(folder / "tree");
    } else if (what == "import") {
        benchSpeed(folder);
        benchMemory(argv[0], folder);
        benchGaps(folder);
        benchCancel(folder);
    } else if (what == "speed") {
        benchSpeed(folder);
    } else if (what == "folders") {
        benchSpeed(folder, false);
    } else if (what == "previews") {
        if (!fs::exists(folder / "source"))
            makePhotosWithPreviews(folder / "source");
        benchSpeed(folder, false);
    } else if (what == "memory") {
        benchMemory(argv[0], folder);
    } else if (what == "gaps") {
        benchGaps(folder);
    } else if (what == "cancel") {
        benchCancel(folder);
    } else if (what == "cameras") {
        benchCameraList();
    } else {
        std::cerr << "usage: ImportBench [all|walk|import|speed|folders|previews|memory|gaps|cancel|cameras [folder]]\n";
        return 2;
    }
    return Bench::finish();
}
