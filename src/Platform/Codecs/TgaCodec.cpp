/*
 * Reads raw and run-length Targa pictures and writes raw true-colour ones. readHeader takes the 18
 * fixed bytes and refuses kinds and pixel depths outside its lists. decode then passes the id text
 * and any colour map, turns each pixel into B, G, R, A and puts it where the origin bits say.
 * encode stores the buffer's rows as they are, since both sides use B, G, R order.
 */
#include "Platform/Codecs/TgaCodec.h"

#include "Platform/Codecs/ByteReader.h"

#include <vector>

namespace Codecs::TgaCodec {

namespace {

struct Header {
    int idLength = 0;
    int mapType = 0;
    int imageType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;

    // The run-length kinds are the raw ones plus 8, so 10 is packed true colour and 10 & 7 gives
    // 2.
    bool rle() const { return imageType >= 9; }
    int baseType() const { return imageType & 7; } // 1 mapped, 2 true colour, 3 grey
    // A 16-bit pixel counts its top bit as alpha only when the low four descriptor bits, the
    // number of alpha bits, are not zero.
    bool hasAlpha() const { return (depth == 32 || (depth == 16 && (descriptor & 15))) && baseType() == 2; }
};

Result readHeader(const uint8_t* data, size_t size, Header& h)
{
    if (size < 18)
        return Result::failure("TGA: the file is too short");
    ByteReader r(data, size);
    h.idLength = r.u8();
    h.mapType = r.u8();
    h.imageType = r.u8();
    h.mapFirst = r.u16le();
    h.mapLength = r.u16le();
    h.mapEntryBits = r.u8();
    r.skip(4);
    h.width = r.u16le();
    h.height = r.u16le();
    h.depth = r.u8();
    h.descriptor = r.u8();
    // The kinds are listed in full because baseType keeps only three bits: 17 would pass as 1.
    bool typeOk = h.imageType == 1 || h.imageType == 2 || h.imageType == 3 || h.imageType == 9 ||
                  h.imageType == 10 || h.imageType == 11;
    if (!typeOk || h.mapType > 1)
        return Result::failure("TGA: not a Targa file of a known kind");
    if (h.width == 0 || h.height == 0)
        return Result::failure("TGA: the picture has no size");
    bool depthOk = false;
    switch (h.baseType()) {
    case 1:
        depthOk = h.depth == 8 && h.mapType == 1 &&
                  (h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32);
        break;
    case 2:
        depthOk = h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
        break;
    case 3:
        depthOk = h.depth == 8;
        break;
    }
    if (!depthOk)
        return Result::failure("TGA: unsupported pixel depth");
    return Result::success();
}

// One pixel of `bits` bits (15, 16, 24 or 32) into B, G, R, A.
inline void readColor(const uint8_t* p, int bits, uint8_t* bgra)
{
    if (bits == 15 || bits == 16) {
        unsigned v = p[0] | (p[1] << 8);
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Five bits grow to eight by repeating their top three, so 0 stays 0, 16 gives 132 and 31
        // gives 255.
        bgra[0] = uint8_t((b << 3) | (b >> 2));
        bgra[1] = uint8_t((g << 3) | (g >> 2));
        bgra[2] = uint8_t((r << 3) | (r >> 2));
        // In 15-bit colour the top bit means nothing, so the pixel is opaque.
        bgra[3] = (bits == 16 && !(v & 0x8000)) ? 0 : 255;
        return;
    }
    bgra[0] = p[0];
    bgra[1] = p[1];
    bgra[2] = p[2];
    bgra[3] = bits == 32 ? p[3] : 255;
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
    info.bitsPerPixel = h.hasAlpha() ? 32 : 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    Header h;
    Result res = readHeader(data, size, h);
    if (!res.ok())
        return res;
    int channels = h.hasAlpha() ? 4 : 3;
    // The least the pixel data can take; a short file is refused before
    // the picture's memory is taken.
    int64_t pixels = int64_t(h.width) * h.height;
    int64_t pb = (h.depth + 7) / 8;
    // The best packet holds 128 pixels in one count byte and one pixel: 300 pixels of 24 bits take
    // at least 3 packets of 4 bytes, 12 in all. The id text and map are not counted, so the loop
    // below still has to check its reads.
    int64_t least = h.rle() ? (pixels + 127) / 128 * (1 + pb) : pixels * pb;
    if (int64_t(size) - 18 < least)
        return Result::failure("TGA: the file ends too early");
    if (!out.allocate(h.width, h.height, channels))
        return Result::failure("TGA: the picture is too large");
    ByteReader r(data, size);
    r.seek(18 + size_t(h.idLength));

    std::vector<uint8_t> map;
    if (h.mapType == 1) {
        int entryBytes = (h.mapEntryBits + 7) / 8;
        map.assign(size_t(h.mapLength) * 4, 0);
        std::vector<uint8_t> entry(static_cast<size_t>(entryBytes));
        for (int i = 0; i < h.mapLength; ++i) {
            r.bytes(entry.data(), entry.size());
            readColor(entry.data(), h.mapEntryBits, &map[size_t(i) * 4]);
        }
        if (r.failed()) {
            out.reset();
            return Result::failure("TGA: the file ends in the colour map");
        }
    }

    int pixelBytes = (h.depth + 7) / 8;
    // Bit 5 clear means the first stored row is the bottom one; bit 4 set means rows run from the
    // right.
    bool bottomUp = !(h.descriptor & 0x20);
    bool rightToLeft = (h.descriptor & 0x10) != 0;
    uint8_t pixel[4] = {};
    uint8_t bgra[4] = {};
    // Kept outside the row loop, as a packet may run on into the next row.
    int packetLeft = 0;
    bool packetIsRun = false;
    RowProgress progress(options.progress, h.height);
    for (int y = 0; y < h.height; ++y) {
        uint8_t* row = out.row(bottomUp ? h.height - 1 - y : y);
        for (int x = 0; x < h.width; ++x) {
            if (h.rle()) {
                if (packetLeft == 0) {
                    // 0x83 is a run of 4 pixels, whose value is read once and stays in pixel; 0x02
                    // is 3 separate pixels, each read on its own.
                    uint8_t c = r.u8();
                    packetIsRun = (c & 0x80) != 0;
                    packetLeft = (c & 0x7F) + 1;
                    if (packetIsRun)
                        r.bytes(pixel, size_t(pixelBytes));
                }
                if (!packetIsRun)
                    r.bytes(pixel, size_t(pixelBytes));
                --packetLeft;
            } else {
                r.bytes(pixel, size_t(pixelBytes));
            }
            // Tested before the pixel is used, so bytes that were not read never reach the
            // picture.
            if (r.failed()) {
                out.reset();
                return Result::failure("TGA: the file ends too early");
            }
            switch (h.baseType()) {
            case 1: {
                // mapFirst is the index of the map's first stored entry: with 16, a pixel of 18
                // takes entry 2. Indices outside the map become opaque black.
                int index = pixel[0] - h.mapFirst;
                if (index >= 0 && index < h.mapLength)
                    std::memcpy(bgra, &map[size_t(index) * 4], 4);
                else
                    bgra[0] = bgra[1] = bgra[2] = 0, bgra[3] = 255;
                break;
            }
            case 2:
                readColor(pixel, h.depth, bgra);
                break;
            default:
                bgra[0] = bgra[1] = bgra[2] = pixel[0];
                bgra[3] = 255;
                break;
            }
            int column = rightToLeft ? h.width - 1 - x : x;
            std::memcpy(row + size_t(column) * channels, bgra, size_t(channels));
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
    if (image.width() > 0xFFFF || image.height() > 0xFFFF)
        return Result::failure("TGA: the picture is too large for the format");
    int channels = image.channels();
    uint8_t header[18] = {};
    // Raw true colour, for three channels and for four.
    header[2] = 2;
    header[12] = uint8_t(image.width() & 0xFF);
    header[13] = uint8_t(image.width() >> 8);
    header[14] = uint8_t(image.height() & 0xFF);
    header[15] = uint8_t(image.height() >> 8);
    header[16] = uint8_t(channels * 8);
    // Bit 5 is the one decode tests for the row order; the 8 is the number of alpha bits.
    header[17] = uint8_t(0x20 | (channels == 4 ? 8 : 0)); // top-left origin
    bool ok = out.append(header, sizeof header);
    RowProgress progress(options.progress, image.height());
    for (int y = 0; y < image.height() && ok; ++y) {
        // Rows go out whole, so stride must equal width times channels: Targa rows have no
        // padding.
        ok = out.append(image.row(y), image.stride());
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            out.clear();
            return Result::cancelled();
        }
    }
    if (!ok) {
        out.clear();
        return Result::noMemory("TGA: out of memory");
    }
    return Result::success();
}

} // namespace Codecs::TgaCodec
