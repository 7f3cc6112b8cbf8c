/*
 * Copies a QImage into a PixelBuffer and wraps a PixelBuffer as a QImage; both directions pair
 * four channels with ARGB32 and three with BGR888.
 */
#include "Platform/Codecs/QtImageBridge.h"

#include <QImage>

#include <cstring>

namespace Codecs::QtImageBridge {

bool toPixelBuffer(const QImage& image, PixelBuffer& out)
{
    if (image.isNull())
        return false;
    bool alpha = image.hasAlphaChannel();
    // ARGB32 is B, G, R, A in memory on a little-endian machine.
    QImage converted = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (converted.isNull() || !out.allocate(converted.width(), converted.height(), alpha ? 4 : 3))
        return false;
    // Copied row by row, because QImage pads its scan lines to 4 bytes and the rows of the two
    // sides need not lie at equal distances.
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(out.row(y), converted.constScanLine(y), out.stride());
    return true;
}

QImage wrap(const PixelBuffer& image)
{
    return QImage(image.data(), image.width(), image.height(), qsizetype(image.stride()),
                  image.channels() == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
}

} // namespace Codecs::QtImageBridge
