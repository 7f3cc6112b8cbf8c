#include "Images/PixelLoops.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <climits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVANEL_X86_VECTORS 1
#endif

namespace Images::PixelLoops {

namespace {

// ---- plain ----

void lookupPlain(const uint8_t* s, uint8_t* d, size_t bytes, const uint8_t table[256])
{
    for (size_t i = 0; i < bytes; ++i)
        d[i] = table[s[i]];
}

void lookupPairsPlain(const uint8_t* s, uint8_t* d, size_t bytes, const uint16_t* pairs)
{
    // Eight bytes read and written at once, looked up two at a time; the
    // pairs are taken from the word and put back in the same byte order,
    // whatever the processor's.
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint16_t in[4];
        std::memcpy(in, s + i, 8);
        const uint16_t out[4] = {pairs[in[0]], pairs[in[1]], pairs[in[2]], pairs[in[3]]};
        std::memcpy(d + i, out, 8);
    }
    // A byte short of a pair: the entry its value indexes holds its table
    // byte as the low one, in either byte order.
    for (; i < bytes; ++i)
        d[i] = uint8_t(pairs[s[i]]);
}

inline uint8_t linearByte(uint8_t value, const LinearForm& form)
{
    const int32_t line = (int32_t(value) * form.scale + form.offset) >> 16;
    return uint8_t(std::clamp<int32_t>(line, form.low, form.high));
}

void lookupKeepAlphaPlain(const uint8_t* s, uint8_t* d, size_t pixels, const uint8_t table[256])
{
    for (size_t x = 0; x < pixels; ++x, s += 4, d += 4) {
        d[0] = table[s[0]];
        d[1] = table[s[1]];
        d[2] = table[s[2]];
        d[3] = s[3];
    }
}

inline uint8_t clamp8(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void saturatePlain(const uint8_t* s, uint8_t* d, size_t pixels, int channels, int factor)
{
    for (size_t x = 0; x < pixels; ++x, s += channels, d += channels) {
        const int grey = (s[0] * 29 + s[1] * 150 + s[2] * 77 + 128) >> 8;
        const int greyTerm = grey * (1024 - factor) + 512;
        for (int c = 0; c < 3; ++c)
            d[c] = clamp8((s[c] * factor + greyTerm) >> 10);
        if (channels == 4)
            d[3] = s[3];
    }
}

void reversePlain(const uint8_t* s, uint8_t* d, size_t pixels, int channels)
{
    if (channels == 4) {
        for (size_t x = 0; x < pixels; ++x)
            std::memcpy(d + 4 * x, s + 4 * (pixels - 1 - x), 4);
        return;
    }
    const uint8_t* p = s + 3 * pixels;
    for (size_t x = 0; x < pixels; ++x, d += 3) {
        p -= 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    }
}

#ifdef ORVANEL_X86_VECTORS

// The saturation of one channel value c (16 bits) from its pixel's grey g,
// with k = factor - 1024:
//   (c factor + g (1024 - factor) + 512) >> 10 = c + ((c - g) k + 512) >> 10
// and ((c - g) k + 512) >> 10 = (32 (c - g) k + 2^14) >> 15, which is one
// rounding high multiplication (pmulhrsw) of 32 (c - g) by k: no product
// leaves 16 bits and the result is the plain loop's to the bit.

// Per 16-byte lane: which byte of the lane holds the blue, green and red of
// the pixel that the byte at each place belongs to. Three-byte pixels use
// the lane's first 15 bytes (five pixels), four-byte pixels all 16.
template <int C>
constexpr uint8_t channelOfPixel(int place, int channel)
{
    return uint8_t(place / C * C + channel);
}

template <int C, int Channel>
__attribute__((target("avx2"))) __m256i pickChannelAvx2()
{
    alignas(32) uint8_t index[32];
    for (int i = 0; i < 32; ++i)
        index[i] = channelOfPixel<C>(std::min(i % 16, 16 / C * C - 1), Channel);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
}

// The low (Half 0) or high (Half 1) eight bytes of each lane as 16 bits.
template <int Half>
__attribute__((target("avx2"))) inline __m256i widenAvx2(__m256i x)
{
    const __m256i zero = _mm256_setzero_si256();
    return Half == 0 ? _mm256_unpacklo_epi8(x, zero) : _mm256_unpackhi_epi8(x, zero);
}

// 16 sixteen-bit values of the saturated channel, from the low (Half 0)
// or high (Half 1) eight bytes of each lane.
template <int Half>
__attribute__((target("avx2"))) inline __m256i saturateHalfAvx2(__m256i v, __m256i b, __m256i g, __m256i r,
                                                                __m256i k)
{
    __m256i grey = _mm256_add_epi16(_mm256_mullo_epi16(widenAvx2<Half>(b), _mm256_set1_epi16(29)),
                                    _mm256_mullo_epi16(widenAvx2<Half>(g), _mm256_set1_epi16(150)));
    grey = _mm256_add_epi16(grey, _mm256_mullo_epi16(widenAvx2<Half>(r), _mm256_set1_epi16(77)));
    grey = _mm256_srli_epi16(_mm256_add_epi16(grey, _mm256_set1_epi16(128)), 8);
    const __m256i c = widenAvx2<Half>(v);
    return _mm256_add_epi16(c, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(c, grey), 5), k));
}

// Every byte of a lane saturated; alpha bytes are copied from v.
template <int C>
__attribute__((target("avx2"))) inline __m256i saturateLanesAvx2(__m256i v, __m256i k, const __m256i pick[3])
{
    const __m256i b = _mm256_shuffle_epi8(v, pick[0]);
    const __m256i g = _mm256_shuffle_epi8(v, pick[1]);
    const __m256i r = _mm256_shuffle_epi8(v, pick[2]);
    __m256i out = _mm256_packus_epi16(saturateHalfAvx2<0>(v, b, g, r, k), saturateHalfAvx2<1>(v, b, g, r, k));
    if constexpr (C == 4)
        out = _mm256_blendv_epi8(out, v, _mm256_set1_epi32(int32_t(0xFF000000u)));
    return out;
}

template <int C>
__attribute__((target("avx2"))) void saturateAvx2(const uint8_t* s, uint8_t* d, size_t pixels, int factor)
{
    // Each step takes one lane's worth of whole pixels into each lane; the
    // lanes are read and written 16 bytes wide, so the step stops short of
    // the end by the lane's spare byte and the rest is done plainly.
    constexpr size_t LANE = 16 / C * C;
    const size_t bytes = pixels * C;
    const __m256i k = _mm256_set1_epi16(int16_t(factor - 1024));
    const __m256i pick[3] = {pickChannelAvx2<C, 0>(), pickChannelAvx2<C, 1>(), pickChannelAvx2<C, 2>()};
    size_t i = 0;
    for (; i + LANE + 16 <= bytes; i += 2 * LANE) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + LANE)), 1);
        const __m256i out = saturateLanesAvx2<C>(v, k, pick);
        // The low lane's spare byte is overwritten by the high lane's first.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + LANE), _mm256_extracti128_si256(out, 1));
    }
    saturatePlain(s + i, d + i, (bytes - i) / C, C, factor);
}

// Three-byte pixels as saturateAvx2<3> takes them, each pixel's grey found
// with byte multiplications that add pairs (pmaddubsw) instead of three
// 16-bit ones: the pixel's blue and green and its red are gathered next to
// each place, less 128 so that they fit signed bytes,
//   29 (B - 128) + 150 (G - 128) + 77 (R - 128) = 29 B + 150 G + 77 R - 32768,
// whose sums stay within 16 bits; adding 32768 + 128 back (modulo 2^16)
// and shifting gives the plain loop's grey to the bit.
template <int Half>
__attribute__((target("avx2"))) __m256i pickGreyPartsAvx2(bool red)
{
    alignas(32) uint8_t index[32];
    for (int i = 0; i < 32; ++i) {
        const int place = std::min(Half * 8 + i % 16 / 2, 14);
        const int channel = red ? 2 : i % 2;
        index[i] = red && i % 2 ? uint8_t(0x80) : channelOfPixel<3>(place, channel);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
}

template <int Half>
__attribute__((target("avx2"))) inline __m256i saturate3HalfAvx2(__m256i v, __m256i offset, __m256i blueGreen,
                                                                 __m256i red, __m256i k)
{
    const __m256i weightsBlueGreen = _mm256_set1_epi16(int16_t(150 << 8 | 29));
    const __m256i weightsRed = _mm256_set1_epi16(77);
    __m256i grey = _mm256_add_epi16(_mm256_maddubs_epi16(weightsBlueGreen, _mm256_shuffle_epi8(offset, blueGreen)),
                                    _mm256_maddubs_epi16(weightsRed, _mm256_shuffle_epi8(offset, red)));
    grey = _mm256_srli_epi16(_mm256_add_epi16(grey, _mm256_set1_epi16(int16_t(32768 + 128))), 8);
    const __m256i c = widenAvx2<Half>(v);
    return _mm256_add_epi16(c, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(c, grey), 5), k));
}

__attribute__((target("avx2"))) void saturate3Avx2(const uint8_t* s, uint8_t* d, size_t pixels, int factor)
{
    constexpr size_t LANE = 15;
    const size_t bytes = pixels * 3;
    const __m256i k = _mm256_set1_epi16(int16_t(factor - 1024));
    const __m256i blueGreen[2] = {pickGreyPartsAvx2<0>(false), pickGreyPartsAvx2<1>(false)};
    const __m256i red[2] = {pickGreyPartsAvx2<0>(true), pickGreyPartsAvx2<1>(true)};
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    size_t i = 0;
    for (; i + LANE + 16 <= bytes; i += 2 * LANE) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + LANE)), 1);
        const __m256i offset = _mm256_xor_si256(v, flip);
        const __m256i out = _mm256_packus_epi16(saturate3HalfAvx2<0>(v, offset, blueGreen[0], red[0], k),
                                                saturate3HalfAvx2<1>(v, offset, blueGreen[1], red[1], k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + LANE), _mm256_extracti128_si256(out, 1));
    }
    saturatePlain(s + i, d + i, (bytes - i) / 3, 3, factor);
}

void saturateAvx2Any(const uint8_t* s, uint8_t* d, size_t pixels, int channels, int factor)
{
    if (channels == 3)
        saturate3Avx2(s, d, pixels, factor);
    else
        saturateAvx2<4>(s, d, pixels, factor);
}

// 32 bytes a step: widened to 32 bits, put on the line, narrowed back with
// saturation (which the clamp to low and high, within 0 to 255, absorbs)
// and put back in order.
__attribute__((target("avx2"))) void lookupLinearAvx2(const uint8_t* s, uint8_t* d, size_t bytes,
                                                      const LinearForm& form)
{
    const __m256i scale = _mm256_set1_epi32(form.scale);
    const __m256i offset = _mm256_set1_epi32(form.offset);
    const __m256i low = _mm256_set1_epi8(char(form.low));
    const __m256i high = _mm256_set1_epi8(char(form.high));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i line[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i x =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i + 8 * size_t(k))));
            line[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, scale), offset), 16);
        }
        // Within lanes: the first four of each eight, then the last four.
        __m256i out = _mm256_packus_epi16(_mm256_packs_epi32(line[0], line[1]), _mm256_packs_epi32(line[2], line[3]));
        out = _mm256_permutevar8x32_epi32(out, order);
        out = _mm256_min_epu8(_mm256_max_epu8(out, low), high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
    }
    for (; i < bytes; ++i)
        d[i] = linearByte(s[i], form);
}

// Three-byte pixels, ten a step: each 16-byte lane takes five whole pixels
// from the 16 bytes that end where they end (the byte before them is
// never used) and turns them round within the lane. The high lane's store
// lands one byte before the low lane's spare byte would, and its own
// spare byte is the next step's first: the step stops while that byte is
// still within the run, and reads start at the run's first byte at the
// earliest. The pixels short of a step, plainly.
__attribute__((target("avx2"))) void reverse3Avx2(const uint8_t* s, uint8_t* d, size_t pixels)
{
    alignas(32) uint8_t index[32];
    for (int i = 0; i < 32; ++i) {
        const int place = i % 16;
        // Output pixel place / 3 of the lane is the lane's last one less
        // that; the lane's pixels start at its byte 1.
        index[i] = place < 15 ? uint8_t(1 + (4 - place / 3) * 3 + place % 3) : uint8_t(0x80);
    }
    const __m256i turn = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    const size_t bytes = pixels * 3;
    size_t x = 0;
    for (; (x + 10) * 3 + 1 <= bytes; x += 10) {
        // Output pixels x .. x + 4 are input ones pixels - 1 - x down to
        // pixels - 5 - x, and the next five the five before those.
        const uint8_t* end = s + (pixels - x) * 3;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 31)), 1);
        const __m256i out = _mm256_shuffle_epi8(v, turn);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 3), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 3 + 15), _mm256_extracti128_si256(out, 1));
    }
    reversePlain(s, d + x * 3, pixels - x, 3);
}

// Four-byte pixels, eight a step: one permutation of 32-bit elements.
__attribute__((target("avx2"))) void reverse4Avx2(const uint8_t* s, uint8_t* d, size_t pixels)
{
    const __m256i turn = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + (pixels - x - 8) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 4), _mm256_permutevar8x32_epi32(v, turn));
    }
    reversePlain(s, d + x * 4, pixels - x, 4);
}

void reverseAvx2Any(const uint8_t* s, uint8_t* d, size_t pixels, int channels)
{
    if (channels == 3)
        reverse3Avx2(s, d, pixels);
    else
        reverse4Avx2(s, d, pixels);
}

// ---- AVX-512 (with the byte permutations of VBMI) ----

#define ORVANEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

inline __mmask64 firstBytes(size_t n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// Two 128-entry permutations make the 256-entry table; the top bit of each
// byte chooses between them. The last step's loads and stores are masked,
// so nothing outside the run is touched.
ORVANEL_AVX512 inline __m512i lookupAvx512Vector(__m512i v, const __m512i t[4])
{
    const __m512i low = _mm512_permutex2var_epi8(t[0], v, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], v, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

ORVANEL_AVX512 void lookupAvx512(const uint8_t* s, uint8_t* d, size_t bytes, const uint8_t table[256])
{
    __m512i t[4];
    for (int k = 0; k < 4; ++k)
        t[k] = _mm512_loadu_si512(table + 64 * k);
    for (size_t i = 0; i < bytes; i += 64) {
        const __mmask64 m = firstBytes(bytes - i);
        const __m512i v = _mm512_maskz_loadu_epi8(m, s + i);
        _mm512_mask_storeu_epi8(d + i, m, lookupAvx512Vector(v, t));
    }
}

ORVANEL_AVX512 void lookupKeepAlphaAvx512(const uint8_t* s, uint8_t* d, size_t pixels, const uint8_t table[256])
{
    __m512i t[4];
    for (int k = 0; k < 4; ++k)
        t[k] = _mm512_loadu_si512(table + 64 * k);
    const size_t bytes = pixels * 4;
    constexpr __mmask64 COLOURS = 0x7777777777777777ull;
    for (size_t i = 0; i < bytes; i += 64) {
        const __mmask64 m = firstBytes(bytes - i);
        const __m512i v = _mm512_maskz_loadu_epi8(m, s + i);
        _mm512_mask_storeu_epi8(d + i, m, _mm512_mask_blend_epi8(COLOURS, v, lookupAvx512Vector(v, t)));
    }
}

// Four-byte pixels: four in each 16-byte lane, as the AVX2 loop has them.
ORVANEL_AVX512 __m512i pickChannelAvx512(int channel)
{
    alignas(64) uint8_t index[64];
    for (int i = 0; i < 64; ++i)
        index[i] = channelOfPixel<4>(i % 16, channel);
    return _mm512_load_si512(index);
}

template <int Half>
ORVANEL_AVX512 inline __m512i widenAvx512(__m512i x)
{
    const __m512i zero = _mm512_setzero_si512();
    return Half == 0 ? _mm512_unpacklo_epi8(x, zero) : _mm512_unpackhi_epi8(x, zero);
}

// Grey from the 16-bit blue, green and red of the same pixels.
ORVANEL_AVX512 inline __m512i greyAvx512(__m512i b, __m512i g, __m512i r)
{
    __m512i grey = _mm512_add_epi16(_mm512_mullo_epi16(b, _mm512_set1_epi16(29)),
                                    _mm512_mullo_epi16(g, _mm512_set1_epi16(150)));
    grey = _mm512_add_epi16(grey, _mm512_mullo_epi16(r, _mm512_set1_epi16(77)));
    return _mm512_srli_epi16(_mm512_add_epi16(grey, _mm512_set1_epi16(128)), 8);
}

// The saturated channel (16 bits, not yet clamped); see the AVX2 loops.
ORVANEL_AVX512 inline __m512i saturateChannelAvx512(__m512i c, __m512i grey, __m512i k)
{
    return _mm512_add_epi16(c, _mm512_mulhrs_epi16(_mm512_slli_epi16(_mm512_sub_epi16(c, grey), 5), k));
}

ORVANEL_AVX512 void saturate4Avx512(const uint8_t* s, uint8_t* d, size_t pixels, int factor)
{
    const __m512i pick[3] = {pickChannelAvx512(0), pickChannelAvx512(1), pickChannelAvx512(2)};
    const __m512i k = _mm512_set1_epi16(int16_t(factor - 1024));
    const size_t bytes = pixels * 4;
    for (size_t i = 0; i < bytes; i += 64) {
        const __mmask64 m = firstBytes(bytes - i);
        const __m512i v = _mm512_maskz_loadu_epi8(m, s + i);
        const __m512i b = _mm512_shuffle_epi8(v, pick[0]);
        const __m512i g = _mm512_shuffle_epi8(v, pick[1]);
        const __m512i r = _mm512_shuffle_epi8(v, pick[2]);
        const __m512i low = saturateChannelAvx512(
            widenAvx512<0>(v), greyAvx512(widenAvx512<0>(b), widenAvx512<0>(g), widenAvx512<0>(r)), k);
        const __m512i high = saturateChannelAvx512(
            widenAvx512<1>(v), greyAvx512(widenAvx512<1>(b), widenAvx512<1>(g), widenAvx512<1>(r)), k);
        const __m512i out = _mm512_mask_blend_epi8(0x8888888888888888ull, _mm512_packus_epi16(low, high), v);
        _mm512_mask_storeu_epi8(d + i, m, out);
    }
}

// Three-byte pixels, 32 at a time (96 bytes): each channel is gathered
// into its own register of 16-bit values (a zero-masked two-register byte
// permutation gathers and widens at once), saturated there, narrowed with
// unsigned saturation, and two permutations interleave the three back.
// (Zero-masked forms throughout: the plain ones read an undefined register
// that GCC 12 warns about.)
ORVANEL_AVX512 void saturate3Avx512(const uint8_t* s, uint8_t* d, size_t pixels, int factor)
{
    alignas(64) uint8_t gather[3][64], first[64], second[64];
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c)
            gather[c][i] = uint8_t(i % 2 ? 0 : i / 2 * 3 + c);
        // Narrowed blue is at 0, green at 32 (one register), red at 64.
        first[i] = uint8_t(i % 3 * 32 + i / 3);
        second[i] = uint8_t((64 + i) % 3 * 32 + (64 + i) / 3);
    }
    const __m512i pick[3] = {_mm512_load_si512(gather[0]), _mm512_load_si512(gather[1]),
                             _mm512_load_si512(gather[2])};
    const __m512i toFirst = _mm512_load_si512(first);
    const __m512i toSecond = _mm512_load_si512(second);
    constexpr __mmask64 LOW_BYTES = 0x5555555555555555ull;
    const __m512i k = _mm512_set1_epi16(int16_t(factor - 1024));
    const __m512i zero = _mm512_setzero_si512();
    const size_t bytes = pixels * 3;
    for (size_t i = 0; i < bytes; i += 96) {
        const size_t left = bytes - i;
        const __mmask64 m0 = firstBytes(left);
        const __mmask64 m1 = left > 64 ? firstBytes(std::min<size_t>(left - 64, 32)) : 0;
        const __m512i a = _mm512_maskz_loadu_epi8(m0, s + i);
        const __m512i b = _mm512_maskz_loadu_epi8(m1, s + i + 64);
        __m512i c[3];
        for (int ch = 0; ch < 3; ++ch)
            c[ch] = _mm512_maskz_permutex2var_epi8(LOW_BYTES, a, pick[ch], b);
        const __m512i grey = greyAvx512(c[0], c[1], c[2]);
        __m256i narrow[3];
        for (int ch = 0; ch < 3; ++ch)
            narrow[ch] = _mm512_maskz_cvtusepi16_epi8(~__mmask32(0),
                                                     _mm512_max_epi16(saturateChannelAvx512(c[ch], grey, k), zero));
        const __m512i blueGreen =
            _mm512_maskz_inserti64x4(~__mmask8(0), _mm512_castsi256_si512(narrow[0]), narrow[1], 1);
        const __m512i red = _mm512_castsi256_si512(narrow[2]);
        _mm512_mask_storeu_epi8(d + i, m0, _mm512_permutex2var_epi8(blueGreen, toFirst, red));
        _mm512_mask_storeu_epi8(d + i + 64, m1, _mm512_permutex2var_epi8(blueGreen, toSecond, red));
    }
}

// 21 three-byte or 16 four-byte pixels a step, turned round by one byte
// permutation; the pixels short of a whole step plainly.
template <int C>
ORVANEL_AVX512 void reverseAvx512(const uint8_t* s, uint8_t* d, size_t pixels)
{
    constexpr size_t PER = 64 / C;
    alignas(64) uint8_t index[64] = {};
    for (size_t j = 0; j < PER * C; ++j)
        index[j] = uint8_t((PER - 1 - j / C) * C + j % C);
    const __m512i turn = _mm512_load_si512(index);
    const __mmask64 m = firstBytes(PER * C);
    size_t x = 0;
    for (; x + PER <= pixels; x += PER) {
        const __m512i v = _mm512_maskz_loadu_epi8(m, s + (pixels - x - PER) * C);
        _mm512_mask_storeu_epi8(d + x * C, m, _mm512_maskz_permutexvar_epi8(~__mmask64(0), turn, v));
    }
    reversePlain(s, d + x * C, pixels - x, C);
}

void reverseAvx512Any(const uint8_t* s, uint8_t* d, size_t pixels, int channels)
{
    if (channels == 3)
        reverseAvx512<3>(s, d, pixels);
    else
        reverseAvx512<4>(s, d, pixels);
}

void saturateAvx512(const uint8_t* s, uint8_t* d, size_t pixels, int channels, int factor)
{
    if (channels == 3)
        saturate3Avx512(s, d, pixels, factor);
    else
        saturate4Avx512(s, d, pixels, factor);
}

#endif

const Loops PLAIN{lookupPlain, lookupPairsPlain, nullptr, lookupKeepAlphaPlain, saturatePlain, reversePlain};
#ifdef ORVANEL_X86_VECTORS
// Table lookups through AVX2's 16-entry byte shuffles measured no faster
// than the plain loop: its lookups are the plain ones.
const Loops AVX2{lookupPlain, lookupPairsPlain, lookupLinearAvx2, lookupKeepAlphaPlain, saturateAvx2Any, reverseAvx2Any};
const Loops AVX512{lookupAvx512, nullptr, nullptr, lookupKeepAlphaAvx512, saturateAvx512, reverseAvx512Any};
#endif

} // namespace

void makePairTable(const uint8_t table[256], uint16_t* pairs)
{
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const uint8_t in[2] = {uint8_t(a), uint8_t(b)};
            const uint8_t out[2] = {table[a], table[b]};
            uint16_t index = 0;
            std::memcpy(&index, in, 2);
            std::memcpy(&pairs[index], out, 2);
        }
    }
}

namespace {

// The offsets that put the line through every byte's allowed range for the
// scale, as [first, last]; first > last when none does. A byte at low may
// lie anywhere below low + 1, one at high anywhere from high up.
std::pair<int64_t, int64_t> offsetsFor(const uint8_t table[256], uint8_t low, uint8_t high, int64_t scale)
{
    int64_t first = INT64_MIN, last = INT64_MAX;
    for (int64_t i = 0; i < 256; ++i) {
        const int64_t value = table[i];
        if (value != low)
            first = std::max(first, (value << 16) - i * scale);
        if (value != high)
            last = std::min(last, ((value + 1) << 16) - 1 - i * scale);
    }
    return {first, last};
}

} // namespace

bool findLinearForm(const uint8_t table[256], LinearForm& form)
{
    const uint8_t low = table[0], high = table[255];
    for (int i = 1; i < 256; ++i)
        if (table[i] < table[i - 1])
            return false;
    // The bytes strictly between the ends give the slope's estimate.
    int first = 0, last = 255;
    while (first < 255 && table[first] == low)
        ++first;
    while (last > 0 && table[last] == high)
        --last;
    constexpr int64_t MAX_SPREAD = 4096;
    int64_t estimate = 0, spread = 2;
    if (last > first) {
        estimate = ((int64_t(table[last]) - table[first]) << 16) / (last - first);
        spread = (int64_t(2) << 16) / (last - first) + 2;
    } else if (high > low) {
        // A single step: no line that fits in 32 bits is that steep.
        return false;
    }
    // A line steeper than that is not worth the search: the table is looked
    // up instead.
    if (spread > MAX_SPREAD)
        return false;
    // Every product and sum stays within 32 bits.
    constexpr int64_t MAX_SCALE = int64_t(1) << 22, MAX_OFFSET = int64_t(1) << 29;
    for (int64_t scale = std::max<int64_t>(0, estimate - spread); scale <= std::min(MAX_SCALE, estimate + spread);
         ++scale) {
        auto [fromOffset, toOffset] = offsetsFor(table, low, high, scale);
        fromOffset = std::max(fromOffset, -MAX_OFFSET);
        toOffset = std::min(toOffset, MAX_OFFSET);
        if (fromOffset > toOffset)
            continue;
        form = {int32_t(scale), int32_t(fromOffset), low, high};
        // Checked as the loops will compute it.
        bool same = true;
        for (int i = 0; i < 256 && same; ++i)
            same = linearByte(uint8_t(i), form) == table[i];
        if (same)
            return true;
    }
    return false;
}

bool isSupported(Level level)
{
#ifdef ORVANEL_X86_VECTORS
    switch (level) {
    case Level::Plain:
        return true;
    case Level::Avx2:
        return __builtin_cpu_supports("avx2");
    case Level::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }
    return false;
#else
    return level == Level::Plain;
#endif
}

namespace {

std::atomic<Level> highest{Level::Avx512};

} // namespace

Level best()
{
    static const Level widest = isSupported(Level::Avx512) ? Level::Avx512
                                : isSupported(Level::Avx2) ? Level::Avx2
                                                           : Level::Plain;
    return std::min(widest, highest.load(std::memory_order_relaxed));
}

void capLevel(Level level)
{
    highest = level;
}

const Loops& loops(Level level)
{
#ifdef ORVANEL_X86_VECTORS
    if (level == Level::Avx512 && isSupported(level))
        return AVX512;
    if (level == Level::Avx2 && isSupported(level))
        return AVX2;
#else
    (void)level;
#endif
    return PLAIN;
}

} // namespace Images::PixelLoops
