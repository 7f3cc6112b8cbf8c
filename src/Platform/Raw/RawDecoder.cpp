/*
 * Reads a raw file held in memory through LibRaw. run opens it, passes its tags to the caller and
 * then either works out the picture's size or develops the pixels into a binary PPM;
 * extractJpegPreview hands out the embedded JPEG instead. In run, LibRaw calls onTag and
 * onProgress back with a Context from run's stack, so both handlers are set before the file is
 * opened, which is when the tags are read. A stop asked for in onProgress stays in that Context,
 * and run checks it before it builds a picture.
 */
#include "Platform/Raw/RawDecoder.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <libraw/libraw.h>

namespace RawDecoder {

namespace {

// Tags of the EXIF directory come as they are; LibRaw marks those of the
// TIFF image directories with the directory's number (from 1) shifted by
// 20 bits, and GPS, interoperability and maker-note tags with marks in bits
// 16 to 19, which are not passed on.
constexpr uint32_t MAX_TAG_BYTES = 1024 * 1024;

struct Context {
    const Options* options;
    std::chrono::steady_clock::time_point lastPoll{};
    bool cancelled = false;
};

// Bytes in one value of a TIFF type: type 3 gives 2, type 5 (two 32-bit numbers) gives 8. Types
// outside 1 to 12 give 0, which makes onTag skip the entry.
int typeSize(int type)
{
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? sizes[type] : 0;
}

void onTag(void* ctx, int tag, int type, int count, unsigned int order, void* ifp, INT64)
{
    auto* c = static_cast<Context*>(ctx);
    if (!c->options->tags)
        return;
    if (tag & 0xF0000)
        return;
    // A tag 0x0110 from the first image directory arrives as 0x100110: the shift gives 1, so it is
    // not EXIF, and the low 16 bits give back 0x0110.
    bool exifDirectory = (tag >> 20) == 0;
    int each = typeSize(type);
    // The product is taken in 64 bits: a count of 536870912 with 8-byte values would wrap to 0 in
    // 32 bits and pass the limit.
    if (each == 0 || count <= 0 || uint64_t(count) * each > MAX_TAG_BYTES)
        return;
    auto* stream = static_cast<LibRaw_abstract_datastream*>(ifp);
    uint32_t length = uint32_t(count) * uint32_t(each);
    INT64 pos = stream->tell();
    if (pos < 0 || pos + INT64(length) > stream->size())
        return;
    std::vector<uint8_t> value(length);
    if (stream->read(value.data(), 1, length) != int(length))
        return;
    // 0x4949 is "II", TIFF's mark for little-endian. The value bytes die with this call, so the
    // receiver must copy what it keeps.
    c->options->tags(uint32_t(tag & 0xFFFF), uint16_t(type), length, value.data(), exifDirectory, order == 0x4949);
}

// Asks whether to go on at most every 100 ms; non-zero stops LibRaw.
int onProgress(void* ctx, LibRaw_progress, int, int)
{
    auto* c = static_cast<Context*>(ctx);
    if (!c->options->keepGoing)
        return 0;
    auto now = std::chrono::steady_clock::now();
    if (now - c->lastPoll < std::chrono::milliseconds(100))
        return 0;
    c->lastPoll = now;
    if (c->options->keepGoing())
        return 0;
    c->cancelled = true;
    return 1;
}

Outcome failure(int status, bool cancelled)
{
    Outcome o;
    o.status = status;
    o.cancelled = cancelled || status == LIBRAW_CANCELLED_BY_CALLBACK;
    o.report = libraw_strerror(status);
    return o;
}

// A failure of this layer's own, with its own text.
Outcome failure(int status, const char* report)
{
    Outcome o;
    o.status = status;
    o.report = report;
    return o;
}

} // namespace

Outcome run(const uint8_t* data, size_t size, const Options& options, Codecs::ByteBlock& ppm)
{
    ppm.clear();
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    Context ctx{&options};
    raw->set_exifparser_handler(onTag, &ctx);
    raw->set_progress_handler(onProgress, &ctx);
    raw->imgdata.params.use_auto_wb = 1;
    raw->imgdata.params.user_qual = 0;
    raw->imgdata.params.output_bps = 8;
    // LibRaw reads from the caller's bytes as it goes, so they must stay in place until run
    // returns.
    int rc = raw->open_buffer(const_cast<uint8_t*>(data), size);
    if (rc != LIBRAW_SUCCESS)
        return failure(rc, ctx.cancelled);
    // Works out the size without touching pixels, so ppm stays empty. The size is already turned:
    // 6000 x 4000 with flip 6 gives 4000 x 6000.
    if (!options.decode) {
        rc = raw->adjust_sizes_info_only();
        if (rc != LIBRAW_SUCCESS)
            return failure(rc, ctx.cancelled);
        Outcome o;
        o.ok = true;
        o.width = raw->imgdata.sizes.iwidth;
        o.height = raw->imgdata.sizes.iheight;
        o.flip = raw->imgdata.sizes.flip;
        return o;
    }
    if ((rc = raw->unpack()) != LIBRAW_SUCCESS || (rc = raw->dcraw_process()) != LIBRAW_SUCCESS)
        return failure(rc, ctx.cancelled);
    // The flag counts even when both steps reported success, so a late stop does not come back as
    // a finished picture.
    if (ctx.cancelled)
        return failure(LIBRAW_CANCELLED_BY_CALLBACK, true);
    // The picture is LibRaw's own allocation, so each way out below releases it with
    // dcraw_clear_mem.
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&rc);
    if (!image)
        return failure(rc, ctx.cancelled);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8) {
        LibRaw::dcraw_clear_mem(image);
        return failure(LIBRAW_UNSPECIFIED_ERROR, "the decoder gave an unexpected picture layout");
    }
    char header[64];
    // For 6000 x 4000 the header is 17 bytes and the pixels 72000000, reserved together so that
    // the block need not grow between the appends.
    int len = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", int(image->width), int(image->height));
    if (!ppm.reserve(size_t(len) + image->data_size) || !ppm.append(header, size_t(len)) ||
        !ppm.append(image->data, image->data_size)) {
        LibRaw::dcraw_clear_mem(image);
        ppm.clear();
        return failure(LIBRAW_UNSUFFICIENT_MEMORY, "out of memory");
    }
    Outcome o;
    o.ok = true;
    o.width = image->width;
    o.height = image->height;
    o.flip = raw->imgdata.sizes.flip;
    LibRaw::dcraw_clear_mem(image);
    return o;
}

bool extractJpegPreview(const uint8_t* data, size_t size, Codecs::ByteBlock& jpeg, int& flip, std::string& error)
{
    jpeg.clear();
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    int rc = raw->open_buffer(const_cast<uint8_t*>(data), size);
    if (rc == LIBRAW_SUCCESS)
        rc = raw->unpack_thumb();
    if (rc != LIBRAW_SUCCESS) {
        error = libraw_strerror(rc);
        return false;
    }
    // Set before the preview is checked, so flip is also valid when the file opens but its preview
    // is not a JPEG.
    flip = raw->imgdata.sizes.flip;
    const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb || thumb.tlength < 4) {
        error = "the file has no JPEG preview";
        return false;
    }
    // The preview bytes belong to raw, which is destroyed on return, so they go into the caller's
    // block first.
    if (!jpeg.append(thumb.thumb, thumb.tlength)) {
        error = "out of memory";
        return false;
    }
    return true;
}

} // namespace RawDecoder
