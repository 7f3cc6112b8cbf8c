// For the tests that need a copy to fail half way, as on a full disk: a
// JPEG of noise (it compresses poorly: several MB) and a file size limit.
#pragma once

#include <QImage>
#include <QString>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sys/resource.h>

namespace Testing {

// Rewrites the picture at `path` as noise of that size, keeping its time
// (the catalogue still takes it as the file it knows).
inline bool writeNoisyPhoto(const std::filesystem::path& path, int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB32);
    uint32_t seed = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    const auto time = std::filesystem::last_write_time(path);
    if (!noise.save(QString::fromStdString(path.string()), "JPEG", 95))
        return false;
    std::filesystem::last_write_time(path, time);
    return true;
}

// A new JPEG of noise of about `kilobytes` at `path` (about a byte a pixel:
// it compresses poorly), the same for the same seed; false when it could
// not be saved.
inline bool writeNoisyJpeg(const std::filesystem::path& path, int kilobytes, unsigned seed)
{
    const int side = int(std::sqrt(double(kilobytes) * 1024));
    QImage picture(side, side, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.setPixel(x, y, random() & 0xFFFFFF);
    std::filesystem::create_directories(path.parent_path());
    return picture.save(QString::fromStdString(path.string()), "JPEG", 95);
}

// Runs `run` with files allowed to grow to `limit` bytes only, SIGXFSZ
// ignored: a write past it fails (EFBIG) as on a full disk.
template <typename Run>
auto withFileSizeLimit(uintmax_t limit, const Run& run)
{
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit smaller = before;
    smaller.rlim_cur = rlim_t(limit);
    ::setrlimit(RLIMIT_FSIZE, &smaller);
    const auto result = run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    return result;
}

} // namespace Testing
