// Picture helpers over Qt Gui for what the bitmap class does not do:
// lossless turns and flips of JPEG files, decoding bytes and the program's
// picture resources into QImages, the washed-out look of disabled command
// pictures, colour swapping, high-quality scaling and icons with alpha; and
// the integer conversion between RGB and hue, lightness and saturation.
#pragma once

#include "Images/ImageFileFormat.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Images {
class ProgressObserver;
}
namespace Utils {
class Buffer;
}

namespace GdipUtils {

// Qt's name of the image format of a file format ("jpeg" ... "emf" has
// none in Qt: false for WMF, EMF and the others without one).
bool getImageFormat(ImageFileFormat fileFormat, QByteArray& format);

// The EXIF orientation of JPEG bytes (1 to 8), or -1 when they carry none.
int getOrientation(const uint8_t* data, size_t size);
// Sets an orientation tag, where the bytes carry one, to 1.
void resetOrientation(uint8_t* data, size_t size);

// Rewrites a JPEG file turned (rotationType 0, angle 90, 180 or 270
// clockwise) or flipped (rotationType 1, horizontally or not) into a buffer
// without recompressing it. The turn applies to the picture as it is shown,
// its EXIF orientation honoured: the result shows what decoding the file
// upright and turning the pixels shows, with the orientation tag set to 1.
// False, the buffer untouched, when the file is no JPEG or its size does
// not allow an exact transform (the caller then re-encodes). Any other
// angle fails the assertion "false". The observer (when given) hears of
// the turn half way (between reading and writing the blocks), on the
// calling thread; its false stops the turn (false).
// `bytes`, when given, are the file's bytes: it is not read.
bool rotateJpegLossless(const std::filesystem::path& path, int rotationType, int angle, bool flipHorizontal,
                        Utils::Buffer& outBuffer, Images::ProgressObserver* observer = nullptr,
                        const Utils::Buffer* bytes = nullptr);
// Turns JPEG bytes that carry an EXIF orientation other than 1 into the
// upright picture with orientation 1, without recompressing; bytes without
// one stay as they are. False, the bytes untouched, when that cannot be
// done exactly.
bool uprightJpegLossless(Utils::Buffer& contents);

// A null image when the bytes are no picture (logged).
QImage decodeBitmap(const uint8_t* data, size_t length);
// The program's picture "IMAGE" <id> at the application's device pixel
// ratio (ImageResources::load); null when the program holds none.
QImage loadImageResource(int resourceId);

// The washed-out (disabled) look: saturation capped, dark pictures lifted,
// alpha at 80%.
QImage colorizeBitmap(const QImage& bitmap);
// Every pixel whose colour (alpha aside) is fromColor gets toColor.
// Colours are 0x00BBGGRR values (red in the low byte).
QImage replaceColor(const QImage& bitmap, uint32_t fromColor, uint32_t toColor);
// High-quality scaling to width by height (32-bit with alpha).
QImage resizeBitmap(const QImage& bitmap, int width, int height);
// The icon's picture at its largest size, alpha kept; empty on failure.
std::shared_ptr<QImage> bitmapFromIcon(const QIcon& icon, int bitsPerPixel);

} // namespace GdipUtils

// RGB <-> HLS in integers: H, L and S in 0 to 252, colours 0x00BBGGRR.
void RGBtoHLS(uint32_t color, uint16_t& hue, uint16_t& lightness, uint16_t& saturation);
uint16_t HueToRGB(uint16_t low, uint16_t high, uint16_t hue);
uint32_t HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation);
