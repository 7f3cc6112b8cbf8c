// The one bitmap class of the program: a picture in memory (24-bit B, G, R
// or 32-bit with alpha, rows top-left first) with reading, decoding and
// encoding through the codecs, the pixel operations of the edit commands,
// and drawing.
//
// A bitmap may know its size without holding pixels (after readMetadata).
// Every pixel operation writes into a destination bitmap and leaves this one
// unchanged. Progress goes to an optional observer passed with each call;
// a refusal ends the call with ActivityException (REASON_USER_CANCELLED),
// any other failure with AppErrorException. A CNBitmap is used by one
// thread at a time; several bitmaps may be worked on by several threads at
// once.
#pragma once

#include "Images/FileFormatSpec.h"
#include "Images/ImageOutputOptions.h"
#include "Platform/Codecs/JpegMetadata.h"
#include "Platform/Codecs/PixelBuffer.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace Utils {
class Buffer;
}
namespace Images {
class ProgressObserver;
}

class CNBitmap {
public:
    CNBitmap();
    ~CNBitmap();
    CNBitmap(const CNBitmap&) = delete;
    CNBitmap& operator=(const CNBitmap&) = delete;

    void free();
    bool isValid() const { return !_pixels.empty(); }
    // Asserts that the size is known.
    QSize getSize() const;
    // The memory the bitmap holds, for the undo budget.
    uint64_t getMemorySize() const;
    // Moves the other bitmap's pixels here; the other is left empty.
    void take(CNBitmap& other);
    // A deep copy (empty when this holds no pixels).
    std::unique_ptr<CNBitmap> clone() const;
    bool isGrayscale() const;

    // Learns the size of a file (fromFile) or of file bytes in `buffer`
    // without decoding its pixels; the path gives the format.
    void readMetadata(bool fromFile, const std::filesystem::path& path, const Utils::Buffer* buffer);
    // Why the file's picture cannot be read, in words a user knows: the
    // system's for a file that cannot be opened, else those of
    // Images::describePictureProblem (never the decoder's); empty when its
    // header reads. Reads the file.
    static tstring readFailureReason(const std::filesystem::path& path);
    // The EXIF orientation (1 to 8) that JPEG or TIFF bytes carry; 1 when none.
    static int getOrientation(const uint8_t* data, size_t size);

    // Decodes file bytes; the path gives the format. The picture comes out
    // upright: the EXIF orientation is applied.
    void decode(const uint8_t* data, size_t size, const std::filesystem::path& path,
                Images::ProgressObserver* updater);
    void decodeFile(const std::filesystem::path& path);
    // Decodes and resamples to exactly width by height (JPEG files decode
    // at a reduced scale first when that is still large enough).
    void decodeFileResized(const std::filesystem::path& path, int width, int height);
    // The same for file bytes already in memory; the observer, when given,
    // is told of the decoding and may stop it.
    void decodeResized(const uint8_t* data, size_t size, const std::filesystem::path& path, int width,
                       int height, Images::ProgressObserver* updater = nullptr);
    // A small picture of JPEG bytes made from the preview the file carries
    // (its EXIF thumbnail or a camera's preview image) instead of the whole
    // picture, resampled to exactly width by height and upright. Only a
    // preview at least that large, of the picture's proportions, without
    // black bars and undamaged is used; false, nothing decoded, when the
    // bytes have none (the caller decodes the picture then). The observer
    // may stop the decoding.
    bool decodeResizedFromPreview(const uint8_t* data, size_t size, const std::filesystem::path& path, int width,
                                  int height, Images::ProgressObserver* updater = nullptr);
    // Takes over a QImage's picture (alpha composed over black).
    void convertFromGdipBitmap(const QImage& image);

    // `carried`, when given, is what the photo this picture was made from
    // carries beside its picture (readMetadataBlocks): the file written
    // carries it as this picture's (a JPEG its EXIF block and XMP packet,
    // upright and of this size, without the old thumbnail; JPEG, PNG and
    // TIFF its colour profile).
    void encode(const FileFormatSpec& fileFormat, Utils::Buffer& outBuffer, Images::ProgressObserver* updater,
                const Codecs::JpegMetadata::Blocks& carried = {}) const;
    // The EXIF block, colour profile and XMP packet of a JPEG file (the
    // colour profile of a PNG file), to carry into a file written from its
    // picture. Only the file's head (the markers or chunks before the
    // picture data) is read. Empty when the file is of another format, has
    // none or cannot be read (logged).
    static Codecs::JpegMetadata::Blocks readMetadataBlocks(const std::filesystem::path& path);
    // The same from a file's bytes in memory; the path gives the format.
    static Codecs::JpegMetadata::Blocks metadataBlocksOf(const uint8_t* data, size_t size,
                                                         const std::filesystem::path& path);
    void encodeWithOptions(const std::filesystem::path& path, const ImageOutputOptions& options,
                           Utils::Buffer& outBuffer) const;
    void convertFile(const std::filesystem::path& path, const ImageOutputOptions& options, Utils::Buffer& outBuffer);

    bool resize(int width, int height, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    // A copy fitted to a size much smaller than the picture, for display:
    // the picture is averaged down by whole blocks first, then resized.
    bool resizeForDisplay(int width, int height, CNBitmap& dstBmp,
                          Images::ProgressObserver* updater = nullptr) const;
    bool crop(int x, int y, int width, int height, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    // Clockwise degrees: 90 is "Rotate Right", 270 "Rotate Left".
    bool rotate(int angle, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    bool flip(bool horizontal, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    bool autoColorLevels(CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    // Each -100 to 100.
    bool changeBrightness(int brightness, int contrast, int intensity, CNBitmap& dstBmp,
                          Images::ProgressObserver* updater = nullptr) const;
    bool changeSaturation(int value, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    bool changeSharpness(int value, CNBitmap& dstBmp, Images::ProgressObserver* updater = nullptr) const;
    // Amount 0 to 500, radius 1 to 100, threshold 0 to 255.
    bool applyUnsharpMask(int amount, int radius, int threshold, CNBitmap& dstBmp,
                          Images::ProgressObserver* updater = nullptr) const;
    bool fixRedEye(int x, int y, int width, int height, int threshold, CNBitmap& dstBmp,
                   Images::ProgressObserver* updater = nullptr) const;

    // Paints into destRect, clipped to clipRect; smooth scaling on request.
    void draw(QPainter& painter, const QRect& destRect, const QRect& clipRect, bool smooth) const;
    // Prints at the rectangle; smooth scaling on devices of more than 8 bits.
    void print(QPainter& painter, const QRect& rect) const;

    // A QImage sharing the pixels (valid while the bitmap is unchanged).
    QImage toQImage() const;
    const Codecs::PixelBuffer& pixels() const { return _pixels; }
    // Takes a picture (tests and the codecs' users build bitmaps with it).
    void setPixels(Codecs::PixelBuffer&& pixels);

private:
    void decodeCodec(const uint8_t* data, size_t size, int format, const std::filesystem::path& path,
                     Images::ProgressObserver* updater, int minWidth, int minHeight);
    void decodeRaw(const uint8_t* data, size_t size, const std::filesystem::path& path,
                   Images::ProgressObserver* updater);
    void decodeWith(const uint8_t* data, size_t size, const std::filesystem::path& path,
                    Images::ProgressObserver* updater, int minWidth, int minHeight);
    void applyOrientation(int orientation, const std::filesystem::path& path, Images::ProgressObserver* updater,
                          int base);

    Codecs::PixelBuffer _pixels;
    int _width = 0;
    int _height = 0;
    bool bHaveMetadata = false;
};

// A bitmap shared read-only: the bitmaps reader hands out its bitmaps so,
// and whoever keeps one may rely on it never changing.
using SharedBitmap = std::shared_ptr<const CNBitmap>;
