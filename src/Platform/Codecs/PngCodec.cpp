/*
 * Reads and writes PNG pictures in memory through libpng, and reads the metadata stored ahead of
 * the pixels. The functions that call libpng share one pattern: they create its structures, set a
 * jump point, then install callbacks that work on the caller's bytes. An error inside libpng or a
 * callback goes through onError, which saves the text and jumps back to that point, where the
 * structures are destroyed. So an object with a destructor should not be live between the jump
 * point and a call that can fail.
 */
#include "Platform/Codecs/PngCodec.h"

#include "Platform/Codecs/JpegMetadata.h"

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace Codecs::PngCodec {

namespace {

// The file being read and the place reached in it. `message` serves as libpng's error pointer, so
// its length must match the 200 in onError.
struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[200];
};

void readBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    // `pos` never passes `size`, so the subtraction cannot wrap; adding `count` to `pos` instead
    // could overflow.
    if (count > st->size - st->pos)
        png_error(png, "the file ends too early");
    std::memcpy(out, st->data + st->pos, count);
    st->pos += count;
}

// libpng requires that this does not return. The text is copied into the caller's buffer because
// it is read after the libpng structures are gone.
void onError(png_structp png, png_const_charp text)
{
    auto* msg = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(msg, 200, "%s", text);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The keyword of the iTXt chunk that holds an XMP packet.
constexpr char XMP_KEYWORD[] = "XML:com.adobe.xmp";

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    if (size < 8 || std::memcmp(data, SIGNATURE, 8) != 0)
        return Result::failure("PNG: no PNG signature");
    ReadState st{data, size, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st.message, onError, onWarning);
    if (!png)
        return Result::noMemory("PNG: out of memory");
    png_infop pinfo = png_create_info_struct(png);
    // setjmp runs only when both structures exist. `png` and `pinfo` are not changed after it, so
    // their values still hold after a jump back.
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return Result::failure(std::string("PNG: ") + st.message);
    }
    png_set_read_fn(png, &st, readBytes);
    png_read_info(png, pinfo);
    info.width = int(png_get_image_width(png, pinfo));
    info.height = int(png_get_image_height(png, pinfo));
    int ct = png_get_color_type(png, pinfo);
    // A palette or colour key with tRNS counts as transparent too. decode makes the same test, so
    // the depth told here matches its output.
    bool alpha = (ct & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, pinfo, PNG_INFO_tRNS);
    info.bitsPerPixel = alpha ? 32 : 24;
    info.orientation = 1;
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    if (size < 8 || std::memcmp(data, SIGNATURE, 8) != 0)
        return Result::failure("PNG: no PNG signature");
    ReadState st{data, size, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st.message, onError, onWarning);
    if (!png)
        return Result::noMemory("PNG: out of memory");
    png_infop pinfo = png_create_info_struct(png);
    // Volatile because a plain local changed after setjmp has no defined value after a jump back.
    volatile bool cancelled = false;
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        out.reset();
        return Result::failure(std::string("PNG: ") + st.message);
    }
    // Set before png_read_info, so that an oversized header or chunk already fails there.
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    png_set_chunk_malloc_max(png, 64 * 1024 * 1024);
    png_set_read_fn(png, &st, readBytes);
    png_read_info(png, pinfo);
    int width = int(png_get_image_width(png, pinfo));
    int height = int(png_get_image_height(png, pinfo));
    // The side limits alone would let 40000 x 40000 through; this also caps the number of pixels.
    if (!isSizeAllowed(width, height)) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return Result::failure("PNG: the picture is too large");
    }
    int ct = png_get_color_type(png, pinfo);
    bool alpha = (ct & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, pinfo, PNG_INFO_tRNS);
    // Brings the PNG colour types to 8-bit B, G, R, with A when there is transparency: palettes,
    // small greys and tRNS are expanded, 16 bits cut to 8. The requests must come before
    // png_read_update_info, which applies them to the row layout.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);
    // The rows go straight into `out`, so the layout libpng will deliver must be the one
    // allocated.
    if (png_get_channels(png, pinfo) != (alpha ? 4 : 3) || png_get_bit_depth(png, pinfo) != 8) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return Result::failure("PNG: unsupported pixel layout");
    }
    if (!out.allocate(width, height, alpha ? 4 : 3)) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return Result::noMemory("PNG: out of memory");
    }
    RowProgress progress(options.progress, height * passes);
    // An interlaced file takes seven passes, others one. Each pass adds its pixels to the same
    // rows, so `out` must be kept between passes and is complete only after the last.
    for (int pass = 0; pass < passes && !cancelled; ++pass) {
        for (int y = 0; y < height; ++y) {
            png_read_row(png, out.row(y), nullptr);
            // Rows are counted across passes: in pass 2 of a picture 100 rows high, y = 15 reports
            // 216.
            if ((y & 15) == 15 && !progress.rowsDone(pass * height + y + 1)) {
                cancelled = true;
                break;
            }
        }
    }
    // Reads the chunks after the pixels, so a file cut short there fails although its rows were
    // read.
    if (!cancelled)
        png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &pinfo, nullptr);
    if (cancelled) {
        out.reset();
        return Result::cancelled();
    }
    // The loop reports every 16th row, so a height such as 100 needs this last call. Its answer is
    // ignored: the picture is finished.
    progress.rowsDone(height * passes);
    return Result::success();
}

JpegMetadata::Blocks readBlocks(const uint8_t* data, size_t size)
{
    if (size < 8 || std::memcmp(data, SIGNATURE, 8) != 0)
        return {};
    ReadState st{data, size, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st.message, onError, onWarning);
    if (!png)
        return {};
    png_infop pinfo = png_create_info_struct(png);
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return {};
    }
    // Lets libpng drop a faulty optional chunk with a warning, so that the other blocks can still
    // be read.
    png_set_benign_errors(png, 1);
    png_set_chunk_malloc_max(png, JpegMetadata::MAX_ICC_SIZE);
    png_set_read_fn(png, &st, readBytes);
    // Stops at the first IDAT chunk, which is why the head of a file is enough.
    png_read_info(png, pinfo);
    JpegMetadata::Blocks out;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, pinfo, &name, &compression, &profile, &length) != 0 && profile != nullptr)
        out.iccProfile.assign(profile, profile + length);
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, pinfo, &exifLength, &exif) != 0 && exif != nullptr)
        out.exif.assign(exif, exif + exifLength);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, pinfo, &texts, &count);
    for (int i = 0; i < count; ++i) {
        // Plain tEXt and zTXt entries have lower compression values and are passed over; iTXt is
        // taken compressed or not. The first match wins.
        if (std::strcmp(texts[i].key, XMP_KEYWORD) != 0 || texts[i].compression < PNG_ITXT_COMPRESSION_NONE)
            continue;
        const char* text = texts[i].text;
        // For iTXt libpng gives the length here and leaves text_length at 0.
        out.xmp.assign(text, text + texts[i].itxt_length);
        break;
    }
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return out;
}

// Steps from chunk to chunk by their lengths. An answer other than 0 is larger than `size`, but
// reaches only the next chunk's type, so a reader calls again with the longer head until it gets
// 0.
size_t headBytesNeeded(const uint8_t* data, size_t size)
{
    if (size < 8 || std::memcmp(data, SIGNATURE, 8) != 0)
        return 0;
    // Chunks: a 4-byte big-endian length, a 4-byte type, the data, a CRC.
    uint64_t pos = 8;
    while (pos + 8 <= size) {
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0)
            return 0;
        const uint64_t length = uint64_t(data[pos]) << 24 | uint64_t(data[pos + 1]) << 16 |
                                uint64_t(data[pos + 2]) << 8 | data[pos + 3];
        // 12 is the length, type and CRC: an IHDR of 13 bytes at 8 leads to 33, and with fewer
        // than 41 bytes given the answer is 41. In 64 bits a length near 4 GB does not wrap.
        pos += 12 + length;
    }
    // The next chunk's length and type too.
    return size_t(pos + 8);
}

namespace {

void writeBytes(png_structp png, png_bytep bytes, png_size_t count)
{
    auto* block = static_cast<ByteBlock*>(png_get_io_ptr(png));
    if (!block->append(bytes, count))
        png_error(png, "out of memory");
}

// Nothing is buffered, but given null libpng would use its own flush, which by default takes the
// io pointer for a FILE.
void flushBytes(png_structp) {}

} // namespace

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    // Made before the jump point, so that a jump back frees nothing.
    const std::vector<uint8_t> exif = JpegMetadata::fittedExif(options.exif, image.width(), image.height());
    std::string xmp = JpegMetadata::fittedXmp(options.xmp, image.width(), image.height());
    char message[200] = {0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onError, onWarning);
    if (!png)
        return Result::noMemory("PNG: out of memory");
    png_infop pinfo = png_create_info_struct(png);
    volatile bool cancelled = false;
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pinfo);
        out.clear();
        return Result::failure(std::string("PNG: ") + message);
    }
    png_set_write_fn(png, &out, writeBytes, flushBytes);
    png_set_IHDR(png, pinfo, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 image.channels() == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!exif.empty())
        png_set_eXIf_1(png, pinfo, png_uint_32(exif.size()), const_cast<uint8_t*>(exif.data()));
    if (!xmp.empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(XMP_KEYWORD);
        text.text = xmp.data();
        text.itxt_length = xmp.size();
        // libpng copies the entry, so `text` may end before png_write_info writes it.
        png_set_text(png, pinfo, &text, 1);
    }
    if (JpegMetadata::isRgbProfile(options.iccProfile)) {
        // A profile libpng finds fault with is left out (a warning), not
        // the end of the file.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, pinfo, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, options.iccProfile.data(),
                     png_uint_32(options.iccProfile.size()));
    }
    // Writes the chunks set above ahead of the pixels, where readBlocks looks for them.
    png_write_info(png, pinfo);
    png_set_bgr(png);
    RowProgress progress(options.progress, image.height());
    for (int y = 0; y < image.height(); ++y) {
        // The swap to R, G, B is done on libpng's copy of the row, so the image stays as it was
        // despite the cast.
        png_write_row(png, const_cast<uint8_t*>(image.row(y)));
        if ((y & 15) == 15 && !progress.rowsDone(y + 1)) {
            cancelled = true;
            break;
        }
    }
    // Ends the file properly; after a cancel there is no need, as `out` is cleared.
    if (!cancelled)
        png_write_end(png, pinfo);
    png_destroy_write_struct(&png, &pinfo);
    if (cancelled) {
        out.clear();
        return Result::cancelled();
    }
    return Result::success();
}

} // namespace Codecs::PngCodec
