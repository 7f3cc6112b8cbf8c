/*
 * Reads and writes TIFF through libtiff, with the file held in memory. open hands libtiff a
 * MemoryFile and the callbacks below, which read the caller's bytes or grow a ByteBlock, and the
 * error callback keeps a message there for failure to report. readInfo asks only for tags; decode
 * lets libtiff turn the stored layout into packed RGBA, 64 rows at a time, and rearranges it to B,
 * G, R with alpha where there is some. encode writes LZW strips and, after the file is closed, has
 * TiffExif attach the photo's EXIF and GPS directories.
 */
#include "Platform/Codecs/TiffCodec.h"

#include "Platform/Codecs/JpegMetadata.h"
#include "Platform/Codecs/TiffExif.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace Codecs::TiffCodec {

namespace {

// One memory file for libtiff: the caller's bytes when reading, a ByteBlock
// when writing.
struct MemoryFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // When set, it takes the place of data and size in the callbacks, and writing is allowed.
    ByteBlock* block = nullptr;
    size_t pos = 0;
    std::string error;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t count)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Size and data are asked for on each call, since the block grows while libtiff writes.
    size_t size = f->block ? f->block->size() : f->size;
    const uint8_t* data = f->block ? f->block->data() : f->data;
    if (count <= 0 || f->pos >= size)
        return 0;
    size_t n = std::min(size_t(count), size - f->pos);
    std::memcpy(buf, data + f->pos, n);
    f->pos += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t count)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->block || count < 0)
        return -1;
    if (!f->block->writeAt(f->pos, buf, size_t(count)))
        return -1;
    f->pos += size_t(count);
    return count;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    size_t size = f->block ? f->block->size() : f->size;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(size);
    // toff_t is unsigned, so a step back arrives as a huge number; the cast to int64_t makes it
    // negative again.
    int64_t target = base + int64_t(offset);
    // Reading may seek to the end but not past it: of 100 bytes, 100 is accepted and 101 refused.
    // Writing may go past it, and writeAt then gets a position beyond the block's size.
    if (target < 0 || (!f->block && target > int64_t(size)))
        return toff_t(-1);
    f->pos = size_t(target);
    return toff_t(target);
}

// Nothing to close: the memory belongs to the caller.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h)
{
    auto* f = static_cast<MemoryFile*>(h);
    return f->block ? f->block->size() : f->size;
}

// 0 means the file cannot be mapped, so libtiff goes through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Later messages are dropped, so the one reported is the first that libtiff raised. Text past
    // 299 characters is cut.
    if (f->error.empty()) {
        char text[300];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = std::string(module ? module : "TIFF") + ": " + text;
    }
    // Non-zero tells libtiff the message is dealt with, so it does not go on to the global
    // handler.
    return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Gives null on failure, with libtiff's message in file.error when there is one. libtiff keeps the
// address of file, so file must stay in place until TIFFClose.
TIFF* open(MemoryFile& file, const char* mode)
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, warningHandler, &file);
    // No single allocation by libtiff may exceed 1 GiB, whatever sizes the file claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, 1024 * 1024 * 1024);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &file, readProc, writeProc, seekProc, closeProc,
                                  sizeProc, mapProc, unmapProc, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

Result failure(const MemoryFile& file, const char* fallback)
{
    return Result::failure("TIFF: " + (file.error.empty() ? std::string(fallback) : file.error));
}

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    MemoryFile file;
    file.data = data;
    file.size = size;
    TIFF* tif = open(file, "rm");
    if (!tif)
        return failure(file, "not a TIFF file");
    // A missing tag leaves its variable alone, so the zeros here turn a missing size into a
    // failure below.
    uint32_t w = 0, h = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT, samples = 3, extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // extraTypes points into libtiff's memory and is dead after this; only the count is used
    // below.
    TIFFClose(tif);
    if (w == 0 || h == 0)
        return failure(file, "the image has no size");
    info.width = int(std::min<uint32_t>(w, 0x7FFFFFFF));
    info.height = int(std::min<uint32_t>(h, 0x7FFFFFFF));
    info.bitsPerPixel = extra > 0 ? 32 : 24;
    info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    MemoryFile file;
    file.data = data;
    file.size = size;
    TIFF* tif = open(file, "rm");
    if (!tif)
        return failure(file, "not a TIFF file");
    char emsg[1024] = {0};
    if (!TIFFRGBAImageOK(tif, emsg)) {
        TIFFClose(tif);
        return Result::failure(std::string("TIFF: ") + emsg);
    }
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
        TIFFClose(tif);
        return Result::failure(std::string("TIFF: ") + emsg);
    }
    // Rows in the order they are stored; the caller applies the orientation.
    img.req_orientation = img.orientation;
    // From here on each way out must call TIFFRGBAImageEnd and then TIFFClose, in that order,
    // since img refers to tif.
    int width = int(img.width);
    int height = int(img.height);
    bool alpha = img.alpha != 0;
    if (!isSizeAllowed(img.width, img.height) || !out.allocate(width, height, alpha ? 4 : 3)) {
        TIFFRGBAImageEnd(&img);
        TIFFClose(tif);
        return Result::failure("TIFF: the picture is too large");
    }
    constexpr int CHUNK = 64;
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * CHUNK);
    } catch (const std::bad_alloc&) {
        TIFFRGBAImageEnd(&img);
        TIFFClose(tif);
        out.reset();
        return Result::noMemory("TIFF: out of memory");
    }
    RowProgress progress(options.progress, height);
    Result result = Result::success();
    for (int y = 0; y < height; y += CHUNK) {
        // The last strip may be short: 150 rows go as 64, 64 and 22.
        int rows = std::min(CHUNK, height - y);
        img.row_offset = y;
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), uint32_t(width), uint32_t(rows))) {
            // Leaves by break, so the cleanup after the loop serves success, failure and
            // cancelling alike.
            result = failure(file, "the image data cannot be read");
            break;
        }
        for (int r = 0; r < rows; ++r) {
            const uint32_t* src = raster.data() + size_t(r) * width;
            uint8_t* dst = out.row(y + r);
            if (alpha) {
                for (int x = 0; x < width; ++x, dst += 4) {
                    uint32_t p = src[x];
                    unsigned a = TIFFGetA(p);
                    unsigned rr = TIFFGetR(p), gg = TIFFGetG(p), bb = TIFFGetB(p);
                    // Dividing by alpha gives back the straight colour: 64 at alpha 128 becomes
                    // 127. Alpha 0 is left out because it cannot divide, and the cap covers a
                    // colour larger than its alpha.
                    if (a != 0 && a != 255) { // libtiff hands over premultiplied colour
                        rr = std::min(255u, rr * 255 / a);
                        gg = std::min(255u, gg * 255 / a);
                        bb = std::min(255u, bb * 255 / a);
                    }
                    dst[0] = uint8_t(bb);
                    dst[1] = uint8_t(gg);
                    dst[2] = uint8_t(rr);
                    dst[3] = uint8_t(a);
                }
            } else {
                for (int x = 0; x < width; ++x, dst += 3) {
                    uint32_t p = src[x];
                    dst[0] = uint8_t(TIFFGetB(p));
                    dst[1] = uint8_t(TIFFGetG(p));
                    dst[2] = uint8_t(TIFFGetR(p));
                }
            }
        }
        if (!progress.rowsDone(y + rows)) {
            result = Result::cancelled();
            break;
        }
    }
    TIFFRGBAImageEnd(&img);
    TIFFClose(tif);
    if (!result.ok())
        out.reset();
    return result;
}

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    MemoryFile file;
    file.block = &out;
    if (out.capacity() == 0 && !out.reserve(4096))
        return Result::noMemory("TIFF: out of memory");
    // The photo's EXIF block: its texts in the first directory, its EXIF
    // and GPS directories after the file (TiffExif), in its byte order.
    const std::vector<uint8_t> exif = JpegMetadata::fittedExif(options.exif, image.width(), image.height());
    const TiffExif::Links links = exif.empty() ? TiffExif::Links() : TiffExif::linksOf(exif);
    TIFF* tif = open(file, exif.empty() ? "w" : exif[0] == 'I' ? "wl" : "wb");
    if (!tif)
        return failure(file, "cannot start the file");
    int channels = image.channels();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Compression comes before the predictor, as libtiff knows the predictor tag only once LZW is
    // chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (channels == 4) {
        // Alpha is declared as straight, since the colours below are not multiplied by it.
        uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The default depends on the row size, so width, channels and sample bits must be set before.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (JpegMetadata::isRgbProfile(options.iccProfile))
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(options.iccProfile.size()), options.iccProfile.data());
    for (const auto& [tag, text] : TiffExif::imageTexts(exif))
        TIFFSetField(tif, tag, text.c_str());
    // The zero only reserves the entry in the directory; TiffExif::attach deals with the links
    // once the file is complete.
    if (links.exif)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    if (links.gps)
        TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(0));
    const std::string xmp = JpegMetadata::fittedXmp(options.xmp, image.width(), image.height());
    if (!xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
    std::vector<uint8_t> row(size_t(image.width()) * channels);
    RowProgress progress(options.progress, image.height());
    Result result = Result::success();
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* src = image.row(y);
        uint8_t* dst = row.data();
        for (int x = 0; x < image.width(); ++x, src += channels, dst += channels) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (channels == 4)
                dst[3] = src[3];
        }
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            result = failure(file, "cannot write a row");
            break;
        }
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            result = Result::cancelled();
            break;
        }
    }
    if (result.ok() && !TIFFWriteDirectory(tif))
        result = failure(file, "cannot write the directory");
    // Closing may still write into out, so attach and clear both have to come after it.
    TIFFClose(tif);
    if (result.ok() && (links.exif || links.gps) && !TiffExif::attach(out, exif))
        result = Result::failure("TIFF: the EXIF block could not be added (memory, or a link libtiff left out)");
    if (!result.ok())
        out.clear();
    return result;
}

} // namespace Codecs::TiffCodec
