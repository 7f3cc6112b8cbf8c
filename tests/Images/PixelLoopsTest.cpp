// The vector loops against the plain ones: every level this processor runs
// must write the same bytes, for every length (the vector loops finish runs
// that do not fill a whole step in their own way) and never a byte past
// the run.
#include "Images/PixelLoops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Images::PixelLoops::Level;
using Images::PixelLoops::loops;

constexpr uint8_t GUARD = 0xA5;

std::vector<Level> vectorLevels()
{
    std::vector<Level> levels;
    for (Level l : {Level::Avx2, Level::Avx512})
        if (Images::PixelLoops::isSupported(l))
            levels.push_back(l);
    return levels;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    // Include the extremes that clamp.
    for (size_t i = 0; i < n; i += 7)
        bytes[i] = i % 2 ? 255 : 0;
    return bytes;
}

// Runs `fn(src, dst, pixels)` for lengths 0..300 and one long run, with a
// guard after the result; returns the results one after the other.
template <typename Fn>
std::vector<uint8_t> runAllLengths(int channels, Fn fn)
{
    std::vector<uint8_t> all;
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.push_back(100003);
    for (size_t pixels : lengths) {
        const size_t bytes = pixels * size_t(channels);
        const std::vector<uint8_t> src = randomBytes(bytes + 64, unsigned(pixels));
        std::vector<uint8_t> dst(bytes + 64, GUARD);
        fn(src.data(), dst.data(), pixels);
        for (size_t i = bytes; i < dst.size(); ++i)
            EXPECT_EQ(dst[i], GUARD) << pixels << " pixels: byte " << i << " past the run written";
        all.insert(all.end(), dst.begin(), dst.begin() + std::ptrdiff_t(bytes));
    }
    return all;
}

TEST(PixelLoops, VectorSaturationWritesThePlainBytes)
{
    if (vectorLevels().empty())
        GTEST_SKIP() << "this processor runs no vector level";
    for (int channels : {3, 4}) {
        for (int factor : {0, 1, 300, 1023, 1024, 1025, 1433, 2047, 2048}) {
            auto saturate = [&](Level level) {
                return runAllLengths(channels, [&](const uint8_t* s, uint8_t* d, size_t pixels) {
                    loops(level).saturate(s, d, pixels, channels, factor);
                });
            };
            const std::vector<uint8_t> plain = saturate(Level::Plain);
            for (Level level : vectorLevels())
                EXPECT_TRUE(saturate(level) == plain)
                    << "level " << int(level) << ", " << channels << " channels, factor " << factor;
        }
    }
}

TEST(PixelLoops, VectorLookupsWriteThePlainBytes)
{
    if (vectorLevels().empty())
        GTEST_SKIP() << "this processor runs no vector level";
    std::mt19937 random(5);
    uint8_t table[256];
    for (uint8_t& t : table)
        t = uint8_t(random());
    for (int channels : {3, 4}) {
        auto lookup = [&](Level level) {
            return runAllLengths(channels, [&](const uint8_t* s, uint8_t* d, size_t pixels) {
                if (channels == 3)
                    loops(level).lookup(s, d, pixels * 3, table);
                else
                    loops(level).lookupKeepAlpha(s, d, pixels, table);
            });
        };
        const std::vector<uint8_t> plain = lookup(Level::Plain);
        for (Level level : vectorLevels())
            EXPECT_TRUE(lookup(level) == plain) << "level " << int(level) << ", " << channels << " channels";
    }
}

// The lookup through a table of byte pairs, at every level that has one,
// writes what the byte table writes, for runs of every length (odd ones
// end on a byte short of a pair).
TEST(PixelLoops, LookupsThroughBytePairsWriteThePlainBytes)
{
    std::mt19937 random(9);
    uint8_t table[256];
    for (uint8_t& t : table)
        t = uint8_t(random());
    std::vector<uint16_t> pairs(Images::PixelLoops::PAIR_TABLE_SIZE);
    Images::PixelLoops::makePairTable(table, pairs.data());
    const std::vector<uint8_t> plain = runAllLengths(1, [&](const uint8_t* s, uint8_t* d, size_t bytes) {
        loops(Level::Plain).lookup(s, d, bytes, table);
    });
    int levelsWithPairs = 0;
    for (Level level : {Level::Plain, Level::Avx2, Level::Avx512}) {
        if (!Images::PixelLoops::isSupported(level) || loops(level).lookupPairs == nullptr)
            continue;
        ++levelsWithPairs;
        const std::vector<uint8_t> paired = runAllLengths(1, [&](const uint8_t* s, uint8_t* d, size_t bytes) {
            loops(level).lookupPairs(s, d, bytes, pairs.data());
        });
        EXPECT_TRUE(paired == plain) << "level " << int(level);
    }
    EXPECT_GT(levelsWithPairs, 0);
}

// Tables that are a clamped straight line (brightness, contrast and
// intensity as the edit makes them, rounding included) are worked out at
// the levels that can, writing what the byte table writes; a table that is
// no such line is never taken for one.
TEST(PixelLoops, TablesThatAreAStraightLineAreWorkedOutToTheByte)
{
    // The edit's table: contrast and brightness, then intensity.
    const auto edit = [](int contrast, int brightness, int intensity) {
        std::vector<uint8_t> table(256);
        const double factor = contrast >= 0 ? 1.0 + contrast / 250.0 : 1.0 + contrast / 1000.0;
        for (int i = 0; i < 256; ++i) {
            double v = std::clamp((i - 128) * factor + 128, 0.0, 255.0);
            v = std::clamp(v + brightness * 255.0 / 1000.0, 0.0, 255.0);
            v *= 1.0 + intensity / 1000.0;
            table[size_t(i)] = uint8_t(std::clamp<long>(std::lround(v), 0, 255));
        }
        return table;
    };
    std::vector<uint8_t> step(256), inverted(256), noise(256);
    std::mt19937 random(21);
    for (int i = 0; i < 256; ++i) {
        step[size_t(i)] = i < 100 ? 20 : 230;
        inverted[size_t(i)] = uint8_t(255 - i);
        noise[size_t(i)] = uint8_t(random());
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        bool line;
    } cases[] = {
        {"contrast 8, brightness 10", edit(80, 100, 0), true},
        {"contrast -30, brightness -45", edit(-300, -450, 0), true},
        {"contrast 100", edit(1000, 0, 0), true},
        {"contrast -100", edit(-1000, 0, 0), true},
        {"intensity 37", edit(0, 0, 370), true},
        {"all three", edit(350, -120, -260), true},
        {"nothing", edit(0, 0, 0), true},
        {"a step, steeper than any line", step, false},
        {"turned round", inverted, false},
        {"noise", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Images::PixelLoops::LinearForm form;
        ASSERT_EQ(Images::PixelLoops::findLinearForm(c.table.data(), form), c.line);
        if (!c.line)
            continue;
        const std::vector<uint8_t> plain = runAllLengths(1, [&](const uint8_t* s, uint8_t* d, size_t bytes) {
            loops(Level::Plain).lookup(s, d, bytes, c.table.data());
        });
        for (Level level : vectorLevels()) {
            if (loops(level).lookupLinear == nullptr)
                continue;
            const std::vector<uint8_t> worked = runAllLengths(1, [&](const uint8_t* s, uint8_t* d, size_t bytes) {
                loops(level).lookupLinear(s, d, bytes, form);
            });
            EXPECT_TRUE(worked == plain) << "level " << int(level);
        }
    }
}

TEST(PixelLoops, VectorReversalWritesThePlainBytes)
{
    if (vectorLevels().empty())
        GTEST_SKIP() << "this processor runs no vector level";
    for (int channels : {3, 4}) {
        auto reverse = [&](Level level) {
            return runAllLengths(channels, [&](const uint8_t* s, uint8_t* d, size_t pixels) {
                loops(level).reverse(s, d, pixels, channels);
            });
        };
        const std::vector<uint8_t> plain = reverse(Level::Plain);
        for (Level level : vectorLevels())
            EXPECT_TRUE(reverse(level) == plain) << "level " << int(level) << ", " << channels << " channels";
    }
}

TEST(PixelLoops, PlainSaturationByHand)
{
    // B 200, G 100, R 50: grey (5800 + 15000 + 3850 + 128) / 256 = 96.
    const uint8_t pixel[4] = {200, 100, 50, 77};
    struct Case {
        int factor;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {0, 96, 96, 96},      // grey
        {1024, 200, 100, 50}, // unchanged
        {2048, 255, 104, 4},  // twice as far: 304 clamps, 104, 4
        {1536, 252, 102, 27}, // one and a half: 252, 102, 27
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        loops(Level::Plain).saturate(pixel, out, 1, 4, c.factor);
        EXPECT_EQ(out[0], c.b) << c.factor;
        EXPECT_EQ(out[1], c.g) << c.factor;
        EXPECT_EQ(out[2], c.r) << c.factor;
        EXPECT_EQ(out[3], 77) << c.factor;
    }
}

} // namespace
