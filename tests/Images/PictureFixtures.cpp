#include "PictureFixtures.h"

#include <cmath>
#include <cstdlib>

namespace Testing {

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

CNBitmap* makeBitmap(int width, int height, const std::function<Bgra(int, int)>& fill)
{
    auto* bmp = new CNBitmap;
    bmp->setPixels(makePicture(width, height, 3, fill));
    return bmp;
}

Bgra gradient(int x, int y)
{
    return {uint8_t((x * 3) & 0xFF), uint8_t((y * 2) & 0xFF), uint8_t(((x + y) * 2) & 0xFF), 255};
}

Bgra pixelAt(const Codecs::PixelBuffer& p, int x, int y)
{
    const uint8_t* s = p.row(y) + size_t(x) * p.channels();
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

} // namespace Testing
