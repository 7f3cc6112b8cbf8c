/*
 * Connects giflib to byte blocks in memory, with callbacks in place of file access. readInfo and
 * decode share findFirstImage, which leaves the decoder right at the first picture's pixel data,
 * and they work out size and depth alike, so the figures agree. decode turns palette indices into
 * BGR or BGRA rows on a canvas that covers both the logical screen and the frame. encode goes the
 * other way: it splits the picture into colour planes, reduces them to a palette, marks
 * transparent pixels and writes the records in the order the format demands.
 */
#include "Platform/Codecs/GifCodec.h"

#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace Codecs::GifCodec {

namespace {

// The input and the read position that giflib reaches through UserData. It must outlive the
// GifFileType, so callers declare it before the closer.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int readFunc(GifFileType* gif, GifByteType* buf, int count)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    // Returning fewer bytes than asked for is how giflib learns of the end of the data; it then
    // reports a read error.
    if (count <= 0 || r->pos >= r->size)
        return 0;
    size_t n = std::min(size_t(count), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return int(n);
}

std::string errorText(int code)
{
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "unknown error");
}

// Closes the decoder on each way out of readInfo and decode. The close error is dropped, since the
// result is settled by then.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};

// Reads records up to the first image descriptor, noting the transparent
// colour of a graphics control block on the way. False at the end of the
// file or on an error (`error` set).
bool findFirstImage(GifFileType* gif, int& transparent, int& error)
{
    transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            error = gif->Error;
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // Fills gif->Image and stops in front of the pixel data, so decode can call
            // DGifGetLine straight away.
            if (DGifGetImageDesc(gif) != GIF_OK) {
                error = gif->Error;
                return false;
            }
            return true;
        }
        // giflib sees no error in a file that ends without a picture, so the code is set by hand.
        if (type == TERMINATE_RECORD_TYPE) {
            error = D_GIF_ERR_NO_IMAG_DSCR;
            return false;
        }
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
            error = gif->Error;
            return false;
        }
        // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent colour is
        // given, and ext[4] is its index: the bytes 4, 1, 0, 0, 7 give 7.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
            transparent = ext[4];
        // The remaining sub-blocks must be read up to the null that ends them, or the next record
        // type would be taken from the middle of the extension.
        while (ext) {
            if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                error = gif->Error;
                return false;
            }
        }
    }
}

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    Reader r{data, size, 0};
    int error = 0;
    GifCloser gif{DGifOpen(&r, readFunc, &error)};
    if (!gif.gif)
        return Result::failure(errorText(error));
    int transparent = -1;
    if (!findFirstImage(gif.gif, transparent, error))
        return Result::failure(errorText(error));
    const GifImageDesc& d = gif.gif->Image;
    // A frame may stick out of the logical screen: with a screen 100 wide and a frame 90 wide at
    // 20, the width is 110.
    info.width = std::max(gif.gif->SWidth, d.Left + d.Width);
    info.height = std::max(gif.gif->SHeight, d.Top + d.Height);
    info.bitsPerPixel = transparent >= 0 ? 32 : 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    Reader r{data, size, 0};
    int error = 0;
    GifCloser gif{DGifOpen(&r, readFunc, &error)};
    if (!gif.gif)
        return Result::failure(errorText(error));
    int transparent = -1;
    if (!findFirstImage(gif.gif, transparent, error))
        return Result::failure(errorText(error));
    const GifImageDesc& d = gif.gif->Image;
    int width = std::max(gif.gif->SWidth, d.Left + d.Width);
    int height = std::max(gif.gif->SHeight, d.Top + d.Height);
    // Must come before the line buffer and the row offsets below, which rely on a positive size
    // and a position that is not negative.
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
        return Result::failure("GIF: the picture has no size");
    // A frame's own colour table takes precedence over the global one.
    ColorMapObject* map = d.ColorMap ? d.ColorMap : gif.gif->SColorMap;
    if (!map || !map->Colors)
        return Result::failure("GIF: the picture has no colour table");
    int channels = transparent >= 0 ? 4 : 3;
    if (!out.allocate(width, height, channels))
        return Result::failure("GIF: the picture is too large");

    // Palette as 4-byte BGRA entries; indices beyond the table are black.
    uint8_t palette[256][4];
    std::memset(palette, 0, sizeof palette);
    for (int i = 0; i < 256; ++i)
        palette[i][3] = 255;
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        palette[i][0] = map->Colors[i].Blue;
        palette[i][1] = map->Colors[i].Green;
        palette[i][2] = map->Colors[i].Red;
    }
    // The index came from a single byte, so it lies within the 256 entries even if the colour
    // table is shorter.
    if (transparent >= 0)
        palette[transparent][3] = 0;
    // Outside the frame: transparent, or the background colour.
    uint8_t bg[4] = {0, 0, 0, 0};
    if (transparent < 0 && gif.gif->SColorMap && gif.gif->SBackGroundColor < gif.gif->SColorMap->ColorCount)
        std::memcpy(bg, palette[gif.gif->SBackGroundColor], 3);
    // The whole canvas is filled first, because the frame may cover only part of it.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.row(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(row + size_t(x) * channels, bg, size_t(channels));
    }

    std::vector<GifPixelType> line(size_t(d.Width));
    // Interlaced rows arrive in four passes. For 10 rows the order is 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static const int passStart[] = {0, 4, 2, 1};
    static const int passStep[] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    RowProgress progress(options.progress, d.Height);
    int done = 0;
    for (int pass = 0; pass < passes; ++pass) {
        int start = d.Interlace ? passStart[pass] : 0;
        int step = d.Interlace ? passStep[pass] : 1;
        for (int y = start; y < d.Height; y += step) {
            // A file that breaks off midway fails as a whole; the rows decoded so far are given
            // up.
            if (DGifGetLine(gif.gif, line.data(), d.Width) != GIF_OK) {
                out.reset();
                return Result::failure(errorText(gif.gif->Error));
            }
            uint8_t* dst = out.row(d.Top + y) + size_t(d.Left) * channels;
            for (int x = 0; x < d.Width; ++x, dst += channels)
                std::memcpy(dst, palette[line[size_t(x)]], size_t(channels));
            // Counts decoded rows instead of using y, which jumps back with each interlace pass.
            // Asked every 16 rows, so a frame with fewer rows cannot be cancelled here.
            if ((++done & 15) == 0 && !progress.rowsDone(done)) {
                out.reset();
                return Result::cancelled();
            }
        }
    }
    return Result::success();
}

namespace {

int writeFunc(GifFileType* gif, const GifByteType* buf, int count)
{
    auto* block = static_cast<ByteBlock*>(gif->UserData);
    // Returning 0 when the block cannot grow makes giflib report a write error.
    return block->append(buf, size_t(count)) ? count : 0;
}

// encode closes the file itself to learn whether that worked, then nulls the pointer so that this
// destructor does not close it again.
struct EncoderCloser {
    GifFileType* gif;
    ~EncoderCloser()
    {
        int err = 0;
        if (gif)
            EGifCloseFile(gif, &err);
    }
};

} // namespace

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    int width = image.width();
    int height = image.height();
    int channels = image.channels();
    size_t count = size_t(width) * size_t(height);
    std::vector<GifByteType> red, green, blue, indices;
    try {
        red.resize(count);
        green.resize(count);
        blue.resize(count);
        indices.resize(count);
    } catch (const std::bad_alloc&) {
        return Result::noMemory("GIF: out of memory");
    }
    bool anyTransparent = false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image.row(y);
        size_t base = size_t(y) * width;
        for (int x = 0; x < width; ++x, src += channels) {
            blue[base + x] = src[0];
            green[base + x] = src[1];
            red[base + x] = src[2];
            // GIF pixels are either opaque or transparent, so alpha is cut at the middle: 127
            // becomes transparent, 128 stays opaque.
            if (channels == 4 && src[3] < 128)
                anyTransparent = true;
        }
    }
    if (options.progress && !options.progress(25))
        return Result::cancelled();
    // One entry stays free for the transparent colour when there is one.
    int mapSize = anyTransparent ? 255 : 256;
    GifColorType colors[256];
    // With a transparent colour the quantiser gets only 255 entries, so the last one keeps the
    // zeros set here.
    std::memset(colors, 0, sizeof colors);
    if (GifQuantizeBuffer(unsigned(width), unsigned(height), &mapSize, red.data(), green.data(),
                          blue.data(), indices.data(), colors) != GIF_OK)
        return Result::failure("GIF: the colours cannot be reduced");
    if (options.progress && !options.progress(50))
        return Result::cancelled();
    int transparentIndex = -1;
    if (anyTransparent) {
        // The quantiser hands out indices 0 to 254 in this case, so no opaque pixel shares 255.
        transparentIndex = 255;
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = image.row(y);
            // The fixed step of 4 holds because anyTransparent is set only for 4-channel pictures.
            for (int x = 0; x < width; ++x, src += 4)
                if (src[3] < 128)
                    indices[size_t(y) * width + x] = GifByteType(transparentIndex);
        }
    }
    ColorMapObject* map = GifMakeMapObject(256, colors);
    if (!map)
        return Result::noMemory("GIF: out of memory");
    int error = 0;
    EncoderCloser gif{EGifOpen(&out, writeFunc, &error)};
    if (!gif.gif) {
        GifFreeMapObject(map);
        return Result::failure(errorText(error));
    }
    // Selects GIF89a, which the graphics control extension belongs to. It must precede the screen
    // descriptor, since that call writes the version.
    EGifSetGifVersion(gif.gif, true);
    bool ok = EGifPutScreenDesc(gif.gif, width, height, 8, 0, map) == GIF_OK;
    // The control block applies to the picture that follows it, so it goes out before the image
    // descriptor.
    if (ok && transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = transparentIndex;
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif.gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif.gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    // Counts to twice the height because the steps above already reported 50. With 100 rows, the
    // first call reports 132 of 200.
    RowProgress progress(options.progress, height * 2);
    bool cancelled = false;
    for (int y = 0; ok && y < height; ++y) {
        ok = EGifPutLine(gif.gif, indices.data() + size_t(y) * width, width) == GIF_OK;
        if (ok && (y & 31) == 31 && !progress.rowsDone(height + y + 1)) {
            cancelled = true;
            break;
        }
    }
    // Read before closing, which frees the GifFileType.
    int lastError = gif.gif->Error;
    GifFreeMapObject(map);
    int closeError = 0;
    // Closing writes the trailer, so a failure here means an incomplete file even if every row
    // went out.
    bool closed = EGifCloseFile(gif.gif, &closeError) == GIF_OK;
    gif.gif = nullptr;
    if (cancelled) {
        out.clear();
        return Result::cancelled();
    }
    if (!ok || !closed) {
        out.clear();
        // An error from writing comes first; the closing error counts only if all the writing
        // succeeded.
        return Result::failure(errorText(ok ? closeError : lastError));
    }
    return Result::success();
}

} // namespace Codecs::GifCodec
