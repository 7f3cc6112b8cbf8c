// Speed of thumbnails, printed as ratios measured in the same run:
//  - the 320 x 240 thumbnail of a 24-megapixel JPEG made as the reader
//    thread makes it (decode with DCT scaling, fit, encode), against
//    libjpeg-turbo only decoding the same bytes at 1/8 scale (target: at
//    most 1.5 times as long), and against vipsthumbnail making the same
//    thumbnail from the file (Debian libvips-tools; one run over 20 copies,
//    its start spread over them; target: at least twice as fast);
//  - reading 1,000 cached thumbnails back from a reopened cache file
//    (target: under 0.5 s).
#include "BenchSupport.h"
#include "Images/CNBitmap.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

bool haveVipsThumbnail()
{
    return std::system("vipsthumbnail --version > /dev/null 2>&1") == 0;
}

void benchThumbnailOfPhoto(const std::filesystem::path& dir)
{
    CNBitmap photo;
    Bench::makePhotoLike(photo, WIDTH, HEIGHT);
    Utils::Buffer jpeg;
    photo.encode(FileFormatSpec(FMT_JPEG, 90), jpeg, nullptr);
    const std::filesystem::path file = dir / "photo.jpg";
    Utils::writeFile(file, jpeg);
    std::printf("24-megapixel JPEG, %zu bytes\n", jpeg.length());

    double turbo = Bench::bestOf(7, [&] {
        tjhandle h = tjInitDecompress();
        const int w = TJSCALED(WIDTH, (tjscalingfactor{1, 8}));
        const int hgt = TJSCALED(HEIGHT, (tjscalingfactor{1, 8}));
        std::vector<unsigned char> out(size_t(w) * hgt * 3);
        tjDecompress2(h, jpeg.data(), jpeg.length(), out.data(), w, 0, hgt, TJPF_BGR, 0);
        tjDestroy(h);
    });
    Utils::Buffer thumbnail;
    double oursInMemory = Bench::bestOf(7, [&] {
        bool valid = true;
        Utils::Buffer contents(jpeg);
        thumbnail.release();
        if (!Thumbnails::ThumbnailsReader::createThumbnail(file, contents, valid, thumbnail))
            std::fprintf(stderr, "thumbnail failed\n");
    });
    double oursFromFile = Bench::bestOf(7, [&] {
        bool valid = false;
        Utils::Buffer contents;
        Utils::Buffer out;
        Thumbnails::ThumbnailsReader::createThumbnail(file, contents, valid, out);
    });
    CNBitmap check;
    check.decode(thumbnail.data(), thumbnail.length(), "t.jpg", nullptr);
    std::printf("thumbnail %dx%d, %zu bytes\n", check.getSize().width(), check.getSize().height(),
                thumbnail.length());
    std::printf("thumbnail from memory %.4f s; libjpeg-turbo 1/8 decode only %.4f s; ratio %.2f (target <= 1.5)\n",
                oursInMemory, turbo, oursInMemory / turbo);
    if (!haveVipsThumbnail()) {
        std::printf("vipsthumbnail is not installed (Debian libvips-tools): no comparison with it\n");
        return;
    }
    // One vipsthumbnail over many copies of the file, so that its start
    // (about 0.3 s, most of a single run) is spread thin: per file.
    constexpr int VIPS_FILES = 20;
    std::string command = "vipsthumbnail";
    for (int i = 0; i < VIPS_FILES; ++i) {
        const std::filesystem::path copy = dir / ("copy" + std::to_string(i) + ".jpg");
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        command += " " + copy.string();
    }
    command += " --size 320x240 -o " + (dir / "%s-vips.jpg").string() + "[Q=80] > /dev/null 2>&1";
    const double vips = Bench::bestOf(3, [&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }) / VIPS_FILES;
    std::printf("thumbnail from the file %.4f s; vipsthumbnail %.4f s a file (one run over %d files); "
                "vips/ours %.2f (target >= 2)\n",
                oursFromFile, vips, VIPS_FILES, vips / oursFromFile);
}

void benchCachedThumbnails(const std::filesystem::path& dir)
{
    constexpr int COUNT = 1000;
    CNBitmap picture;
    Codecs::PixelBuffer p;
    p.allocate(320, 240, 3);
    std::mt19937 random(2);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 3; ++x)
            p.row(y)[x] = uint8_t((x / 3 + y + random() % 16) & 0xFF);
    picture.setPixels(std::move(p));
    Utils::Buffer data;
    picture.encode(FileFormatSpec(FMT_JPEG, 80), data, nullptr);

    const std::filesystem::path path = dir / "Albums-Thumbnails.vlbt";
    {
        ThumbnailsCache cache;
        cache.init(path, false);
        cache.setBulkMode(true);
        for (int32_t id = 1; id <= COUNT; ++id)
            cache.addThumbnail(id, id + 5000, data);
        cache.close();
    }
    ThumbnailsCache cache;
    cache.init(path, false);
    int read = 0;
    double seconds = Bench::bestOf(3, [&] {
        read = 0;
        for (int32_t id = 1; id <= COUNT; ++id) {
            ThumbnailHolder thumbnail;
            cache.readThumbnail(id, id + 5000, thumbnail);
            read += thumbnail != nullptr;
        }
    });
    std::printf("read and decoded %d cached thumbnails (%zu bytes each) in %.3f s (target < 0.5 s)\n", read,
                data.length(), seconds);
}

} // namespace

int main(int argc, char** argv)
{
    Bench::hugePagesForAll(argv);
    QCoreApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvanel-thumbnails-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    benchThumbnailOfPhoto(dir);
    benchCachedThumbnails(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
