// PNG through libpng. Pictures with transparency decode to 32 bits.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

#include <vector>

namespace Codecs::PngCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

// The colour profile (iCCP) of a PNG file's head (the chunks before its
// picture data; the rest need not be given); empty when it has none, or
// one libpng finds fault with, or when the head is cut short.
std::vector<uint8_t> readIccProfile(const uint8_t* data, size_t size);
// How many bytes from the start of a PNG file hold its head, for a reader
// that read only its first `size` bytes: 0 when those hold it (or are no
// PNG file), else the number of bytes to read.
size_t headBytesNeeded(const uint8_t* data, size_t size);

} // namespace Codecs::PngCodec
