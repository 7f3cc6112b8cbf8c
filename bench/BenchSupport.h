// What the benchmark programs share: the best time of several runs and a
// photo-like test picture.
#pragma once

#include "Images/CNBitmap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Bench {

// The figures over their targets so far.
inline int failures = 0;

// Prints a figure beside its target (seconds, shown in milliseconds unless
// told otherwise); one over its target counts as a failure.
inline void report(const char* what, double value, double limit, const char* unit = "ms", double scale = 1000)
{
    const bool ok = value <= limit;
    if (!ok)
        ++failures;
    std::printf("%-66s %10.3f %s  (target <= %.3f %s) %s\n", what, value * scale, unit, limit * scale, unit,
                ok ? "ok" : "SLOW");
}

// A section layout (32-bit ids, little-endian) as an SQL blob literal, for
// the generated catalogues.
inline std::string layoutLiteral(const std::vector<int32_t>& values)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (int32_t v : values) {
        for (int b = 0; b < 4; ++b) {
            const unsigned byte = (uint32_t(v) >> (8 * b)) & 0xFF;
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out + "'";
}

// The shortest of `runs` timed runs of `fn`, in seconds, each after an
// untimed `prepare` (emptying a cache, say).
inline double bestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The shortest of `runs` timed runs, in seconds.
inline double bestOf(int runs, const std::function<void()>& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Gradients with noise: compresses and decodes like a photograph.
inline void makePhotoLike(CNBitmap& bmp, int width, int height)
{
    Codecs::PixelBuffer p;
    p.allocate(width, height, 3);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            int noise = int(random() % 24);
            row[x * 3 + 0] = uint8_t((x / 24 + noise) & 0xFF);
            row[x * 3 + 1] = uint8_t((y / 16 + noise) & 0xFF);
            row[x * 3 + 2] = uint8_t(((x + y) / 40 + noise) & 0xFF);
        }
    }
    bmp.setPixels(std::move(p));
}

} // namespace Bench
