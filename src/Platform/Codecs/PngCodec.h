// PNG through libpng. Pictures with transparency decode to 32 bits. A file
// written carries the photo's colour profile, EXIF block and XMP packet.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/JpegMetadata.h"
#include "Platform/Codecs/PixelBuffer.h"

#include <vector>

namespace Codecs::PngCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);
Result encode(const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

// What a PNG file's head (the chunks before its picture data; the rest
// need not be given) carries beside its picture: its colour profile
// (iCCP), EXIF block (eXIf) and XMP packet (iTXt "XML:com.adobe.xmp").
// Each is empty when the file has none, or one libpng finds fault with;
// all are when the head is cut short.
JpegMetadata::Blocks readBlocks(const uint8_t* data, size_t size);
// How many bytes from the start of a PNG file hold its head, for a reader
// that read only its first `size` bytes: 0 when those hold it (or are no
// PNG file), else the number of bytes to read.
size_t headBytesNeeded(const uint8_t* data, size_t size);

} // namespace Codecs::PngCodec
