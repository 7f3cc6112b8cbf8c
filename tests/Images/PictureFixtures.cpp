/*
 * Builds small test pictures from a function of the pixel position and measures how far two
 * pictures differ. The bitmap helpers go through the PixelBuffer ones, so both kinds share one
 * pixel layout: blue, green, red and, with four channels, alpha. Other helpers splice an EXIF
 * block into JPEG bytes and read or compare the tags of written files.
 */
#include "PictureFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Utils/Buffer.h"

#include <cmath>
#include <cstdlib>

namespace Testing {

// With 3 channels the alpha that fill returns is dropped.
Codecs::PixelBuffer makePicture(int width, int height, int channels, const std::function<Bgra(int, int)>& fill)
{
    Codecs::PixelBuffer p;
    p.allocate(width, height, channels);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            Bgra c = fill(x, y);
            uint8_t* d = row + size_t(x) * channels;
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
            if (channels == 4)
                d[3] = c.a;
        }
    }
    return p;
}

// The caller owns the returned bitmap and has to delete it.
CNBitmap* makeBitmap(int width, int height, const std::function<Bgra(int, int)>& fill)
{
    auto* bmp = new CNBitmap;
    bmp->setPixels(makePicture(width, height, 3, fill));
    return bmp;
}

Bgra gradient(int x, int y)
{
    // The values wrap at 256: blue is 255 at x = 85 and 2 at x = 86.
    return {uint8_t((x * 3) & 0xFF), uint8_t((y * 2) & 0xFF), uint8_t(((x + y) * 2) & 0xFF), 255};
}

Bgra pixelAt(const Codecs::PixelBuffer& p, int x, int y)
{
    const uint8_t* s = p.row(y) + size_t(x) * p.channels();
    // Without an alpha channel the pixel reads as opaque.
    return {s[0], s[1], s[2], p.channels() == 4 ? s[3] : uint8_t(255)};
}

Bgra pixelAt(const CNBitmap& bmp, int x, int y)
{
    return pixelAt(bmp.pixels(), x, y);
}

double meanDifference(const Codecs::PixelBuffer& a, const Codecs::PixelBuffer& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Bgra p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            sum += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r);
        }
    return sum / (3.0 * a.width() * a.height());
}

std::string jpegWithOrientation(const CNBitmap& bmp, int orientation)
{
    Utils::Buffer out;
    bmp.encode(FileFormatSpec(FMT_JPEG, 95), out, nullptr);
    return withOrientation(std::string(reinterpret_cast<const char*>(out.data()), out.length()), orientation);
}

std::string withOrientation(const std::string& jpeg, int orientation)
{
    // APP1: "Exif\0\0", little-endian TIFF header, one IFD entry.
    std::string tiff("II*\0\x08\0\0\0", 8);
    tiff += std::string("\x01\0", 2);                    // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8); // 274, SHORT, 1
    tiff += char(orientation);
    tiff += std::string("\0\0\0", 3);
    tiff += std::string(4, '\0'); // no next IFD
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The length field counts its own two bytes but not the marker: 6 + 26 bytes of content give
    // 34, stored high byte first.
    size_t len = app1.size() + 2;
    std::string segment = std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 0xFF) + app1;
    // The block goes right after the two-byte start marker, ahead of the other segments.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

double psnr(const Codecs::PixelBuffer& a, const Codecs::PixelBuffer& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Bgra p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            for (int d : {p.b - q.b, p.g - q.g, p.r - q.r})
                sum += double(d) * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Equal pictures would divide by zero. An error of 1 in each sample gives a mean square of 1,
    // about 48.1 dB.
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

Images::ImageMetadata exifTagsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Images::ImageMetadata tags;
    tags.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return tags;
}

void expectCarriedTags(const Images::ImageMetadata& before, const Images::ImageMetadata& after)
{
    for (uint32_t tag : {271u, 272u, uint32_t(Images::ImageMetadata::TAG_DATE_TIME_ORIGINAL), 2u, 4u}) {
        Images::TagValue was, is;
        // ASSERT leaves this function alone, so the calling test goes on. A tag missing in
        // `before` fails too, which keeps the comparison from passing on nothing.
        ASSERT_TRUE(before.getTag(tag, was)) << "tag " << tag;
        ASSERT_TRUE(after.getTag(tag, is)) << "tag " << tag;
        EXPECT_TRUE(is == was) << "tag " << tag;
    }
}

} // namespace Testing
