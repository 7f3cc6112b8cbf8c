// The folder walk and the import engine against the system's own tools.
//
//   ImportBench walk [folder]    FilesVisitor over 100,000 files in 1,000
//                                folders, against find -printf
//   ImportBench import [folder]  1,000 unique JPEGs in 20 folders: cp -r and
//                                sync (R), cataloguing in place, copying,
//                                copying from a camera serving that folder,
//                                and cataloguing the same folder again
//   ImportBench cameras          the camera page's list refill
//
// A folder given on the command line is used as it is (generated when
// empty); otherwise one is made below /tmp. Figures are the best of 3.
#include "BenchSupport.h"

#include "Data/DataManager.h"
#include "HLFeatures/Camera/GPhotoDeviceManager.h"
#include "HLFeatures/FilesVisitor.h"
#include "HLFeatures/Import/Import.h"
#include "HLFeatures/PathFolder.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressThread.h"
#include "Utils/VolumeTable.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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
        if (checks && cancelled.load(std::memory_order_relaxed))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }

    bool checks = true;
    std::atomic<bool> cancelled{false};
    uint64_t files = 0, folders = 0, bytes = 0;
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
    const long before = peakKilobytes();
    const double walk = Bench::bestOf(3, [&] {
        FilesVisitor visitor;
        visitor.visit({}, folders, observer);
    });
    observer.checks = false;
    const double unchecked = Bench::bestOf(3, [&] {
        FilesVisitor visitor;
        visitor.visit({}, folders, observer);
    });
    std::printf("find -printf          %8.3f s\n", find);
    std::printf("FilesVisitor          %8.3f s  (%.2f x find; target <= 1.5)\n", walk, walk / find);
    std::printf("without cancel checks %8.3f s  (the checks cost %.1f%%; target < 5%%)\n", unchecked,
                100.0 * (walk - unchecked) / unchecked);
    std::printf("files per walk        %8llu\n", (unsigned long long)(observer.files / 6));
    std::printf("peak memory           %8ld KB (walk added %ld KB)\n", peakKilobytes(),
                peakKilobytes() - before);
}

// A progress session that stamps each call and keeps the longest gap.
class StampingSession : public Utils::UI::ProgressThread {
public:
    static inline double longestGap = 0;
    void stamp()
    {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
    }
    void showEstimatedTime(bool) override {}
    void setProgressAndMax(int64_t current, int64_t maximum) override
    {
        position = current;
        this->maximum = maximum;
        stamp();
    }
    void incProgress(int64_t delta) override
    {
        position += delta;
        stamp();
    }
    void setProgress(int64_t current) override
    {
        position = current;
        stamp();
    }
    void getProgress(int64_t& current, int64_t& max) override
    {
        current = position;
        max = maximum;
        stamp();
    }
    bool isCancelled() override
    {
        stamp();
        return false;
    }
    void enableCancel(bool) override {}
    void pauseAnimation() override {}
    void resumeAnimation() override {}
    void onCriticalError() override {}

protected:
    void applyCaption(const tstring&) override {}
    void applyLine(int, const tstring&, bool) override { stamp(); }
    void close() override {}
    void waitUntilClosed() override {}

private:
    int64_t position = 0, maximum = 0;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

void makePhotos(const fs::path& source)
{
    const fs::path samples = fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile";
    std::vector<std::string> photos;
    for (const auto& entry : fs::directory_iterator(samples)) {
        std::ifstream in(entry.path(), std::ios::binary);
        photos.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::cout << "generating 1,000 unique JPEGs in 20 folders below " << source << "\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string& photo = photos[size_t(i) % photos.size()];
        const std::string comment = "bench copy " + std::to_string(i);
        const size_t length = comment.size() + 2;
        const fs::path folder = source / ("folder" + std::to_string(i % 20));
        fs::create_directories(folder);
        std::ofstream(folder / ("photo" + std::to_string(i) + ".jpg"), std::ios::binary)
            << photo.substr(0, 2) << "\xff\xfe" << char(length >> 8) << char(length & 0xff) << comment
            << photo.substr(2);
    }
}

double runImport(const Import::ImportOptions& options)
{
    return Bench::bestOf(1, [&] {
        Import::ImportedItems items;
        Import::CImport engine;
        engine.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                           Data::DataManager::POSITION_UNSPECIFIED, options, items);
    });
}

void benchImport(const fs::path& top)
{
    const fs::path source = top / "source";
    if (!fs::exists(source))
        makePhotos(source);
    std::system(("cat '" + source.string() + "'/*/* > /dev/null").c_str());
    const double reference = shell("rm -rf '" + (top / "cp").string() + "' && cp -r '" + source.string() +
                                   "' '" + (top / "cp").string() + "' && sync -f '" + (top / "cp").string() + "'");
    Testing::FakeMessageBoxes boxes;
    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    WIA::GPhotoDeviceManager::install();
    double catalogue = 1e100, copy = 1e100, again = 1e100, camera = 1e100;
    long peak = 0;
    const auto freshCatalogue = [&] {
        fs::remove_all(top / "catalogue");
        fs::create_directories(top / "catalogue");
        Data::theDataManager.setDatabaseFolder(top / "catalogue");
        Data::theDataManager.init(1);
        return peakKilobytes();
    };
    for (int run = 0; run < 3; ++run) {
        Import::ImportOptions options;
        options.chooseFolders.setFromPaths({source});
        long open = freshCatalogue();
        catalogue = std::min(catalogue, runImport(options));
        again = std::min(again, runImport(options));
        peak = std::max(peak, peakKilobytes() - open);
        Data::theDataManager.shutdown();
        // Copying into a catalogue that knows none of the photos.
        fs::remove_all(top / "copies");
        open = freshCatalogue();
        options.importType = Import::ImportOptions::COPY_FOLDERS;
        options.copyDestBaseFolder = Utils::pathToText(top / "copies");
        options.copyToSubfolder = true;
        options.copyDestSubfolder = L"Imported";
        copy = std::min(copy, runImport(options));
        peak = std::max(peak, peakKilobytes() - open);
        Data::theDataManager.shutdown();
        // The same folder served as a camera (libgphoto2's directory
        // camera): listing, per-file information and the two passes.
        fs::remove_all(top / "copies");
        open = freshCatalogue();
        options.importType = Import::ImportOptions::COPY_CAMERA;
        options.camera.type = Import::CameraInfo::WIA_CAMERA;
        options.camera.deviceInfo.deviceID =
            WIA::GPhotoDeviceManager::makeDeviceID("Directory Browse", "disk:" + source.string());
        options.camera.deviceInfo.deviceName = L"Directory Browse";
        camera = std::min(camera, runImport(options));
        peak = std::max(peak, peakKilobytes() - open);
        Data::theDataManager.shutdown();
    }
    std::printf("R: cp -r && sync -f    %8.3f s\n", reference);
    std::printf("catalogue in place     %8.3f s  (%.2f x R; target <= 1.5)\n", catalogue, catalogue / reference);
    std::printf("copy                   %8.3f s  (%.2f x R; target <= 2)\n", copy, copy / reference);
    std::printf("copy from a camera     %8.3f s  (%.2f x the copy's speed; target >= 0.8)\n", camera,
                copy / camera);
    std::printf("catalogue again        %8.3f s  (%.0f files/s; target >= 5000)\n", again, 1000 / again);
    std::printf("peak memory above the open catalogue %ld KB (target < 262144)\n", peak);
    std::printf("longest gap between progress calls %.3f s (target < 0.25)\n", StampingSession::longestGap);
    Utils::UI::ProgressThread::setFactory(nullptr);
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
    std::printf("camera list refill    %8.3f s  (%zu cameras; target < 0.3)\n", refill, infos.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "walk";
    fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("orvanel-bench-" + what);
    fs::create_directories(folder);
    if (what == "walk")
        benchWalk(folder / "tree");
    else if (what == "import")
        benchImport(folder);
    else if (what == "cameras")
        benchCameraList();
    else
        std::cerr << "usage: ImportBench walk|import|cameras [folder]\n";
    return 0;
}
