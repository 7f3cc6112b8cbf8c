// A thumbnail no decode of a photo makes (24 x 18, magenta): put in the
// cache for a source, it shows that its copy's thumbnail was taken from the
// source's, not made again from the bytes.
#pragma once

#include "Utils/Buffer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstring>

namespace Testing {

inline Utils::Buffer markerThumbnail()
{
    QImage marker(24, 18, QImage::Format_RGB32);
    marker.fill(Qt::magenta);
    QByteArray encoded;
    QBuffer device(&encoded);
    device.open(QIODevice::WriteOnly);
    marker.save(&device, "PNG");
    Utils::Buffer thumbnail(size_t(encoded.size()));
    std::memcpy(thumbnail.data(), encoded.constData(), thumbnail.length());
    return thumbnail;
}

} // namespace Testing
