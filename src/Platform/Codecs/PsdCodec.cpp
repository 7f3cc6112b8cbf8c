/*
 * Decodes the merged picture of a Photoshop file into a B, G, R or B, G, R, A buffer. readHeader
 * checks the fixed fields, keeps the palette and steps over the resource and layer sections by
 * their lengths. decode starts where it stopped, collects the channels it uses as separate 8-bit
 * planes, and only then allocates the output and interleaves them. A failure or cancellation while
 * the planes are read therefore leaves the caller's buffer untouched.
 */
#include "Platform/Codecs/PsdCodec.h"

#include "Platform/Codecs/ByteReader.h"

#include <vector>

namespace Codecs::PsdCodec {

namespace {

// Values as the file stores them. BITMAP is named but refused by readHeader.
enum Mode { BITMAP = 0, GRAY = 1, INDEXED = 2, RGB = 3, CMYK = 4, MULTICHANNEL = 7, DUOTONE = 8 };

struct Header {
    int channels = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int mode = 0;
    // 256 reds, then 256 greens, then 256 blues, not triples.
    uint8_t palette[768] = {};
    // Offset of the two-byte compression word, not of the first row.
    size_t imageData = 0;
};

Result readHeader(const uint8_t* data, size_t size, Header& h)
{
    ByteReader r(data, size);
    if (r.u32be() != 0x38425053 || r.u16be() != 1) // "8BPS", version 1
        return Result::failure("PSD: not a Photoshop file");
    r.skip(6);
    h.channels = r.u16be();
    // Height comes before width in the file.
    uint32_t height = r.u32be();
    uint32_t width = r.u32be();
    h.depth = r.u16be();
    h.mode = r.u16be();
    if (r.failed())
        return Result::failure("PSD: the header is damaged");
    if (h.channels < 1 || h.channels > 56 || (h.depth != 8 && h.depth != 16))
        return Result::failure("PSD: unsupported channels or sample depth");
    // The fewest channels that decode reads for each mode; extra ones are allowed.
    int needChannels = h.mode == RGB ? 3 : h.mode == CMYK ? 4 : 1;
    bool modeOk = h.mode == GRAY || h.mode == INDEXED || h.mode == RGB || h.mode == CMYK ||
                  h.mode == MULTICHANNEL || h.mode == DUOTONE;
    if (!modeOk || h.channels < needChannels)
        return Result::failure("PSD: unsupported colour mode");
    if (!isSizeAllowed(width, height))
        return Result::failure("PSD: the picture has no size or is too large");
    h.width = int(width);
    h.height = int(height);
    uint32_t colorModeLength = r.u32be();
    // The section must be passed in full whatever its length, or the two sections after it would
    // be read from the wrong place.
    if (h.mode == INDEXED && colorModeLength >= 768)
        r.bytes(h.palette, 768), r.skip(colorModeLength - 768);
    else
        r.skip(colorModeLength);
    r.skip(r.u32be()); // image resources
    r.skip(r.u32be()); // layers and masks
    // Two bytes are needed for the compression word that decode reads next.
    if (r.failed() || r.remaining() < 2)
        return Result::failure("PSD: the file ends before the composite picture");
    h.imageData = r.pos();
    return Result::success();
}

// Unpacks one PackBits row into `out`; false on damaged data.
bool unpackBits(const uint8_t* src, size_t srcLen, uint8_t* out, size_t outLen)
{
    size_t i = 0, o = 0;
    while (o < outLen && i < srcLen) {
        // The count byte is signed: 2 copies the next 3 bytes, -3 (0xFD) repeats the next byte 4
        // times, and -128 does nothing.
        int n = int8_t(src[i++]);
        if (n >= 0) {
            size_t count = size_t(n) + 1;
            if (i + count > srcLen || o + count > outLen)
                return false;
            std::memcpy(out + o, src + i, count);
            i += count;
            o += count;
        } else if (n != -128) {
            size_t count = size_t(1 - n);
            if (i >= srcLen || o + count > outLen)
                return false;
            std::memset(out + o, src[i++], count);
            o += count;
        }
    }
    // A row must come out full; source bytes left over are ignored.
    return o == outLen;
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
    // Same rule as the channel count in decode, so the two must change together.
    info.bitsPerPixel = (h.mode == RGB && h.channels >= 4) ? 32 : 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    Header h;
    Result res = readHeader(data, size, h);
    if (!res.ok())
        return res;
    ByteReader r(data, size);
    r.seek(h.imageData);
    int compression = r.u16be();
    if (compression != 0 && compression != 1)
        return Result::failure("PSD: unsupported compression of the composite picture");

    // Planes to decode: a fourth RGB channel is taken as alpha, CMYK needs all four, and the other
    // modes use the first channel only.
    int used = h.mode == RGB ? std::min(h.channels, 4) : h.mode == CMYK ? 4 : 1;
    int sampleBytes = h.depth / 8;
    size_t rowBytes = size_t(h.width) * sampleBytes;
    // Counts every channel in the file, used or not, because the row table lists them all before
    // the first packed row: 5 channels of 100 rows make 500 entries, 1000 bytes.
    size_t planeRows = size_t(h.height) * h.channels;
    std::vector<uint32_t> rowLengths;
    if (compression == 1) {
        if (r.remaining() < planeRows * 2)
            return Result::failure("PSD: the file ends in the row table");
        rowLengths.resize(planeRows);
        for (size_t i = 0; i < planeRows; ++i)
            rowLengths[i] = r.u16be();
    } else if (r.remaining() < rowBytes * planeRows) {
        return Result::failure("PSD: the file ends too early");
    }
    int channels = used == 4 && h.mode == RGB ? 4 : 3;
    std::vector<uint8_t> planes;
    try {
        planes.resize(size_t(h.width) * h.height * used);
    } catch (const std::bad_alloc&) {
        return Result::noMemory("PSD: out of memory");
    }
    std::vector<uint8_t> row(rowBytes);
    RowProgress progress(options.progress, h.height * used);
    size_t pos = r.pos();
    for (int c = 0; c < used; ++c) {
        uint8_t* plane = planes.data() + size_t(c) * h.width * h.height;
        for (int y = 0; y < h.height; ++y) {
            const uint8_t* src;
            if (compression == 1) {
                // Entries follow plane order, so y = 5 of the second plane in a picture 100 high
                // is entry 105.
                uint32_t len = rowLengths[size_t(c) * h.height + y];
                if (pos + len > size || !unpackBits(data + pos, len, row.data(), rowBytes))
                    return Result::failure("PSD: the composite picture is damaged");
                pos += len;
                src = row.data();
            } else {
                // Raw rows need no test of their own: the length of all planes was checked above.
                src = data + pos;
                pos += rowBytes;
            }
            uint8_t* dst = plane + size_t(y) * h.width;
            if (sampleBytes == 1)
                std::memcpy(dst, src, size_t(h.width));
            else
                for (int x = 0; x < h.width; ++x)
                    dst[x] = src[size_t(x) * 2]; // the high byte of a big-endian sample
            // Counts rows over all planes, to match the total of height * used.
            int done = c * h.height + y + 1;
            if ((y & 15) == 15 && !progress.rowsDone(done))
                return Result::cancelled();
        }
    }
    if (!out.allocate(h.width, h.height, channels))
        return Result::failure("PSD: the picture is too large");
    size_t planeSize = size_t(h.width) * h.height;
    for (int y = 0; y < h.height; ++y) {
        uint8_t* dst = out.row(y);
        size_t base = size_t(y) * h.width;
        for (int x = 0; x < h.width; ++x, dst += channels) {
            size_t i = base + x;
            switch (h.mode) {
            case RGB:
                dst[0] = planes[i + 2 * planeSize];
                dst[1] = planes[i + planeSize];
                dst[2] = planes[i];
                if (channels == 4)
                    dst[3] = planes[i + 3 * planeSize];
                break;
            case CMYK: { // stored inverted: 255 is no ink
                unsigned cc = planes[i], m = planes[i + planeSize], yy = planes[i + 2 * planeSize],
                         k = planes[i + 3 * planeSize];
                // The light an ink leaves times the light black leaves: yellow 200 and black 128
                // give blue 100.
                dst[0] = uint8_t(yy * k / 255);
                dst[1] = uint8_t(m * k / 255);
                dst[2] = uint8_t(cc * k / 255);
                break;
            }
            case INDEXED: {
                const uint8_t* p = h.palette;
                int index = planes[i];
                dst[0] = p[512 + index];
                dst[1] = p[256 + index];
                dst[2] = p[index];
                break;
            }
            default:
                // Grey, duotone and multichannel pictures all show their first channel as grey.
                dst[0] = dst[1] = dst[2] = planes[i];
                break;
            }
        }
    }
    return Result::success();
}

} // namespace Codecs::PsdCodec
