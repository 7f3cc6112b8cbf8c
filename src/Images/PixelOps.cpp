#include "Images/PixelOps.h"

#include "Images/PixelLoops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace Images::PixelOps {

namespace {

// The loops over whole rows marked so are compiled for AVX-512, AVX2 and the
// baseline, the processor choosing at load time; the arithmetic is the
// same integers in each, so is the result.
#if defined(__x86_64__) && !defined(__clang__)
#define ORVANEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ORVANEL_VECTOR_CLONES
#endif

inline uint8_t clamp8(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

Outcome finish(bool ok, PixelBuffer& dst)
{
    if (ok)
        return Outcome::Ok;
    dst.reset();
    return Outcome::Cancelled;
}

// The picture size from which a table of byte pairs pays for its making.
constexpr size_t PAIR_TABLE_FROM = size_t(1) << 20;

// Applies one table to the colour channels of every pixel (alpha kept).
Outcome applyTable(const PixelBuffer& src, const uint8_t table[256], PixelBuffer& dst, const Progress& progress)
{
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return Outcome::Failed;
    const PixelLoops::Loops& loops = PixelLoops::loops();
    const int channels = src.channels();
    const size_t width = size_t(src.width());
    // A large picture: the table worked out as a line where the level can,
    // else looked up two bytes at a time.
    const bool large = channels == 3 && src.byteSize() >= PAIR_TABLE_FROM;
    PixelLoops::LinearForm line;
    const bool linear = large && loops.lookupLinear && PixelLoops::findLinearForm(table, line);
    std::vector<uint16_t> pairs;
    if (large && !linear && loops.lookupPairs) {
        pairs.resize(PixelLoops::PAIR_TABLE_SIZE);
        PixelLoops::makePairTable(table, pairs.data());
    }
    // Rows lie end to end: a band is one run of bytes.
    bool ok = ParallelRows::run(src.height(), src.width(), [&](int first, int end) {
        const size_t pixels = width * size_t(end - first);
        if (linear)
            loops.lookupLinear(src.row(first), dst.row(first), pixels * 3, line);
        else if (!pairs.empty())
            loops.lookupPairs(src.row(first), dst.row(first), pixels * 3, pairs.data());
        else if (channels == 3)
            loops.lookup(src.row(first), dst.row(first), pixels * 3, table);
        else
            loops.lookupKeepAlpha(src.row(first), dst.row(first), pixels, table);
    }, progress);
    return finish(ok, dst);
}

// ---- resampling ----

constexpr int PRECISION = 22;

double bicubic(double x)
{
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
    if (x < 2.0)
        return (((x - 5) * x + 8) * x - 4) * a;
    return 0.0;
}

struct Kernel {
    int size = 0;                // taps per output sample
    std::vector<int> first;      // first source index per output sample
    std::vector<int> count;      // taps used per output sample
    std::vector<int32_t> weights; // size taps per output sample, fixed point
    // The same weights with 14 fraction bits, in pairs of taps (count
    // rounded up to even, the extra tap 0) for the vector path.
    int pairs = 0;
    std::vector<int32_t> pairWeights; // pairs per output sample: low half tap 2i, high half tap 2i + 1
    // The same 14-bit weights laid out for the AVX-512 horizontal pass
    // (addQuadWeights), which takes four output pixels at once and four
    // taps a step.
    int quadSteps = 0;
    std::vector<int16_t> quadWeights;
};

constexpr int PAIR_PRECISION = 14;

Kernel makeKernel(int inSize, int outSize)
{
    Kernel k;
    double scale = double(inSize) / outSize;
    double filterScale = std::max(scale, 1.0);
    double support = 2.0 * filterScale;
    k.size = int(std::ceil(support)) * 2 + 1;
    k.first.resize(size_t(outSize));
    k.count.resize(size_t(outSize));
    k.weights.assign(size_t(outSize) * k.size, 0);
    std::vector<double> w(size_t(k.size));
    for (int o = 0; o < outSize; ++o) {
        double center = (o + 0.5) * scale;
        int lo = std::max(int(center - support + 0.5), 0);
        int hi = std::min(int(center + support + 0.5), inSize);
        int n = std::min(hi - lo, k.size);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            w[size_t(i)] = bicubic((i + lo - center + 0.5) / filterScale);
            sum += w[size_t(i)];
        }
        int32_t* dst = &k.weights[size_t(o) * k.size];
        for (int i = 0; i < n; ++i)
            dst[i] = int32_t(std::lround((sum != 0 ? w[size_t(i)] / sum : 0) * (1 << PRECISION)));
        k.first[size_t(o)] = lo;
        k.count[size_t(o)] = n;
    }
    k.pairs = (k.size + 1) / 2;
    k.pairWeights.assign(size_t(outSize) * k.pairs, 0);
    for (int o = 0; o < outSize; ++o) {
        const int32_t* w = &k.weights[size_t(o) * k.size];
        for (int i = 0; i < k.count[size_t(o)]; ++i) {
            const int32_t narrow = (w[i] + (1 << (PRECISION - PAIR_PRECISION - 1))) >> (PRECISION - PAIR_PRECISION);
            const uint32_t half = uint32_t(uint16_t(int16_t(narrow))) << (i % 2 ? 16 : 0);
            k.pairWeights[size_t(o) * k.pairs + size_t(i / 2)] |= int32_t(half);
        }
    }
    return k;
}

// For each group of four output pixels and each step of four taps: two
// blocks of four lanes of eight 16-bit weights, a lane per output pixel,
// the first block for taps 0 and 1 of the step, the second for taps 2
// and 3, each weight once per channel (B, G, R, A) next to its pair:
// w0 w1 w0 w1 w0 w1 w0 w1.
void addQuadWeights(Kernel& k, int outSize)
{
    int most = 0;
    for (int o = 0; o < outSize; ++o)
        most = std::max(most, k.count[size_t(o)]);
    k.quadSteps = (most + 3) / 4;
    const int groups = (outSize + 3) / 4;
    k.quadWeights.assign(size_t(groups) * size_t(k.quadSteps) * 64, 0);
    for (int o = 0; o < outSize; ++o) {
        const int32_t* pairs = &k.pairWeights[size_t(o) * k.pairs];
        for (int i = 0; i < k.count[size_t(o)]; ++i) {
            const int16_t w = int16_t(uint16_t(uint32_t(pairs[i / 2]) >> (i % 2 ? 16 : 0)));
            const size_t step = size_t(o / 4) * size_t(k.quadSteps) + size_t(i / 4);
            int16_t* lane = &k.quadWeights[step * 64 + size_t(i % 4 / 2) * 32 + size_t(o % 4) * 8];
            for (int c = 0; c < 4; ++c)
                lane[c * 2 + i % 2] = w;
        }
    }
}

inline uint8_t fromFixed(int64_t v)
{
    v = (v + (int64_t(1) << (PRECISION - 1))) >> PRECISION;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

#ifdef __SSE2__
// The horizontal pass in 16-bit multiply-adds, two taps and every channel
// of a pixel at once. A pixel is loaded as 4 bytes; the last pixel of the
// picture as its own C bytes, so nothing past the picture is read.
template <int C>
void horizontalRowsVector(const PixelBuffer& src, PixelBuffer& dst, const Kernel& k, int first, int end)
{
    const int outWidth = dst.width();
    const int lastPixel = src.width() - 1;
    const uint8_t* const bufferEnd = src.data() + src.byteSize();
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(1 << (PAIR_PRECISION - 1));
    auto load = [&](const uint8_t* p) {
        int32_t v = 0;
        if (p + 4 <= bufferEnd) [[likely]]
            std::memcpy(&v, p, 4);
        else
            std::memcpy(&v, p, C);
        return _mm_cvtsi32_si128(v);
    };
    for (int y = first; y < end; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = dst.row(y);
        for (int x = 0; x < outWidth; ++x, d += C) {
            const int32_t* w = &k.pairWeights[size_t(x) * k.pairs];
            const int from = k.first[size_t(x)];
            const int n = k.count[size_t(x)];
            __m128i acc = zero;
            for (int i = 0; i < n; i += 2) {
                const __m128i a = load(s + size_t(from + i) * C);
                // A missing second tap has weight 0: any pixel of the row serves.
                const __m128i b = load(s + size_t(std::min(from + i + 1, lastPixel)) * C);
                const __m128i pixels = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(pixels, _mm_set1_epi32(w[i / 2])));
            }
            acc = _mm_srai_epi32(_mm_add_epi32(acc, rounding), PAIR_PRECISION);
            const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(acc, zero), zero));
            std::memcpy(d, &packed, size_t(C));
        }
    }
}
#endif

#ifdef __x86_64__
// The horizontal pass four output pixels at once, one in each 16-byte lane,
// four taps a step: one 16-byte load a lane brings four neighbouring source
// pixels, a byte permutation spreads them into 16-bit channel pairs, and
// two multiply-adds take the four taps. The sums are those of the SSE2
// loop, so are the bytes. Output pixels whose last step would read past
// the picture's memory (at the end of the last row), and a last group
// short of four, go one by one.
template <int C>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void horizontalRowsAvx512(const PixelBuffer& src,
                                                                                  PixelBuffer& dst, const Kernel& k,
                                                                                  int first, int end)
{
    const int outWidth = dst.width();
    const uint8_t* const bufferEnd = src.data() + src.byteSize();
    // Word w of a lane: channel w / 2 of pixel w % 2 (taps 0, 1), or of
    // pixel w % 2 + 2 (taps 2, 3); the high bytes zero.
    alignas(64) uint8_t low[64], high[64], gather[64] = {};
    __mmask64 words = 0;
    for (int l = 0; l < 4; ++l) {
        for (int j = 0; j < 16; ++j) {
            const int channel = j / 4, pixel = j / 2 % 2;
            const bool used = j % 2 == 0 && channel < C;
            low[l * 16 + j] = used ? uint8_t(l * 16 + pixel * C + channel) : 0;
            high[l * 16 + j] = used ? uint8_t(l * 16 + (pixel + 2) * C + channel) : 0;
            if (used)
                words |= __mmask64(1) << (l * 16 + j);
        }
        for (int c = 0; c < C; ++c)
            gather[l * C + c] = uint8_t(l * 16 + c);
    }
    const __m512i toLow = _mm512_load_si512(low), toHigh = _mm512_load_si512(high);
    const __m512i toBytes = _mm512_load_si512(gather);
    const __m512i rounding = _mm512_set1_epi32(1 << (PAIR_PRECISION - 1));
    const __m512i zero = _mm512_setzero_si512();
    const int steps = k.quadSteps;
    for (int y = first; y < end; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = dst.row(y);
        int o = 0;
        for (; o + 4 <= outWidth; o += 4) {
            const int* from = &k.first[size_t(o)];
            if (s + size_t(from[3] + (steps - 1) * 4) * C + 16 > bufferEnd)
                break;
            const int16_t* w = &k.quadWeights[size_t(o / 4) * size_t(steps) * 64];
            __m512i acc = zero;
            for (int step = 0; step < steps; ++step, w += 64) {
                const size_t tap = size_t(step) * 4;
                __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (from[0] + tap) * C)));
                v = _mm512_mask_inserti32x4(v, ~__mmask16(0), v,
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (from[1] + tap) * C)), 1);
                v = _mm512_mask_inserti32x4(v, ~__mmask16(0), v,
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (from[2] + tap) * C)), 2);
                v = _mm512_mask_inserti32x4(v, ~__mmask16(0), v,
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (from[3] + tap) * C)), 3);
                const __m512i pairsLow = _mm512_maskz_permutexvar_epi8(words, toLow, v);
                const __m512i pairsHigh = _mm512_maskz_permutexvar_epi8(words, toHigh, v);
                acc = _mm512_add_epi32(acc, _mm512_madd_epi16(pairsLow, _mm512_load_si512(w)));
                acc = _mm512_add_epi32(acc, _mm512_madd_epi16(pairsHigh, _mm512_load_si512(w + 32)));
            }
            acc = _mm512_maskz_srai_epi32(~__mmask16(0), _mm512_add_epi32(acc, rounding), PAIR_PRECISION);
            const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(acc, zero), zero);
            _mm512_mask_storeu_epi8(d + size_t(o) * C, (__mmask64(1) << (4 * C)) - 1,
                                    _mm512_maskz_permutexvar_epi8(~__mmask64(0), toBytes, packed));
        }
        for (; o < outWidth; ++o) {
            const int32_t* pairs = &k.pairWeights[size_t(o) * k.pairs];
            const uint8_t* p = s + size_t(k.first[size_t(o)]) * C;
            int32_t acc[C] = {};
            for (int i = 0; i < k.count[size_t(o)]; ++i, p += C) {
                const int16_t w = int16_t(uint16_t(uint32_t(pairs[i / 2]) >> (i % 2 ? 16 : 0)));
                for (int c = 0; c < C; ++c)
                    acc[c] += int32_t(p[c]) * w;
            }
            for (int c = 0; c < C; ++c)
                d[size_t(o) * C + c] = clamp8((acc[c] + (1 << (PAIR_PRECISION - 1))) >> PAIR_PRECISION);
        }
    }
}
#endif

// The kernel of a horizontal pass, with the AVX-512 layout when the
// processor runs it.
Kernel makeHorizontalKernel(int inSize, int outSize)
{
    Kernel k = makeKernel(inSize, outSize);
    if (PixelLoops::best() == PixelLoops::Level::Avx512)
        addQuadWeights(k, outSize);
    return k;
}

template <int C>
void horizontalRows(const PixelBuffer& src, PixelBuffer& dst, const Kernel& k, int first, int end)
{
#ifdef __x86_64__
    if (!k.quadWeights.empty()) {
        horizontalRowsAvx512<C>(src, dst, k, first, end);
        return;
    }
#endif
#ifdef __SSE2__
    horizontalRowsVector<C>(src, dst, k, first, end);
    return;
#endif
    int outWidth = dst.width();
    for (int y = first; y < end; ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = dst.row(y);
        for (int x = 0; x < outWidth; ++x, d += C) {
            const int32_t* w = &k.weights[size_t(x) * k.size];
            const uint8_t* p = s + size_t(k.first[size_t(x)]) * C;
            int n = k.count[size_t(x)];
            int32_t acc[C] = {};
            for (int i = 0; i < n; ++i, p += C)
                for (int c = 0; c < C; ++c)
                    acc[c] += int32_t(p[c]) * w[i];
            for (int c = 0; c < C; ++c)
                d[c] = fromFixed(acc[c]);
        }
    }
}

ORVANEL_VECTOR_CLONES void addWeightedRow(int32_t* __restrict acc, const uint8_t* __restrict s, size_t n,
                                           int32_t weight)
{
    for (size_t x = 0; x < n; ++x)
        acc[x] += int32_t(s[x]) * weight;
}

// Four taps in one pass over the sums (the sums are the same in any order).
ORVANEL_VECTOR_CLONES void addWeightedRows4(int32_t* __restrict acc, const uint8_t* __restrict s0,
                                            const uint8_t* __restrict s1, const uint8_t* __restrict s2,
                                            const uint8_t* __restrict s3, size_t n, const int32_t* w)
{
    const int32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    for (size_t x = 0; x < n; ++x)
        acc[x] += int32_t(s0[x]) * w0 + int32_t(s1[x]) * w1 + int32_t(s2[x]) * w2 + int32_t(s3[x]) * w3;
}

ORVANEL_VECTOR_CLONES void fixedRowToBytes(const int32_t* __restrict acc, uint8_t* __restrict d, size_t n)
{
    for (size_t x = 0; x < n; ++x)
        d[x] = fromFixed(acc[x]);
}

void verticalRows(const PixelBuffer& src, PixelBuffer& dst, const Kernel& k, int first, int end)
{
    size_t rowBytes = dst.stride();
    std::vector<int32_t> acc(rowBytes);
    for (int y = first; y < end; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const int32_t* w = &k.weights[size_t(y) * k.size];
        int n = k.count[size_t(y)];
        int top = k.first[size_t(y)];
        int i = 0;
        for (; i + 4 <= n; i += 4)
            addWeightedRows4(acc.data(), src.row(top + i), src.row(top + i + 1), src.row(top + i + 2),
                             src.row(top + i + 3), rowBytes, w + i);
        for (; i < n; ++i)
            addWeightedRow(acc.data(), src.row(top + i), rowBytes, w[i]);
        fixedRowToBytes(acc.data(), dst.row(y), rowBytes);
    }
}

// ---- box blur for the unsharp mask ----

// Box radii of three passes that approximate a Gaussian of sigma.
std::array<int, 3> boxRadii(double sigma)
{
    double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 4 * 3 * wl - 3 * 3) / (-4.0 * wl - 4);
    int m = int(std::lround(mIdeal));
    std::array<int, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[size_t(i)] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

// Rounded division by the box width (at most 201) through a 32-bit
// multiplication: with the ceiling of 2^24 / div the quotient is exact for
// every sum a box of bytes can reach (below 256 div), and the product
// stays below 2^32.
struct BoxDivider {
    explicit BoxDivider(int div) : half(uint32_t(div / 2)), factor((uint32_t(1) << 24) / uint32_t(div) + 1) {}
    uint8_t operator()(int sum) const { return uint8_t(((uint32_t(sum) + half) * factor) >> 24); }
    uint32_t half;
    uint32_t factor;
};

// Sums of at most 201 bytes fit 16 bits.
ORVANEL_VECTOR_CLONES void addBytes(uint16_t* __restrict sum, const uint8_t* __restrict in, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sum[i] = uint16_t(sum[i] + in[i]);
}

ORVANEL_VECTOR_CLONES void divideSums(const uint16_t* __restrict sum, uint8_t* __restrict out, size_t n,
                                      uint32_t half, uint32_t factor)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(((uint32_t(sum[i]) + half) * factor) >> 24);
}

// out = sum / divisor; then the window moves on: sum += add - sub.
ORVANEL_VECTOR_CLONES void divideAndSlide(uint16_t* __restrict sum, uint8_t* __restrict out,
                                          const uint8_t* __restrict add, const uint8_t* __restrict sub,
                                          size_t n, uint32_t half, uint32_t factor)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(((uint32_t(sum[i]) + half) * factor) >> 24);
        sum[i] = uint16_t(sum[i] + add[i] - sub[i]);
    }
}

// One box pass of radius r along a row of `width` pixels (edges clamped),
// the running sum sliding along the row.
template <int C>
void boxRowSliding(const uint8_t* s, uint8_t* d, int width, int r)
{
    const BoxDivider divide(2 * r + 1);
    int sum[C] = {};
    for (int i = -r; i <= r; ++i)
        for (int c = 0; c < C; ++c)
            sum[c] += s[size_t(std::clamp(i, 0, width - 1)) * C + c];
    // The edges clamp; the middle of the row slides without checks.
    const int inner = std::max(0, std::min(width, width - r - 1));
    int x = 0;
    auto slide = [&](int add, int sub) {
        for (int c = 0; c < C; ++c) {
            d[size_t(x) * C + c] = divide(sum[c]);
            sum[c] += s[size_t(add) * C + c] - s[size_t(sub) * C + c];
        }
    };
    for (; x < std::min(r, inner); ++x)
        slide(x + r + 1, 0);
    for (; x < inner; ++x)
        slide(x + r + 1, x - r);
    for (; x < width; ++x)
        slide(std::min(x + r + 1, width - 1), std::max(x - r, 0));
}

// Up to this radius a row's box is summed directly, 2r + 1 vector
// additions a byte; wider boxes slide.
constexpr int DIRECT_BOX_RADIUS = 8;

// The same pass, each window summed whole: the pixels whose window lies
// inside the row a whole row at a time, the edges one by one. `sum` holds a
// row's bytes.
template <int C>
void boxRowDirect(const uint8_t* s, uint8_t* d, int width, int r, uint16_t* sum)
{
    const BoxDivider divide(2 * r + 1);
    if (width > 2 * r) {
        const size_t from = size_t(r) * C;
        const size_t n = size_t(width - 2 * r) * C;
        std::fill(sum, sum + n, uint16_t(0));
        for (int k = -r; k <= r; ++k)
            addBytes(sum, s + from + ptrdiff_t(k) * C, n);
        divideSums(sum, d + from, n, divide.half, divide.factor);
    }
    auto edge = [&](int x) {
        for (int c = 0; c < C; ++c) {
            int total = 0;
            for (int k = -r; k <= r; ++k)
                total += s[size_t(std::clamp(x + k, 0, width - 1)) * C + c];
            d[size_t(x) * C + c] = divide(total);
        }
    };
    const int left = std::min(r, width);
    for (int x = 0; x < left; ++x)
        edge(x);
    for (int x = std::max(left, width - r); x < width; ++x)
        edge(x);
}

template <int C>
void boxRow(const uint8_t* s, uint8_t* d, int width, int r, uint16_t* sum)
{
    if (r <= DIRECT_BOX_RADIUS)
        boxRowDirect<C>(s, d, width, r, sum);
    else
        boxRowSliding<C>(s, d, width, r);
}

// One box pass of radius r down the picture's rows outFirst..outEnd - 1,
// rows clamped to 0..height - 1: `in(y)` and `out(y)` give the rows, `sum`
// holds one row of n bytes. The window slides by whole rows.
template <typename In, typename Out>
void boxColumns(const In& in, const Out& out, int outFirst, int outEnd, int height, int r, size_t n,
                uint16_t* sum)
{
    const BoxDivider divide(2 * r + 1);
    std::fill(sum, sum + n, uint16_t(0));
    for (int i = -r; i <= r; ++i)
        addBytes(sum, in(std::clamp(outFirst + i, 0, height - 1)), n);
    for (int y = outFirst; y < outEnd; ++y) {
        // The last row does not move the window: its next rows may lie
        // outside what `in` holds.
        if (y + 1 == outEnd)
            divideSums(sum, out(y), n, divide.half, divide.factor);
        else
            divideAndSlide(sum, out(y), in(std::min(y + r + 1, height - 1)), in(std::max(y - r, 0)), n,
                           divide.half, divide.factor);
    }
}

// The sharpened bytes from the original and its blur: a difference below
// the threshold is left alone, else amount percent of it is added
// (rounded half away from zero).
ORVANEL_VECTOR_CLONES void unsharpMixRow(const uint8_t* __restrict original, const uint8_t* __restrict blurred,
                                         uint8_t* __restrict d, size_t n, int amount, int threshold)
{
    for (size_t i = 0; i < n; ++i) {
        const int o = original[i];
        const int diff = o - int(blurred[i]);
        const int delta = diff * amount;
        const int rounded = delta >= 0 ? (delta + 50) / 100 : -((-delta + 50) / 100);
        const int v = (diff < 0 ? -diff : diff) < threshold ? o : o + rounded;
        d[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// What one thread needs for a strip: two strips of rows with their margins,
// two rows for the middle row passes and one row of sums.
struct UnsharpScratch {
    std::vector<uint8_t> first, second, rowA, rowB;
    std::vector<uint16_t> sum;
};

// The unsharp mask of rows y0..y1 - 1. The blur is three box passes along
// the rows, then three down the columns; each column pass needs the rows a
// radius beyond the strip from the pass before, so the row passes run over
// the strip and all three radii around it. Everything stays in the two
// strip buffers: row passes into the first, the column passes into the
// second, back into the first, and into the second, which is mixed with
// the original into the result.
template <int C>
void unsharpStrip(const PixelBuffer& src, PixelBuffer& dst, const std::array<int, 3>& radii, int amount,
                  int threshold, int y0, int y1, UnsharpScratch& scratch)
{
    const int height = src.height();
    const int width = src.width();
    const size_t stride = src.stride();
    const int around2 = radii[2];
    const int around1 = radii[1] + around2;
    const int around0 = radii[0] + around1;
    const int rowsFirst = std::max(0, y0 - around0), rowsEnd = std::min(height, y1 + around0);
    const int v1First = std::max(0, y0 - around1), v1End = std::min(height, y1 + around1);
    const int v2First = std::max(0, y0 - around2), v2End = std::min(height, y1 + around2);
    const size_t rows = size_t(rowsEnd - rowsFirst);
    scratch.first.resize(rows * stride);
    scratch.second.resize(rows * stride);
    scratch.rowA.resize(stride);
    scratch.rowB.resize(stride);
    scratch.sum.resize(stride);
    uint8_t* const first = scratch.first.data();
    uint8_t* const second = scratch.second.data();
    uint16_t* const sum = scratch.sum.data();
    // Row y of a strip buffer whose first row is the picture's row `top`.
    auto rowOf = [stride](uint8_t* buffer, int top) {
        return [buffer, top, stride](int y) { return buffer + size_t(y - top) * stride; };
    };
    for (int y = rowsFirst; y < rowsEnd; ++y) {
        boxRow<C>(src.row(y), scratch.rowA.data(), width, radii[0], sum);
        boxRow<C>(scratch.rowA.data(), scratch.rowB.data(), width, radii[1], sum);
        boxRow<C>(scratch.rowB.data(), rowOf(first, rowsFirst)(y), width, radii[2], sum);
    }
    boxColumns(rowOf(first, rowsFirst), rowOf(second, v1First), v1First, v1End, height, radii[0], stride, sum);
    boxColumns(rowOf(second, v1First), rowOf(first, v2First), v2First, v2End, height, radii[1], stride, sum);
    boxColumns(rowOf(first, v2First), rowOf(second, y0), y0, y1, height, radii[2], stride, sum);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* original = src.row(y);
        uint8_t* d = dst.row(y);
        unsharpMixRow(original, rowOf(second, y0)(y), d, stride, amount, threshold);
        if constexpr (C == 4)
            for (size_t i = 3; i < stride; i += 4)
                d[i] = original[i];
    }
}

// ---- sharpness ----

// pixel + round(num (9 pixel - sum of 3 x 3) / den), the rounding half away
// from zero. The division is a multiplication by a 40-bit reciprocal: the
// dividend stays below 2^21 and den below 2^14, where that is exact.
struct Sharpening {
    Sharpening(int num, int den)
        : num(num), half(uint32_t(den / 2)), reciprocal(((uint64_t(1) << 40) + uint64_t(den) - 1) / uint64_t(den))
    {
    }
    int num;
    uint32_t half;
    uint64_t reciprocal;
    uint8_t operator()(int pixel, int sum) const
    {
        const int delta = (pixel * 9 - sum) * num;
        const uint32_t magnitude = uint32_t(delta < 0 ? -delta : delta) + half;
        const int rounded = int((uint64_t(magnitude) * reciprocal) >> 40);
        const int v = pixel + (delta < 0 ? -rounded : rounded);
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
};

ORVANEL_VECTOR_CLONES void sumColumns(const uint8_t* __restrict above, const uint8_t* __restrict middle,
                                      const uint8_t* __restrict below, uint16_t* __restrict sum, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sum[i] = uint16_t(above[i] + middle[i] + below[i]);
}

// n bytes of a row from their column sums: byte i's neighbours' columns
// are columns[i], columns[i + step] (its own) and columns[i + 2 step].
ORVANEL_VECTOR_CLONES void sharpenRow(const uint16_t* __restrict columns, const uint8_t* __restrict middle,
                                      uint8_t* __restrict d, size_t n, size_t step, Sharpening sharpening)
{
    for (size_t i = 0; i < n; ++i)
        d[i] = sharpening(middle[i], columns[i] + columns[i + step] + columns[i + 2 * step]);
}

// A pixel at the row's ends, its missing neighbours the pixel itself.
void sharpenEdgePixel(const uint8_t* const rows[3], uint8_t* d, int x, int w, int C, const Sharpening& sharpening)
{
    const size_t xs[3] = {size_t(std::max(x - 1, 0)) * C, size_t(x) * C, size_t(std::min(x + 1, w - 1)) * C};
    for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int r = 0; r < 3; ++r)
            sum += rows[r][xs[0] + c] + rows[r][xs[1] + c] + rows[r][xs[2] + c];
        d[xs[1] + c] = sharpening(rows[1][xs[1] + c], sum);
    }
}

} // namespace

bool copy(const PixelBuffer& src, PixelBuffer& dst)
{
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return false;
    std::memcpy(dst.data(), src.data(), src.byteSize());
    return true;
}

namespace {

// Rows of block averages: each source row is added block by block into
// `sums` (no division per pixel), then each block's sum is divided once.
template <int C>
void shrinkRows(const PixelBuffer& src, PixelBuffer& dst, int factor, int first, int end)
{
    const int w = dst.width();
    const int whole = src.width() / factor;
    const int rest = src.width() - whole * factor;
    std::vector<uint32_t> sums(size_t(w) * C);
    for (int y = first; y < end; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int top = y * factor;
        const int rows = std::min(factor, src.height() - top);
        for (int sy = top; sy < top + rows; ++sy) {
            const uint8_t* s = src.row(sy);
            uint32_t* sum = sums.data();
            for (int bx = 0; bx < whole; ++bx, sum += C) {
                uint32_t acc[C] = {};
                for (int k = 0; k < factor; ++k, s += C)
                    for (int c = 0; c < C; ++c)
                        acc[c] += s[c];
                for (int c = 0; c < C; ++c)
                    sum[c] += acc[c];
            }
            for (int k = 0; k < rest; ++k, s += C)
                for (int c = 0; c < C; ++c)
                    sum[c] += s[c];
        }
        uint8_t* d = dst.row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t count = uint32_t(rows) * uint32_t(x < whole ? factor : rest);
            for (int c = 0; c < C; ++c)
                d[size_t(x) * C + c] = uint8_t((sums[size_t(x) * C + c] + count / 2) / count);
        }
    }
}

} // namespace

Outcome shrinkByBlocks(const PixelBuffer& src, int factor, PixelBuffer& dst, const Progress& progress)
{
    if (factor < 1 || src.empty())
        return Outcome::Failed;
    const int C = src.channels();
    const int w = (src.width() + factor - 1) / factor;
    const int h = (src.height() + factor - 1) / factor;
    if (!dst.allocate(w, h, C))
        return Outcome::Failed;
    bool ok = ParallelRows::run(h, int64_t(src.width()) * factor, [&](int first, int end) {
        if (C == 3)
            shrinkRows<3>(src, dst, factor, first, end);
        else
            shrinkRows<4>(src, dst, factor, first, end);
    }, progress);
    return finish(ok, dst);
}

Outcome resize(const PixelBuffer& src, int width, int height, PixelBuffer& dst, const Progress& progress)
{
    dst.reset();
    if (src.empty() || !Codecs::isSizeAllowed(width, height))
        return Outcome::Failed;
    int C = src.channels();
    bool horizontal = width != src.width();
    bool vertical = height != src.height();
    // Half the progress for each pass that runs.
    int passes = (horizontal ? 1 : 0) + (vertical ? 1 : 0);
    auto stage = [&](int index) -> Progress {
        if (!progress)
            return {};
        return [&progress, index, passes](int percent) { return progress((index * 100 + percent) / passes); };
    };
    if (!horizontal && !vertical) {
        if (!copy(src, dst))
            return Outcome::Failed;
        return finish(!progress || progress(100), dst);
    }
    // The pass that makes fewer rows goes first: shrinking in height, the
    // vertical pass (vectorised along whole rows) leaves the horizontal one
    // less to do.
    PixelBuffer temp;
    if (horizontal && vertical && height < src.height()) {
        if (!temp.allocate(src.width(), height, C) || !dst.allocate(width, height, C))
            return Outcome::Failed;
        Kernel kv = makeKernel(src.height(), height);
        bool ok = ParallelRows::run(height, int64_t(src.width()) * kv.size / 4, [&](int first, int end) {
            verticalRows(src, temp, kv, first, end);
        }, stage(0));
        if (!ok)
            return finish(false, dst);
        Kernel kh = makeHorizontalKernel(src.width(), width);
        ok = ParallelRows::run(height, int64_t(width) * kh.size / 4, [&](int first, int end) {
            if (C == 3)
                horizontalRows<3>(temp, dst, kh, first, end);
            else
                horizontalRows<4>(temp, dst, kh, first, end);
        }, stage(1));
        return finish(ok, dst);
    }
    const PixelBuffer* stageSrc = &src;
    if (horizontal) {
        PixelBuffer& target = vertical ? temp : dst;
        if (!target.allocate(width, src.height(), C))
            return Outcome::Failed;
        Kernel k = makeHorizontalKernel(src.width(), width);
        bool ok = ParallelRows::run(src.height(), int64_t(width) * k.size / 4, [&](int first, int end) {
            if (C == 3)
                horizontalRows<3>(src, target, k, first, end);
            else
                horizontalRows<4>(src, target, k, first, end);
        }, stage(0));
        if (!ok) {
            dst.reset();
            return Outcome::Cancelled;
        }
        stageSrc = &target;
    }
    if (vertical) {
        if (!dst.allocate(width, height, C))
            return Outcome::Failed;
        Kernel k = makeKernel(src.height(), height);
        const PixelBuffer& from = *stageSrc;
        bool ok = ParallelRows::run(height, int64_t(width) * k.size / 4, [&](int first, int end) {
            verticalRows(from, dst, k, first, end);
        }, stage(horizontal ? 1 : 0));
        return finish(ok, dst);
    }
    return Outcome::Ok;
}

Outcome crop(const PixelBuffer& src, int x, int y, int width, int height, PixelBuffer& dst,
             const Progress& progress)
{
    dst.reset();
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > src.width() ||
        int64_t(y) + height > src.height())
        return Outcome::Failed;
    if (!dst.allocate(width, height, src.channels()))
        return Outcome::Failed;
    size_t offset = size_t(x) * src.channels();
    bool ok = ParallelRows::run(height, width, [&](int first, int end) {
        for (int r = first; r < end; ++r)
            std::memcpy(dst.row(r), src.row(y + r) + offset, dst.stride());
    }, progress);
    return finish(ok, dst);
}

namespace {

// Quarter turns in tiles: a tile is TILE_COLUMNS destination pixels of
// each of a band's rows, so that every destination row is written along
// its length while the source rows the tile reads stay in the cache for
// all of the band's rows.
constexpr int TILE_COLUMNS = 512;
constexpr int BAND_ROWS = 64;

template <int C>
void quarterTurnRows(const PixelBuffer& src, PixelBuffer& dst, bool clockwise, int first, int end)
{
    const int srcH = src.height();
    const int srcW = src.width();
    const int dstW = dst.width();
    const ptrdiff_t stride = ptrdiff_t(src.stride());
    for (int x0 = 0; x0 < dstW; x0 += TILE_COLUMNS) {
        const int x1 = std::min(x0 + TILE_COLUMNS, dstW);
        for (int y = first; y < end; ++y) {
            // Clockwise: destination (x, y) shows source (y, srcH - 1 - x),
            // going up the source's rows; counter-clockwise: source
            // (srcW - 1 - y, x), going down.
            const uint8_t* s = clockwise ? src.row(srcH - 1 - x0) + size_t(y) * C
                                         : src.row(x0) + size_t(srcW - 1 - y) * C;
            const ptrdiff_t step = clockwise ? -stride : stride;
            uint8_t* d = dst.row(y) + size_t(x0) * C;
            for (int x = x0; x < x1; ++x, s += step, d += C)
                std::memcpy(d, s, C);
        }
    }
}

void halfTurnRows(const PixelBuffer& src, PixelBuffer& dst, int first, int end)
{
    const PixelLoops::Loops& loops = PixelLoops::loops();
    for (int y = first; y < end; ++y)
        loops.reverse(src.row(src.height() - 1 - y), dst.row(y), size_t(src.width()), src.channels());
}

} // namespace

Outcome rotate(const PixelBuffer& src, int hundredths, PixelBuffer& dst, const Progress& progress)
{
    dst.reset();
    int angle = ((hundredths % 36000) + 36000) % 36000;
    int C = src.channels();
    if (angle == 0) {
        if (!copy(src, dst))
            return Outcome::Failed;
        return finish(!progress || progress(100), dst);
    }
    if (angle == 9000 || angle == 27000) {
        if (!dst.allocate(src.height(), src.width(), C))
            return Outcome::Failed;
        bool cw = angle == 9000;
        bool ok = ParallelRows::run((dst.height() + BAND_ROWS - 1) / BAND_ROWS, int64_t(dst.width()) * BAND_ROWS,
                                    [&](int first, int end) {
            int y0 = first * BAND_ROWS, y1 = std::min(end * BAND_ROWS, dst.height());
            if (C == 3)
                quarterTurnRows<3>(src, dst, cw, y0, y1);
            else
                quarterTurnRows<4>(src, dst, cw, y0, y1);
        }, progress);
        return finish(ok, dst);
    }
    if (angle == 18000) {
        if (!dst.allocate(src.width(), src.height(), C))
            return Outcome::Failed;
        bool ok = ParallelRows::run(dst.height(), dst.width(), [&](int first, int end) {
            halfTurnRows(src, dst, first, end);
        }, progress);
        return finish(ok, dst);
    }
    // Any other angle: bilinear sampling of the turned picture.
    double theta = angle / 100.0 * M_PI / 180.0;
    double cs = std::cos(theta), sn = std::sin(theta);
    int w = src.width(), h = src.height();
    int newW = int(std::ceil(std::abs(w * cs) + std::abs(h * sn) - 1e-9));
    int newH = int(std::ceil(std::abs(w * sn) + std::abs(h * cs) - 1e-9));
    if (!dst.allocate(std::max(1, newW), std::max(1, newH), C))
        return Outcome::Failed;
    double cxs = w / 2.0, cys = h / 2.0, cxd = dst.width() / 2.0, cyd = dst.height() / 2.0;
    bool ok = ParallelRows::run(dst.height(), dst.width(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uint8_t* d = dst.row(y);
            double dy = y + 0.5 - cyd;
            for (int x = 0; x < dst.width(); ++x, d += C) {
                double dx = x + 0.5 - cxd;
                // Turning the destination back counter-clockwise finds the source.
                double sx = dx * cs + dy * sn + cxs - 0.5;
                double sy = -dx * sn + dy * cs + cys - 0.5;
                if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5) {
                    std::memset(d, 0, size_t(C));
                    continue;
                }
                int x0 = std::clamp(int(std::floor(sx)), 0, w - 1), y0 = std::clamp(int(std::floor(sy)), 0, h - 1);
                int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
                const uint8_t* p00 = src.row(y0) + size_t(x0) * C;
                const uint8_t* p01 = src.row(y0) + size_t(x1) * C;
                const uint8_t* p10 = src.row(y1) + size_t(x0) * C;
                const uint8_t* p11 = src.row(y1) + size_t(x1) * C;
                for (int c = 0; c < C; ++c) {
                    double top = p00[c] + (p01[c] - p00[c]) * fx;
                    double bottom = p10[c] + (p11[c] - p10[c]) * fx;
                    d[c] = clamp8(int(std::lround(top + (bottom - top) * fy)));
                }
            }
        }
    }, progress);
    return finish(ok, dst);
}

Outcome flip(const PixelBuffer& src, bool horizontal, PixelBuffer& dst, const Progress& progress)
{
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return Outcome::Failed;
    int C = src.channels();
    int w = src.width();
    const PixelLoops::Loops& loops = PixelLoops::loops();
    bool ok = ParallelRows::run(src.height(), w, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            if (!horizontal) {
                std::memcpy(dst.row(y), src.row(src.height() - 1 - y), dst.stride());
                continue;
            }
            loops.reverse(src.row(y), dst.row(y), size_t(w), C);
        }
    }, progress);
    return finish(ok, dst);
}

Outcome autoColorLevels(const PixelBuffer& src, PixelBuffer& dst, const Progress& progress)
{
    int C = src.channels();
    std::array<std::array<uint64_t, 256>, 3> hist{};
    std::mutex lock;
    ParallelRows::run(src.height(), src.width(), [&](int first, int end) {
        std::array<std::array<uint64_t, 256>, 3> local{};
        for (int y = first; y < end; ++y) {
            const uint8_t* s = src.row(y);
            for (int x = 0; x < src.width(); ++x, s += C) {
                ++local[0][s[0]];
                ++local[1][s[1]];
                ++local[2][s[2]];
            }
        }
        std::lock_guard<std::mutex> hold(lock);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                hist[size_t(c)][size_t(i)] += local[size_t(c)][size_t(i)];
    }, {});
    uint64_t pixels = uint64_t(src.width()) * src.height();
    uint64_t blackClip = pixels * 50 / 10000;  // 0.5%
    uint64_t whiteClip = pixels * 100 / 10000; // 1%
    std::array<std::array<uint8_t, 256>, 3> tables{};
    for (int c = 0; c < 3; ++c) {
        const auto& h = hist[size_t(c)];
        int lo = 0, hi = 255;
        for (uint64_t sum = 0; lo < 255; ++lo) {
            sum += h[size_t(lo)];
            if (sum > blackClip)
                break;
        }
        for (uint64_t sum = 0; hi > 0; --hi) {
            sum += h[size_t(hi)];
            if (sum > whiteClip)
                break;
        }
        for (int i = 0; i < 256; ++i)
            tables[size_t(c)][size_t(i)] = hi > lo ? clamp8((i - lo) * 255 / (hi - lo)) : uint8_t(i);
    }
    if (!dst.allocate(src.width(), src.height(), C))
        return Outcome::Failed;
    bool ok = ParallelRows::run(src.height(), src.width(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const uint8_t* s = src.row(y);
            uint8_t* d = dst.row(y);
            for (int x = 0; x < src.width(); ++x, s += C, d += C) {
                d[0] = tables[0][s[0]];
                d[1] = tables[1][s[1]];
                d[2] = tables[2][s[2]];
                if (C == 4)
                    d[3] = s[3];
            }
        }
    }, progress);
    return finish(ok, dst);
}

Outcome changeContrastBrightnessIntensity(const PixelBuffer& src, int contrast, int brightness, int intensity,
                                          PixelBuffer& dst, const Progress& progress)
{
    double factor = contrast >= 0 ? 1.0 + contrast / 250.0 : 1.0 + contrast / 1000.0;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        double v = (i - 128) * factor + 128;
        v = std::clamp(v, 0.0, 255.0);
        v += brightness * 255.0 / 1000.0;
        v = std::clamp(v, 0.0, 255.0);
        v *= 1.0 + intensity / 1000.0;
        table[i] = clamp8(int(std::lround(v)));
    }
    return applyTable(src, table, dst, progress);
}

Outcome changeSaturation(const PixelBuffer& src, int change, PixelBuffer& dst, const Progress& progress)
{
    // factor = 1 + change / 1000, with 10 fraction bits.
    const int factor = 1024 + std::clamp(change, -1000, 1000) * 1024 / 1000;
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return Outcome::Failed;
    const PixelLoops::Loops& loops = PixelLoops::loops();
    const size_t width = size_t(src.width());
    bool ok = ParallelRows::run(src.height(), src.width(), [&](int first, int end) {
        loops.saturate(src.row(first), dst.row(first), width * size_t(end - first), src.channels(), factor);
    }, progress);
    return finish(ok, dst);
}

Outcome changeSharpness(const PixelBuffer& src, int change, PixelBuffer& dst, const Progress& progress)
{
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return Outcome::Failed;
    const int C = src.channels();
    const int w = src.width(), h = src.height();
    // result = pixel + k (pixel - mean of 3 x 3), k = change / 500 when
    // sharpening, change / 1000 when softening.
    const Sharpening sharpening(change, change > 0 ? 500 * 9 : 1000 * 9);
    const size_t stride = src.stride();
    bool ok = ParallelRows::run(h, w, [&](int first, int end) {
        std::vector<uint16_t> columns(stride);
        for (int y = first; y < end; ++y) {
            const uint8_t* rows[3] = {src.row(std::max(y - 1, 0)), src.row(y), src.row(std::min(y + 1, h - 1))};
            uint8_t* d = dst.row(y);
            if (w > 2) {
                sumColumns(rows[0], rows[1], rows[2], columns.data(), stride);
                sharpenRow(columns.data(), rows[1] + C, d + C, stride - 2 * size_t(C), size_t(C), sharpening);
            }
            sharpenEdgePixel(rows, d, 0, w, C, sharpening);
            if (w > 1)
                sharpenEdgePixel(rows, d, w - 1, w, C, sharpening);
            if (C == 4)
                for (size_t i = 3; i < stride; i += 4)
                    d[i] = rows[1][i];
        }
    }, progress);
    return finish(ok, dst);
}

Outcome unsharpMask(const PixelBuffer& src, int amount, int radius, int threshold, PixelBuffer& dst,
                    const Progress& progress)
{
    if (!dst.allocate(src.width(), src.height(), src.channels()))
        return Outcome::Failed;
    const std::array<int, 3> radii = boxRadii(std::max(0.5, radius / 2.0));
    // Strips at least four times the margins deep keep the margins' extra
    // row passes small.
    const int margin = radii[0] + radii[1] + radii[2];
    const int stripRows = std::max(32, 4 * margin);
    const int strips = (src.height() + stripRows - 1) / stripRows;
    // Each thread keeps its buffers from strip to strip; the calling
    // thread's are let go at the end.
    thread_local UnsharpScratch scratch;
    std::atomic<bool> failed{false};
    bool ok = ParallelRows::run(strips, int64_t(src.width()) * stripRows * 4, [&](int first, int end) {
        try {
            for (int strip = first; strip < end; ++strip) {
                const int y0 = strip * stripRows;
                const int y1 = std::min(src.height(), y0 + stripRows);
                if (src.channels() == 3)
                    unsharpStrip<3>(src, dst, radii, amount, threshold, y0, y1, scratch);
                else
                    unsharpStrip<4>(src, dst, radii, amount, threshold, y0, y1, scratch);
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }, progress);
    scratch = UnsharpScratch();
    if (failed) {
        dst.reset();
        return Outcome::Failed;
    }
    return finish(ok, dst);
}

Outcome removeRedEye(const PixelBuffer& src, int x, int y, int width, int height, int threshold, int lightness,
                     PixelBuffer& dst, const Progress& progress)
{
    if (!copy(src, dst))
        return Outcome::Failed;
    int x0 = std::clamp(x, 0, src.width()), y0 = std::clamp(y, 0, src.height());
    int x1 = int(std::clamp<int64_t>(int64_t(x) + width, 0, src.width()));
    int y1 = int(std::clamp<int64_t>(int64_t(y) + height, 0, src.height()));
    int C = src.channels();
    int limit = 255 - std::clamp(threshold, 0, 255);
    bool ok = ParallelRows::run(std::max(0, y1 - y0), std::max(1, x1 - x0), [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            uint8_t* d = dst.row(y0 + r) + size_t(x0) * C;
            for (int i = x0; i < x1; ++i, d += C) {
                int blue = d[0], green = d[1], red = d[2];
                int m = std::max(green, blue);
                if (red <= m || (red - m) * 255 < limit * red)
                    continue;
                uint8_t v = clamp8((green + blue) / 2 * lightness / 100);
                d[0] = d[1] = d[2] = v;
            }
        }
    }, progress);
    return finish(ok, dst);
}

bool isGrayscale(const PixelBuffer& src)
{
    int C = src.channels();
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* s = src.row(y);
        for (int x = 0; x < src.width(); ++x, s += C)
            if (s[0] != s[1] || s[1] != s[2])
                return false;
    }
    return true;
}

} // namespace Images::PixelOps
