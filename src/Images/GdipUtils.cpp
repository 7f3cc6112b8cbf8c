/*
 * Converts colours between RGB and integer HLS, turns JPEG bytes without recompressing, and makes
 * or alters QImages. The JPEG functions share transformJpeg(), which fills the output buffer only
 * on success, so a caller can fall back on its old bytes. colorizeBitmap() takes each pixel
 * through RGBtoHLS() and back through HLStoRGB(), which relies on HueToRGB() for each colour
 * component. The pixel functions work on converted copies and leave the caller's image as it was.
 */
#include "Images/GdipUtils.h"

#include "Images/ImageResources.h"

#include "Platform/Codecs/ExifOrientation.h"
#include "Platform/Codecs/JpegTransform.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int HLSMAX = 252;
constexpr int RGBMAX = 255;
// Greys have no hue and get 168, the value pure blue has too; only saturation 0 tells them apart,
// so test that first.
constexpr int UNDEFINED_HUE = HLSMAX * 2 / 3;

inline int red(uint32_t c) { return int(c & 0xFF); }
inline int green(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int blue(uint32_t c) { return int((c >> 16) & 0xFF); }
inline uint32_t rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

} // namespace

// Lightness comes from the largest and smallest component, saturation from their distance, and hue
// from which component is largest. Pure red 0x0000FF gives L = (255 * 252 + 255) / 510 = 126, S =
// 252 and H = 42 - 42 = 0; pure green gives hue 84 and pure blue 168.
void RGBtoHLS(uint32_t color, uint16_t& hue, uint16_t& lightness, uint16_t& saturation)
{
    int R = red(color), G = green(color), B = blue(color);
    int cMax = std::max({R, G, B});
    int cMin = std::min({R, G, B});
    int L = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    int H, S;
    if (cMax == cMin) {
        S = 0;
        H = UNDEFINED_HUE;
    } else {
        // Neither divisor can be zero: the components differ here, so their sum is above 0 and
        // below 510.
        if (L <= HLSMAX / 2)
            S = ((cMax - cMin) * HLSMAX + (cMax + cMin) / 2) / (cMax + cMin);
        else
            S = ((cMax - cMin) * HLSMAX + (2 * RGBMAX - cMax - cMin) / 2) / (2 * RGBMAX - cMax - cMin);
        int d = cMax - cMin;
        int Rd = ((cMax - R) * (HLSMAX / 6) + d / 2) / d;
        int Gd = ((cMax - G) * (HLSMAX / 6) + d / 2) / d;
        int Bd = ((cMax - B) * (HLSMAX / 6) + d / 2) / d;
        if (R == cMax)
            H = Bd - Gd;
        else if (G == cMax)
            H = HLSMAX / 3 + Rd - Bd;
        else
            H = 2 * HLSMAX / 3 + Gd - Rd;
        // Reds leaning to blue come out negative: magenta has Bd 0 and Gd 42, so -42 becomes 210.
        if (H < 0)
            H += HLSMAX;
        if (H > HLSMAX)
            H -= HLSMAX;
    }
    hue = uint16_t(H);
    lightness = uint16_t(L);
    saturation = uint16_t(S);
}

// Gives one component on the 0 to 252 scale: it rises from low to high over hues 0 to 41, stays
// high to 125, falls until 167 and is low beyond. With low 0, high 252 and hue 21 the result is
// (252 * 21 + 21) / 42 = 126.
uint16_t HueToRGB(uint16_t low, uint16_t high, uint16_t hue)
{
    int h = hue;
    if (h > HLSMAX)
        h -= HLSMAX;
    int n1 = low, n2 = high;
    if (h < HLSMAX / 6)
        return uint16_t(n1 + ((n2 - n1) * h + HLSMAX / 12) / (HLSMAX / 6));
    if (h < HLSMAX / 2)
        return uint16_t(n2);
    if (h < HLSMAX * 2 / 3)
        return uint16_t(n1 + ((n2 - n1) * (HLSMAX * 2 / 3 - h) + HLSMAX / 12) / (HLSMAX / 6));
    return uint16_t(n1);
}

uint32_t HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation)
{
    int L = lightness, S = saturation, H = hue;
    if (S == 0) {
        int v = L * RGBMAX / HLSMAX;
        return rgb(v, v, v);
    }
    // high and low are the largest and smallest component, with lightness as their mean. For pure
    // red (L 126, S 252) high is 252 and low 0, which leads back to 255, 0, 0.
    int high = L <= HLSMAX / 2 ? (L * (HLSMAX + S) + HLSMAX / 2) / HLSMAX : L + S - (L * S + HLSMAX / 2) / HLSMAX;
    int low = 2 * L - high;
    // A hue below zero wraps as an unsigned 16-bit value does.
    auto component = [&](int h) {
        return (HueToRGB(uint16_t(low), uint16_t(high), uint16_t(h)) * RGBMAX + HLSMAX / 2) / HLSMAX;
    };
    int r = component(H + HLSMAX / 3);
    int g = component(H);
    // For hues below 84 the wrapped value stays far above 168 even after HueToRGB() subtracts 252,
    // so it yields low, just as the true hues 168 to 251 would.
    int b = component(H - HLSMAX / 3);
    return rgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

namespace GdipUtils {

bool getImageFormat(ImageFileFormat fileFormat, QByteArray& format)
{
    // The caller must have replaced FMT_UNCHANGED by the source's real format before asking.
    SL_ASSERT(fileFormat != FMT_UNCHANGED);
    switch (fileFormat) {
    case FMT_JPEG: format = "jpeg"; return true;
    case FMT_GIF: format = "gif"; return true;
    case FMT_PNG: format = "png"; return true;
    case FMT_BMP: format = "bmp"; return true;
    case FMT_TIFF: format = "tiff"; return true;
    default: return false;
    }
}

int getOrientation(const uint8_t* data, size_t size)
{
    int o = Codecs::ExifOrientation::readFromJpeg(data, size);
    return o >= 1 && o <= 8 ? o : -1;
}

void resetOrientation(uint8_t* data, size_t size)
{
    Codecs::ExifOrientation::writeToJpeg(data, size, 1);
}

namespace {

// Transforms JPEG bytes into a buffer; false (logged, the buffer untouched)
// when the transform is not possible.
bool transformJpeg(const uint8_t* data, size_t size, Codecs::JpegTransform::Operation op, const tstring& name,
                   Utils::Buffer& outBuffer, Images::ProgressObserver* observer = nullptr)
{
    static const Logging::Category log = Logging::getCategory("GdipUtils::rotateJpegLossless");
    Codecs::ByteBlock out;
    std::function<bool()> midway;
    if (observer)
        midway = [observer] { return observer->onProgress(50); };
    Codecs::Result r = Codecs::JpegTransform::transform(data, size, op, out, midway);
    if (!r.ok()) {
        Logging::info(log, L"%s: %hs", name, r.message);
        return false;
    }
    // The size is read before release() gives the block away.
    size_t length = out.size();
    outBuffer.attach(out.release(), length, true);
    return true;
}

} // namespace

bool rotateJpegLossless(const std::filesystem::path& path, int rotationType, int angle, bool flipHorizontal,
                        Utils::Buffer& outBuffer, Images::ProgressObserver* observer, const Utils::Buffer* bytes)
{
    using Codecs::JpegTransform::Operation;
    Operation op;
    // A flip ignores the angle; any other rotationType is taken as a turn and needs one of the
    // three angles.
    if (rotationType == 1) {
        op = flipHorizontal ? Operation::FlipHorizontal : Operation::FlipVertical;
    } else if (angle == 90) {
        op = Operation::Rotate90;
    } else if (angle == 180) {
        op = Operation::Rotate180;
    } else if (angle == 270) {
        op = Operation::Rotate270;
    } else {
        SL_ASSERT(false);
        return false;
    }
    static const Logging::Category log = Logging::getCategory("GdipUtils::rotateJpegLossless");
    // With bytes given, the path serves only as the name in the log.
    if (bytes)
        return transformJpeg(bytes->data(), bytes->length(), op, Utils::pathToText(path), outBuffer, observer);
    Utils::Buffer file;
    try {
        Utils::readFile(path, file, nullptr);
    } catch (const Utils::Exceptions::SLException& e) {
        // An unreadable file ends like an impossible transform, with false and the buffer
        // untouched.
        Logging::logException(log, e, L"Cannot read %s", Utils::pathToText(path));
        return false;
    }
    return transformJpeg(file.data(), file.length(), op, Utils::pathToText(path), outBuffer, observer);
}

bool uprightJpegLossless(Utils::Buffer& contents)
{
    // Covers both -1 (no orientation) and 1 (already upright).
    if (getOrientation(contents.data(), contents.length()) <= 1)
        return true;
    Utils::Buffer upright;
    // The operation None adds no turn of its own, so only the one asked for by the orientation tag
    // is carried out.
    if (!transformJpeg(contents.data(), contents.length(), Codecs::JpegTransform::Operation::None, L"JPEG bytes",
                       upright))
        return false;
    contents = std::move(upright);
    return true;
}

QImage decodeBitmap(const uint8_t* data, size_t length)
{
    QImage image;
    // loadFromData() is given an int length, so larger sizes are refused before the cast could
    // change them.
    if (!data || length == 0 || length > size_t(INT32_MAX) ||
        !image.loadFromData(data, int(length))) {
        static const Logging::Category log = Logging::getCategory("GdipUtils::decodeBitmap");
        Logging::warn(log, L"QImage::loadFromData() failed for %I64u bytes", uint64_t(length));
        return {};
    }
    return image;
}

QImage loadImageResource(int resourceId)
{
    if (resourceId <= 0)
        return {};
    return ImageResources::load(static_cast<uint32_t>(resourceId));
}

// Works in two passes, because whether to lighten depends on the average lightness of the whole
// picture. A null image comes back null.
QImage colorizeBitmap(const QImage& bitmap)
{
    QImage clone = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (clone.isNull())
        return clone;
    int w = clone.width(), h = clone.height();
    uint64_t sum = 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(clone.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            uint16_t H, L, S;
            // The value is handed over with blue in the low byte; with the
            // saturation capped the exchange of red and blue does not show.
            RGBtoHLS(row[x] & 0xFFFFFF, H, L, S);
            sum += L;
        }
    }
    uint16_t average = uint16_t(w && h ? sum / (uint64_t(w) * h) : 0);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(clone.scanLine(y));
        for (int x = 0; x < w; ++x) {
            uint16_t H, L, S;
            RGBtoHLS(row[x] & 0xFFFFFF, H, L, S);
            S = std::min<uint16_t>(S, 10);
            if (average < 150) {
                // Applies to pictures averaging below 150. A lightness of 63 becomes 252 *
                // sqrt(0.25) = 126, and one of 20 becomes 120.
                if (L >= 50)
                    L = uint16_t(std::min(252.0, std::floor(252.0 * std::sqrt(L / 252.0))));
                else
                    L = uint16_t(L + 100);
            }
            // HLStoRGB() returns the bytes in the order RGBtoHLS() took them, so the colour goes
            // back without a swap.
            uint32_t color = HLStoRGB(H, L, S) & 0xFFFFFF;
            // Full opacity 255 becomes 204.
            uint32_t alpha = uint32_t((row[x] >> 24) * 0.8);
            row[x] = color | (alpha << 24);
        }
    }
    return clone;
}

QImage replaceColor(const QImage& bitmap, uint32_t fromColor, uint32_t toColor)
{
    QImage clone = bitmap.convertToFormat(QImage::Format_ARGB32);
    // ARGB values hold red in the high byte: compare as 0x00RRGGBB.
    auto swap = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    // Pure red arrives as 0x0000FF and is compared as 0xFF0000. Both colours lose their top byte,
    // so each pixel keeps its own alpha.
    uint32_t from = swap(fromColor & 0xFFFFFF);
    uint32_t to = swap(toColor & 0xFFFFFF);
    for (int y = 0; y < clone.height(); ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(clone.scanLine(y));
        for (int x = 0; x < clone.width(); ++x)
            if ((row[x] & 0xFFFFFF) == from)
                row[x] = (row[x] & 0xFF000000) | to;
    }
    return clone;
}

QImage resizeBitmap(const QImage& bitmap, int width, int height)
{
    SL_ASSERT(width > 0 && height > 0);
    QImage dst(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and painting blends over them; without the fill,
    // transparent parts of the source would show garbage.
    dst.fill(Qt::transparent);
    QPainter painter(&dst);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is stretched to fill the whole target, so keeping its proportions is up to the
    // caller.
    painter.drawImage(QRect(0, 0, width, height), bitmap);
    painter.end();
    SL_ASSERT(!dst.isNull());
    return dst;
}

std::shared_ptr<QImage> bitmapFromIcon(const QIcon& icon, int bitsPerPixel)
{
    if (icon.isNull())
        return {};
    QList<QSize> sizes = icon.availableSizes();
    // Sizes compare by area; an icon that lists none is asked for 32 by 32.
    QSize size = sizes.isEmpty() ? QSize(32, 32) : *std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    QImage image = icon.pixmap(size).toImage();
    if (image.isNull())
        return {};
    // Any depth other than 32 gives a picture without alpha.
    return std::make_shared<QImage>(
        image.convertToFormat(bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32));
}

} // namespace GdipUtils
