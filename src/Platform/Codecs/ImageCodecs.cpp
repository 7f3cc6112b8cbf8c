/*
 * Sends each call to the codec of the given format and settles what is common to them all: empty
 * input is refused, and results left from an earlier call are cleared before reading. The caller
 * names the format; the bytes are not examined here to find it. Reading covers more formats than
 * writing, and canEncode tells a caller beforehand which ones encode accepts. Nothing is kept
 * between calls.
 */
#include "Platform/Codecs/ImageCodecs.h"

#include "Platform/Codecs/BmpCodec.h"
#include "Platform/Codecs/EmfCodec.h"
#include "Platform/Codecs/GifCodec.h"
#include "Platform/Codecs/JpegCodec.h"
#include "Platform/Codecs/PcxCodec.h"
#include "Platform/Codecs/PngCodec.h"
#include "Platform/Codecs/PpmCodec.h"
#include "Platform/Codecs/PsdCodec.h"
#include "Platform/Codecs/TgaCodec.h"
#include "Platform/Codecs/TiffCodec.h"
#include "Platform/Codecs/WmfCodec.h"

namespace Codecs {

Result readInfo(Format format, const uint8_t* data, size_t size, ImageInfo& info)
{
    // Cleared before the checks, so a call refused here leaves default values and not those of an
    // earlier picture.
    info = ImageInfo();
    if (!data || size == 0)
        return Result::failure("the file is empty");
    // There is no default label, so a value that matches no case drops to the failure after the
    // switch. A new format needs a case here and in decode.
    switch (format) {
    case Format::Jpeg:
        return JpegCodec::readInfo(data, size, info);
    case Format::Gif:
        return GifCodec::readInfo(data, size, info);
    case Format::Png:
        return PngCodec::readInfo(data, size, info);
    case Format::Bmp:
        return BmpCodec::readInfo(data, size, info);
    case Format::Tiff:
        return TiffCodec::readInfo(data, size, info);
    case Format::Wmf:
        return WmfCodec::readInfo(data, size, info);
    case Format::Emf:
        return EmfCodec::readInfo(data, size, info);
    case Format::Pcx:
        return PcxCodec::readInfo(data, size, info);
    case Format::Tga:
        return TgaCodec::readInfo(data, size, info);
    case Format::Ppm:
        return PpmCodec::readInfo(data, size, info);
    case Format::Psd:
        return PsdCodec::readInfo(data, size, info);
    }
    return Result::failure("unknown format");
}

Result decode(Format format, const uint8_t* data, size_t size, const DecodeOptions& options,
              PixelBuffer& out)
{
    // Done ahead of the empty check, so that a refused call does not leave the previous picture in
    // out.
    out.reset();
    if (!data || size == 0)
        return Result::failure("the file is empty");
    switch (format) {
    case Format::Jpeg:
        return JpegCodec::decode(data, size, options, out);
    case Format::Gif:
        return GifCodec::decode(data, size, options, out);
    case Format::Png:
        return PngCodec::decode(data, size, options, out);
    case Format::Bmp:
        return BmpCodec::decode(data, size, options, out);
    case Format::Tiff:
        return TiffCodec::decode(data, size, options, out);
    case Format::Wmf:
        return WmfCodec::decode(data, size, options, out);
    case Format::Emf:
        return EmfCodec::decode(data, size, options, out);
    case Format::Pcx:
        return PcxCodec::decode(data, size, options, out);
    case Format::Tga:
        return TgaCodec::decode(data, size, options, out);
    case Format::Ppm:
        return PpmCodec::decode(data, size, options, out);
    case Format::Psd:
        return PsdCodec::decode(data, size, options, out);
    }
    return Result::failure("unknown format");
}

// Must name the same formats as the switch in encode. A format added only there would work but be
// reported as not writable; one added only here would be offered and then fail.
bool canEncode(Format format)
{
    switch (format) {
    case Format::Jpeg:
    case Format::Gif:
    case Format::Png:
    case Format::Bmp:
    case Format::Tiff:
    case Format::Pcx:
    case Format::Tga:
    case Format::Ppm:
        return true;
    default:
        return false;
    }
}

Result encode(Format format, const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out)
{
    // Keeps pictures without pixels away from the codecs, which can then count on having rows to
    // write. This refusal, like the one for formats without a writer, leaves out as it was.
    if (image.empty())
        return Result::failure("no picture to encode");
    switch (format) {
    case Format::Jpeg:
        return JpegCodec::encode(image, options, out);
    case Format::Gif:
        return GifCodec::encode(image, options, out);
    case Format::Png:
        return PngCodec::encode(image, options, out);
    case Format::Bmp:
        return BmpCodec::encode(image, options, out);
    case Format::Tiff:
        return TiffCodec::encode(image, options, out);
    case Format::Pcx:
        return PcxCodec::encode(image, options, out);
    case Format::Tga:
        return TgaCodec::encode(image, options, out);
    case Format::Ppm:
        return PpmCodec::encode(image, options, out);
    // Reached by the formats that can only be read, and by values outside the enumeration.
    default:
        return Result::failure("this format cannot be written");
    }
}

} // namespace Codecs
