// GIF through giflib: the first picture of the file (transparent pixels give
// a 32-bit picture); output is quantised to a palette of at most 256 colours.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::GifCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

} // namespace Codecs::GifCodec
