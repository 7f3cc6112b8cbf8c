// Targa, our own reader and writer: true-colour, grey and colour-mapped
// pictures, raw or run-length encoded, any origin corner.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::TgaCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

} // namespace Codecs::TgaCodec
