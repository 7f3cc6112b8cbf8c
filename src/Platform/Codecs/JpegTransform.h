// Turning and flipping JPEG files without decoding them (libjpeg-turbo's
// lossless transform of the DCT blocks).
#pragma once

#include "Platform/Codecs/CodecTypes.h"

namespace Codecs::JpegTransform {

enum class Operation { Rotate90, Rotate180, Rotate270, FlipHorizontal, FlipVertical };

// Transforms a whole JPEG file into `out`, keeping its other blocks (EXIF
// and the like) and setting an EXIF orientation tag, where there is one,
// to 1. Fails, leaving `out` empty, for a file that is no JPEG or whose
// size does not allow an exact transform (partial blocks at an edge).
Result transform(const uint8_t* data, size_t size, Operation op, ByteBlock& out);

} // namespace Codecs::JpegTransform
