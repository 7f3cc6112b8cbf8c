// PCX, our own reader and writer: 1, 4 and 8-bit palette pictures, planar
// EGA colours and 24-bit pictures in three planes; output is 24-bit RLE.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::PcxCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

} // namespace Codecs::PcxCodec
