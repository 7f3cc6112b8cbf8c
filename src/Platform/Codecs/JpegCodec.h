// JPEG through libjpeg-turbo: size and orientation without decoding, decoding
// with DCT scaling when a smaller picture is enough, encoding at a quality.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::JpegCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

// The scale M/8 (M from 1 to 8) that DCT scaling uses for a picture of the
// given size: the smallest that stays at least minWidth by minHeight.
int scaleNumeratorFor(int width, int height, int minWidth, int minHeight);

} // namespace Codecs::JpegCodec
