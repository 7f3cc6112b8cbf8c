/*
 * Reads and writes Windows bitmaps by running Qt's BMP reader and writer on buffers in memory.
 * readInfo() and decode() pass the same two gates, the signature and the allowed size, before
 * pixels are read; decode() then converts Qt's image to a PixelBuffer, and encode() goes the other
 * way. Progress is reported only at 0 and 100 percent, and a refusal at either point cancels the
 * call.
 */
#include "Platform/Codecs/BmpCodec.h"

#include "Platform/Codecs/QtImageBridge.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace Codecs::BmpCodec {

namespace {

bool looksLikeBmp(const uint8_t* data, size_t size)
{
    // 26 bytes are a 14-byte file header and the smallest, 12-byte, information header. The size
    // is tested first, so the two byte reads stay inside the data.
    return size >= 26 && data[0] == 'B' && data[1] == 'M';
}

// The size in the header; reading the size and decoding give the same
// text for a damaged header.
Result readSize(QImageReader& reader, QSize& size)
{
    size = reader.size();
    // Checked before decoding, so a damaged header cannot ask for an enormous image.
    if (!size.isValid() || !isSizeAllowed(size.width(), size.height()))
        return Result::failure("BMP: the header is damaged or the picture too large");
    return Result::success();
}

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    if (!looksLikeBmp(data, size))
        return Result::failure("BMP: not a Windows bitmap");
    // fromRawData() does not copy: the caller's data must stay in place until the reader is
    // finished.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    QSize s;
    if (Result r = readSize(reader, s); !r.ok())
        return r;
    info.width = s.width();
    info.height = s.height();
    QImage::Format f = reader.imageFormat();
    // Formats other than these two count as 24 bits, so a palette bitmap is reported as 24 too.
    info.bitsPerPixel = (f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) ? 32 : 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    if (!looksLikeBmp(data, size))
        return Result::failure("BMP: not a Windows bitmap");
    if (options.progress && !options.progress(0))
        return Result::cancelled();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    QSize s;
    if (Result r = readSize(reader, s); !r.ok())
        return r;
    QImage image;
    if (!reader.read(&image))
        return Result::failure("BMP: " + reader.errorString().toStdString());
    if (!QtImageBridge::toPixelBuffer(image, out))
        return Result::noMemory("BMP: out of memory");
    if (options.progress && !options.progress(100)) {
        // The picture is already complete here; dropping it keeps a cancelled call from leaving
        // output.
        out.reset();
        return Result::cancelled();
    }
    return Result::success();
}

Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    if (options.progress && !options.progress(0))
        return Result::cancelled();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(QtImageBridge::wrap(image)))
        return Result::failure("BMP: " + writer.errorString().toStdString());
    if (!out.append(bytes.constData(), size_t(bytes.size())))
        return Result::noMemory("BMP: out of memory");
    if (options.progress && !options.progress(100)) {
        // Empties the whole block, including whatever it held before this call.
        out.clear();
        return Result::cancelled();
    }
    return Result::success();
}

} // namespace Codecs::BmpCodec
