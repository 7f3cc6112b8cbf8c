// Makes the thumbnail of every image file named on the command line (folders
// are walked recursively) through the code of the thumbnail reader thread,
// and prints one line per file: its format, size, the thumbnail's size and
// the time taken, or the error; then the totals. A damaged file is reported
// as an error like any other failure.
//
//     ThumbnailBatch photos/ more/IMG_0001.JPG
//
// Without a name, the sample photos of the test data (the phone photos the
// other benchmarks copy) are the files.
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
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

void makeOne(const fs::path& path, Totals& totals)
{
    ++totals.files;
    std::string format = "?";
    ImageFileFormat fileFormat;
    if (ImageUtils::getFileFormat(path, fileFormat))
        format = utf8(ImageUtils::getFileFormatName(fileFormat));
    std::string line = displayPath(path) + ": " + format;
    try {
        auto start = std::chrono::steady_clock::now();
        Utils::Buffer contents;
        bool valid = false;
        Utils::Buffer thumbnail;
        tstring error;
        const bool made = Thumbnails::ThumbnailsReader::createThumbnail(path, contents, valid, thumbnail, &error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totals.seconds += seconds;
        totals.bytes += contents.length();
        if (!made) {
            ++totals.failed;
            std::printf("%s, error: %s\n", line.c_str(), oneLine(error).c_str());
            return;
        }
        CNBitmap source;
        source.readMetadata(false, path, &contents);
        CNBitmap thumb;
        thumb.readMetadata(false, "thumbnail.jpg", &thumbnail);
        ++totals.made;
        std::printf("%s, %dx%d, thumbnail %dx%d (%zu bytes), %.1f ms\n", line.c_str(), source.getSize().width(),
                    source.getSize().height(), thumb.getSize().width(), thumb.getSize().height(), thumbnail.length(),
                    seconds * 1000);
    } catch (const Utils::Exceptions::SLException& e) {
        ++totals.failed;
        std::printf("%s, error: %s\n", line.c_str(), oneLine(e.getFullDescription()).c_str());
    } catch (const std::exception& e) {
        ++totals.failed;
        std::printf("%s, error: %s\n", line.c_str(), e.what());
    }
}

void walk(const fs::path& path, Totals& totals)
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
            walk(entry, totals);
        return;
    }
    if (fs::is_regular_file(path, ec)) {
        makeOne(path, totals);
        return;
    }
    ++totals.files;
    ++totals.failed;
    std::printf("%s: error: not a file or folder\n", displayPath(path).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it is made, into a file or a pipe too.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    std::vector<fs::path> named(argv + 1, argv + argc);
    if (named.empty()) {
        named.push_back(fs::path(ORVANEL_BENCH_TESTDATA) / "photos" / "mobile");
        std::printf("no file named: the sample photos in %s\n", named.back().c_str());
    }
    Totals totals;
    for (const fs::path& path : named)
        walk(path, totals);
    std::printf("%d files: %d thumbnails, %d errors; %.1f MB read, %.3f s in all, %.1f ms a file\n", totals.files,
                totals.made, totals.failed, double(totals.bytes) / 1e6, totals.seconds,
                totals.files ? totals.seconds * 1000 / totals.files : 0.0);
    return totals.failed ? 1 : 0;
}
