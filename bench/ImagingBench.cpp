// Speed of decoding and of the pixel operations on a 24-megapixel picture,
// printed as ratios measured in the same run:
//  - our JPEG decode against libjpeg-turbo's own decoder (tjDecompress2) on
//    the same bytes, and the DCT-scaled decode for a 1/8 target;
//  - each pixel operation against libvips doing the same operation (when
//    the vips command is installed: Debian libvips-tools). vips's time is
//    that of the operation run minus a plain copy run, so that loading and
//    saving its own .v files do not count against it.
#include "BenchSupport.h"
#include "Images/CNBitmap.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Utils/Buffer.h"

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

bool haveVips()
{
    return std::system("vips --version > /dev/null 2>&1") == 0;
}

double timeCommand(const std::string& command)
{
    return Bench::bestOf(3, [&] {
        if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

} // namespace

int main()
{
    CNBitmap photo;
    Bench::makePhotoLike(photo, WIDTH, HEIGHT);
    Utils::Buffer jpeg;
    photo.encode(FileFormatSpec(FMT_JPEG, 90), jpeg, nullptr);
    std::printf("24-megapixel JPEG, %zu bytes\n", jpeg.length());

    double turbo = Bench::bestOf(5, [&] {
        tjhandle h = tjInitDecompress();
        std::vector<unsigned char> out(size_t(WIDTH) * HEIGHT * 3);
        tjDecompress2(h, jpeg.data(), jpeg.length(), out.data(), WIDTH, 0, HEIGHT, TJPF_BGR, 0);
        tjDestroy(h);
    });
    double ours = Bench::bestOf(5, [&] {
        CNBitmap b;
        b.decode(jpeg.data(), jpeg.length(), "a.jpg", nullptr);
    });
    double scaled = Bench::bestOf(5, [&] {
        Codecs::DecodeOptions o;
        o.minWidth = WIDTH / 8;
        o.minHeight = HEIGHT / 8;
        Codecs::PixelBuffer out;
        Codecs::decode(Codecs::Format::Jpeg, jpeg.data(), jpeg.length(), o, out);
    });
    std::printf("decode full size: ours %.3f s, libjpeg-turbo %.3f s, ratio %.2f\n", ours, turbo, ours / turbo);
    std::printf("decode for a 1/8 target (DCT scaling): %.3f s, %.1f times faster than full\n", scaled,
                ours / scaled);

    struct Op {
        const char* name;
        std::function<void(CNBitmap&)> ours;
        const char* vips; // arguments after "vips", with IN and OUT
    };
    const std::vector<Op> ops = {
        {"resize to 1/4 area", [&](CNBitmap& d) { photo.resize(WIDTH / 2, HEIGHT / 2, d); }, "resize IN OUT 0.5 --kernel cubic"},
        {"rotate 90", [&](CNBitmap& d) { photo.rotate(90, d); }, "rot IN OUT d90"},
        {"rotate 180", [&](CNBitmap& d) { photo.rotate(180, d); }, "rot IN OUT d180"},
        {"flip horizontal", [&](CNBitmap& d) { photo.flip(true, d); }, "flip IN OUT horizontal"},
        {"crop", [&](CNBitmap& d) { photo.crop(100, 100, WIDTH - 200, HEIGHT - 200, d); }, "crop IN OUT 100 100 5800 3800"},
        {"brightness/contrast", [&](CNBitmap& d) { photo.changeBrightness(20, 20, 0, d); }, "linear IN OUT 1.2 10 --uchar"},
        {"saturation", [&](CNBitmap& d) { photo.changeSaturation(40, d); }, nullptr},
        {"auto colour levels", [&](CNBitmap& d) { photo.autoColorLevels(d); }, "hist_norm IN OUT"},
        {"sharpness", [&](CNBitmap& d) { photo.changeSharpness(40, d); }, "sharpen IN OUT --sigma 0.5"},
        {"unsharp mask r5", [&](CNBitmap& d) { photo.applyUnsharpMask(100, 5, 3, d); }, "sharpen IN OUT --sigma 2.5"},
        {"red eye (whole picture)", [&](CNBitmap& d) { photo.fixRedEye(0, 0, WIDTH - 1, HEIGHT - 1, 128, d); }, nullptr},
    };

    bool vips = haveVips();
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvanel-imaging-bench";
    std::filesystem::create_directories(dir);
    std::string in = (dir / "in.v").string();
    std::string out = (dir / "out.v").string();
    double vipsCopy = 0;
    if (vips) {
        Utils::Buffer ppm;
        photo.encode(FileFormatSpec(FMT_PPM, 80), ppm, nullptr);
        std::string ppmPath = (dir / "in.ppm").string();
        FILE* f = std::fopen(ppmPath.c_str(), "wb");
        std::fwrite(ppm.data(), 1, ppm.length(), f);
        std::fclose(f);
        std::system(("vips copy " + ppmPath + " " + in).c_str());
        vipsCopy = timeCommand("vips copy " + in + " " + out);
    } else {
        std::printf("vips is not installed (Debian libvips-tools): only our times are printed\n");
    }
    for (const Op& op : ops) {
        double t = Bench::bestOf(3, [&] {
            CNBitmap d;
            op.ours(d);
        });
        if (!vips || !op.vips) {
            std::printf("%-26s ours %.3f s\n", op.name, t);
            continue;
        }
        std::string args = op.vips;
        args.replace(args.find("IN"), 2, in);
        args.replace(args.find("OUT"), 3, out);
        double v = std::max(1e-3, timeCommand("vips " + args) - vipsCopy);
        std::printf("%-26s ours %.3f s, libvips %.3f s, ratio %.2f\n", op.name, t, v, t / v);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
