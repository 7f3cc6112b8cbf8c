// The one entry to the file codecs: size without decoding, decoding and
// encoding of every format the program reads or writes. Each call has its
// own state and progress callback, so calls on several threads are
// independent.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs {

Result readInfo(Format format, const uint8_t* data, size_t size, ImageInfo& info);
Result decode(Format format, const uint8_t* data, size_t size, const DecodeOptions& options,
              PixelBuffer& out);
// Formats without a writer (WMF, EMF, PSD) fail.
Result encode(Format format, const PixelBuffer& image, const EncodeOptions& options, ByteBlock& out);

bool canEncode(Format format);

} // namespace Codecs
