// The innermost loops of the pixel operations, over runs of bytes: a plain
// version of each, and vector versions for processors with AVX2 or
// AVX-512, chosen once at run time. Every version writes exactly the bytes
// the plain one writes; the vector ones are only faster.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Images::PixelLoops {

enum class Level { Plain, Avx2, Avx512 };

// Whether this processor (and the system) runs the level's instructions.
bool isSupported(Level level);

// The widest supported level, at most the cap.
Level best();

// Caps the level best() gives (Avx512, the default, caps nothing): the
// tests run the pixel operations at each level.
void capLevel(Level level);

// The entries of a table of byte pairs.
constexpr size_t PAIR_TABLE_SIZE = 65536;

// For every two bytes a, b as they lie in memory, read as one 16-bit
// index: their two table bytes as they are to lie in memory (on this
// little-endian processor pairs[a | b << 8] = table[a] | table[b] << 8).
void makePairTable(const uint8_t table[256], uint16_t* pairs);

// A table that is a straight line clamped at both ends:
// table[i] = clamp((i scale + offset) >> 16, low, high) for every byte i.
struct LinearForm {
    int32_t scale = 0;
    int32_t offset = 0;
    uint8_t low = 0;
    uint8_t high = 0;
};

// Finds the table's straight line, when it has one (brightness, contrast
// and intensity tables do, their rounding included): the table is checked
// against it byte for byte.
bool findLinearForm(const uint8_t table[256], LinearForm& form);

struct Loops {
    // d[i] = table[s[i]] for `bytes` bytes.
    void (*lookup)(const uint8_t* s, uint8_t* d, size_t bytes, const uint8_t table[256]);
    // The same through the table's pair table (makePairTable): two bytes a
    // lookup, worth making the pair table for a long run. Null where the
    // level's lookup is faster still.
    void (*lookupPairs)(const uint8_t* s, uint8_t* d, size_t bytes, const uint16_t* pairs);
    // The same for a table with a straight line (findLinearForm), worked
    // out instead of looked up. Null where the level has no such loop.
    void (*lookupLinear)(const uint8_t* s, uint8_t* d, size_t bytes, const LinearForm& form);
    // The same over 4-byte pixels, the fourth byte (alpha) copied.
    void (*lookupKeepAlpha)(const uint8_t* s, uint8_t* d, size_t pixels, const uint8_t table[256]);
    // Saturation over pixels of `channels` (3 or 4) bytes B, G, R[, A]:
    // each colour becomes grey + factor / 1024 (colour - grey), rounded,
    // with grey = (29 B + 150 G + 77 R + 128) / 256; alpha is copied.
    // `factor` is 0 (grey) to 2048 (twice as far from grey).
    void (*saturate)(const uint8_t* s, uint8_t* d, size_t pixels, int channels, int factor);
    // d gets the pixels (of 3 or 4 bytes) of s in reverse order.
    void (*reverse)(const uint8_t* s, uint8_t* d, size_t pixels, int channels);
};

// The loops of a supported level; by default the widest.
const Loops& loops(Level level = best());

constexpr int MAX_SATURATION_FACTOR = 2048;

} // namespace Images::PixelLoops
