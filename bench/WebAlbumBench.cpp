// The web album's incremental build against vipsthumbnail.
//
//   WebAlbumBench [folder]
//
// 1,000 byte-unique phone photos (the shared generator) are catalogued in
// place into a fresh catalogue; the album plans, per photo, a thumbnail
// (single size 240, quality 80) and a large image (box 800 x 600, quality
// 80), and a page per 30 photos. R is vipsthumbnail making the same two
// sizes of the same files at Q=80 into an empty folder, each photo decoded
// once (the large image from the photo, the thumbnail from the large), run
// by xargs, a process a processor, its output's file system synced after
// (as a complete build syncs the album's), once before each run of the
// first build and of the album's first creation, on the same four
// processors (best of 3 against best of 3). Then: the first build into an
// empty folder, the same build again
// unchanged (best of 10, against find -printf over the photos and the
// album), a caption changed on one page, the longest gap between progress
// calls, peak memory, and the time from a cancel to createFiles returning
// at points spread over a build.
//
// The album run goes through the real pages' planner and "Create Web
// Album" (the sheet answered by the benchmark, browser and upload off): one
// album of five sub-albums of 200 photos, each with a description, 30
// thumbnails a page, large images on. It prints the planning alone, the
// first creation, the same creation unchanged (entries whose inode, size
// or times changed) and a change of colour scheme (the entries it changed);
// the first creation is the best of 3.
//
// A folder given on the command line is used as it is; otherwise one is
// made below /tmp. The environment variable ORVANEL_BENCH_PHOTOS takes a
// smaller count for a quick check, in a folder of its own
// ("orvanel-bench-webalbum-<count>"). The photos of an earlier run are used
// again only when they are the count asked for; else they are made anew.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "WebAlbums/OutputTree.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumCreator.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using Bench::StampingSession;

namespace {

int PHOTOS = 1000;
constexpr int PER_PAGE = 30;

// The most each figure may take, as a ratio to its reference: about a
// quarter above what it measures, so that work half again as slow misses.
// The first build and creation run in turn with R on the same four
// processors (as many conversion workers as R's processes) and are held
// to two figures each. Their processor time (all threads) against R's
// (all processes): a busy loop of ours shows there, whatever the load.
// Their time on the clock less what their threads waited for a processor,
// spread over the workers, against R's processor time spread over the same
// processors plus its sync: a pause of ours (a sleep, a wait) shows there,
// while the load, which makes both wait for a processor, does not. The
// plain clocks' ratio is printed beside: R's processes hand each image
// between vips' threads some 50 times, and each hand-over waits for a
// processor on a loaded machine, so R's clock grows with the load more
// than ours. At 300 and 1,000 photos, on a quiet machine and with a busy
// loop on each of the four processors, the processor figure measures
// 0.25-0.29 x R and the clock figure 0.29-0.33; the targets sit a quarter
// above the quiet machine's 0.28-0.29. A conversion half again as slow
// measured 0.39-0.41 on both figures as a busy loop, and 0.37-0.38 on the
// clock figure as a sleep.
// The planning is a short run of the calling thread alone: its processor
// time is set against R's (which the machine's load disturbs little). An
// unchanged build or creation looks at every photo and output and reads
// the pages: its reference is find -printf over the photos and the album,
// run in turn with it.
constexpr double FIRST_BUILD_PROCESSOR_TARGET = 0.35;
constexpr double FIRST_BUILD_TIME_TARGET = 0.35;
constexpr double ALBUM_FIRST_PROCESSOR_TARGET = 0.35;
constexpr double ALBUM_FIRST_TIME_TARGET = 0.36;
// The processors the first build and creation and R beside them run on,
// and the runs of each.
constexpr int FIRST_PROCESSORS = 4;
constexpr int FIRST_RUNS = 3;
constexpr double PLANNING_TARGET = 0.0015;
constexpr double UNCHANGED_BUILD_TARGET = 7.5;
constexpr double ALBUM_UNCHANGED_TARGET = 17.0;
// A large block, freed before the builds (see main).
constexpr size_t LARGE_BLOCK = size_t(16) << 20;
// The runs of the short figures (the unchanged ones and the planning).
constexpr int SHORT_RUNS = 10;

// The time of find -printf over `folders`, once.
double findOnce(const std::vector<fs::path>& folders)
{
    std::string command = "find";
    for (const fs::path& folder : folders) {
        command += ' ';
        command += Bench::shellQuoted(folder);
    }
    command += " -printf '%s %T@ %i\\n' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct EntryState {
    ino_t inode;
    off_t size;
    int64_t modified, changed;
    bool operator==(const EntryState&) const = default;
};

std::map<std::string, EntryState> snapshot(const fs::path& folder)
{
    std::map<std::string, EntryState> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        entries[entry.path().string()] = {st.st_ino, st.st_size,
                                          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    return entries;
}

uintmax_t bytesOf(const fs::path& folder, const std::function<bool(const fs::path&)>& which)
{
    uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && which(entry.path()))
            total += entry.file_size();
    return total;
}

struct Plan {
    std::vector<int32_t> images;
    std::map<int32_t, tstring> captions;
};

void planAlbum(WebAlbumBuilder& builder, const Plan& plan)
{
    using namespace WebAlbums;
    ImageOutputOptions thumbnail;
    thumbnail.maxSize = 240;
    thumbnail.formatSpec = FileFormatSpec(FMT_UNCHANGED, 80);
    ImageOutputOptions large(800, 600);
    large.formatSpec = FileFormatSpec(FMT_UNCHANGED, 80);
    Directory* root = builder.getRoot();
    Directory* thumbnails = builder.addDirectory(root, L"thumbnails");
    Directory* images = builder.addDirectory(root, L"images");
    for (size_t page = 0; page * PER_PAGE < plan.images.size(); ++page) {
        ConstructedFile* file =
            builder.addConstructedFile(root, page == 0 ? L"index.html" : Utils::formatted(L"index%d.html", int(page)), true);
        tstring text = L"<html><body>\n";
        for (size_t i = page * PER_PAGE; i < std::min(plan.images.size(), (page + 1) * PER_PAGE); ++i) {
            const int32_t id = plan.images[i];
            const tstring name = Utils::formatted(L"img%04d.jpg", int(i + 1));
            ImageFile* thumb = builder.addImageFile(id, thumbnail, thumbnails, name, false);
            ImageFile* big = builder.addImageFile(id, large, images, name, false);
            const QSize size = thumb->getOutputSize();
            text += L"<a href=\"" + WebAlbumBuilder::getRelativeURL(root, big) + L"\"><img src=\"" +
                    WebAlbumBuilder::getRelativeURL(root, thumb) +
                    Utils::formatted(L"\" width=\"%d\" height=\"%d\"></a>", size.width(), size.height());
            auto caption = plan.captions.find(id);
            if (caption != plan.captions.end())
                text += caption->second;
            text += L"\n";
        }
        file->setText(text + L"</body></html>\n");
    }
}

struct Run {
    double seconds = 0;
    bool completed = false;
    WebAlbumBuilder::Counts counts;
};

Run buildOnce(const WebAlbums::WebAlbumOptions& options, const Plan& plan)
{
    Run run;
    const auto start = std::chrono::steady_clock::now();
    {
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        WebAlbumBuilder builder(options, session.get());
        try {
            builder.examineOutputFolder();
            planAlbum(builder, plan);
            builder.createFiles();
            run.completed = true;
        } catch (const Utils::Exceptions::ActivityException&) {
        }
        run.counts = builder.getCounts();
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// What a run of ours or of R cost: its time on the clock, the processor
// time of all its threads (ours) or processes (R), and, for ours, what the
// calling thread and the others waited for a processor. R's `synced` is
// the part of its clock spent syncing its output.
struct Cost {
    double clock = 1e100;
    double processor = 1e100;
    // What the calling thread waited while no thread started in the run
    // ran (it worked alone), and what all threads waited while one did.
    double aloneWaits = 0, sharedWaits = 0;
    double synced = 0;
    // The clock less the threads' waits for a processor: those of the
    // calling thread alone in full, those while threads started in the run
    // (the conversion workers) lived spread over the `workers`. The time
    // the run took whatever else the machine ran.
    double clockLessWaits(int workers) const { return clock - aloneWaits - sharedWaits / workers; }
};

// The least of each over the runs so far.
struct BestCost {
    double clock = 1e100, processor = 1e100, clockLessWaits = 1e100, referenceTime = 1e100;
    // The waits taken out of the best clockLessWaits.
    double aloneWaits = 0, sharedWaits = 0;
};

double childrenProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processorSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The calling thread's processor time so far, in seconds.
double threadProcessorSeconds() { return processorSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The processor time of every thread of this process so far, those ended
// included, in seconds.
double processProcessorSeconds() { return processorSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// What every thread of this process waited for a processor while it lives
// (the kernel's schedstat, second field): a watching thread reads
// /proc/self/task/*/schedstat every 50 ms and keeps each thread's last
// reading, so that threads that start and end within (the conversion
// workers) count up to their last 50 ms. The waits of the thread that made
// it are told apart by whether a thread started since ran beside it; the
// watcher itself is left out, and its processor time is kept to be taken
// out of the run's.
class ThreadWaits {
public:
    ThreadWaits()
        : _callerId(pid_t(::gettid()))
    {
        readAll(_before);
        _callerSeen = _before[_callerId];
        _watcher = std::thread([this] { watch(); });
    }
    ~ThreadWaits()
    {
        double alone = 0, shared = 0;
        stop(alone, shared);
    }
    ThreadWaits(const ThreadWaits&) = delete;
    ThreadWaits& operator=(const ThreadWaits&) = delete;

    // Stops watching; answers the seconds the calling thread waited for a
    // processor while no thread started since ran, and the seconds all
    // threads but the watcher waited otherwise.
    void stop(double& alone, double& shared)
    {
        if (_watcher.joinable()) {
            {
                std::lock_guard guard(_lock);
                _stopping = true;
            }
            _wake.notify_one();
            _watcher.join();
            sample();
        }
        alone = _callerAlone;
        shared = _callerShared;
        for (const auto& [thread, wait] : _last) {
            if (thread == _watcherId || thread == _callerId)
                continue;
            auto before = _before.find(thread);
            shared += wait - (before == _before.end() ? 0 : before->second);
        }
    }
    double watcherProcessor() const { return _watcherProcessor; }

private:
    // Each thread's waits for a processor, and (in `ran`) its running, in
    // seconds.
    static void readAll(std::map<pid_t, double>& waits, std::map<pid_t, double>* ran = nullptr)
    {
        std::error_code error;
        for (auto entry = fs::directory_iterator("/proc/self/task", error);
             !error && entry != fs::directory_iterator(); entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            const int file = ::open((entry->path() / "schedstat").c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
                continue;
            char text[128];
            const ssize_t length = ::read(file, text, sizeof text - 1);
            ::close(file);
            unsigned long long run = 0, wait = 0;
            if (length <= 0)
                continue;
            text[length] = 0;
            if (std::sscanf(text, "%llu %llu", &run, &wait) == 2) {
                waits[pid_t(std::atol(name.c_str()))] = double(wait) / 1e9;
                if (ran != nullptr)
                    (*ran)[pid_t(std::atol(name.c_str()))] = double(run) / 1e9;
            }
        }
    }
    void watch()
    {
        _watcherId = pid_t(::gettid());
        std::unique_lock guard(_lock);
        while (!_stopping) {
            guard.unlock();
            sample();
            guard.lock();
            _wake.wait_for(guard, std::chrono::milliseconds(50), [this] { return _stopping; });
        }
        _watcherProcessor = threadProcessorSeconds();
    }

    // Reads every thread's waits; the calling thread's since the last
    // reading count alone or shared by whether a thread started since ran
    // beside it (more than 5 ms since the last reading: a worker converting,
    // not a thread that only wakes now and then).
    void sample()
    {
        std::map<pid_t, double> now, ran;
        readAll(now, &ran);
        bool beside = false;
        for (const auto& [thread, wait] : now) {
            _last[thread] = wait;
            if (thread == _watcherId || thread == _callerId || _before.count(thread) != 0)
                continue;
            const double running = ran[thread];
            auto seen = _ran.find(thread);
            beside = beside || running - (seen == _ran.end() ? 0 : seen->second) > 0.005;
            _ran[thread] = running;
        }
        auto caller = now.find(_callerId);
        if (caller == now.end())
            return;
        (beside ? _callerShared : _callerAlone) += caller->second - _callerSeen;
        _callerSeen = caller->second;
    }

    std::map<pid_t, double> _before, _last, _ran;
    double _callerSeen = 0, _callerAlone = 0, _callerShared = 0;
    std::mutex _lock;
    std::condition_variable _wake;
    bool _stopping = false;
    const pid_t _callerId;
    pid_t _watcherId = 0;
    double _watcherProcessor = 0;
    std::thread _watcher;
};

// Runs `work` and answers its cost (waits included).
Cost costOf(const std::function<void()>& work)
{
    Cost cost;
    const double processorBefore = processProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    ThreadWaits waits;
    work();
    cost.clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    waits.stop(cost.aloneWaits, cost.sharedWaits);
    cost.processor = processProcessorSeconds() - processorBefore - waits.watcherProcessor();
    return cost;
}

// R's processor time, the least of its runs so far.
double vipsProcessorSeconds = 1e100;

// R: vipsthumbnail making both sizes of every photo. Each photo is decoded
// once, as the build does: the large image from the photo, then the
// thumbnail from the large image. One thread a process
// (VIPS_CONCURRENCY=1), as many processes as usable processors, each given
// an equal share of the photos in one call, so that vips' start-up (about
// 0.1 s of processor time a start) is paid twice a process, not every few
// files. Then its output's file system is synced, as a complete build
// syncs the album's: that flush waits on whatever else the machine wrote.
// Its processor time is of its processes together (user and system).
Cost vipsOnce(const fs::path& source, const fs::path& out)
{
    const int processes = Bench::usableCores();
    const std::string to = Bench::shellQuoted(out);
    const std::string command =
        "find " + Bench::shellQuoted(source) + " -name '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P " +
        std::to_string(processes) + " -n " + std::to_string((PHOTOS + processes - 1) / processes) +
        " sh -c 'out=\"$0\"; vipsthumbnail \"$@\" -s 800x600 -o \"$out/%s_l.jpg[Q=80]\" || exit 1; "
        "for f; do n=${f##*/}; set -- \"$@\" \"$out/${n%.jpg}_l.jpg\"; shift; done; "
        "vipsthumbnail \"$@\" -s 240 -o \"$out/%s_t.jpg[Q=80]\"' " +
        to;
    fs::remove_all(out);
    fs::create_directories(out);
    Cost cost;
    const double processorBefore = childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    const auto converted = std::chrono::steady_clock::now();
    Utils::syncFileSystem(out);
    const auto end = std::chrono::steady_clock::now();
    cost.processor = childrenProcessorSeconds() - processorBefore;
    cost.clock = std::chrono::duration<double>(end - start).count();
    cost.synced = std::chrono::duration<double>(end - converted).count();
    vipsProcessorSeconds = std::min(vipsProcessorSeconds, cost.processor);
    return cost;
}

// A first run of ours against R, `RUNS` of each in turn on the same
// processors: each figure is the best of ours against the best of R.
struct FirstRuns {
    BestCost ours, reference;
    int workers = 0;

    void add(const Cost& vips, const Cost& run)
    {
        reference.clock = std::min(reference.clock, vips.clock);
        reference.processor = std::min(reference.processor, vips.processor);
        // R's work spread evenly over the processors, with its sync.
        reference.referenceTime = std::min(reference.referenceTime, vips.processor / workers + vips.synced);
        ours.clock = std::min(ours.clock, run.clock);
        ours.processor = std::min(ours.processor, run.processor);
        if (run.clockLessWaits(workers) < ours.clockLessWaits) {
            ours.clockLessWaits = run.clockLessWaits(workers);
            ours.aloneWaits = run.aloneWaits;
            ours.sharedWaits = run.sharedWaits;
        }
    }
    void print(const char* what, double processorTarget, double timeTarget) const
    {
        using Bench::verdict;
        std::printf("%s: R beside it (best of %d)\n", what, FIRST_RUNS);
        std::printf("  R: %.3f s, processor %.3f s; spread over %d processors, with its sync, %.3f s\n",
                    reference.clock, reference.processor, workers, reference.referenceTime);
        std::printf("  ours: %.3f s (%.3f x R's clock); waits for a processor: %.3f s alone, %.3f s beside the "
                    "workers\n",
                    ours.clock, ours.clock / reference.clock, ours.aloneWaits, ours.sharedWaits);
        std::printf("  processor time                             %8.3f s  (%.3f x R's; target <= %.2f) %s\n",
                    ours.processor, ours.processor / reference.processor, processorTarget,
                    verdict(Bench::atMost(ours.processor / reference.processor, processorTarget)));
        std::printf("  clock less waits for a processor           %8.3f s  (%.3f x R's spread; target <= %.2f) %s\n",
                    ours.clockLessWaits, ours.clockLessWaits / reference.referenceTime, timeTarget,
                    verdict(Bench::atMost(ours.clockLessWaits / reference.referenceTime, timeTarget)));
    }
};

// One album of five sub-albums of a fifth of the photos each (200), each
// photo described.
int32_t makeAlbum(const std::vector<int32_t>& ids)
{
    const int32_t root = Data::theDataManager.getRootSectionID();
    const int32_t album = Data::theDataManager.createSection(L"Bench Album", root, Data::INVALID_ID)->getID();
    const size_t perPart = (ids.size() + 4) / 5;
    for (size_t part = 0; part < 5; ++part) {
        const int32_t sub =
            Data::theDataManager.createSection(Utils::formatted(L"Part %d", int(part + 1)), album, Data::INVALID_ID)
                ->getID();
        for (size_t i = part * perPart; i < std::min(ids.size(), (part + 1) * perPart); ++i) {
            Data::Image image;
            if (!Data::theDataManager.getImage(ids[i], image))
                continue;
            image.description = Utils::formatted(L"Photo %d of the bench", int(i + 1));
            Data::theDataManager.updateImage(image);
            Data::theDataManager.addImageToSection(sub, Data::CATEG_USED, image, Data::INVALID_ID);
        }
    }
    return album;
}

double createAlbum(int32_t album, int32_t scheme, bool mustSucceed = true)
{
    const auto start = std::chrono::steady_clock::now();
    WebAlbumCreator creator(
        [scheme](WebAlbums::WebAlbumOptions& options, QWidget*) {
            options.layout.colorScheme = scheme;
            options.openInBrowser = false;
            options.uploadToFTP = false;
            return true;
        },
        {});
    creator.createAlbum(album, nullptr);
    // A creation that fails early is quick: its time would pass.
    if (mustSucceed && !creator.wasSuccessful())
        std::printf("the album run's creation failed %s\n", Bench::verdict(Bench::check(false)));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using Bench::verdict;
    PHOTOS = Bench::envNumber("ORVANEL_BENCH_PHOTOS", PHOTOS);
    const fs::path top = Bench::workFolder("webalbum", PHOTOS, 1000, argc > 1 ? argv[1] : nullptr);
    fs::create_directories(top);
    // The album's options are saved and read back through the settings: a
    // run's own, not the user's nor another run's.
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    // The album's style sheets and navigation images are found, as the
    // installed program finds them, in the "Data" folder beside the program
    // (the build puts a copy there); a copy of the program run from another
    // folder takes the source tree's.
    std::error_code dataError;
    if (!fs::is_directory(Utils::findProgramDataPath("WebAlbums"), dataError)) {
        const fs::path sourceData = ORVANEL_BENCH_WEBALBUM_DATA;
        if (!fs::is_directory(sourceData, dataError))
            return Bench::cannotRun("the album's style sheets are neither in a Data folder beside the program nor in " +
                                    sourceData.string());
        WebAlbums::StdDirector::StdWebAlbumDirector::setDataFolder(sourceData);
        std::printf("the album's style sheets from %s\n", sourceData.c_str());
    }
    const fs::path source = top / "source";
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, PHOTOS, 10);
    std::system(("cat '" + source.string() + "'/*/* > /dev/null").c_str());

    // R: once first, for the images it makes; then once beside each run of
    // the first build and of the album's first creation, on the same
    // processors, so that both meet the same load.
    const fs::path vips = top / "vips";
    long referenceMade = 0;
    {
        const Bench::OnProcessors pinned(FIRST_PROCESSORS);
        const Cost cost = vipsOnce(source, vips);
        referenceMade = Bench::jpegsIn(vips);
        std::printf("R: vipsthumbnail, the large image from the photo and the thumbnail from it, %d photos, xargs -P %d "
                    "-n %d   %8.3f s, processor %.3f s\n",
                    PHOTOS, Bench::usableCores(), (PHOTOS + Bench::usableCores() - 1) / Bench::usableCores(),
                    cost.clock, cost.processor);
    }
    fs::remove_all(vips);
    if (!Bench::reportCount("images R made", referenceMade, 2L * PHOTOS))
        return Bench::finish(2);

    // glibc's allocator maps a block of its own for each large allocation
    // until a mapped block is freed, and from then on serves blocks up to
    // that size from its heap, where they are used again: as a program
    // that ran a while has long done (a 1,000-photo import does it, a
    // 300-photo one not). Until then each conversion's buffers are fresh
    // pages, faulted in one by one, which cost ours half again as much
    // processor time. One large block freed here makes every count measure
    // the program in the same, usual state.
    {
        void* block = std::malloc(LARGE_BLOCK);
        asm volatile("" : : "r"(block) : "memory");
        std::free(block);
    }
    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    StampingSession::reset();
    Plan plan;
    plan.images = Bench::importCatalogue(source, top / "catalogue");
    if (!Bench::reportCount("photos the import catalogued", (long long)plan.images.size(), PHOTOS))
        return Bench::finish(2);
    // The peak of the builds below, over the open catalogue's memory (the
    // generation and the import before may have peaked higher).
    const Bench::PeakWindow window;
    WebAlbums::WebAlbumOptions options;
    options.baseDirectory = top / "albums";
    options.albumFolderName = "Bench";
    fs::create_directories(options.baseDirectory);

    // The first build into an empty folder, each after a run of R on the
    // same processors.
    Run first;
    first.seconds = 1e100;
    double gap = 0;
    FirstRuns firstBuild;
    {
        const Bench::OnProcessors pinned(FIRST_PROCESSORS);
        firstBuild.workers = Bench::usableCores();
        for (int i = 0; i < FIRST_RUNS; ++i) {
            const Cost vipsCost = vipsOnce(source, vips);
            fs::remove_all(vips);
            fs::remove_all(options.getAlbumFolder());
            Utils::syncFileSystem(options.baseDirectory);
            StampingSession::reset();
            Run run;
            const Cost cost = costOf([&] { run = buildOnce(options, plan); });
            gap = std::max(gap, Bench::noteGap("first build", 0.25));
            firstBuild.add(vipsCost, cost);
            if (run.seconds < first.seconds)
                first = run;
        }
    }
    firstBuild.print("first build into an empty folder", FIRST_BUILD_PROCESSOR_TARGET, FIRST_BUILD_TIME_TARGET);
    std::printf("  images fetched %lld (expected %d), decoded %lld, files written %lld %s\n",
                (long long)first.counts.imagesFetched, PHOTOS, (long long)first.counts.imagesDecoded,
                (long long)first.counts.filesWritten, verdict(Bench::check(first.counts.imagesFetched == PHOTOS)));
    // Again, unchanged.
    const auto before = snapshot(options.getAlbumFolder());
    const long long readBefore = Bench::bytesReadSoFar();
    StampingSession::reset();
    Run again;
    again.seconds = 1e100;
    double findBuild = 1e100;
    for (int i = 0; i < SHORT_RUNS; ++i) {
        findBuild = std::min(findBuild, findOnce({source, options.getAlbumFolder()}));
        const Run run = buildOnce(options, plan);
        again.seconds = std::min(again.seconds, run.seconds);
        // Any of the three that fetched, decoded or wrote shows.
        if (i == 0 || run.counts.imagesFetched + run.counts.imagesDecoded + run.counts.filesWritten > 0)
            again.counts = run.counts;
    }
    gap = std::max(gap, Bench::noteGap("unchanged build", 0.25));
    const long long read = Bench::bytesReadSoFar() - readBefore;
    const auto after = snapshot(options.getAlbumFolder());
    int differing = 0;
    for (const auto& [path, state] : after)
        differing += before.count(path) == 0 || !(before.at(path) == state) ? 1 : 0;
    const uintmax_t pagesAndRecords = bytesOf(options.getAlbumFolder(), [](const fs::path& p) {
        return p.extension() == ".html" || p.filename() == "fileslist.dat";
    });
    std::printf("F: find -printf over the photos and the album     %8.3f s (best of %d, in turn with the build)\n",
                findBuild, SHORT_RUNS);
    std::printf("the same build, unchanged (best of %d)          %8.3f s  (%.2f x F; target <= %.1f) %s\n", SHORT_RUNS,
                again.seconds, again.seconds / findBuild, UNCHANGED_BUILD_TARGET,
                verdict(Bench::atMost(again.seconds / findBuild, UNCHANGED_BUILD_TARGET)));
    std::printf("  images fetched %lld, decoded %lld, files written %lld (targets 0) %s\n",
                (long long)again.counts.imagesFetched, (long long)again.counts.imagesDecoded,
                (long long)again.counts.filesWritten,
                verdict(Bench::check(again.counts.imagesFetched == 0 && again.counts.imagesDecoded == 0 &&
                                     again.counts.filesWritten == 0)));
    std::printf("  bytes read by the %d %lld (target < %llu: pages and record files + 1 MB, each) %s\n", SHORT_RUNS,
                read, (unsigned long long)(SHORT_RUNS * (pagesAndRecords + 1024 * 1024)),
                verdict(Bench::below(double(read), double(SHORT_RUNS * (pagesAndRecords + 1024 * 1024)))));
    std::printf("  entries whose inode, size, modified or change time differ: %d (target 0) %s\n", differing,
                verdict(Bench::check(differing == 0)));
    // One caption changed.
    plan.captions[plan.images[PHOTOS / 2]] = L"A new description";
    const Run caption = buildOnce(options, plan);
    std::printf("one caption changed                            %8.3f s  (files written %lld, expected 2: its page "
                "and the root's record file) %s\n",
                caption.seconds, (long long)caption.counts.filesWritten,
                verdict(Bench::check(caption.counts.filesWritten == 2)));

    // From a cancel to createFiles returning, at points over a build.
    double worstCancel = 0;
    int counted = 0;
    for (int point = 1; point <= 8; ++point) {
        fs::remove_all(options.getAlbumFolder());
        StampingSession::reset();
        StampingSession::cancelAfter(first.seconds * point / 9);
        const auto start = std::chrono::steady_clock::now();
        buildOnce(options, plan);
        const auto end = std::chrono::steady_clock::now();
        if (StampingSession::cancelSeen) {
            const double latency = std::chrono::duration<double>(end - StampingSession::cancelAt).count();
            std::printf("  build cancelled at point %d of 8: returned %.3f s later\n", point, latency);
            worstCancel = std::max(worstCancel, latency);
            ++counted;
        }
        (void)start;
    }
    StampingSession::reset();
    const long peak = window.above();
    std::printf("peak memory above the open catalogue           %8ld KB (target < 524288) %s\n", peak,
                verdict(Bench::below(double(peak), 524288)));
    std::printf("longest gap between progress calls             %8.3f s  (target < 0.25) %s\n", gap,
                verdict(Bench::below(gap, 0.25)));
    std::printf("from a cancel to createFiles returning         %8.3f s  (worst of %d points of 8; target < 0.3) %s\n",
                worstCancel, counted, verdict(Bench::check(counted > 0 && worstCancel < 0.3)));

    // The album run.
    WebAlbums::WebAlbumOptions albumOptions;
    albumOptions.load();
    albumOptions.baseDirectory = top / "albums";
    albumOptions.layout.thumbnailsPerPage = PER_PAGE;
    albumOptions.layout.includeLargeImages = true;
    albumOptions.save();
    const int32_t album = makeAlbum(plan.images);
    fs::remove_all(top / "albums" / "Bench Album");
    double planning = 1e100, planningProcessor = 1e100;
    for (int i = 0; i < SHORT_RUNS; ++i) {
        const double processorBefore = threadProcessorSeconds();
        WebAlbums::WebAlbumOptions planned = albumOptions;
        planned.sectionID = album;
        planned.albumFolderName = "Bench Album";
        const auto start = std::chrono::steady_clock::now();
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        WebAlbumBuilder builder(planned, session.get());
        builder.examineOutputFolder();
        WebAlbums::StdDirector::StdWebAlbumDirector director(builder, planned.layout, session.get());
        director.buildAlbum();
        planning = std::min(planning, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        planningProcessor = std::min(planningProcessor, threadProcessorSeconds() - processorBefore);
    }
    std::printf("R's processor time (the least of its runs)     %8.3f s\n", vipsProcessorSeconds);
    std::printf("album: planning alone (best of %d)              %8.3f s, processor %.3f s  (%.5f x R's processor time; "
                "target <= %.5f) %s\n",
                SHORT_RUNS, planning, planningProcessor, planningProcessor / vipsProcessorSeconds, PLANNING_TARGET,
                verdict(Bench::atMost(planningProcessor / vipsProcessorSeconds, PLANNING_TARGET)));
    // The first creation into an empty folder, each after a run of R on the
    // same processors.
    const fs::path albumFolder = top / "albums" / "Bench Album";
    double albumFirst = 1e100;
    double albumGap = 0;
    FirstRuns firstCreation;
    {
        const Bench::OnProcessors pinned(FIRST_PROCESSORS);
        firstCreation.workers = Bench::usableCores();
        for (int i = 0; i < FIRST_RUNS; ++i) {
            const Cost vipsCost = vipsOnce(source, vips);
            fs::remove_all(vips);
            fs::remove_all(albumFolder);
            Utils::syncFileSystem(albumOptions.baseDirectory);
            StampingSession::reset();
            const Cost cost = costOf([&] { createAlbum(album, 0); });
            albumGap = std::max(albumGap, Bench::noteGap("album creation", 0.25));
            albumFirst = std::min(albumFirst, cost.clock);
            firstCreation.add(vipsCost, cost);
        }
    }
    firstCreation.print("album: first creation", ALBUM_FIRST_PROCESSOR_TARGET, ALBUM_FIRST_TIME_TARGET);
    std::printf("album: longest gap between progress calls      %8.3f s  (target < 0.25) %s\n", albumGap,
                verdict(Bench::below(albumGap, 0.25)));
    const auto albumBefore = snapshot(albumFolder);
    double albumAgain = 1e100, findAlbum = 1e100;
    for (int i = 0; i < SHORT_RUNS; ++i) {
        findAlbum = std::min(findAlbum, findOnce({source, albumFolder}));
        albumAgain = std::min(albumAgain, createAlbum(album, 0));
    }
    const auto albumAfter = snapshot(albumFolder);
    int albumDiffering = 0;
    for (const auto& [path, state] : albumAfter)
        albumDiffering += albumBefore.count(path) == 0 || !(albumBefore.at(path) == state) ? 1 : 0;
    std::printf("F: find -printf over the photos and the album     %8.3f s (best of %d, in turn with the creation)\n",
                findAlbum, SHORT_RUNS);
    std::printf("album: the same creation, unchanged (best of %d) %7.3f s  (%.2f x F; target <= %.1f) %s\n",
                SHORT_RUNS, albumAgain, albumAgain / findAlbum, ALBUM_UNCHANGED_TARGET,
                verdict(Bench::atMost(albumAgain / findAlbum, ALBUM_UNCHANGED_TARGET)));
    std::printf("  entries whose inode, size, modified or change time differ: %d (target 0) %s\n", albumDiffering,
                verdict(Bench::check(albumDiffering == 0)));
    const double schemeChange = createAlbum(album, 1);
    const auto afterScheme = snapshot(albumFolder);
    std::string schemeChanged;
    for (const auto& [path, state] : afterScheme)
        if (albumAfter.count(path) == 0 || !(albumAfter.at(path) == state))
            if (fs::path(path).filename() != "fileslist.dat")
                schemeChanged += " " + path;
    std::printf("album: colour scheme changed                   %8.3f s; changed:%s\n", schemeChange,
                schemeChanged.c_str());

    // From a cancel to createAlbum returning, at points over a first
    // creation (examining, planning, the pages, the photos, the records).
    double albumWorstCancel = 0;
    int albumCounted = 0;
    for (int point = 1; point <= 8; ++point) {
        fs::remove_all(albumFolder);
        StampingSession::reset();
        StampingSession::cancelAfter(albumFirst * point / 9);
        createAlbum(album, 0, false);
        const auto end = std::chrono::steady_clock::now();
        if (StampingSession::cancelSeen) {
            const double latency = std::chrono::duration<double>(end - StampingSession::cancelAt).count();
            std::printf("  album cancelled at point %d of 8: returned %.3f s later\n", point, latency);
            albumWorstCancel = std::max(albumWorstCancel, latency);
            ++albumCounted;
        }
    }
    StampingSession::reset();

    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);

    std::printf("album: from a cancel to createAlbum returning  %8.3f s  (worst of %d points of 8; target < 0.3) %s\n",
                albumWorstCancel, albumCounted, verdict(Bench::check(albumCounted > 0 && albumWorstCancel < 0.3)));
    return Bench::finish();
}
