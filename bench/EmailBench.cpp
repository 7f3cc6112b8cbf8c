// E-mailing full-size phone photos against vipsthumbnail.
//
//   EmailBench [folder]
//
// 50 byte-unique phone photos (the shared generator) are catalogued in place
// into a fresh catalogue and sent with the box 640 x 480 at JPEG quality 80;
// a fake xdg-email first on PATH exits 0 at once. Each run is timed from the
// options dialog's answer to sendImages returning (the hand-over included),
// best of 5. R is vipsthumbnail --size 640x480 of the same files at Q=80 into
// an empty folder, run by xargs -P <cores> once before each run of ours (best
// of 5, so that both meet the same load); the figure is the ratio of the
// processor times (ours' threads, R's processes). Then: the longest gap
// between progress calls, the time from a cancel during the preparation to
// sendImages returning (at points spread over a sending; the conversion
// workers are joined by then, and no attachment may be left), and peak
// memory above the open catalogue.
//
// A folder given on the command line is used as it is; otherwise one is
// made below /tmp. The photos of an earlier run are used again only when
// they are the ones asked for; else they are made anew.
#include "BenchSupport.h"
#include "ImportedCatalogue.h"

#include "Data/DataManager.h"
#include "Email/EmailSender.h"
#include "Support/FakeMessageBoxes.h"
#include "Utils/Folders.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
using Bench::StampingSession;

namespace {

constexpr int PHOTOS = 50;
// The sending's most, as a ratio to R's processor time: about a quarter
// above what it measures (0.37 to 0.46), so that a sending half again as
// slow misses.
constexpr double SENDING_TARGET = 0.55;

// The catalogued photos' records, in order.
std::vector<Data::Image> catalogue(const fs::path& source, const fs::path& catalogueFolder)
{
    std::vector<Data::Image> images;
    for (int32_t id : Bench::importCatalogue(source, catalogueFolder)) {
        Data::Image image;
        if (Data::theDataManager.getImage(id, image))
            images.push_back(image);
    }
    return images;
}

// A fake xdg-email that notes it ran and exits 0.
void writeFakeXdgEmail(const fs::path& bin, const fs::path& ranMark)
{
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\n: > '" << ranMark.string() << "'\nexit 0\n";
    ::chmod((bin / "xdg-email").c_str(), 0755);
}

size_t filesIn(const fs::path& folder)
{
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        (void)entry;
        ++count;
    }
    return count;
}

struct Sending {
    // From the dialog's answer to sendImages returning.
    double seconds = 0;
    // The processor time all threads of the process spent meanwhile (the
    // dialog's answer comes at once: it is counted from the call).
    double processor = 0;
    bool handedOver = false;
};

// One sending; a cancel is pressed `cancelAfter` seconds after the dialog's
// answer when given.
Sending sendOnce(const std::vector<Data::Image>& images, const fs::path& ranMark, double cancelAfter = -1)
{
    fs::remove(ranMark);
    StampingSession::reset();
    std::chrono::steady_clock::time_point start;
    EmailSender sender([&](Email::EmailOptions& options, const std::vector<Data::Image>&, QWidget*) {
        options.options = ImageOutputOptions(640, 480);
        options.options.formatSpec = FileFormatSpec(FMT_UNCHANGED, 80);
        options.includeDescriptions = true;
        if (cancelAfter >= 0)
            StampingSession::cancelAfter(cancelAfter);
        start = std::chrono::steady_clock::now();
        return true;
    });
    const double processorBefore = Bench::processorSeconds();
    sender.sendImages(images, nullptr);
    Sending sending;
    sending.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sending.processor = Bench::processorSeconds() - processorBefore;
    sending.handedOver = fs::exists(ranMark);
    return sending;
}

// One run of R: its time on the clock, and the processor time of the
// processes it ran in `processor`.
double vipsOnce(const fs::path& source, const fs::path& out, double& processor)
{
    // An equal share of the photos for each processor, one vipsthumbnail
    // run a share with one libvips thread: the processes fill the
    // processors, and each start is paid once.
    const int cores = Bench::usableCores();
    const int share = (PHOTOS + cores - 1) / cores;
    const std::string command = "find '" + source.string() + "' -name '*.jpg' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P " +
                                std::to_string(cores) + " -n " + std::to_string(share) +
                                " sh -c 'vipsthumbnail \"$@\" --size 640x480 -o \"" + out.string() + "/%s.jpg[Q=80]\"' sh";
    const double before = Bench::childrenProcessorSeconds();
    const double clock = Bench::bestOf(
        1, [&] { fs::remove_all(out); fs::create_directories(out); },
        [&] {
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "failed: %s\n", command.c_str());
        });
    processor = Bench::childrenProcessorSeconds() - before;
    return clock;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path top = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvanel-bench-email";
    // The program's documents folder (and so its temporary folder) below the
    // bench's own folder; the fake xdg-email first on PATH.
    fs::create_directories(top / "home");
    ::setenv("HOME", (top / "home").c_str(), 1);
    const fs::path ranMark = top / "xdg-email-ran";
    writeFakeXdgEmail(top / "bin", ranMark);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((top / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
    QCoreApplication app(argc, argv);

    const fs::path source = top / "source";
    Bench::keepUniqueJpegs(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile", source, PHOTOS, 1);
    std::system(("cat '" + source.string() + "'/*/* > /dev/null").c_str());

    using Bench::verdict;

    Utils::UI::ProgressThread::setFactory([] { return std::make_unique<StampingSession>(); });
    Testing::FakeMessageBoxes boxes;
    const std::vector<Data::Image> images = catalogue(source, top / "catalogue");
    // Above the open catalogue: the import's higher peak before does not
    // hide the sending's.
    const Bench::PeakWindow openPeak;

    // The sending, best of 5, each after a run of R, so that both meet the
    // same load; the figure is the ratio of processor times (ours', of every
    // thread of the process; R's, of the processes it ran), which a wait
    // for a processor does not lengthen, the clock's printed beside.
    double best = 1e100, gap = 0, reference = 1e100, bestProcessor = 1e100, referenceProcessor = 1e100;
    bool allHandedOver = true;
    for (int i = 0; i < 5; ++i) {
        double processor = 0;
        reference = std::min(reference, vipsOnce(source, top / "vips", processor));
        referenceProcessor = std::min(referenceProcessor, processor);
        fs::remove_all(top / "vips");
        const Sending sending = sendOnce(images, ranMark);
        gap = std::max(gap, Bench::noteGap("sending", 0.25));
        best = std::min(best, sending.seconds);
        bestProcessor = std::min(bestProcessor, sending.processor);
        allHandedOver = allHandedOver && sending.handedOver;
    }
    const size_t attachments = filesIn(Utils::getTempFolder());
    std::printf("R: vipsthumbnail --size 640x480, %d photos, xargs -P %d (best of 5)   %8.3f s\n", PHOTOS,
                Bench::usableCores(), reference);
    std::printf("R's processor time                                 %8.3f s\n", referenceProcessor);
    std::printf("from the dialog's OK to the hand-over             %8.3f s of processor time  (%.2f x R; target <= %.2f; "
                "on the clock %.3f s, %.2f x R) %s\n",
                bestProcessor, bestProcessor / referenceProcessor, SENDING_TARGET, best, best / reference,
                verdict(Bench::atMost(bestProcessor / referenceProcessor, SENDING_TARGET)));
    std::printf("  handed over every time: %s; attachments left for the mail program: %zu (expected %d) %s\n",
                allHandedOver ? "yes" : "NO", attachments, PHOTOS,
                verdict(Bench::check(allHandedOver && attachments == size_t(PHOTOS))));
    std::printf("longest gap between progress calls                %8.3f s  (target < 0.25) %s\n", gap,
                verdict(Bench::below(gap, 0.25)));

    // From a cancel during the preparation to sendImages returning.
    double worstCancel = 0;
    int counted = 0, handedOverAfterCancel = 0;
    size_t leftAfterCancel = 0;
    for (int point = 1; point <= 8; ++point) {
        const Sending sending = sendOnce(images, ranMark, best * point / 10);
        const auto end = std::chrono::steady_clock::now();
        if (StampingSession::cancelSeen) {
            worstCancel =
                std::max(worstCancel, std::chrono::duration<double>(end - StampingSession::cancelAt).count());
            ++counted;
            handedOverAfterCancel += sending.handedOver ? 1 : 0;
            leftAfterCancel += filesIn(Utils::getTempFolder());
        }
    }
    StampingSession::reset();
    std::printf("from a cancel to sendImages returning             %8.3f s  (worst of %d points of 8; target < 0.3) %s\n",
                worstCancel, counted, verdict(Bench::check(counted > 0 && worstCancel < 0.3)));
    std::printf("  handed over after a cancel: %d, attachments left after a cancel: %zu (targets 0) %s\n",
                handedOverAfterCancel, leftAfterCancel,
                verdict(Bench::check(handedOverAfterCancel == 0 && leftAfterCancel == 0)));
    const long peak = openPeak.above();
    Data::theDataManager.shutdown();
    Utils::UI::ProgressThread::setFactory(nullptr);
    std::printf("peak memory above the open catalogue              %8ld KB (target < 262144) %s\n", peak,
                verdict(Bench::below(double(peak), 262144)));
    return Bench::finish();
}
