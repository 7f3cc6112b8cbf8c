/*
 * Loads pictures of many file formats into one in-memory pixel buffer, edits them, draws them
 * through Qt and encodes them again. Bytes go to a format choice, then to the raw decoder or a
 * codec, then through the orientation step, so that the held pixels are upright. Pixels, width,
 * height and the metadata flag form one state: a size may be known without pixels, and the
 * decoding entry points demand an object that holds no pixels yet. Editing operations read this
 * object and put their result into another one. A cancel by the observer leaves as an
 * ActivityException and failures leave as other exceptions, so a bool result seldom carries an
 * error.
 */
#include "Images/CNBitmap.h"

#include "Images/ImageUtils.h"
#include "Images/PictureProblem.h"
#include "Images/PixelOps.h"
#include "Images/RawBitmap.h"
#include "Platform/Codecs/ExifOrientation.h"
#include "Platform/Codecs/ImageCodecs.h"
#include "Platform/Codecs/JpegCodec.h"
#include "Platform/Codecs/JpegPreview.h"
#include "Platform/Codecs/PngCodec.h"
#include "Platform/Raw/RawDecoder.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::AppErrorException;
using Images::PixelOps::Outcome;

namespace {

// Range that the brightness, contrast, intensity, saturation and sharpness values must lie in.
// They are multiplied by 10 on the way to PixelOps, which therefore sees -1000 to 1000.
constexpr int MIN_VAL = -100;
constexpr int MAX_VAL = 100;

// Returns false and leaves `out` untouched for a format without a codec, such as FMT_CR2 or
// FMT_CRW. Callers send those to the raw branches before they ask here.
bool codecFormat(ImageFileFormat format, Codecs::Format& out)
{
    switch (format) {
    case FMT_JPEG: out = Codecs::Format::Jpeg; return true;
    case FMT_GIF: out = Codecs::Format::Gif; return true;
    case FMT_PNG: out = Codecs::Format::Png; return true;
    case FMT_BMP: out = Codecs::Format::Bmp; return true;
    case FMT_TIFF: out = Codecs::Format::Tiff; return true;
    case FMT_WMF: out = Codecs::Format::Wmf; return true;
    case FMT_EMF: out = Codecs::Format::Emf; return true;
    case FMT_PCX: out = Codecs::Format::Pcx; return true;
    case FMT_TGA: out = Codecs::Format::Tga; return true;
    case FMT_PPM: out = Codecs::Format::Ppm; return true;
    case FMT_PSD: out = Codecs::Format::Psd; return true;
    default: return false;
    }
}

// The format the bytes announce by an unmistakable signature.
bool sniffFormat(const uint8_t* d, size_t n, ImageFileFormat& out)
{
    // The length is tested before the bytes in every branch, so a short buffer is not read past
    // its end. `out` is written only on a match. EMF needs 44 bytes because its mark is the four
    // bytes at offset 40.
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        out = FMT_JPEG;
    else if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        out = FMT_PNG;
    else if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0)
        out = FMT_GIF;
    else if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        out = FMT_TIFF;
    else if (n >= 4 && std::memcmp(d, "8BPS", 4) == 0)
        out = FMT_PSD;
    else if (n >= 4 && std::memcmp(d, "\xD7\xCD\xC6\x9A", 4) == 0)
        out = FMT_WMF;
    else if (n >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(d + 40, " EMF", 4) == 0)
        out = FMT_EMF;
    else
        return false;
    return true;
}

// CR2 files are read from the camera's embedded preview when they have one
// (as the ordinary formats are), else decoded like every other raw format.
bool needsRawDecoder(ImageFileFormat format)
{
    // Callers test this before they test for FMT_CR2, so their preview branch is reached only for
    // files that isRawFormat refuses.
    return isRawFormat(format);
}

// The format to decode bytes with: the path's, unless the bytes plainly
// are of another ordinary format (a PNG named .jpg).
ImageFileFormat decodingFormat(const uint8_t* data, size_t size, const std::filesystem::path& path)
{
    ImageFileFormat byPath = FMT_UNCHANGED;
    bool known = ImageUtils::getFileFormat(path, byPath);
    // The path decides for raw files and must do so before the bytes are sniffed: CR2 and many
    // other raw formats are TIFF containers and would pass for plain TIFF pictures.
    if (known && (isRawFormat(byPath) || byPath == FMT_CR2))
        return byPath;
    // From here the bytes outrank the path, so a picture with an unknown extension still decodes
    // if its signature is recognised.
    ImageFileFormat sniffed;
    if (sniffFormat(data, size, sniffed))
        return sniffed;
    if (!known)
        throw AppErrorException(Utils::formatted(L"The file \"%s\" is of no known image format", Utils::pathToText(path)));
    // Reached by formats that sniffFormat does not cover, such as BMP, PCX, TGA and PPM, and by
    // files whose bytes do not match their name. The codec then has the last word.
    return byPath;
}

// Maps a step's own 0 to 100 percent onto the part of the whole job that starts at `base` and is
// `length` long: with base 80 and length 20, 50 percent is reported as 90. The observer's answer
// is passed back, so it can stop the step. Without an observer the function is empty. The raw
// pointer is captured, so the observer must outlive the operation.
Codecs::ProgressFn progressFn(Images::ProgressObserver* updater, int base, int length)
{
    if (!updater)
        return {};
    return [updater, base, length](int percent) { return updater->onProgress(base + percent * length / 100); };
}

// checkPicture lets this exception type through, so that a cancel is not mistaken for a damaged
// picture.
[[noreturn]] void throwCancelled()
{
    throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

// A decode that failed: memory that ran short is the system's failure
// (ENOMEM), which the same bytes may not meet again; anything else is the
// bytes' own.
[[noreturn]] void throwDecodeFailure(const tstring& what, const Codecs::Result& r)
{
    const tstring text = Utils::formatted(L"%s failed: %hs", what, r.message);
    if (r.status == Codecs::Status::NoMemory)
        throw Utils::Exceptions::SystemException(text, uint32_t(ENOMEM));
    throw AppErrorException(text);
}

// LibRaw's orientation code of a raw file as EXIF numbering.
int exifFromRawFlip(int flip)
{
    // The codes differ only for the quarter turns: 5 is a turn to the left, which EXIF calls 8,
    // while 6 means the same in both. Any other code counts as upright.
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// Whether the picture has black bars along two opposite edges (a preview
// made for another shape, letterboxed or pillarboxed).
bool hasBlackBars(const Codecs::PixelBuffer& pixels)
{
    // Bars that went through JPEG compression are not pure black, so each colour may reach 32. Two
    // rows or columns at each edge are looked at.
    constexpr int DARK = 32;
    constexpr int BAND = 2;
    const int w = pixels.width();
    const int h = pixels.height();
    // Below five pixels a side the bands at opposite edges would touch or overlap and prove
    // nothing.
    if (w <= 2 * BAND || h <= 2 * BAND)
        return false;
    const int channels = pixels.channels();
    auto dark = [&](int x, int y) {
        // Looks at the three colour channels; a fourth channel, if there is one, is ignored.
        const uint8_t* p = pixels.row(y) + size_t(x) * size_t(channels);
        return p[0] <= DARK && p[1] <= DARK && p[2] <= DARK;
    };
    // Gives up at the first pixel that is not dark, so an ordinary picture costs a few pixel reads
    // and not whole rows.
    auto darkRows = [&](int first) {
        for (int y = first; y < first + BAND; ++y)
            for (int x = 0; x < w; ++x)
                if (!dark(x, y))
                    return false;
        return true;
    };
    auto darkColumns = [&](int first) {
        for (int y = 0; y < h; ++y)
            for (int x = first; x < first + BAND; ++x)
                if (!dark(x, y))
                    return false;
        return true;
    };
    // Both opposite edges must be dark, so a night sky along the top alone does not count. A photo
    // that really is black at both edges does count, which costs no more than the use of its
    // preview.
    return (darkRows(0) && darkRows(h - BAND)) || (darkColumns(0) && darkColumns(w - BAND));
}

// The average colour of each of `columns` by `bands` cells over the top
// `rows` rows of a picture (at least one).
std::vector<int> cellColours(const Codecs::PixelBuffer& pixels, int rows, int columns, int bands)
{
    // Filled band by band, then column by column, with three averages for each cell. Two results
    // can be compared index by index only if they were made with the same `columns` and `bands`.
    std::vector<int> colours;
    const int w = pixels.width();
    const int channels = pixels.channels();
    rows = std::clamp(rows, 1, pixels.height());
    for (int band = 0; band < bands; ++band) {
        const int y0 = band * rows / bands;
        // Each cell is at least one row high, even with fewer rows than bands. With 1 row and 2
        // bands both cells read row 0: the first gets y1 = max(1, 0), the second max(1, 1).
        const int y1 = std::max(y0 + 1, (band + 1) * rows / bands);
        for (int column = 0; column < columns; ++column) {
            const int x0 = column * w / columns;
            // The same minimum of one column, for pictures narrower than the number of cells. It
            // also keeps `count` above zero for the division below.
            const int x1 = std::max(x0 + 1, (column + 1) * w / columns);
            // 64 bits, because a 32-bit sum of byte values could overflow once a cell holds more
            // than about eight million pixels.
            int64_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = pixels.row(y) + size_t(x0) * size_t(channels);
                for (int x = x0; x < x1; ++x, p += channels)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
            }
            const int64_t count = int64_t(x1 - x0) * (y1 - y0);
            for (int c = 0; c < 3; ++c)
                colours.push_back(int(sum[c] / count));
        }
    }
    return colours;
}

// Whether a preview (as stored, like the photo's rows) shows the photo:
// the top of the photo, decoded at the preview's scale, must look like the
// top of the preview. A preview left from before the photo was changed by
// a program that kept the EXIF block (turned upside down, mirrored,
// recoloured) does not. Decoding the top costs a small part of decoding
// the whole photo.
bool previewShowsPhoto(const uint8_t* data, size_t size, int fullWidth, int fullHeight,
                       const Codecs::PixelBuffer& preview)
{
    constexpr int COLUMNS = 16;
    constexpr int BANDS = 2;
    // Differences are on the 0 to 255 scale of a colour channel. The mean limit leaves room for
    // other compression and scaling; the limit for a single average catches a local change that
    // the mean would hide.
    constexpr int MAX_MEAN_DIFFERENCE = 12;
    constexpr int MAX_CELL_DIFFERENCE = 40;
    const int scale = Codecs::JpegCodec::scaleNumeratorFor(fullWidth, fullHeight, preview.width(), preview.height());
    // The scale counts eighths, and the result is rounded up: 3001 rows at 2/8 are 750.25, which
    // gives (6002 + 7) / 8 = 751.
    const int scaledHeight = (fullHeight * scale + 7) / 8;
    // About a twelfth of the height, but at least 8 rows and no more than there are: 751 rows give
    // 62, 50 rows give 8, and 5 rows give 5.
    const int rows = std::min(scaledHeight, std::max(8, scaledHeight / 12));
    Codecs::DecodeOptions options;
    // The decoder gets the same target size that the scale was computed from, so that maxRows and
    // scaledHeight count the same kind of rows.
    options.minWidth = preview.width();
    options.minHeight = preview.height();
    options.maxRows = rows;
    Codecs::PixelBuffer top;
    // If even the top of the photo cannot be decoded there is nothing to compare with, so the
    // preview is not trusted.
    if (!Codecs::JpegCodec::decode(data, size, options, top).ok())
        return false;
    // The share of the preview that covers the same part of the scene, rounded to the nearest row.
    // With 62 of 751 rows and a preview 600 rows high this is (37200 + 375) / 751 = 50.
    const int previewRows = int((int64_t(rows) * preview.height() + scaledHeight / 2) / scaledHeight);
    const std::vector<int> photo = cellColours(top, rows, COLUMNS, BANDS);
    const std::vector<int> shown = cellColours(preview, previewRows, COLUMNS, BANDS);
    int total = 0;
    // Both lists have 16 x 2 cells of three colours, 96 values, so one index serves both.
    for (size_t i = 0; i < photo.size(); ++i) {
        const int difference = std::abs(photo[i] - shown[i]);
        if (difference > MAX_CELL_DIFFERENCE)
            return false;
        total += difference;
    }
    // Compares the sum with the limit times the count, which spares a rounding division: 96 values
    // may differ by 1152 in total.
    return total <= MAX_MEAN_DIFFERENCE * int(photo.size());
}

} // namespace

CNBitmap::CNBitmap() = default;

CNBitmap::~CNBitmap() = default;

// Returns the object to the empty state that the decoding methods assert. Pixels, size and flag go
// together, so no size is left behind for pixels that are gone.
void CNBitmap::free()
{
    _pixels.reset();
    _width = _height = 0;
    bHaveMetadata = false;
}

QSize CNBitmap::getSize() const
{
    // Pixels are not needed: after readMetadata the size is known although nothing has been
    // decoded.
    SL_ASSERT(bHaveMetadata);
    return QSize(_width, _height);
}

// An object that knows its size but holds no pixels counts as the fixed part alone.
uint64_t CNBitmap::getMemorySize() const
{
    return 165 + (isValid() ? uint64_t(_pixels.byteSize()) : 0);
}

// Moves the pixels without copying them. `other` must be a different object, because the own
// pixels are dropped before the move.
void CNBitmap::take(CNBitmap& other)
{
    SL_ASSERT(other.isValid());
    free();
    _pixels = std::move(other._pixels);
    _width = other._width;
    _height = other._height;
    bHaveMetadata = other.bHaveMetadata;
    // Clears the source's size and flag too, which the move of the buffer leaves as they were.
    other.free();
}

// Works for an object without pixels as well: then only the size and the flag are carried over. A
// failed pixel copy throws, and the half-made object is released with its unique_ptr.
std::unique_ptr<CNBitmap> CNBitmap::clone() const
{
    auto dstBmp = std::make_unique<CNBitmap>();
    if (isValid()) {
        if (!Images::PixelOps::copy(_pixels, dstBmp->_pixels))
            throw AppErrorException(L"CNBitmap::clone() failed: out of memory");
        SL_ASSERT(dstBmp->isValid());
    }
    dstBmp->_width = _width;
    dstBmp->_height = _height;
    dstBmp->bHaveMetadata = bHaveMetadata;
    return dstBmp;
}

bool CNBitmap::isGrayscale() const
{
    SL_ASSERT(isValid());
    return Images::PixelOps::isGrayscale(_pixels);
}

void CNBitmap::setPixels(Codecs::PixelBuffer&& pixels)
{
    // The move comes first, since the size is then read from the buffer now held. That keeps the
    // recorded size equal to the pixels' size, and an empty buffer clears the metadata flag.
    _pixels = std::move(pixels);
    _width = _pixels.width();
    _height = _pixels.height();
    bHaveMetadata = !_pixels.empty();
}

QImage CNBitmap::toQImage() const
{
    SL_ASSERT(isValid());
    // The QImage borrows these bytes and does not copy them, so it must not be used after this
    // bitmap is freed, changed or destroyed. The stride is passed because rows may be padded.
    return QImage(_pixels.data(), _pixels.width(), _pixels.height(), qsizetype(_pixels.stride()),
                  _pixels.channels() == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
}

// ---- reading ----

int CNBitmap::getOrientation(const uint8_t* data, size_t size)
{
    // Goes by the signature alone and answers 1, upright, whenever there is no usable answer, so
    // callers need no error path.
    ImageFileFormat format;
    if (!sniffFormat(data, size, format))
        return 1;
    if (format == FMT_JPEG) {
        int o = Codecs::ExifOrientation::readFromJpeg(data, size);
        // Zero stands for no orientation found and must not reach the callers, who treat every
        // value but 1 as a reason to turn.
        return o ? o : 1;
    }
    if (format == FMT_TIFF) {
        Codecs::ImageInfo info;
        if (Codecs::readInfo(Codecs::Format::Tiff, data, size, info).ok())
            return info.orientation;
    }
    return 1;
}

// Learns the size of the upright picture and stores no pixels. With `fromFile` the bytes are read
// from `path`; otherwise `buffer` must be given, and `path` serves for the choice of format and
// for messages.
void CNBitmap::readMetadata(bool fromFile, const std::filesystem::path& path, const Utils::Buffer* buffer)
{
    SL_ASSERT(!isValid());
    // Cleared before anything can throw, so a failed call does not leave an earlier size marked as
    // known.
    bHaveMetadata = false;
    Utils::Buffer fileBytes;
    if (fromFile) {
        SL_ASSERT(!path.empty());
        try {
            Utils::readFile(path, fileBytes, nullptr);
        } catch (const Utils::Exceptions::SLException& e) {
            // The original error travels as the inner exception, so the cause of the failed read
            // can still be found.
            throw AppErrorException(L"CNBitmap::readMetadata().readFile() failed", &e);
        }
        // From here both sources look alike. The local buffer lives until the method returns, so
        // the pointer stays good.
        buffer = &fileBytes;
    }
    SL_ASSERT(buffer != nullptr);
    const uint8_t* data = buffer->data();
    size_t size = buffer->length();
    ImageFileFormat format = decodingFormat(data, size, path);
    if (needsRawDecoder(format)) {
        Utils::Buffer none;
        QSize s;
        // Only the size is wanted here, so the buffer stays unused. decodeRaw makes the same call
        // with true and takes the picture from its buffer.
        parseRAWBitmap(data, size, path, false, s, none, nullptr, nullptr);
        _width = s.width();
        _height = s.height();
        bHaveMetadata = true;
        return;
    }
    if (format == FMT_CR2) {
        Codecs::ByteBlock preview;
        int flip = 0;
        std::string error;
        if (RawDecoder::extractJpegPreview(data, size, preview, flip, error)) {
            Codecs::ImageInfo info;
            Codecs::Result r = Codecs::readInfo(Codecs::Format::Jpeg, preview.data(), preview.size(), info);
            if (r.ok()) {
                // Flips 5 and 6 are quarter turns and swap the sides: a stored preview of 1620 x
                // 1080 is reported as 1080 x 1620, which is what decoding gives after its turn.
                bool turned = flip == 5 || flip == 6;
                _width = turned ? info.height : info.width;
                _height = turned ? info.width : info.height;
                bHaveMetadata = true;
                return;
            }
        }
        // Reached when the file has no preview or when the preview's header cannot be read; the
        // raw data then supplies the size.
        QSize s;
        Utils::Buffer none;
        parseRAWBitmap(data, size, path, false, s, none, nullptr, nullptr);
        _width = s.width();
        _height = s.height();
        bHaveMetadata = true;
        return;
    }
    Codecs::Format cf;
    SL_ASSERT(codecFormat(format, cf));
    Codecs::ImageInfo info;
    Codecs::Result r = Codecs::readInfo(cf, data, size, info);
    if (!r.ok()) {
        // The decoder's own words travel as the inner exception.
        const AppErrorException reason(Utils::fromUtf8(r.message));
        throw AppErrorException(
            Utils::formatted(L"CNBitmap::readMetadata().fileInfo(%s) failed", Utils::pathToText(path)), &reason);
    }
    // Sizes are those of the upright picture that decoding gives.
    bool turned = info.orientation >= 5;
    // EXIF orientations 5 to 8 involve a quarter turn: 4000 x 3000 with orientation 6 is reported
    // as 3000 x 4000.
    _width = turned ? info.height : info.width;
    _height = turned ? info.width : info.height;
    bHaveMetadata = true;
}

// Separates two kinds of failure: if the file cannot be read, the system's or the exception's own
// words are returned; if it can, the content is examined by checkPicture.
tstring CNBitmap::readFailureReason(const std::filesystem::path& path)
{
    Utils::Buffer bytes;
    try {
        Utils::readFile(path, bytes, nullptr);
    } catch (const Utils::Exceptions::SLException& e) {
        // The innermost exception is the one that says what went wrong.
        const Utils::Exceptions::SLException* cause = &e;
        while (cause->getInner() != nullptr)
            cause = cause->getInner();
        tstring text;
        // A system error is described by the text for its errno value. If no text is found for the
        // code, the exception's own words below are used.
        if (const auto* system = dynamic_cast<const Utils::Exceptions::SystemException*>(cause);
            system != nullptr && Utils::getErrnoText(system->getErrorCode(), text))
            return text;
        // An exception without a message still has its description, so that is the last resort.
        return cause->getMessage().empty() ? cause->getDescription() : cause->getMessage();
    }
    return Images::describePictureProblem(Images::checkPicture(bytes, path));
}

namespace {

// Whether the bytes begin as a file of the format does, for the formats
// whose signature sniffFormat leaves out (they are not unmistakable enough
// to decode by). A format with no signature at all (TGA) is taken at its
// word.
bool startsLikeFormat(const uint8_t* d, size_t n, ImageFileFormat format)
{
    // The length is passed and not measured, because the MRW mark begins with a zero byte and
    // would count as an empty string. The offset enters the length test: the CRW mark of 8 bytes
    // at offset 6 needs 14 bytes.
    auto starts = [d, n](const char* text, size_t length, size_t at = 0) {
        return n >= at + length && std::memcmp(d + at, text, length) == 0;
    };
    switch (format) {
    case FMT_BMP: return starts("BM", 2);
    case FMT_PPM: return n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7';
    case FMT_PCX: return n >= 1 && d[0] == 0x0A;
    case FMT_TGA: return true;
    case FMT_CRW: return starts("HEAPCCDR", 8, 6);
    case FMT_RAF: return starts("FUJIFILM", 8);
    case FMT_MRW: return starts("\0MRM", 4);
    case FMT_ORF: return starts("IIRO", 4) || starts("IIRS", 4) || starts("MMOR", 4);
    // Formats that sniffFormat recognises end here too. checkPicture has tried that function
    // first, so for them the missing signature is already settled.
    default: return false;
    }
}

} // namespace

// Tries the cheap route first, reading the size as a decode would, and looks for the reason only
// when that fails. NONE therefore means that a size could be read, not that all the pixels will
// decode.
Images::PictureProblem Images::checkPicture(const Utils::Buffer& bytes, const std::filesystem::path& path)
{
    const uint8_t* data = bytes.data();
    const size_t size = bytes.length();
    if (size == 0)
        return PictureProblem::EMPTY_FILE;
    try {
        CNBitmap bitmap;
        bitmap.readMetadata(false, path, &bytes);
        // A picture with an empty size is of no use, so it goes on to the tests below as if
        // reading had failed.
        if (!bitmap.getSize().isEmpty())
            return PictureProblem::NONE;
    } catch (const Utils::Exceptions::ActivityException&) {
        // A cancel says nothing about the bytes, so it must not end in one of the verdicts below.
        throw;
    } catch (const Utils::Exceptions::SLException&) {
        // Told apart below.
    }
    ImageFileFormat format = FMT_UNCHANGED;
    if (sniffFormat(data, size, format))
        return PictureProblem::DAMAGED_PICTURE;
    // The path's format counts only if the bytes begin like it. A cut-off file that starts with BM
    // and is named as a BMP is damaged; a text file named .jpg is not a picture.
    if (ImageUtils::getFileFormat(path, format) && startsLikeFormat(data, size, format))
        return PictureProblem::DAMAGED_PICTURE;
    return PictureProblem::NOT_A_PICTURE;
}

// ---- decoding ----

void CNBitmap::decode(const uint8_t* data, size_t size, const std::filesystem::path& path,
                      Images::ProgressObserver* updater)
{
    SL_ASSERT(!isValid());
    // Zero for both minimum sizes asks for no reduction.
    decodeWith(data, size, path, updater, 0, 0);
}

// Sends the bytes to the raw decoder, to a CR2 file's preview or to a codec. The minimum sizes are
// hints for the codec: the raw route ignores them and the result may be larger than asked, so a
// caller that needs an exact size must check it, as decodeResized does.
void CNBitmap::decodeWith(const uint8_t* data, size_t size, const std::filesystem::path& path,
                          Images::ProgressObserver* updater, int minWidth, int minHeight)
{
    ImageFileFormat format = decodingFormat(data, size, path);
    if (needsRawDecoder(format)) {
        decodeRaw(data, size, path, updater);
        return;
    }
    if (format == FMT_CR2) {
        Codecs::ByteBlock preview;
        int flip = 0;
        std::string error;
        // No usable preview is not an error, since the raw data can still be developed, though
        // with more work.
        if (!RawDecoder::extractJpegPreview(data, size, preview, flip, error)) {
            decodeRaw(data, size, path, updater);
            return;
        }
        int orientation = exifFromRawFlip(flip);
        decodeCodec(preview.data(), preview.size(), FMT_JPEG, path, updater, minWidth, minHeight);
        // The preview carries no orientation of its own; the raw file's counts.
        if (orientation != 1)
            applyOrientation(orientation, path, updater, 75);
        return;
    }
    decodeCodec(data, size, format, path, updater, minWidth, minHeight);
}

// Works in two stages: the raw decoder writes a PPM image into a buffer, and the PPM codec turns
// that into pixels. The second stage reports the range from 80 to 100.
void CNBitmap::decodeRaw(const uint8_t* data, size_t size, const std::filesystem::path& path,
                         Images::ProgressObserver* updater)
{
    Utils::Buffer ppm;
    QSize s;
    parseRAWBitmap(data, size, path, true, s, ppm, updater, nullptr);
    // Gives the observer a chance to stop between the stages, before memory is taken for the
    // decoded pixels.
    if (updater && !updater->onProgress(80))
        throwCancelled();
    Codecs::PixelBuffer out;
    Codecs::DecodeOptions options;
    options.progress = progressFn(updater, 80, 20);
    Codecs::Result r = Codecs::decode(Codecs::Format::Ppm, ppm.data(), ppm.length(), options, out);
    // Tested before ok(), because a cancel is not a success either and would otherwise be reported
    // as a failed decode.
    if (r.status == Codecs::Status::Cancelled)
        throwCancelled();
    if (!r.ok())
        throwDecodeFailure(Utils::formatted(L"CNBitmap::decode(%s)", Utils::pathToText(path)), r);
    // The members change only now, so a failure above leaves the object without pixels.
    setPixels(std::move(out));
}

void CNBitmap::decodeCodec(const uint8_t* data, size_t size, int format, const std::filesystem::path& path,
                           Images::ProgressObserver* updater, int minWidth, int minHeight)
{
    Codecs::Format cf;
    SL_ASSERT(codecFormat(ImageFileFormat(format), cf));
    int orientation = 1;
    // Other codecs are not asked for an orientation, so their pictures keep the value 1 and are
    // not turned.
    if (cf == Codecs::Format::Jpeg || cf == Codecs::Format::Tiff)
        orientation = getOrientation(data, size);
    bool turn = orientation != 1;
    Codecs::DecodeOptions options;
    // A turned picture is scaled in its stored orientation.
    options.minWidth = orientation >= 5 ? minHeight : minWidth;
    // For a target of 600 x 800 with orientation 6 the codec is asked for at least 800 x 600, and
    // the quarter turn then brings that to 600 x 800.
    options.minHeight = orientation >= 5 ? minWidth : minHeight;
    // A picture that must be turned leaves the last quarter of the progress range to
    // applyOrientation, which starts at 75.
    options.progress = progressFn(updater, 0, turn ? 75 : 100);
    Codecs::PixelBuffer out;
    Codecs::Result r = Codecs::decode(cf, data, size, options, out);
    if (r.status == Codecs::Status::Cancelled)
        throwCancelled();
    if (!r.ok())
        throwDecodeFailure(Utils::formatted(L"CNBitmap::decode().load(%s)", Utils::pathToText(path)), r);
    // The recorded size is that of the stored rows for the moment; applyOrientation works on the
    // held pixels and corrects the size afterwards.
    setPixels(std::move(out));
    SL_ASSERT(isValid());
    if (turn)
        applyOrientation(orientation, path, updater, 75);
}

void CNBitmap::applyOrientation(int orientation, const std::filesystem::path& path,
                                Images::ProgressObserver* updater, int base)
{
    // Something must be left of the progress range, since the steps below share what remains.
    SL_ASSERT(base < 100);
    // EXIF orientation: how the stored rows must be turned (clockwise) and
    // mirrored to show the picture upright.
    int turn = 0;
    bool mirror = false;
    // The turn is done first and the mirroring second. The order matters for 5 and 7: mirroring
    // first would exchange their results.
    switch (orientation) {
    case 2: mirror = true; break;
    case 3: turn = 180; break;
    case 4: turn = 180; mirror = true; break;
    case 5: turn = 90; mirror = true; break;
    case 6: turn = 90; break;
    case 7: turn = 270; mirror = true; break;
    case 8: turn = 270; break;
    // Orientation 1 and values outside the EXIF range leave the picture as it is.
    default: return;
    }
    int length = 100 - base;
    Codecs::PixelBuffer out;
    if (turn) {
        // PixelOps takes hundredths of a degree, so 90 becomes 9000. If a mirroring follows, the
        // turn gets half of the range: from base 75 it reports 75 to 87.
        Outcome r = Images::PixelOps::rotate(_pixels, turn * 100, out, progressFn(updater, base, mirror ? length / 2 : length));
        if (r == Outcome::Cancelled)
            throwCancelled();
        if (r != Outcome::Ok)
            throw AppErrorException(Utils::formatted(L"CNBitmap::decode().rotate(%s) failed", Utils::pathToText(path)));
        // Replaces the stored rows before the mirroring, which must work on the turned picture.
        // `out` then serves as the target a second time.
        _pixels = std::move(out);
    }
    if (mirror) {
        // Takes what the turn left, including the odd unit: with base 75 it starts at 87 and is 25
        // - 12 = 13 long, which ends at 100.
        Outcome r = Images::PixelOps::flip(_pixels, true, out, progressFn(updater, base + (turn ? length / 2 : 0), turn ? length - length / 2 : length));
        if (r == Outcome::Cancelled)
            throwCancelled();
        if (r != Outcome::Ok)
            throw AppErrorException(Utils::formatted(L"CNBitmap::decode().flip(%s) failed", Utils::pathToText(path)));
        _pixels = std::move(out);
    }
    // Read from the buffer again, because a quarter turn has swapped the sides.
    _width = _pixels.width();
    _height = _pixels.height();
}

// Read errors reach the caller just as readFile throws them, while readMetadata wraps them in its
// own message.
void CNBitmap::decodeFile(const std::filesystem::path& path)
{
    SL_ASSERT(!isValid());
    Utils::Buffer bytes;
    Utils::readFile(path, bytes, nullptr);
    decode(bytes.data(), bytes.length(), path, nullptr);
}

void CNBitmap::decodeFileResized(const std::filesystem::path& path, int width, int height)
{
    SL_ASSERT(!isValid());
    Utils::Buffer bytes;
    Utils::readFile(path, bytes, nullptr);
    decodeResized(bytes.data(), bytes.length(), path, width, height);
}

// Lets the codec decode at a reduced scale where it can, which saves time and memory, and then
// brings the result to the exact size.
void CNBitmap::decodeResized(const uint8_t* data, size_t size, const std::filesystem::path& path, int width,
                             int height, Images::ProgressObserver* updater)
{
    SL_ASSERT(!isValid());
    decodeWith(data, size, path, updater, width, height);
    // Saves a second resampling, with its loss of sharpness, when the decoder has already met the
    // size.
    if (getSize() == QSize(width, height))
        return;
    CNBitmap resized;
    // Needs a separate target because the source is read while the result is written. No observer
    // is passed, as the decode has already used the progress range.
    resize(width, height, resized, nullptr);
    take(resized);
}

// Tries to make a small picture from a preview inside a JPEG file. Each false is returned before
// the pixels are set, so the caller can go on to a full decode with the same object. A cancel
// still throws.
bool CNBitmap::decodeResizedFromPreview(const uint8_t* data, size_t size, const std::filesystem::path& path,
                                        int width, int height, Images::ProgressObserver* updater)
{
    SL_ASSERT(!isValid());
    SL_ASSERT(width > 0 && height > 0);
    if (decodingFormat(data, size, path) != FMT_JPEG)
        return false;
    const std::vector<Codecs::JpegPreview::Preview> previews = Codecs::JpegPreview::find(data, size);
    if (previews.empty())
        return false;
    Codecs::ImageInfo info;
    // The full size is needed to judge each preview's proportions, and zero sides would make that
    // test meaningless.
    if (!Codecs::readInfo(Codecs::Format::Jpeg, data, size, info).ok() || info.width <= 0 || info.height <= 0)
        return false;
    // Previews are stored as the picture is: compare in that orientation.
    const int orientation = info.orientation;
    const bool turned = orientation >= 5;
    // The wanted size is turned back into stored orientation: 600 x 800 with orientation 6 is
    // looked for as 800 x 600.
    const int64_t storedWidth = turned ? height : width;
    const int64_t storedHeight = turned ? width : height;
    const int64_t fullWidth = info.width;
    const int64_t fullHeight = info.height;
    // The smallest preview that will do: the least to decode.
    const Codecs::JpegPreview::Preview* best = nullptr;
    int64_t bestArea = 0;
    for (const auto& preview : previews) {
        Codecs::ImageInfo p;
        if (!Codecs::JpegCodec::readInfo(preview.data, preview.size, p).ok())
            continue;
        // The proportions are compared by cross products in 64 bits, which avoids fractions. A
        // 1620 x 1080 preview of a 4000 x 3000 photo gives 4,860,000 and 4,320,000; a hundred
        // times the difference is 54,000,000, far above 4,320,000, so it is skipped. A 1600 x 1200
        // preview gives a difference of 0.
        const int64_t w = p.width, h = p.height;
        // A preview smaller than the target would have to be enlarged, and one larger than the
        // photo cannot be a reduction of it.
        if (w < storedWidth || h < storedHeight || w > fullWidth || h > fullHeight)
            continue;
        // Of the picture's proportions within 1%: a preview of another
        // shape (cropped, padded, or left from before the picture was
        // turned) shows something else.
        if (100 * std::abs(w * fullHeight - h * fullWidth) > h * fullWidth)
            continue;
        if (best == nullptr || w * h < bestArea) {
            // Points into `previews`, so that list must stay unchanged until the decode below is
            // done.
            best = &preview;
            bestArea = w * h;
        }
    }
    if (best == nullptr)
        return false;
    Codecs::DecodeOptions options;
    options.minWidth = int(storedWidth);
    options.minHeight = int(storedHeight);
    // A damaged preview is turned down and not shown in part, since the photo itself is still
    // there to decode.
    options.refuseDamaged = true;
    options.progress = progressFn(updater, 0, orientation != 1 ? 75 : 100);
    Codecs::PixelBuffer out;
    const Codecs::Result r = Codecs::JpegCodec::decode(best->data, best->size, options, out);
    if (r.status == Codecs::Status::Cancelled)
        throwCancelled();
    // The tests run from cheap to dear: previewShowsPhoto decodes a part of the photo, so it comes
    // last and is spared when an earlier test fails.
    if (!r.ok() || out.width() < storedWidth || out.height() < storedHeight || hasBlackBars(out) ||
        !previewShowsPhoto(data, size, info.width, info.height, out))
        return false;
    // The first change to this object; no path after it returns false.
    setPixels(std::move(out));
    // The preview carries the picture's rows as stored; the file's
    // orientation turns both.
    if (orientation != 1)
        applyOrientation(orientation, path, updater, 75);
    // Compared after the turn, when the held size is upright like the requested one.
    if (getSize() != QSize(width, height)) {
        CNBitmap resized;
        resize(width, height, resized, nullptr);
        take(resized);
    }
    return true;
}

// Draws the image into a new buffer of three channels, so whatever format the QImage has, the
// result is plain BGR without an alpha channel.
void CNBitmap::convertFromGdipBitmap(const QImage& image)
{
    SL_ASSERT(!isValid());
    Codecs::PixelBuffer out;
    // Covers a null image as well as a buffer that cannot be had; both leave this object as it
    // was.
    if (image.isNull() || !out.allocate(image.width(), image.height(), 3))
        throw AppErrorException(Utils::formatted(L"CNBitmap::convertFromGdipBitmap().create(%d,%d) failed",
                                                 image.width(), image.height()));
    // The drawing blends over what is there, so transparent parts of the image come out black and
    // not as leftover memory.
    std::memset(out.data(), 0, out.byteSize());
    {
        // `target` writes straight into the buffer. The inner scope ends the painter first and the
        // image after it, both before the buffer is moved away.
        QImage target(out.data(), out.width(), out.height(), qsizetype(out.stride()), QImage::Format_BGR888);
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
    }
    setPixels(std::move(out));
    SL_ASSERT(isValid());
}

// ---- encoding ----

void CNBitmap::encode(const FileFormatSpec& fileFormat, Utils::Buffer& outBuffer,
                      Images::ProgressObserver* updater, const Codecs::JpegMetadata::Blocks& carried) const
{
    SL_ASSERT(isValid());
    SL_ASSERT(isFileFormatWriteable(fileFormat.fileFormat));
    if (fileFormat.fileFormat == FMT_JPEG)
        SL_ASSERT(fileFormat.jpegQuality >= 1 && fileFormat.jpegQuality <= 100);
    Codecs::Format cf;
    SL_ASSERT(codecFormat(fileFormat.fileFormat, cf));
    Codecs::ByteBlock block;
    // The output starts at 1.5 bytes a pixel (at least 1000) and doubles.
    size_t initial = std::max<size_t>(1000, size_t(_pixels.width()) * size_t(_pixels.height()) / 2 * 3);
    // A picture of 1000 x 1000 starts with 1,500,000 bytes, so many files are encoded without the
    // block having to grow.
    if (!block.reserve(initial))
        throw AppErrorException(L"CNBitmap::encode().save() failed: out of memory");
    Codecs::EncodeOptions options;
    options.jpegQuality = fileFormat.jpegQuality;
    options.progress = progressFn(updater, 0, 100);
    // The carried blocks come from the caller; what this bitmap was decoded from plays no part, as
    // it keeps no metadata but its size.
    options.exif = carried.exif;
    options.iccProfile = carried.iccProfile;
    options.xmp = carried.xmp;
    Codecs::Result r = Codecs::encode(cf, _pixels, options, block);
    if (r.status == Codecs::Status::Cancelled)
        throwCancelled();
    if (!r.ok())
        throw AppErrorException(Utils::formatted(L"CNBitmap::encode().save() failed: %hs", r.message));
    // A packet that does not fit is no reason to fail the save, so it is logged and the encoded
    // file is still handed over.
    if (cf == Codecs::Format::Jpeg && !carried.xmp.empty() &&
        Codecs::JpegMetadata::fittedXmpForJpeg(carried.xmp, _pixels.width(), _pixels.height()).empty()) {
        Logging::warn(Logging::getCategory("CNBitmap::encode"),
                      L"The XMP packet (%u bytes) does not fit in one JPEG segment, even without its padding: "
                      L"the new file is written without it, the older version's file keeps it",
                      unsigned(carried.xmp.size()));
    }
    size_t finalSize = block.size();
    SL_ASSERT(finalSize > 0);
    // Give back a block far larger than its content.
    if (finalSize < block.capacity() / 2) {
        // Purely a saving: if the smaller block cannot be had, the larger one is kept and the save
        // goes on. A file of 300,000 bytes in a block of 1,500,000 is copied; one of 900,000 bytes
        // stays where it is.
        Codecs::ByteBlock exact;
        if (exact.reserve(finalSize) && exact.append(block.data(), finalSize))
            block = std::move(exact);
    }
    // Hands the block's memory to the output buffer without a copy. The size was taken beforehand,
    // as the block gives up its content here.
    outBuffer.attach(block.release(), finalSize, true);
}

// Collects the metadata blocks that encode can carry into a new file, reading only the head of the
// old one. Any format other than JPEG and PNG by its path gives empty blocks.
Codecs::JpegMetadata::Blocks CNBitmap::readMetadataBlocks(const std::filesystem::path& path)
{
    ImageFileFormat format = FMT_UNCHANGED;
    if (!ImageUtils::getFileFormat(path, format) || (format != FMT_JPEG && format != FMT_PNG))
        return {};
    // Both functions answer the same question, how many bytes the head needs judging by those at
    // hand, so one loop serves both formats.
    const auto headBytesNeeded =
        format == FMT_JPEG ? Codecs::JpegMetadata::headBytesNeeded : Codecs::PngCodec::headBytesNeeded;
    // The head is read as far as its markers or chunks go: most lie in the
    // first read; a longer one (a colour profile in many pieces) is read
    // again at least twice as far each time, up to a cap.
    Utils::Buffer head;
    try {
        size_t wanted = Codecs::JpegMetadata::FIRST_READ;
        for (;;) {
            Utils::readFileStart(path, head, wanted);
            const size_t needed = headBytesNeeded(head.data(), head.length());
            // Stops when the head is complete, when the file ended before the wanted length, or
            // when the cap is reached. The last two matter because `needed` may then stay larger
            // than what was read, and the loop would not end.
            if (needed <= head.length() || head.length() < wanted || wanted == Codecs::JpegMetadata::MAX_HEAD_SIZE)
                break;
            // At least doubling keeps the number of reads small when each read reveals just a
            // little more: one byte short still leads to a read twice as long.
            wanted = std::min(std::max(needed, 2 * wanted), Codecs::JpegMetadata::MAX_HEAD_SIZE);
        }
    } catch (const Utils::Exceptions::SystemException& e) {
        // Missing metadata is not worth a failed save, so a system error is logged and empty
        // blocks are returned.
        Logging::logException(Logging::getCategory("CNBitmap::readMetadataBlocks"), e,
                              L"readFileStart(%s) failed: the new file carries no EXIF block", Utils::pathToText(path));
        return {};
    }
    return metadataBlocksOf(head.data(), head.length(), path);
}

// The path alone chooses the reader, without a look at the signature. An unknown format, or one
// without a reader here, gives empty blocks and no error.
Codecs::JpegMetadata::Blocks CNBitmap::metadataBlocksOf(const uint8_t* data, size_t size,
                                                        const std::filesystem::path& path)
{
    ImageFileFormat format = FMT_UNCHANGED;
    if (!ImageUtils::getFileFormat(path, format))
        return {};
    if (format == FMT_JPEG)
        return Codecs::JpegMetadata::read(data, size);
    if (format == FMT_PNG)
        return Codecs::PngCodec::readBlocks(data, size);
    return {};
}

// Encodes at the size and in the format that the options work out to for this picture. The pixels
// held here are not changed: a different size is made in a temporary bitmap.
void CNBitmap::encodeWithOptions(const std::filesystem::path& path, const ImageOutputOptions& options,
                                 Utils::Buffer& outBuffer) const
{
    SL_ASSERT(isValid());
    FileFormatSpec spec = options.formatSpec;
    QSize size;
    int64_t estimate = 0;
    // Works on a copy of the format specification, so the final format can be filled in while the
    // caller's options stay as they are.
    ImageUtils::getOutputSizeAndFormat(_width, _height, path, options, size, spec.fileFormat, estimate);
    if (size == QSize(_width, _height)) {
        encode(spec, outBuffer, nullptr);
        return;
    }
    CNBitmap temp;
    resize(size.width(), size.height(), temp, nullptr);
    temp.encode(spec, outBuffer, nullptr);
}

// Goes through the file twice: first for its size, from which the output size is worked out, then
// to decode at that output size. Decoding straight to the target lets the codec work at a reduced
// scale.
void CNBitmap::convertFile(const std::filesystem::path& path, const ImageOutputOptions& options,
                           Utils::Buffer& outBuffer)
{
    SL_ASSERT(!isValid());
    // Leaves the size known but no pixels, which is the state the decode below demands.
    readMetadata(true, path, nullptr);
    FileFormatSpec spec = options.formatSpec;
    QSize size;
    int64_t estimate = 0;
    ImageUtils::getOutputSizeAndFormat(_width, _height, path, options, size, spec.fileFormat, estimate);
    decodeFileResized(path, size.width(), size.height());
    encode(spec, outBuffer, nullptr);
}

// ---- pixel operations ----

namespace {

// Common frame of the editing operations: it runs `op` with progress over the whole range and
// turns its outcome into a result or an exception. The destination is emptied first, so it must
// not be the bitmap that owns `src`, and after a cancel or a failure it stays empty. It does not
// return false.
template <typename Op>
bool runOperation(const Codecs::PixelBuffer& src, bool haveMetadata, CNBitmap& dstBmp,
                  Images::ProgressObserver* updater, const tstring& failure, Op op)
{
    dstBmp.free();
    Codecs::PixelBuffer out;
    Outcome r = op(src, out, progressFn(updater, 0, 100));
    if (r == Outcome::Cancelled)
        throwCancelled();
    if (r != Outcome::Ok)
        throw AppErrorException(failure);
    // The result goes in only once the operation has succeeded, so a half-made picture is not seen
    // by the caller.
    dstBmp.setPixels(std::move(out));
    (void)haveMetadata;
    SL_ASSERT(dstBmp.isValid());
    return true;
}

// An unchanged copy, made without asking the observer (a value of 0).
bool plainCopy(const Codecs::PixelBuffer& src, CNBitmap& dstBmp, const tstring& failure)
{
    // The same rule as in runOperation: the destination is emptied before the source is read, so
    // the two must be different bitmaps.
    dstBmp.free();
    Codecs::PixelBuffer out;
    if (!Images::PixelOps::copy(src, out))
        throw AppErrorException(failure);
    dstBmp.setPixels(std::move(out));
    return true;
}

} // namespace

bool CNBitmap::resize(int width, int height, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    // The lambda may capture by reference because it runs within this call and is not kept.
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater,
                        Utils::formatted(L"CNBitmap::resize((%d,%d)->(%d,%d)) failed", _width, _height, width, height),
                        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::resize(s, width, height, d, p); });
}

// For large reductions, first averages whole blocks of pixels, which is cheap, and then lets the
// filtered resize do the remaining step on far fewer pixels.
bool CNBitmap::resizeForDisplay(int width, int height, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid() && width > 0 && height > 0);
    // Blocks that leave at least twice the wanted size keep the final
    // resize's filter its work.
    const int factor = std::min(_width / width, _height / height) / 2;
    // From 6000 x 4000 to 600 x 400 the ratio is 10 and the factor 5, so the blocks give 1200 x
    // 800 and the resize halves that. Reductions of less than four times have a factor below 2 and
    // go straight to the resize.
    if (factor < 2)
        return resize(width, height, dstBmp, updater);
    CNBitmap blocks;
    const bool shrunk = runOperation(
        _pixels, bHaveMetadata, blocks, updater,
        Utils::formatted(L"CNBitmap::resizeForDisplay((%d,%d) by %d) failed", _width, _height, factor),
        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::shrinkByBlocks(s, factor, d, p); });
    if (!shrunk)
        return false;
    return blocks.resize(width, height, dstBmp, updater);
}

// The rectangle is not checked here; one that PixelOps turns down comes back as an exception with
// the rectangle in its message.
bool CNBitmap::crop(int x, int y, int width, int height, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater,
                        Utils::formatted(L"CNBitmap::crop().copyRect(%d,%d, %d x %d) failed", x, y, width, height),
                        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::crop(s, x, y, width, height, d, p); });
}

// Takes whole degrees, while PixelOps counts in hundredths: 90 is passed as 9000.
bool CNBitmap::rotate(int angle, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater,
                        Utils::formatted(L"CNBitmap::rotate(%d) failed", angle),
                        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::rotate(s, angle * 100, d, p); });
}

// True mirrors left to right, the same call that applyOrientation uses for mirrored EXIF
// orientations.
bool CNBitmap::flip(bool horizontal, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater,
                        Utils::formatted(L"CNBitmap::flip(%s) failed", horizontal ? L"horizontal" : L"vertical"),
                        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::flip(s, horizontal, d, p); });
}

bool CNBitmap::autoColorLevels(CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, L"CNBitmap::autoColorLevels() failed",
                        [&](const auto& s, auto& d, const auto& p) { return Images::PixelOps::autoColorLevels(s, d, p); });
}

bool CNBitmap::changeBrightness(int brightness, int contrast, int intensity, CNBitmap& dstBmp,
                                Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    SL_ASSERT(brightness >= MIN_VAL && brightness <= MAX_VAL);
    SL_ASSERT(contrast >= MIN_VAL && contrast <= MAX_VAL);
    SL_ASSERT(intensity >= MIN_VAL && intensity <= MAX_VAL);
    const tstring failure = L"CNBitmap::changeBrightness() failed";
    // Neutral settings give an exact copy, so no rounding in the operation can alter the pixels.
    if (brightness == 0 && contrast == 0 && intensity == 0)
        return plainCopy(_pixels, dstBmp, failure);
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, failure, [&](const auto& s, auto& d, const auto& p) {
        // PixelOps expects contrast before brightness, the reverse of this method's parameters.
        // The values are scaled by 10, so 30 becomes 300.
        return Images::PixelOps::changeContrastBrightnessIntensity(s, contrast * 10, brightness * 10, intensity * 10, d, p);
    });
}

bool CNBitmap::changeSaturation(int val, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    SL_ASSERT(val >= MIN_VAL && val <= MAX_VAL);
    tstring failure = Utils::formatted(L"CNBitmap::changeSaturation(%d) failed", val);
    // Zero is the neutral value and skips the operation, but the caller still gets a picture of
    // its own.
    if (val == 0)
        return plainCopy(_pixels, dstBmp, failure);
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, failure, [&](const auto& s, auto& d, const auto& p) {
        return Images::PixelOps::changeSaturation(s, val * 10, d, p);
    });
}

bool CNBitmap::changeSharpness(int val, CNBitmap& dstBmp, Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    SL_ASSERT(val >= MIN_VAL && val <= MAX_VAL);
    tstring failure = Utils::formatted(L"CNBitmap::changeSharpness(%d) failed", val);
    if (val == 0)
        return plainCopy(_pixels, dstBmp, failure);
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, failure, [&](const auto& s, auto& d, const auto& p) {
        return Images::PixelOps::changeSharpness(s, val * 10, d, p);
    });
}

// Amount, radius and threshold are handed on as they are, without the factor of 10 used for
// brightness and its kin, and have ranges of their own.
bool CNBitmap::applyUnsharpMask(int amount, int radius, int threshold, CNBitmap& dstBmp,
                                Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    SL_ASSERT(amount >= 0 && amount <= 500);
    SL_ASSERT(radius >= 1 && radius <= 100);
    SL_ASSERT(threshold >= 0 && threshold <= 255);
    tstring failure = Utils::formatted(L"CNBitmap::applyUnsharpMask(%d,%d,%d) failed", amount, radius, threshold);
    // With no amount there is nothing to sharpen, whatever radius and threshold say.
    if (amount == 0)
        return plainCopy(_pixels, dstBmp, failure);
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, failure, [&](const auto& s, auto& d, const auto& p) {
        return Images::PixelOps::unsharpMask(s, amount, radius, threshold, d, p);
    });
}

bool CNBitmap::fixRedEye(int x, int y, int width, int height, int threshold, CNBitmap& dstBmp,
                         Images::ProgressObserver* updater) const
{
    SL_ASSERT(isValid());
    // The rectangle grows by one pixel each way, as the red-eye panel expects,
    // and is kept inside the picture.
    width += 1;
    height += 1;
    // Built after the growth, so the message shows the size given to the operation: 20 x 10 reads
    // as 21 x 11.
    tstring failure = Utils::formatted(L"CNBitmap::fixRedEye().removeRedeye(%d,%d, %d x %d) failed", x, y, width, height);
    return runOperation(_pixels, bHaveMetadata, dstBmp, updater, failure, [&](const auto& s, auto& d, const auto& p) {
        return Images::PixelOps::removeRedEye(s, x, y, width, height, threshold, 80, d, p);
    });
}

// ---- drawing ----

void CNBitmap::draw(QPainter& painter, const QRect& destRect, const QRect& clipRect, bool smooth) const
{
    SL_ASSERT(isValid());
    // The clip and the smoothing hint are changed below, so the painter's state is saved and given
    // back to the caller as it was.
    painter.save();
    // Narrows a clip that the caller has already set and does not replace it, so nothing is drawn
    // outside either.
    painter.setClipRect(clipRect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Qt scales the whole picture to `destRect`. The image borrows this bitmap's pixels, so
    // drawing makes no copy of them here.
    painter.drawImage(destRect, toQImage());
    painter.restore();
}

void CNBitmap::print(QPainter& painter, const QRect& rect) const
{
    SL_ASSERT(isValid());
    QPaintDevice* device = painter.device();
    // Smoothing makes in-between colours, which a device of 8 bits a pixel or fewer can hardly
    // show, so it is left off there. It is also off when the painter has no device.
    bool smooth = device && device->depth() > 8;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(rect, toQImage());
    painter.restore();
}
