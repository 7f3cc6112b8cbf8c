// Windows metafiles, played by libwmf into a picture at 96 pixels an inch.
// Metafiles are never written.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::WmfCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);

} // namespace Codecs::WmfCodec
