#include "Platform/Codecs/JpegCodec.h"

#include "Platform/Codecs/ExifOrientation.h"
#include "Platform/Codecs/JpegMetadata.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace Codecs::JpegCodec {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the call's setjmp. Warnings (a truncated file, a bad
// Huffman code) are counted and decoding goes on with what can be read.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void setUpErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.message[0] = 0;
}

// Cap on libjpeg's own working memory (a huge progressive file would
// otherwise allocate coefficient buffers without bound).
constexpr long MAX_LIBJPEG_MEMORY = 1536L * 1024 * 1024;

// Converts a row of CMYK samples (Adobe files store them inverted) to BGR.
void cmykRowToBgr(const uint8_t* src, uint8_t* dst, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        dst[0] = uint8_t((y * k + 127) / 255);
        dst[1] = uint8_t((m * k + 127) / 255);
        dst[2] = uint8_t((c * k + 127) / 255);
    }
}

// The destination manager that writes straight into a ByteBlock.
struct BlockDestination {
    jpeg_destination_mgr pub;
    ByteBlock* block;
};

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->block->data();
    dest->pub.free_in_buffer = dest->block->capacity();
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    ByteBlock* block = dest->block;
    // The whole capacity holds output now; growing keeps it.
    size_t used = block->capacity();
    block->setSize(used);
    if (!block->ensure(used + 1))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->pub.next_output_byte = block->data() + used;
    dest->pub.free_in_buffer = block->capacity() - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    dest->block->setSize(dest->block->capacity() - dest->pub.free_in_buffer);
}

// The APP1 segment's content for a photo's EXIF block made to describe the
// picture written; empty when there is none to carry.
std::vector<uint8_t> exifSegmentFor(std::span<const uint8_t> source, int width, int height)
{
    std::vector<uint8_t> block = JpegMetadata::fittedExif(source, width, height);
    if (block.empty())
        return {};
    static const uint8_t HEADER[] = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.begin(), std::begin(HEADER), std::end(HEADER));
    return block;
}

// The APP1 segment's content for a photo's XMP packet made to describe the
// picture written; empty when there is none to carry.
std::vector<uint8_t> xmpSegmentFor(std::span<const uint8_t> source, int width, int height)
{
    const std::string packet = JpegMetadata::fittedXmpForJpeg(source, width, height);
    if (packet.empty())
        return {};
    static const char HEADER[] = "http://ns.adobe.com/xap/1.0/"; // and its NUL
    std::vector<uint8_t> segment(HEADER, HEADER + sizeof HEADER);
    segment.insert(segment.end(), packet.begin(), packet.end());
    return segment;
}

} // namespace

// The smallest scale M/8 (libjpeg-turbo decodes at every eighth from 1/8 to
// 8/8) whose output still covers the minimum size; 8 without a minimum.
int scaleNumeratorFor(int width, int height, int minWidth, int minHeight)
{
    if (minWidth <= 0 || minHeight <= 0)
        return 8;
    for (int m = 1; m < 8; ++m) {
        const int w = (width * m + 7) / 8;
        const int h = (height * m + 7) / 8;
        if (w >= minWidth && h >= minHeight)
            return m;
    }
    return 8;
}

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    setUpErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Result::failure(std::string("JPEG: ") + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    info.width = int(cinfo.image_width);
    info.height = int(cinfo.image_height);
    info.bitsPerPixel = 24;
    jpeg_destroy_decompress(&cinfo);
    int orientation = ExifOrientation::readFromJpeg(data, size);
    info.orientation = orientation ? orientation : 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    setUpErrors(err);
    // Set before the jump point so that they keep their values after it.
    uint8_t* volatile cmykRow = nullptr;
    volatile bool cancelled = false;
    if (setjmp(err.jump)) {
        const bool noMemory = cinfo.err->msg_code == JERR_OUT_OF_MEMORY;
        jpeg_destroy_decompress(&cinfo);
        delete[] cmykRow;
        out.reset();
        const std::string text = std::string("JPEG: ") + err.message;
        return noMemory ? Result::noMemory(text) : Result::failure(text);
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = MAX_LIBJPEG_MEMORY;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo.scale_num = unsigned(scaleNumeratorFor(int(cinfo.image_width), int(cinfo.image_height),
                                                 options.minWidth, options.minHeight));
    cinfo.scale_denom = 8;
    // The cap applies to the pixels we hold: a panorama too large to decode
    // whole still gives its DCT-scaled thumbnail.
    jpeg_calc_output_dimensions(&cinfo);
    if (!isSizeAllowed(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return Result::failure("JPEG: the picture is too large");
    }
    jpeg_start_decompress(&cinfo);
    int width = int(cinfo.output_width);
    int height = int(cinfo.output_height);
    const bool partial = options.maxRows > 0 && options.maxRows < height;
    if (partial)
        height = options.maxRows;
    if (!out.allocate(width, height, 3)) {
        jpeg_destroy_decompress(&cinfo);
        return Result::noMemory("JPEG: out of memory");
    }
    if (cmyk)
        cmykRow = new uint8_t[size_t(width) * 4 * 16];
    bool inverted = cinfo.saw_Adobe_marker;
    RowProgress progress(options.progress, height);
    while (int(cinfo.output_scanline) < height) {
        JSAMPROW rows[16];
        int first = int(cinfo.output_scanline);
        int count = std::min(16, height - first);
        for (int i = 0; i < count; ++i)
            rows[i] = cmyk ? cmykRow + size_t(i) * width * 4 : out.row(first + i);
        int got = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count)));
        if (cmyk) {
            for (int i = 0; i < got; ++i)
                cmykRowToBgr(rows[i], out.row(first + i), width, inverted);
        }
        if (!progress.rowsDone(first + got)) {
            cancelled = true;
            break;
        }
    }
    if (cancelled || partial)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_finish_decompress(&cinfo);
    const bool mended = cinfo.err->num_warnings > 0;
    jpeg_destroy_decompress(&cinfo);
    delete[] cmykRow;
    if (cancelled) {
        out.reset();
        return Result::cancelled();
    }
    if (mended && options.refuseDamaged) {
        out.reset();
        return Result::failure("JPEG: damaged data");
    }
    return Result::success();
}

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    // Made before the jump point and only read after it.
    const std::vector<uint8_t> exifSegment = exifSegmentFor(options.exif, image.width(), image.height());
    const std::vector<uint8_t> xmpSegment = xmpSegmentFor(options.xmp, image.width(), image.height());
    const bool withProfile = JpegMetadata::isRgbProfile(options.iccProfile);
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    setUpErrors(err);
    volatile bool cancelled = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.clear();
        return Result::failure(std::string("JPEG: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    BlockDestination dest;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.block = &out;
    if (out.capacity() == 0 && !out.reserve(4096))
        ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = image.channels();
    cinfo.in_color_space = image.channels() == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.jpegQuality, TRUE);
    // An EXIF file starts with its APP1 segment, in place of a JFIF header.
    if (!exifSegment.empty())
        cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!exifSegment.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exifSegment.data(), unsigned(exifSegment.size()));
    if (withProfile)
        jpeg_write_icc_profile(&cinfo, options.iccProfile.data(), unsigned(options.iccProfile.size()));
    if (!xmpSegment.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, xmpSegment.data(), unsigned(xmpSegment.size()));
    RowProgress progress(options.progress, image.height());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        int first = int(cinfo.next_scanline);
        int count = std::min(16, image.height() - first);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<uint8_t*>(image.row(first + i));
        int done = int(jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count)));
        if (!progress.rowsDone(first + done)) {
            cancelled = true;
            break;
        }
    }
    if (cancelled)
        jpeg_abort_compress(&cinfo);
    else
        jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (cancelled) {
        out.clear();
        return Result::cancelled();
    }
    return Result::success();
}

} // namespace Codecs::JpegCodec
