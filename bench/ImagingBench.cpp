// Speed of decoding and of the pixel operations on a 24-megapixel picture,
// every figure the best of several runs in the same process:
//  - our JPEG decode against libjpeg-turbo's own decoder (tjDecompress2) on
//    the same bytes, and the DCT-scaled decode for a 1/8 target;
//  - each pixel operation against libvips doing the same operation on the
//    same picture in memory, through its C API, the result written to
//    memory (built when libvips-dev is installed), ours and libvips timed
//    in turn, run for run;
//  - the memory-bound operations against a memcpy of the picture, the
//    physical limit, made in the row bands and on the threads the
//    operations use and timed in turn with each operation, run for run:
//    into a buffer already in use, and into fresh memory. Both run on the
//    same two processors (so on the same two threads), and what is held to
//    a target is the processor time all threads spent on a run, best of
//    the runs: the time on the clock is printed beside it, but on a loaded
//    machine it is mostly the helpers' waits for a processor, which swing
//    run for run and side by side.
// Each operation is timed twice: as it runs in the program once a picture
// of the size has been let go (an edit replacing the picture, a batch),
// its result written into memory the picture memory kept for reuse; and
// into fresh memory from the system (the kept blocks given back before
// each run), as the first edit of a session runs, which pays the page
// faults; libvips always writes into fresh memory.
// Targets: every operation at least as fast as libvips (ratio <= 1), the
// memory-bound ones about a quarter above the worst ratio of processor
// times they measured on two processors, into memory in use and into fresh
// memory each, quiet and beside a build on the other processors alike, so
// that one made half again as slow misses. Measured on an AMD EPYC, Zen 5
// (lscpu family 26, model 2), 8 processors, the bench on 4-7, in use /
// fresh: rotate 180 1.57-1.76 / 1.32-1.37 (targets 2.2 / 1.7), flip
// 1.54-1.77 / 1.30-1.37 (2.2 / 1.7), crop 1.06-1.23 / 0.98-1.03 (1.5 /
// 1.3), brightness 1.98-2.46 / 1.57-1.66 (2.95, a fifth above, as a
// quarter would let a slowdown of half of its best run pass / 2.1),
// saturation 3.25-3.47 / 2.18-2.27 (4.3 / 2.8); every band made half again
// as slow measured 2.61-5.32 / 1.51-3.37, all ten missing. The ratios
// to libvips (0.06 to 0.5) hold ours at least as fast as it and would let
// a slowdown of half pass: the operations that are not memory-bound have
// no tighter figure.
#include "BenchSupport.h"
#include "Images/CNBitmap.h"
#include "Images/ParallelRows.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Utils/Buffer.h"
#include "Utils/Processors.h"

#include <turbojpeg.h>

#ifdef ORVANEL_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr int RUNS = 7;
// The memory-bound operations and their copy run on this many processors.
constexpr int COPY_PROCESSORS = 2;

#ifdef ORVANEL_HAVE_VIPS
// One libvips pipeline from the picture to a new image; null on failure.
using VipsOp = std::function<VipsImage*(VipsImage* in)>;

VipsImage* unref(VipsImage* a, VipsImage* keep)
{
    g_object_unref(a);
    return keep;
}

// The same operations as ours, in libvips terms (our pixels are B, G, R).
std::vector<std::pair<std::string, VipsOp>> vipsOps()
{
    return {
        {"resize to 1/4 area",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_resize(in, &out, 0.5, "kernel", VIPS_KERNEL_CUBIC, nullptr) ? nullptr : out;
         }},
        {"rotate 90",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_rot(in, &out, VIPS_ANGLE_D90, nullptr) ? nullptr : out;
         }},
        {"rotate 180",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_rot(in, &out, VIPS_ANGLE_D180, nullptr) ? nullptr : out;
         }},
        {"flip horizontal",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr) ? nullptr : out;
         }},
        {"crop",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_crop(in, &out, 100, 100, WIDTH - 200, HEIGHT - 200, nullptr) ? nullptr : out;
         }},
        {"brightness/contrast",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             // (pixel - 128) 1.32 + 128 + 25.5, as ours with contrast 8 and
             // brightness 10.
             return vips_linear1(in, &out, 1.32, 128 * (1 - 1.32) + 25.5, "uchar", TRUE, nullptr) ? nullptr : out;
         }},
        {"saturation",
         [](VipsImage* in) {
             // grey + f (pixel - grey) as one 3 x 3 matrix, f = 1.4.
             const double f = 1.4, wb = 29 / 256.0, wg = 150 / 256.0, wr = 77 / 256.0;
             VipsImage* m = vips_image_new_matrixv(3, 3, f + (1 - f) * wb, (1 - f) * wg, (1 - f) * wr,
                                                   (1 - f) * wb, f + (1 - f) * wg, (1 - f) * wr, (1 - f) * wb,
                                                   (1 - f) * wg, f + (1 - f) * wr);
             VipsImage* mixed = nullptr;
             VipsImage* out = nullptr;
             int bad = vips_recomb(in, &mixed, m, nullptr);
             g_object_unref(m);
             if (bad)
                 return static_cast<VipsImage*>(nullptr);
             bad = vips_cast(mixed, &out, VIPS_FORMAT_UCHAR, nullptr);
             return unref(mixed, bad ? nullptr : out);
         }},
        {"auto colour levels",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_hist_norm(in, &out, nullptr) ? nullptr : out;
         }},
        {"sharpness",
         [](VipsImage* in) {
             // pixel + 0.8 (pixel - mean of 3 x 3), in integers over 45.
             VipsImage* m = vips_image_new_matrixv(3, 3, -4.0, -4.0, -4.0, -4.0, 77.0, -4.0, -4.0, -4.0, -4.0);
             vips_image_set_double(m, "scale", 45);
             vips_image_set_double(m, "offset", 0);
             VipsImage* out = nullptr;
             int bad = vips_conv(in, &out, m, "precision", VIPS_PRECISION_INTEGER, nullptr);
             g_object_unref(m);
             return bad ? nullptr : out;
         }},
        {"unsharp mask r5",
         [](VipsImage* in) {
             // pixel + (pixel - blur), the blur a Gaussian of sigma 2.5.
             VipsImage* blur = nullptr;
             VipsImage* twice = nullptr;
             VipsImage* sharp = nullptr;
             VipsImage* out = nullptr;
             if (vips_gaussblur(in, &blur, 2.5, "precision", VIPS_PRECISION_INTEGER, nullptr))
                 return static_cast<VipsImage*>(nullptr);
             if (vips_linear1(in, &twice, 2.0, 0.0, nullptr))
                 return unref(blur, nullptr);
             int bad = vips_subtract(twice, blur, &sharp, nullptr);
             g_object_unref(twice);
             g_object_unref(blur);
             if (bad)
                 return static_cast<VipsImage*>(nullptr);
             bad = vips_cast(sharp, &out, VIPS_FORMAT_UCHAR, nullptr);
             return unref(sharp, bad ? nullptr : out);
         }},
    };
}

// The best time of `runs` runs of a libvips pipeline, its result written
// to memory; 0 when it failed.
double timeVips(VipsImage* in, const VipsOp& op, int runs)
{
    bool failed = false;
    double t = Bench::bestOf(runs, [&] {
        VipsImage* out = op(in);
        if (!out) {
            failed = true;
            return;
        }
        size_t size = 0;
        void* memory = vips_image_write_to_memory(out, &size);
        if (!memory)
            failed = true;
        g_free(memory);
        g_object_unref(out);
    });
    if (failed)
        std::fprintf(stderr, "libvips failed: %s\n", vips_error_buffer());
    return failed ? 0 : t;
}
#endif

double processorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time every thread of the process spent on one run of `fn`
// after an untimed `prepare`, in seconds: the work, without the waits for a
// processor that a loaded machine adds to the time on the clock.
double processorTimeOf(const std::function<void()>& prepare, const std::function<void()>& fn)
{
    prepare();
    const double before = processorSeconds();
    fn();
    return processorSeconds() - before;
}

} // namespace

int main(int, char** argv)
{
    Bench::hugePagesForAll(argv);
    CNBitmap photo;
    Bench::makePhotoLike(photo, WIDTH, HEIGHT);
    const Codecs::PixelBuffer& pixels = photo.pixels();
    const size_t bytes = pixels.byteSize();
    Utils::Buffer jpeg;
    photo.encode(FileFormatSpec(FMT_JPEG, 90), jpeg, nullptr);
    std::printf("24-megapixel picture: %zu bytes of pixels, %zu bytes as JPEG; best of %d runs\n", bytes,
                jpeg.length(), RUNS);

    double turbo = Bench::bestOf(RUNS, [&] {
        tjhandle h = tjInitDecompress();
        std::vector<unsigned char> out(size_t(WIDTH) * HEIGHT * 3);
        tjDecompress2(h, jpeg.data(), jpeg.length(), out.data(), WIDTH, 0, HEIGHT, TJPF_BGR, 0);
        tjDestroy(h);
    });
    double ours = Bench::bestOf(RUNS, [&] {
        CNBitmap b;
        b.decode(jpeg.data(), jpeg.length(), "a.jpg", nullptr);
    });
    double scaled = Bench::bestOf(RUNS, [&] {
        Codecs::DecodeOptions o;
        o.minWidth = WIDTH / 8;
        o.minHeight = HEIGHT / 8;
        Codecs::PixelBuffer out;
        Codecs::decode(Codecs::Format::Jpeg, jpeg.data(), jpeg.length(), o, out);
    });
    std::printf("decode full size: ours %.4f s, libjpeg-turbo %.4f s, ratio %.2f\n", ours, turbo, ours / turbo);
    std::printf("decode for a 1/8 target (DCT scaling): %.4f s, %.1f times faster than full\n", scaled,
                ours / scaled);

    // The physical limit: one memcpy of the picture, into memory in use and
    // into fresh memory taken as our pictures take it.
    volatile uint8_t sink = 0;
    std::unique_ptr<uint8_t[]> warm(new uint8_t[bytes]);
    std::memset(warm.get(), 1, bytes);
    const auto releaseKept = [] { Codecs::PixelMemory::releaseKept(); };
    // The copy runs in the row bands and on the threads the operations use
    // (every usable processor), so that the limit is that of the same
    // processors.
    const size_t rowBytes = pixels.stride();
    const auto copyInBands = [&](uint8_t* to) {
        Images::ParallelRows::run(pixels.height(), pixels.width(), [&](int first, int end) {
            std::memcpy(to + size_t(first) * rowBytes, pixels.row(first), size_t(end - first) * rowBytes);
        }, nullptr);
    };
    const auto copyWarm = [&] {
        copyInBands(warm.get());
        sink = sink + warm[bytes / 2];
    };
    const auto copyFresh = [&] {
        Codecs::PixelBuffer fresh;
        fresh.allocate(pixels.width(), pixels.height(), pixels.channels());
        copyInBands(fresh.data());
        sink = sink + fresh.data()[bytes / 2];
    };
    const double memcpyWarm = Bench::bestOf(RUNS, copyWarm);
    const double memcpyFresh = Bench::bestOf(RUNS, releaseKept, copyFresh);
    std::printf("one memcpy of the picture on %d processors: %.4f s into memory in use, %.4f s into fresh memory\n",
                Utils::usableProcessors(), memcpyWarm, memcpyFresh);

    struct Op {
        const char* name;
        // Its targets against the copy of the picture, into memory in use
        // and into fresh memory; 0: not memory-bound.
        double copyTarget;
        double freshCopyTarget;
        std::function<void(CNBitmap&)> ours;
    };
    const std::vector<Op> ops = {
        {"resize to 1/4 area", 0, 0, [&](CNBitmap& d) { photo.resize(WIDTH / 2, HEIGHT / 2, d); }},
        {"rotate 90", 0, 0, [&](CNBitmap& d) { photo.rotate(90, d); }},
        {"rotate 180", 2.2, 1.7, [&](CNBitmap& d) { photo.rotate(180, d); }},
        {"flip horizontal", 2.2, 1.7, [&](CNBitmap& d) { photo.flip(true, d); }},
        {"crop", 1.5, 1.3, [&](CNBitmap& d) { photo.crop(100, 100, WIDTH - 200, HEIGHT - 200, d); }},
        {"brightness/contrast", 2.95, 2.1, [&](CNBitmap& d) { photo.changeBrightness(10, 8, 0, d); }},
        {"saturation", 4.3, 2.8, [&](CNBitmap& d) { photo.changeSaturation(40, d); }},
        {"auto colour levels", 0, 0, [&](CNBitmap& d) { photo.autoColorLevels(d); }},
        {"sharpness", 0, 0, [&](CNBitmap& d) { photo.changeSharpness(40, d); }},
        {"unsharp mask r5", 0, 0, [&](CNBitmap& d) { photo.applyUnsharpMask(100, 5, 3, d); }},
        {"red eye (whole picture)", 0, 0, [&](CNBitmap& d) { photo.fixRedEye(0, 0, WIDTH - 1, HEIGHT - 1, 128, d); }},
    };

#ifdef ORVANEL_HAVE_VIPS
    if (VIPS_INIT(argv[0]))
        std::fprintf(stderr, "libvips does not start: %s\n", vips_error_buffer());
    VipsImage* in = vips_image_new_from_memory(pixels.data(), bytes, WIDTH, HEIGHT, 3, VIPS_FORMAT_UCHAR);
    const auto vips = vipsOps();
#else
    Bench::cannotMeasure("every operation against libvips", "built without libvips (libvips-dev)");
#endif
    std::printf("%-24s %8s %8s %9s %6s %6s %-6s  %s\n", "operation", "ours s", "fresh s", "libvips s", "ratio",
                "fresh", "(<= 1)", "processor time / copy's, fresh / fresh copy's");
    for (const Op& op : ops) {
        const auto run = [&] {
            CNBitmap d;
            op.ours(d);
        };
        double t = 1e100, tFresh = 1e100;
        // Each operation is timed in turn with its references, run for run
        // (libvips, and for a memory-bound one the copy it is held to), so
        // that both meet the same load on the processors and the memory.
        double copiedWarm = 1e100, copiedFresh = 1e100;
        double v = 1e100;
        bool hasVips = false;
#ifdef ORVANEL_HAVE_VIPS
        const VipsOp* vop = nullptr;
        for (const auto& [name, candidate] : vips)
            if (name == op.name)
                vop = &candidate;
        hasVips = vop != nullptr;
#endif
        // A memory-bound one runs many more times, on a few processors
        // with its copy on the same threads: its ratio to the copy is of
        // two short times, and of their processor times, which a loaded
        // machine leaves as they are.
        const bool memoryBound = op.copyTarget > 0;
        const int turns = memoryBound ? 3 * RUNS : RUNS;
        std::unique_ptr<Bench::OnProcessors> pinned;
        if (memoryBound)
            pinned = std::make_unique<Bench::OnProcessors>(COPY_PROCESSORS);
        const auto none = [] {};
        double work = 1e100, workFresh = 1e100, copyWork = 1e100, copyWorkFresh = 1e100;
        for (int i = 0; i < turns; ++i) {
            t = std::min(t, Bench::bestOf(1, run));
            tFresh = std::min(tFresh, Bench::bestOf(1, releaseKept, run));
            if (memoryBound) {
                copiedWarm = std::min(copiedWarm, Bench::bestOf(1, copyWarm));
                copiedFresh = std::min(copiedFresh, Bench::bestOf(1, releaseKept, copyFresh));
                work = std::min(work, processorTimeOf(none, run));
                workFresh = std::min(workFresh, processorTimeOf(releaseKept, run));
                copyWork = std::min(copyWork, processorTimeOf(none, copyWarm));
                copyWorkFresh = std::min(copyWorkFresh, processorTimeOf(releaseKept, copyFresh));
            }
#ifdef ORVANEL_HAVE_VIPS
            // A failed run (0) leaves the figure without its reference.
            if (vop != nullptr && v > 0 && i < RUNS)
                v = std::min(v, timeVips(in, *vop, 1));
#endif
        }
        const int processorsUsed = Utils::usableProcessors();
        pinned.reset();
        if (!hasVips || v >= 1e100)
            v = 0;
        std::printf("%-24s %8.4f %8.4f", op.name, t, tFresh);
        // At least as fast as libvips; an operation libvips failed to do
        // has no ratio, and misses.
        if (v > 0)
            std::printf(" %9.4f %6.2f %6.2f %-6s", v, t / v, tFresh / v, Bench::verdict(Bench::atMost(t / v, 1)));
        else if (hasVips)
            std::printf(" %9s %6s %6s %-6s", "failed", "-", "-", Bench::verdict(Bench::check(false)));
        else
            std::printf(" %9s %6s %6s %-6s", "-", "-", "-", "");
        if (memoryBound) {
            const bool warmOk = Bench::atMost(work / copyWork, op.copyTarget);
            const bool freshOk = Bench::atMost(workFresh / copyWorkFresh, op.freshCopyTarget);
            std::printf("  %5.2f, %5.2f (<= %.2f, %.2f) %s  [clock %.2f, %.2f; copy %.4f, %.4f s; %d processors]", work / copyWork,
                        workFresh / copyWorkFresh, op.copyTarget, op.freshCopyTarget, Bench::verdict(warmOk && freshOk),
                        t / copiedWarm, tFresh / copiedFresh, copiedWarm, copiedFresh, processorsUsed);
        }
        std::printf("\n");
    }
#ifdef ORVANEL_HAVE_VIPS
    g_object_unref(in);
    vips_shutdown();
#endif
    return Bench::finish();
}
