// The portable any-map family, our own reader (P1 to P6, 8 and 16-bit
// samples) and writer (binary P6).
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::PpmCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

} // namespace Codecs::PpmCodec
