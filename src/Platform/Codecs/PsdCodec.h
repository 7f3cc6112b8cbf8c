// Photoshop files, our own reader of the composite (merged) picture that
// the file keeps after its layers: grey, indexed, RGB and CMYK, 8 or 16
// bits a sample, raw or PackBits. Photoshop files are never written.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::PsdCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);

} // namespace Codecs::PsdCodec
