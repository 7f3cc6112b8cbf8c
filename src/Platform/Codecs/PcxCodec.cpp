/*
 * Reads PCX pictures held in memory into a B, G, R bitmap, and writes such bitmaps as run-length
 * coded files of three 8-bit planes. readInfo and decode both start with readHeader, which refuses
 * layouts the pixel loops could not handle. decode then unpacks one row of planes at a time into a
 * line buffer and turns it into pixels, directly or through a palette. encode splits each row into
 * planes and hands their runs to putRun. A failure or cancel after output has begun empties the
 * output.
 */
#include "Platform/Codecs/PcxCodec.h"

#include "Platform/Codecs/ByteReader.h"

#include <vector>

namespace Codecs::PcxCodec {

namespace {

struct Header {
    int bitsPerPixel = 0;
    int planes = 0;
    int bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool rle = false;
    uint8_t egaPalette[48] = {};
};

// Fills `h` from the 128-byte header. decode relies on its checks: after success the layout is one
// its loops know, and a plane's line has enough bytes for the width. On failure `h` may be partly
// filled.
Result readHeader(const uint8_t* data, size_t size, Header& h)
{
    if (size < 128 || data[0] != 0x0A || data[2] > 1)
        return Result::failure("PCX: not a PCX file");
    ByteReader r(data, size);
    r.skip(1);
    r.u8(); // version
    h.rle = r.u8() == 1;
    h.bitsPerPixel = r.u8();
    int xmin = r.u16le(), ymin = r.u16le(), xmax = r.u16le(), ymax = r.u16le();
    r.skip(4);
    r.bytes(h.egaPalette, 48);
    r.skip(1);
    h.planes = r.u8();
    h.bytesPerLine = r.u16le();
    // The corners are inclusive: 0 to 639 makes 640 pixels. They are unsigned 16-bit values held
    // in ints, so swapped corners give a negative size rather than a wrapped one.
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    if (h.width <= 0 || h.height <= 0)
        return Result::failure("PCX: the picture has no size");
    bool known = (h.bitsPerPixel == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4)) ||
                 (h.bitsPerPixel == 1 && h.planes >= 1 && h.planes <= 4) ||
                 (h.bitsPerPixel == 4 && h.planes == 1) || (h.bitsPerPixel == 2 && h.planes == 1);
    if (!known)
        return Result::failure("PCX: unsupported pixel layout");
    // Compared in bits: 10 pixels of 1 bit need 2 bytes, as 1 * 8 is less than 10. Without this
    // the pixel loops could read past a plane's line.
    if (int64_t(h.bytesPerLine) * 8 < int64_t(h.width) * h.bitsPerPixel)
        return Result::failure("PCX: the line length does not fit the width");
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
    // The depth decode delivers, not the one stored: a 1-bit picture reports 24 too.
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
    // In 64 bits, as 65535 bytes * 4 planes * 65536 lines does not fit an int.
    int64_t total = int64_t(h.bytesPerLine) * h.planes * h.height;
    int64_t least = h.rle ? (total + 62) / 63 * 2 : total;
    // Comes before the allocation, so that a short file with a large size in its header is refused
    // before memory is taken.
    if (int64_t(size) - 128 < least)
        return Result::failure("PCX: the file ends too early");
    if (!out.allocate(h.width, h.height, 3))
        return Result::failure("PCX: the picture is too large");

    // The palette: 256 colours after a 0x0C byte at the end for 8-bit
    // pictures, else the 16 of the header (black and white for 1 bit).
    uint8_t palette[256][3] = {};
    if (h.bitsPerPixel == 8 && h.planes == 1) {
        // The size test keeps the palette from overlapping the header. Without a marked palette
        // the values are taken as greys, 0 black to 255 white.
        if (size < 128 + 769 || data[size - 769] != 0x0C) {
            for (int i = 0; i < 256; ++i)
                palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
        } else {
            std::memcpy(palette, data + size - 768, 768);
        }
    } else if (h.bitsPerPixel == 1 && h.planes == 1) {
        palette[1][0] = palette[1][1] = palette[1][2] = 255;
    } else {
        std::memcpy(palette, h.egaPalette, 48);
    }

    // One row of the picture: its planes one after another, each bytesPerLine long.
    size_t lineBytes = size_t(h.bytesPerLine) * h.planes;
    std::vector<uint8_t> line(lineBytes);
    ByteReader r(data, size);
    r.seek(128);
    int runLeft = 0;
    uint8_t runValue = 0;
    RowProgress progress(options.progress, h.height);
    for (int y = 0; y < h.height; ++y) {
        // Runs may carry over from one line to the next.
        for (size_t i = 0; i < lineBytes; ++i) {
            if (runLeft == 0) {
                uint8_t c = r.u8();
                if (h.rle && (c & 0xC0) == 0xC0) {
                    // The low six bits are the count: 0xC5 0x07 stands for five bytes of 7. In a
                    // file without RLE such a byte is plain data.
                    runLeft = c & 0x3F;
                    runValue = r.u8();
                } else {
                    runLeft = 1;
                    runValue = c;
                }
                if (r.failed()) {
                    out.reset();
                    return Result::failure("PCX: the file ends too early");
                }
                if (runLeft == 0) {
                    // A count of zero (0xC0) yields no byte, so the same position is tried again.
                    // At i = 0 the unsigned index wraps and the loop's ++i brings it back to 0.
                    --i;
                    continue;
                }
            }
            line[i] = runValue;
            --runLeft;
        }
        uint8_t* dst = out.row(y);
        // With four planes the fourth is unpacked, to keep the position in the data right, but not
        // used.
        if (h.bitsPerPixel == 8 && h.planes >= 3) {
            const uint8_t* rp = line.data();
            const uint8_t* gp = rp + h.bytesPerLine;
            const uint8_t* bp = gp + h.bytesPerLine;
            for (int x = 0; x < h.width; ++x, dst += 3) {
                dst[0] = bp[x];
                dst[1] = gp[x];
                dst[2] = rp[x];
            }
        } else {
            for (int x = 0; x < h.width; ++x, dst += 3) {
                int index = 0;
                if (h.bitsPerPixel == 8) {
                    index = line[size_t(x)];
                } else if (h.bitsPerPixel == 1) {
                    for (int p = 0; p < h.planes; ++p) {
                        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. Plane
                        // p gives bit p of the index, so four planes reach 0 to 15.
                        int bit = (line[size_t(p) * h.bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
                        index |= bit << p;
                    }
                } else {
                    int bpp = h.bitsPerPixel;
                    int perByte = 8 / bpp;
                    // For 2 bits and x = 5: four pixels a byte, so byte 1, and a shift of 8 - 2 *
                    // (1 + 1) = 4.
                    int shift = 8 - bpp * (x % perByte + 1);
                    index = (line[size_t(x / perByte)] >> shift) & ((1 << bpp) - 1);
                }
                dst[0] = palette[index][2];
                dst[1] = palette[index][1];
                dst[2] = palette[index][0];
            }
        }
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            out.reset();
            return Result::cancelled();
        }
    }
    return Result::success();
}

namespace {

// Writes `count` copies of `value` in pieces of at most 63, the most six bits can count: 130
// copies of 5 become FF 05, FF 05, C4 05. Once `ok` is false nothing more is appended.
void putRun(ByteBlock& out, uint8_t value, int count, bool& ok)
{
    while (count > 0) {
        int n = std::min(count, 63);
        // A lone byte with both top bits set needs a pair as well, or decode would take it for a
        // count: 0xC8 is written as C1 C8.
        if (n > 1 || (value & 0xC0) == 0xC0) {
            uint8_t pair[2] = {uint8_t(0xC0 | n), value};
            ok = ok && out.append(pair, 2);
        } else {
            ok = ok && out.append(&value, 1);
        }
        count -= n;
    }
}

} // namespace

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    int width = image.width();
    int height = image.height();
    if (width > 0xFFFF || height > 0xFFFF)
        return Result::failure("PCX: the picture is too large for the format");
    // Rounded up to even: a width of 5 gives 6 bytes. The extra byte keeps the zero `plane` starts
    // with, since just `width` bytes are overwritten.
    int bytesPerLine = (width + 1) & ~1;
    uint8_t header[128] = {};
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    auto put16 = [&](int at, int v) {
        header[at] = uint8_t(v & 0xFF);
        header[at + 1] = uint8_t((v >> 8) & 0xFF);
    };
    // The last column and row, with the first left at 0: the inverse of readHeader's + 1.
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, 72);
    put16(14, 72);
    header[65] = 3;
    put16(66, bytesPerLine);
    put16(68, 1);
    bool ok = out.append(header, sizeof header);
    std::vector<uint8_t> plane(size_t(bytesPerLine), 0);
    int channels = image.channels();
    RowProgress progress(options.progress, height);
    for (int y = 0; y < height && ok; ++y) {
        const uint8_t* src = image.row(y);
        for (int p = 0; p < 3; ++p) {
            int offset = 2 - p; // planes are red, green, blue
            for (int x = 0; x < width; ++x)
                plane[size_t(x)] = src[size_t(x) * channels + offset];
            int x = 0;
            // Runs end with the plane, so none written here crosses into the next plane or line,
            // though decode accepts those that do.
            while (x < bytesPerLine) {
                int run = 1;
                while (x + run < bytesPerLine && plane[size_t(x + run)] == plane[size_t(x)])
                    ++run;
                putRun(out, plane[size_t(x)], run, ok);
                x += run;
            }
        }
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            out.clear();
            return Result::cancelled();
        }
    }
    if (!ok) {
        out.clear();
        return Result::noMemory("PCX: out of memory");
    }
    return Result::success();
}

} // namespace Codecs::PcxCodec
