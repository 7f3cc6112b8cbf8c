// Makes the thumbnail of every image file named on the command line (folders
// are walked recursively) through the code of the thumbnail reader thread,
// on as many threads as the benchmark may use processors, and prints one
// line per file as it is made: its format, size, the thumbnail's size and
// the time taken, or the error; then the totals. A damaged file is reported
// as an error like any other failure, and counts as a miss.
//
//     ThumbnailBatch photos/ more/IMG_0001.JPG
//
// Without a name, the files are byte-unique copies of the sample photos of
// the test data (the phone photos the other benchmarks copy), 200 of them
// (ORVANEL_BENCH_PHOTOS takes another count, in a folder of its own below
// /tmp kept for the next run), and the batch is measured against R,
// vipsthumbnail making the same 320 x 240 thumbnails of the same files with
// `xargs -P <usable processors>` and one libvips thread each, run before
// each run of the batch: the least processor time of 3 runs of the batch
// (every thread of this process) against the least of 3 of R's (its
// processes), so that other programs on the same processors, which make
// both sides wait for a processor, move neither figure. The clocks' ratio
// is printed beside it. Named files are made and printed without R, and
// the comparison is said to be left out.
#include "BenchSupport.h"
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string utf8(const tstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// An exception's description on one line.
std::string oneLine(const tstring& text)
{
    return QString::fromStdWString(text).simplified().toStdString();
}

std::string displayPath(const fs::path& path)
{
    return utf8(Utils::pathToText(path));
}

struct Totals {
    int files = 0;
    int made = 0;
    int failed = 0;
    double seconds = 0;
    uintmax_t bytes = 0;
};

// One file's thumbnail; its line printed when `print`.
void makeOne(const fs::path& path, Totals& totals, std::mutex& lock, bool print)
{
    std::string format = "?";
    ImageFileFormat fileFormat;
    if (ImageUtils::getFileFormat(path, fileFormat))
        format = utf8(ImageUtils::getFileFormatName(fileFormat));
    std::string line = displayPath(path) + ": " + format;
    bool made = false;
    double seconds = 0;
    uintmax_t bytes = 0;
    try {
        auto start = std::chrono::steady_clock::now();
        Utils::Buffer contents;
        bool valid = false;
        Utils::Buffer thumbnail;
        tstring error;
        made = Thumbnails::ThumbnailsReader::createThumbnail(path, contents, valid, thumbnail, &error);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = contents.length();
        if (!made) {
            line += ", error: " + oneLine(error);
        } else if (print) {
            CNBitmap source;
            source.readMetadata(false, path, &contents);
            CNBitmap thumb;
            thumb.readMetadata(false, "thumbnail.jpg", &thumbnail);
            char text[160];
            std::snprintf(text, sizeof text, ", %dx%d, thumbnail %dx%d (%zu bytes), %.1f ms",
                          source.getSize().width(), source.getSize().height(), thumb.getSize().width(),
                          thumb.getSize().height(), thumbnail.length(), seconds * 1000);
            line += text;
        }
    } catch (const Utils::Exceptions::SLException& e) {
        line += ", error: " + oneLine(e.getFullDescription());
    } catch (const std::exception& e) {
        line += ", error: " + std::string(e.what());
    }
    const std::lock_guard<std::mutex> hold(lock);
    ++totals.files;
    totals.made += made ? 1 : 0;
    totals.failed += made ? 0 : 1;
    totals.seconds += seconds;
    totals.bytes += bytes;
    if (print || !made)
        std::printf("%s\n", line.c_str());
}

// The files named, folders walked, in order; what is neither file nor
// folder is said and counted as failed.
void walk(const fs::path& path, std::vector<fs::path>& files, Totals& totals)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator i(path, ec), end; !ec && i != end; i.increment(ec))
            entries.push_back(i->path());
        if (ec)
            std::printf("%s: error: %s\n", displayPath(path).c_str(), ec.message().c_str());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries)
            walk(entry, files, totals);
        return;
    }
    if (fs::is_regular_file(path, ec)) {
        files.push_back(path);
        return;
    }
    ++totals.files;
    ++totals.failed;
    std::printf("%s: error: not a file or folder\n", displayPath(path).c_str());
}

// Every file's thumbnail, on `threads` threads taking the files in turn.
Totals makeAll(const std::vector<fs::path>& files, int threads, bool print)
{
    Totals totals;
    std::mutex lock;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++)
                makeOne(files[i], totals, lock, print);
        });
    for (std::thread& worker : workers)
        worker.join();
    return totals;
}

using Bench::RunTimes;

// vipsthumbnail over the same files, once: an equal share for each
// processor, one run a share with one libvips thread, so each start is paid
// once. `made` is how many thumbnails it made; its processor time is that
// of its processes (xargs, the shells and vipsthumbnail).
RunTimes vipsOnce(const fs::path& photos, const fs::path& out, int files, int cores, long& made)
{
    const int share = (files + cores - 1) / cores;
    const std::string command = "find " + Bench::shellQuoted(photos) +
                                " -name '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P " + std::to_string(cores) +
                                " -n " + std::to_string(share) + " sh -c 'vipsthumbnail \"$@\" --size 320x240 -o \"" +
                                out.string() + "/%s.jpg[Q=80]\"' sh";
    fs::remove_all(out);
    fs::create_directories(out);
    const Bench::RunTimes took = Bench::timedCommand(command);
    made = Bench::jpegsIn(out);
    fs::remove_all(out);
    return took;
}

// The most the batch may take, as a ratio of processor times to R's: about
// a quarter above what it measures, so that a batch half again as slow
// misses. On an AMD EPYC (Zen 5, 4 processors), quiet and beside a build on
// the other processors, and with another busy program on the same four
// processors, it measures 0.395-0.426 (a thumbnail half again as slow, by
// a busy loop on the thread: 0.67); the clocks' ratio, 0.40-0.44 quiet,
// rose to 0.62-0.85 with other work on the same processors, which R's
// processes and our four threads share differently.
constexpr double BATCH_TARGET = 0.52;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<fs::path> named(argv + 1, argv + argc);
    const int cores = Bench::announceCores();
    fs::path photos;
    int count = 0;
    if (named.empty()) {
        count = Bench::envNumber("ORVANEL_BENCH_PHOTOS", 200);
        const fs::path top = Bench::workFolder("thumbnailbatch", count, 200);
        photos = top / "photos";
        const fs::path samples = fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile";
        std::printf("no file named: %d copies of the sample photos in %s\n", count, samples.c_str());
        if (Bench::keepUniqueJpegs(samples, photos, count, 4) != count)
            return Bench::finish(2);
        named.push_back(photos);
    }
    Totals walked;
    std::vector<fs::path> files;
    for (const fs::path& path : named)
        walk(path, files, walked);
    const bool compared = !photos.empty() && std::system("vipsthumbnail --version > /dev/null 2>&1") == 0;
    // The best of 3, the first run printing each file's line; each run
    // after one of R when there is one, so that both meet the same load.
    RunTimes best, reference;
    long made = count;
    Totals totals;
    for (int run = 0; run < 3; ++run) {
        if (compared) {
            long madeNow = 0;
            reference.keepLeast(vipsOnce(photos, photos.parent_path() / "vips", count, cores, madeNow));
            made = std::min(made, madeNow);
        }
        RunTimes ours;
        const double processorBefore = Bench::processorSeconds();
        const auto start = std::chrono::steady_clock::now();
        const Totals one = makeAll(files, cores, run == 0);
        ours.clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours.processor = Bench::processorSeconds() - processorBefore;
        best.keepLeast(ours);
        if (run == 0)
            totals = one;
    }
    totals.files += walked.files;
    totals.failed += walked.failed;
    std::printf("%d files: %d thumbnails, %d errors; %.1f MB read, %.1f ms a file on one thread\n", totals.files,
                totals.made, totals.failed, double(totals.bytes) / 1e6,
                totals.files ? totals.seconds * 1000 / totals.files : 0.0);
    Bench::reportCount("files without a thumbnail", totals.failed, 0);
    if (!compared) {
        Bench::inform("the batch on every usable processor (best of 3)", best.clock, "s", 1);
        if (photos.empty()) {
            Bench::leaveOut("the batch against vipsthumbnail, which runs on the sample set (name no file)");
            return Bench::finish();
        }
        Bench::cannotMeasure("the batch against vipsthumbnail", "vipsthumbnail is not installed (libvips-tools)");
        return Bench::finish();
    }
    std::printf("R: vipsthumbnail --size 320x240, %d photos, xargs -P %d (least of 3)  %8.3f s, processor %8.3f s\n",
                count, cores, reference.clock, reference.processor);
    if (!Bench::reportCount("thumbnails R made (its least)", made, count))
        return Bench::finish(2);
    std::printf("the batch on %d threads (least of 3)               %8.3f s, processor %8.3f s (clock %.3f x R)\n",
                cores, best.clock, best.processor, best.clock / reference.clock);
    Bench::report("the batch, processor time (x R's)", best.processor / reference.processor, BATCH_TARGET, "x", 1);
    return Bench::finish();
}
