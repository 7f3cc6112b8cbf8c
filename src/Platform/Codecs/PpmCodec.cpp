/*
 * Reads the six portable any-map kinds into a B, G, R buffer and writes binary P6. readInfo and
 * decode both start from readHeader, which finds the kind, the size, the largest sample value and
 * where the data begins. decode checks the least length the picture needs before it allocates,
 * then takes each row through one of three paths: 8-bit P6, packed P4, or a general one for the
 * rest. Once the output is allocated, a failure or cancellation resets it.
 */
#include "Platform/Codecs/PpmCodec.h"

#include <cstdio>

namespace Codecs::PpmCodec {

namespace {

struct Header {
    // Kinds 1 to 3 are text and 4 to 6 binary; within each half the order is bit map, grey,
    // colour.
    int kind = 0; // 1 to 6
    int width = 0;
    int height = 0;
    int maxValue = 1;
    size_t dataStart = 0;
};

// A decimal number after white space and comments; -1 when none.
int64_t readNumber(const uint8_t* data, size_t size, size_t& pos, bool oneDigit = false)
{
    // A comment can be followed by more white space or another comment, so both skips repeat until
    // neither applies.
    for (;;) {
        while (pos < size && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\r' || data[pos] == '\n'))
            ++pos;
        if (pos < size && data[pos] == '#') {
            while (pos < size && data[pos] != '\n')
                ++pos;
            continue;
        }
        break;
    }
    if (pos >= size || data[pos] < '0' || data[pos] > '9')
        return -1;
    int64_t v = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
        v = v * 10 + (data[pos] - '0');
        // Checked on every digit, so v stays far below the int64_t limit however many digits
        // follow, and the later casts to int lose nothing.
        if (v > 0x7FFFFFFF)
            return -1;
        ++pos;
        // P1 pixels may stand without separators: "1011" gives four pixels in four calls.
        if (oneDigit)
            break;
    }
    return v;
}

Result readHeader(const uint8_t* data, size_t size, Header& h)
{
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return Result::failure("PPM: not a portable any-map file");
    h.kind = data[1] - '0';
    size_t pos = 2;
    int64_t w = readNumber(data, size, pos);
    int64_t hh = readNumber(data, size, pos);
    // Bit maps have no maximum field; reading one would eat into the pixels.
    int64_t maxValue = (h.kind == 1 || h.kind == 4) ? 1 : readNumber(data, size, pos);
    if (w <= 0 || hh <= 0 || maxValue <= 0 || maxValue > 65535)
        return Result::failure("PPM: the header is damaged");
    if (!isSizeAllowed(w, hh))
        return Result::failure("PPM: the picture is too large");
    h.width = int(w);
    h.height = int(hh);
    h.maxValue = int(maxValue);
    if (pos < size)
        ++pos; // the one white-space byte before binary data
    h.dataStart = pos;
    return Result::success();
}

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    Header h;
    Result r = readHeader(data, size, h);
    if (!r.ok())
        return r;
    info.width = h.width;
    info.height = h.height;
    info.bitsPerPixel = 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    Header h;
    Result res = readHeader(data, size, h);
    if (!res.ok())
        return res;
    bool binary = h.kind >= 4;
    int samples = (h.kind == 3 || h.kind == 6) ? 3 : 1;
    int sampleBytes = h.maxValue > 255 ? 2 : 1;
    int64_t pixels = int64_t(h.width) * h.height;
    // The least number of bytes the pixels can take. P4 pads each row to whole bytes, so a width
    // of 10 takes 2 bytes a row. Text has no separator after the last sample: one P3 pixel, "1 2
    // 3", is 5 bytes. For the binary kinds this is the exact size, which is why their paths below
    // index data without further checks; text can still run out later.
    int64_t need = h.kind == 4 ? int64_t((h.width + 7) / 8) * h.height
                 : binary     ? pixels * samples * sampleBytes
                 : h.kind == 1 ? pixels // plain bit maps need no separators
                              : pixels * samples * 2 - 1; // a digit and a separator each
    if (int64_t(size - h.dataStart) < need)
        return Result::failure("PPM: the file ends too early");
    if (!out.allocate(h.width, h.height, 3))
        return Result::failure("PPM: the picture is too large");

    // Sample scaling to 0..255 through a table when the range is 8-bit.
    uint8_t scale[256];
    // Half of maxValue is added to round to nearest: with a maximum of 100, 1 gives (255 + 50) /
    // 100 = 3. Samples above the maximum are capped at 255.
    for (int i = 0; i < 256; ++i)
        scale[i] = uint8_t(std::min(255, (i * 255 + h.maxValue / 2) / h.maxValue));
    size_t pos = h.dataStart;
    RowProgress progress(options.progress, h.height);
    for (int y = 0; y < h.height; ++y) {
        uint8_t* dst = out.row(y);
        if (h.kind == 6 && sampleBytes == 1) {
            const uint8_t* src = data + pos;
            for (int x = 0; x < h.width; ++x, src += 3, dst += 3) {
                dst[0] = scale[src[2]];
                dst[1] = scale[src[1]];
                dst[2] = scale[src[0]];
            }
            pos += size_t(h.width) * 3;
        } else if (h.kind == 4) {
            const uint8_t* src = data + pos;
            // The leftmost pixel is the top bit, so x = 9 is bit 6 of the second byte.
            for (int x = 0; x < h.width; ++x, dst += 3)
                dst[0] = dst[1] = dst[2] = ((src[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
            pos += size_t((h.width + 7) / 8);
        } else {
            for (int x = 0; x < h.width; ++x, dst += 3) {
                int v[3] = {0, 0, 0};
                for (int s = 0; s < samples; ++s) {
                    int64_t n;
                    if (!binary) {
                        n = readNumber(data, size, pos, h.kind == 1);
                        if (n < 0) {
                            out.reset();
                            return Result::failure("PPM: the file ends too early");
                        }
                    } else if (sampleBytes == 2) {
                        n = (data[pos] << 8) | data[pos + 1];
                        pos += 2;
                    } else {
                        n = data[pos++];
                    }
                    // The sample is capped before scaling; 32768 of 65535 gives 127.
                    v[s] = int(std::min<int64_t>(n, h.maxValue) * 255 / h.maxValue);
                }
                if (h.kind == 1)
                    v[0] = v[0] ? 0 : 255; // 1 is black in a bit map
                if (samples == 1)
                    v[1] = v[2] = v[0];
                dst[0] = uint8_t(v[2]);
                dst[1] = uint8_t(v[1]);
                dst[2] = uint8_t(v[0]);
            }
        }
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            out.reset();
            return Result::cancelled();
        }
    }
    return Result::success();
}

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    // Two ints of up to 11 characters and the fixed text fit well within 64 bytes, so the header
    // is never cut.
    char header[64];
    int len = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width(), image.height());
    bool ok = out.append(header, size_t(len));
    std::vector<uint8_t> row(size_t(image.width()) * 3);
    int channels = image.channels();
    RowProgress progress(options.progress, image.height());
    for (int y = 0; y < image.height() && ok; ++y) {
        const uint8_t* src = image.row(y);
        uint8_t* dst = row.data();
        // src moves by the image's own channel count, so a fourth byte, the alpha, is passed over:
        // P6 has no place for it.
        for (int x = 0; x < image.width(); ++x, src += channels, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        ok = out.append(row.data(), row.size());
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            out.clear();
            return Result::cancelled();
        }
    }
    if (!ok) {
        out.clear();
        return Result::noMemory("PPM: out of memory");
    }
    return Result::success();
}

} // namespace Codecs::PpmCodec
