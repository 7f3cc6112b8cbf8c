// Disc burning against the system's own tools.
//
//   BurnBench [folder]
//
// Input: 2,000 byte-unique phone photos (the shared generator) in 40
// folders, about 3 GB, plus a 1 GB file, a 2.5 GB and a 4.3 GB sparse file.
// The first 20 folders (1,000 photos, about 1.5 GB) are the simulated
// burner's input; everything but the sparse files is the image-file
// drive's. The environment variable ORVANEL_BENCH_PHOTOS takes a smaller
// number of photos and ORVANEL_BENCH_BIG_MB a smaller size for the large
// files (the 1 GB file, the 2.5 GB and 4.3 GB ones scaled alike) for a
// quick check.
//
// The simulated burner (a simulated DVD-R of 5 GB on the same file system):
//   - placing 100,000 files into one image, in folders of 5,000 (names made
//     valid and unique, sizes from stat);
//   - the burn of the 1,000 photos against R1 = cp -r && sync -f;
//   - its verification against R2 = diff -r;
//   - peak memory while the 2.5 GB file is staged, burned and verified;
//   - the longest gap between progress calls, and from a cancel to the burn
//     controller's run returning at 20 points spread over its steps.
// The image-file drive (4,700,000,000 bytes):
//   - writing the photos and the 1 GB file against
//     R1 = xorriso -as mkisofs -J -R -o && sync -f;
//   - verifying against R2 = xorriso -indev -compare_r;
//   - the exact image size and the prepared tree of 10,000 files;
//   - the 4.3 GB file alone, written and verified, its size read back with
//     xorriso -find;
//   - peak memory while writing and verifying, the longest gap, and from a
//     cancel to run returning.
// Times are the best of 3 (the simulated burn and verification 5), each
// reference run in turn with ours; gaps and cancels the worst.
//
// A folder given on the command line is used as it is; otherwise one is
// made below /tmp, of its own for a count other than the default
// ("orvanel-bench-burn-<count>"). The photos and large files of an earlier
// run are used again only when they are of the count and size asked for.
// The written discs and images are removed after each run.
#include "BenchSupport.h"
#include "SimulatedDisc.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnClient.h"
#include "BurnCD/BurnController.h"
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/BurnOptions.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/NumediaBurner.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/SimulatedDrive.h"
#include "Platform/DiscWriting/DiscWriting.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/FileUtils.h"
#include "Utils/VirtualDirectory.h"

#include <QCoreApplication>

#include <optional>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using Bench::StampingSession;
using Bench::envNumber;
using Bench::shellQuoted;
using Bench::shell;
using Bench::output;

namespace {

constexpr uint64_t MIB = 1048576;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file of `bytes` that takes no room.
void makeSparse(const fs::path& path, uint64_t bytes)
{
    if (fs::exists(path) && fs::file_size(path) == bytes)
        return;
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    fs::resize_file(path, bytes);
}

// A file of `bytes` of pseudo-random data.
void makeFilled(const fs::path& path, uint64_t bytes)
{
    if (fs::exists(path) && fs::file_size(path) == bytes)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(MIB / 8);
    for (uint64_t done = 0; done < bytes; done += MIB) {
        for (auto& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(std::min<uint64_t>(MIB, bytes - done)));
    }
}

// Places the files of the given source folders into the image, keeping
// their folders, as many as fit.
class FolderClient : public BurnCD::BurnClient {
public:
    std::vector<std::pair<tstring, std::vector<fs::path>>> folders;
    std::vector<fs::path> rootFiles;

    Utils::UI::ProgressThread* getProgress() override { return Utils::UI::ProgressThread::getInstance(); }
    bool addFilesToDisc(BurnCD::CDBurner& burner) override
    {
        for (const auto& path : rootFiles) {
            Data::FileContents contents;
            burner.addFile(burner.getRootDirectory(), Utils::getFileName(path), false, path, contents, 0);
        }
        for (const auto& [name, files] : folders) {
            Utils::VirtualDirectory* folder = burner.addDirectory(burner.getRootDirectory(), name, false);
            for (const auto& path : files) {
                Data::FileContents contents;
                burner.addFile(folder, Utils::getFileName(path), false, path, contents, 0);
            }
        }
        return true;
    }
    void diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID) override
    {
        mediaID = burner.detectBurnedMedia();
        if (mediaID == Data::INVALID_ID)
            throw BurnCD::BurnCDException(L"Can't read the disc.");
    }
};

// The files of a folder, in name order.
std::vector<fs::path> filesOf(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

BurnCD::BurnOptions optionsFor(std::shared_ptr<BurnCD::CDBurnerInfo> info, const fs::path& staging)
{
    BurnCD::BurnOptions options;
    options.burnerInfo = std::move(info);
    options.burnerDriveLetter = options.burnerInfo->drive;
    options.verifyFiles = true;
    options.stagingAreaDrive = Utils::pathToText(staging);
    options.mediaLabel = L"Bench";
    options.save();
    return options;
}

// One burn through the controller: its time, whether it completed, and the
// moment run returned.
struct ControllerRun {
    double seconds = 0;
    bool completed = false;
    std::chrono::steady_clock::time_point returned;
};

ControllerRun runController(const BurnCD::BurnOptions& options, FolderClient& client)
{
    ControllerRun result;
    const auto start = std::chrono::steady_clock::now();
    {
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        BurnCD::BurnController controller(options, client);
        try {
            result.completed = controller.run();
        } catch (const Utils::Exceptions::ActivityException&) {
        }
        result.returned = std::chrono::steady_clock::now();
    }
    result.seconds = std::chrono::duration<double>(result.returned - start).count();
    return result;
}

// The worst time from a cancel to run returning, cancelled at `points`
// moments spread over a run of `full` seconds; `reset` readies the drive.
double worstCancel(const BurnCD::BurnOptions& options, FolderClient& client, double full, int points,
                   const std::function<void()>& reset, int& seen)
{
    return Bench::worstCancel("burn", full, points, reset,
                              [&] { return runController(options, client).returned; }, seen);
}

} // namespace

int main(int argc, char** argv)
{
    const int photos = envNumber("ORVANEL_BENCH_PHOTOS", 2000);
    const fs::path top = Bench::workFolder("burn", photos, 2000, argc > 1 ? argv[1] : nullptr);
    const uint64_t bigMiB = uint64_t(envNumber("ORVANEL_BENCH_BIG_MB", 1024));
    const fs::path source = top / "source";
    const fs::path big = top / "big";
    fs::create_directories(big);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, photos, 40);
    const fs::path oneGB = big / "one.bin";
    const fs::path sparse25 = big / "sparse25.bin";
    const fs::path sparse43 = big / "sparse43.bin";
    makeFilled(oneGB, bigMiB * MIB);
    makeSparse(sparse25, bigMiB * MIB * 5 / 2);
    makeSparse(sparse43, bigMiB * MIB * 43 / 10);
    shell("cat " + shellQuoted(source) + "/*/* > /dev/null");

    // The two halves of the photos: the simulated burner's folders and all.
    std::vector<std::pair<tstring, std::vector<fs::path>>> halfFolders, allFolders;
    for (int i = 0; i < 40; ++i) {
        const fs::path folder = source / ("folder" + std::to_string(i));
        if (!fs::exists(folder))
            continue;
        auto entry = std::make_pair(Utils::pathToText(folder.filename()), filesOf(folder));
        if (i < 20)
            halfFolders.push_back(entry);
        allFolders.push_back(entry);
    }
    // Links to the folders of the photos made now (the links go, never
    // what they lead to).
    const fs::path half = top / "half";
    fs::remove_all(half);
    fs::create_directories(half);
    for (const auto& [name, files] : halfFolders)
        fs::create_symlink(source / Utils::toUtf8(name), half / Utils::toUtf8(name));

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    Bench::QuietBurnDialogs dialogs;
    fs::remove_all(top / "catalogue");
    fs::create_directories(top / "catalogue");
    Data::theDataManager.setDatabaseFolder(top / "catalogue");
    Data::theDataManager.init(1);
    const fs::path staging = top / "staging";
    fs::create_directories(staging);
    std::optional<Bench::PeakWindow> runPeak(std::in_place);

    // The simulated burner.
    std::printf("simulated DVD-R (%zu photos in %zu folders)\n", [&] {
        size_t n = 0;
        for (const auto& f : halfFolders)
            n += f.second.size();
        return n;
    }(), halfFolders.size());
    const fs::path drive = top / "drive";
    const uint64_t dvdCapacity = 5000 * MIB;
    auto simulated = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
    const BurnCD::BurnOptions simulatedOptions = optionsFor(simulated, staging);

    // Peak memory while the 2.5 GB file is staged, burned and verified. It
    // lies on a fixed disk, so it is burned from where it is: the staging
    // copy is not part of the figure.
    FolderClient sparseClient;
    sparseClient.rootFiles = {sparse25};
    Bench::blankSimulatedDrive(drive, dvdCapacity);
    StampingSession::reset();
    const ControllerRun sparseRun = runController(simulatedOptions, sparseClient);
    double simulatedGap = Bench::noteGap("simulated: 2.5 GB file", 0.25);
    const uint64_t sparseBurned = fs::exists(drive / "sparse25.bin") ? fs::file_size(drive / "sparse25.bin") : 0;
    const long simulatedMemory = runPeak->above();
    Bench::blankSimulatedDrive(drive, dvdCapacity);
    std::printf("simulated: 2.5 GB file staged, burned, verified: %s, %llu bytes on the disc (the file has %llu) %s\n",
                sparseRun.completed ? "done" : "FAILED", (unsigned long long)sparseBurned,
                (unsigned long long)fs::file_size(sparse25),
                Bench::verdict(Bench::check(sparseRun.completed && sparseBurned == fs::file_size(sparse25))));
    Bench::report("simulated: peak memory above the start, 2.5 GB file", double(simulatedMemory), 65536, "KB", 1);

    // The image-file drive, its peak apart from the simulated burner's.
    runPeak.emplace();
    const fs::path image = top / "disc.iso";
    const uint64_t imageCapacityMiB = 4700000000ull / MIB;
    bool haveLibrary = BurnCD::CNumediaWrapper::getInstance() != nullptr;
    double imageWrite = 0, imageVerify = 0, imageR1 = 0, imageR2 = 0, imageVerifyWork = 0, imageR2Work = 0, exactSize = 0, tree = 0, imageCancel = 0;
    double imageGap = 0;
    long imageMemory = 0;
    int imageSeen = 0;
    bool bigOk = false;
    uint64_t bigRead = 0;
    std::shared_ptr<BurnCD::CDBurnerInfo> imageDrive;
    FolderClient allClient;
    allClient.folders = allFolders;
    allClient.rootFiles = {oneGB};
    const uint64_t capacity = imageCapacityMiB * MIB;
    if (haveLibrary) {
        BurnCD::NumediaBurnerProvider::setImageFileDrives({{imageCapacityMiB, Utils::pathToText(image)}});
        for (const auto& info : BurnCD::NumediaBurnerProvider().getBurners())
            if (info->drive == L"stdio:" + Utils::pathToText(image))
                imageDrive = info;
        haveLibrary = imageDrive != nullptr;
    }
    if (haveLibrary) {
        std::printf("image-file drive of 4,700,000,000 bytes (%d photos in 40 folders, %llu MiB file)\n", photos,
                    (unsigned long long)bigMiB);
        imageDrive->examineDisc();
        // R1 and R2 over the same tree, each run in turn with ours, so that
        // a busy machine (the image's pages pushed out of the cache by
        // other work) weighs on both: with the references timed after our
        // three runs, a build on the other processors took our
        // verification from 1.09 to 2.17 s and R2's from 2.89 to only
        // 3.42 s.
        const fs::path refTree = top / "reftree";
        if (!fs::exists(refTree)) {
            fs::create_directories(refTree);
            for (const auto& [name, files] : allFolders)
                fs::create_symlink(source / Utils::toUtf8(name), refTree / Utils::toUtf8(name));
            fs::create_symlink(oneGB, refTree / oneGB.filename());
        }
        const fs::path ref = top / "ref.iso";
        for (int run = 0; run < 3; ++run) {
            fs::remove(image);
            BurnCD::NumediaBurner burner(static_cast<const BurnCD::NumediaBurnerInfo&>(*imageDrive));
            burner.startDisc(L"Bench", capacity);
            allClient.addFilesToDisc(burner);
            Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
            StampingSession::reset();
            auto start = std::chrono::steady_clock::now();
            burner.burn(session.get());
            imageWrite = run == 0 ? seconds(start) : std::min(imageWrite, seconds(start));
            imageGap = std::max(imageGap, Bench::noteGap("image: write", 0.25));
            StampingSession::reset();
            double workBefore = Bench::processorSeconds();
            start = std::chrono::steady_clock::now();
            burner.verify(session.get());
            imageVerify = run == 0 ? seconds(start) : std::min(imageVerify, seconds(start));
            const double verifyWork = Bench::processorSeconds() - workBefore;
            imageVerifyWork = run == 0 ? verifyWork : std::min(imageVerifyWork, verifyWork);
            imageGap = std::max(imageGap, Bench::noteGap("image: verify", 0.25));
            burner.finish(session.get());

            fs::remove(ref);
            start = std::chrono::steady_clock::now();
            shell("xorriso -as mkisofs -quiet -follow-links -J -R -o " + shellQuoted(ref) + " " + shellQuoted(refTree) +
                  " 2>/dev/null && sync -f " + shellQuoted(ref));
            imageR1 = run == 0 ? seconds(start) : std::min(imageR1, seconds(start));
            workBefore = Bench::childrenProcessorSeconds();
            start = std::chrono::steady_clock::now();
            shell("xorriso -indev " + shellQuoted(ref) + " -follow link -compare_r " + shellQuoted(refTree) +
                  " / >/dev/null 2>&1");
            imageR2 = run == 0 ? seconds(start) : std::min(imageR2, seconds(start));
            const double r2Work = Bench::childrenProcessorSeconds() - workBefore;
            imageR2Work = run == 0 ? r2Work : std::min(imageR2Work, r2Work);
        }
        fs::remove(ref);
        imageMemory = runPeak->above();
        std::printf("image: writing %.3f s, verifying %.3f s (best of 3, each in turn with its reference below)\n",
                    imageWrite, imageVerify);
        Bench::report("image: peak memory above the start, writing and verifying", double(imageMemory), 65536, "KB",
                      1);
    }

    // Placing 100,000 files (one small file under many names).
    const fs::path small = big / "small.txt";
    std::ofstream(small) << std::string(2000, 'x');
    double placing = 1e100, placingRan = 1e100, placingWaited = 0;
    for (int run = 0; run < 3; ++run) {
        BurnCD::SimulatedBurner burner(*simulated);
        burner.startDisc(L"Bench", dvdCapacity);
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        double ranBefore = 0, waitedBefore = 0;
        StampingSession::threadTimes(ranBefore, waitedBefore);
        const auto start = std::chrono::steady_clock::now();
        Utils::VirtualDirectory* folder = nullptr;
        for (int i = 0; i < 100000; ++i) {
            if (i % 5000 == 0)
                folder = burner.addDirectory(burner.getRootDirectory(), Utils::formatted(L"Folder %d", i / 5000), false);
            // Every tenth name repeats one before it; every seventh holds
            // characters a disc cannot.
            const int n = i % 10 == 9 ? i - 1 : i;
            const tstring name = i % 7 == 0 ? Utils::formatted(L"IMG:%d?.jpg", n) : Utils::formatted(L"IMG_%d.jpg", n);
            Data::FileContents contents;
            burner.addFile(folder, name, false, small, contents, 0);
        }
        const double took = seconds(start);
        double ran = 0, waited = 0;
        StampingSession::threadTimes(ran, waited);
        if (took < placing) {
            placing = took;
            placingRan = ran - ranBefore;
            placingWaited = waited - waitedBefore;
        }
        burner.finish(session.get());
    }
    Bench::report("simulated: placing 100,000 files into one image", placing, 1.5);
    std::printf("  of which the thread ran %.3f s and waited %.3f s for a processor\n", placingRan, placingWaited);

    // The burn and the verification of the 1,000 photos, each best of 5.
    FolderClient photosClient;
    photosClient.folders = halfFolders;
    double simulatedBurn = 1e100, simulatedVerify = 1e100, simulatedR1 = 1e100, simulatedR2 = 1e100;
    double simulatedVerifyWork = 1e100, simulatedR2Work = 1e100;
    // R1 and R2 run in turn with ours, each best of 5 too.
    const fs::path copy = top / "copy";
    for (int run = 0; run < 5; ++run) {
        Bench::blankSimulatedDrive(drive, dvdCapacity);
        BurnCD::SimulatedBurner burner(*simulated);
        burner.startDisc(L"Bench", dvdCapacity);
        photosClient.addFilesToDisc(burner);
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        StampingSession::reset();
        auto start = std::chrono::steady_clock::now();
        burner.burn(session.get());
        Utils::syncFileSystem(drive);
        simulatedBurn = std::min(simulatedBurn, seconds(start));
        simulatedGap = std::max(simulatedGap, Bench::noteGap("simulated: burn", 0.25));
        StampingSession::reset();
        double workBefore = Bench::processorSeconds();
        start = std::chrono::steady_clock::now();
        burner.verify(session.get());
        simulatedVerify = std::min(simulatedVerify, seconds(start));
        simulatedVerifyWork = std::min(simulatedVerifyWork, Bench::processorSeconds() - workBefore);
        simulatedGap = std::max(simulatedGap, Bench::noteGap("simulated: verify", 0.25));
        burner.finish(session.get());

        fs::remove_all(copy);
        start = std::chrono::steady_clock::now();
        shell("cp -rL " + shellQuoted(half) + " " + shellQuoted(copy) + " && sync -f " + shellQuoted(copy));
        simulatedR1 = std::min(simulatedR1, seconds(start));
        workBefore = Bench::childrenProcessorSeconds();
        start = std::chrono::steady_clock::now();
        shell("diff -r " + shellQuoted(half) + " " + shellQuoted(copy));
        simulatedR2 = std::min(simulatedR2, seconds(start));
        simulatedR2Work = std::min(simulatedR2Work, Bench::childrenProcessorSeconds() - workBefore);
    }
    // The files the last burn left on the disc (its record file aside),
    // and those it was given.
    const auto filesBelow = [](const fs::path& folder) {
        long long n = 0;
        for (const auto& entry :
             fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink))
            n += entry.is_regular_file() && entry.path().filename() != Data::SimulatedDrive::INFO_FILE_NAME ? 1 : 0;
        return n;
    };
    const long long simulatedFiles = filesBelow(drive), halfFiles = filesBelow(half);
    std::printf("simulated: burn %.3f s, verification %.3f s (best of 5, each in turn with its reference below)\n",
                simulatedBurn, simulatedVerify);
    Bench::reportCount("simulated: files on the disc after the burn", simulatedFiles, halfFiles);
    fs::remove_all(copy);
    std::printf("R1: cp -r && sync -f                                               %10.3f s\n", simulatedR1);
    // On an AMD EPYC (Zen 5, family 26), in turn with R1: 0.92 to 1.37,
    // both ending with a sync of the file system that a build on other
    // processors fills; a quarter above.
    Bench::report("simulated: burn of the photos (x R1)", simulatedBurn / simulatedR1, 1.7, "x", 1);
    std::printf("R2: diff -r                                                        %10.3f s\n", simulatedR2);
    std::printf("  processor time: ours %.3f s, R2's %.3f s; on the clock %.3f x\n", simulatedVerifyWork,
                simulatedR2Work, simulatedVerify / simulatedR2);
    // On an AMD EPYC (Zen 5, family 26), in turn with R2, quiet and beside
    // a build: 0.255 to 0.318 (0.215 when R2 ran after all of ours); a
    // quarter above.
    Bench::report("simulated: verification (x R2)", simulatedVerify / simulatedR2, 0.4, "x", 1);

    // From a cancel to run returning, 20 points over a whole burn.
    Bench::blankSimulatedDrive(drive, dvdCapacity);
    StampingSession::reset();
    const ControllerRun simulatedFull = runController(simulatedOptions, photosClient);
    simulatedGap = std::max(simulatedGap, Bench::noteGap("simulated: controller run", 0.25));
    int simulatedSeen = 0;
    const double simulatedCancel = worstCancel(
        simulatedOptions, photosClient, simulatedFull.seconds, 20,
        [&] { Bench::blankSimulatedDrive(drive, dvdCapacity); }, simulatedSeen);
    fs::remove_all(drive);
    Bench::report("simulated: longest gap between progress calls", simulatedGap, 0.25);
    Bench::reportCancel("simulated: from a cancel to run returning (worst)", simulatedCancel, simulatedSeen, 20);

    if (haveLibrary) {
        const BurnCD::BurnOptions imageOptions = optionsFor(imageDrive, staging);
        const auto& numediaInfo = static_cast<const BurnCD::NumediaBurnerInfo&>(*imageDrive);
        fs::remove(image);
        std::printf("R1: xorriso -as mkisofs -J -R -o && sync -f                        %10.3f s\n", imageR1);
        // On an AMD EPYC (Zen 5, family 26), in turn with R1: 1.01 to 1.22,
        // each ending with a sync of a file system that a build on the
        // other processors fills; a quarter above.
        Bench::report("image: writing the disc (x R1)", imageWrite / imageR1, 1.5, "x", 1);
        std::printf("R2: xorriso -indev -compare_r                                      %10.3f s\n", imageR2);
        std::printf("  processor time: ours %.3f s, R2's %.3f s; on the clock %.3f x\n", imageVerifyWork, imageR2Work,
                    imageVerify / imageR2);
        // On an AMD EPYC (Zen 5, family 26), in turn with R2, quiet and
        // beside a build: 0.47 to 0.63 (0.70 to 0.73 of processor time,
        // which our threads spend more of under load); a quarter above.
        Bench::report("image: verifying the disc (x R2)", imageVerify / imageR2, 0.8, "x", 1);

        // The exact size and the prepared tree of 10,000 files.
        Platform::DiscWriting::Image tenThousand;
        tenThousand.volumeId = "Bench";
        for (int f = 0; f < 10; ++f) {
            tenThousand.entries.push_back({"folder" + std::to_string(f), "", true});
            for (int i = 0; i < 1000; ++i)
                tenThousand.entries.push_back(
                    {"folder" + std::to_string(f) + "/IMG_" + std::to_string(i) + ".jpg", small.string(), false});
        }
        exactSize = Bench::bestOf(3, [&] {
            uint64_t size = 0;
            std::string error;
            auto lock = BurnCD::CNumediaWrapper::getInstance()->lock();
            if (!Platform::DiscWriting::imageSize(tenThousand, size, error))
                std::fprintf(stderr, "image size: %s\n", error.c_str());
        });
        Bench::report("image: exact image size, 10,000 files", exactSize, 1.0);
        tree = Bench::bestOf(3, [&] {
            BurnCD::NumediaBurner burner(numediaInfo);
            burner.startDisc(L"Bench", capacity);
            for (int f = 0; f < 10; ++f) {
                Utils::VirtualDirectory* folder =
                    burner.addDirectory(burner.getRootDirectory(), Utils::formatted(L"folder%d", f), false);
                for (int i = 0; i < 1000; ++i) {
                    Data::FileContents contents;
                    burner.addFile(folder, Utils::formatted(L"IMG_%d.jpg", i), false, small, contents, 0);
                }
            }
        });
        Bench::report("image: preparing the tree, 10,000 files", tree, 0.5);

        // The 4.3 GB file alone.
        {
            fs::remove(image);
            FolderClient bigClient;
            bigClient.rootFiles = {sparse43};
            StampingSession::reset();
            const ControllerRun run = runController(imageOptions, bigClient);
            imageGap = std::max(imageGap, Bench::noteGap("image: 4.3 GB file", 0.25));
            const std::string found =
                output("xorriso -indev " + shellQuoted(image) + " -find /sparse43.bin -exec lsdl 2>/dev/null");
            // "-rw-r--r--    1 0        0        4617089843 ..."
            std::istringstream words(found);
            std::string word;
            for (int i = 0; i < 5 && words >> word; ++i)
                if (i == 4)
                    bigRead = std::strtoull(word.c_str(), nullptr, 10);
            bigOk = run.completed && bigRead == fs::file_size(sparse43);
            fs::remove(image);
            std::printf("image: 4.3 GB file alone: %s (xorriso -find reads %llu bytes, the file has %llu) %s\n",
                        bigOk ? "done" : "FAILED", (unsigned long long)bigRead,
                        (unsigned long long)fs::file_size(sparse43), Bench::verdict(Bench::check(bigOk)));
        }

        // From a cancel to run returning.
        StampingSession::reset();
        const ControllerRun full = runController(imageOptions, allClient);
        imageGap = std::max(imageGap, Bench::noteGap("image: controller run", 0.25));
        imageCancel = worstCancel(imageOptions, allClient, full.seconds, 10, [&] { fs::remove(image); }, imageSeen);
        fs::remove(image);
        Bench::report("image: longest gap between progress calls", imageGap, 0.25);
        Bench::reportCancel("image: from a cancel to run returning (worst)", imageCancel, imageSeen, 10, 0.5);
    }

    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);
    fs::remove_all(top / "catalogue");
    fs::remove_all(staging);

    if (!haveLibrary)
        Bench::cannotMeasure("image-file drive", "the disc-writing library does not start here");
    return Bench::finish();
}
