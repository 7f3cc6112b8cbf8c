// Small pictures for the imaging tests, built in memory.
#pragma once

#include "Images/CNBitmap.h"
#include "Images/ImageMetadata.h"
#include "Platform/Codecs/PixelBuffer.h"

#include <filesystem>
#include <functional>
#include <string>

namespace Testing {

struct Bgra {
    uint8_t b, g, r, a;
};

// A picture whose pixel (x, y) is fill(x, y).
Codecs::PixelBuffer makePicture(int width, int height, int channels, const std::function<Bgra(int, int)>& fill);
CNBitmap* makeBitmap(int width, int height, const std::function<Bgra(int, int)>& fill);

// A smooth colourful pattern that survives lossy codecs.
Bgra gradient(int x, int y);

Bgra pixelAt(const Codecs::PixelBuffer& p, int x, int y);
Bgra pixelAt(const CNBitmap& bmp, int x, int y);

// Mean absolute difference over all colour samples; both pictures must have
// the same size.
double meanDifference(const Codecs::PixelBuffer& a, const Codecs::PixelBuffer& b);
// The picture as a JPEG file (quality 95) with an EXIF block whose only
// tag is the orientation.
std::string jpegWithOrientation(const CNBitmap& bmp, int orientation);
// The JPEG's bytes with an EXIF block holding only the orientation.
std::string withOrientation(const std::string& jpeg, int orientation);

// Peak signal-to-noise ratio in dB over all colour samples (infinite for
// equal pictures); both pictures must have the same size.
double psnr(const Codecs::PixelBuffer& a, const Codecs::PixelBuffer& b);

// The EXIF tags of a file, as the program reads them.
Images::ImageMetadata exifTagsOf(const std::filesystem::path& path);
// Expects the tags a photo keeps when its picture is written again (camera
// maker and model, date taken, GPS latitude and longitude) in `after` as
// they are in `before`.
void expectCarriedTags(const Images::ImageMetadata& before, const Images::ImageMetadata& after);

} // namespace Testing
