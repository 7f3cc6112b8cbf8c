// Turning and flipping JPEG files without decoding them (libjpeg-turbo's
// lossless transform of the DCT blocks).
#pragma once

#include "Platform/Codecs/CodecTypes.h"

#include <functional>

namespace Codecs::JpegTransform {

// The eight ways of turning and mirroring a picture. The first eight values
// follow the EXIF orientation numbering: orientation N says that the stored
// rows become the picture as shown by the operation of value N.
enum class Operation {
    None = 1,
    FlipHorizontal = 2, // left to right
    Rotate180 = 3,
    FlipVertical = 4,   // top to bottom
    Transpose = 5,      // across the diagonal from the top-left corner
    Rotate90 = 6,       // clockwise
    Transverse = 7,     // across the diagonal from the top-right corner
    Rotate270 = 8,      // clockwise
};

// `second` applied after `first`.
Operation compose(Operation first, Operation second);

// Transforms a whole JPEG file into `out` as the operation turns the
// picture as it is shown: the file's EXIF orientation is applied first, so
// that a phone portrait turned right comes out as the shown picture turned
// right. The other blocks are kept, made to describe the picture as it now
// lies (JpegMetadata::refit): the orientation, in the EXIF block and the
// XMP packet, becomes 1, the sizes are the picture's, and no thumbnail or
// preview of the picture as it was stored is left. Fails, leaving `out` empty, for a
// file that is no JPEG or whose size does not allow an exact transform
// (partial blocks at an edge that the transform would move).
// `midway` (when given) is called once the blocks are read and moved, before
// they are written: a long transform can answer a progress window there;
// false from it stops the transform (a failure).
Result transform(const uint8_t* data, size_t size, Operation op, ByteBlock& out,
                 const std::function<bool()>& midway = nullptr);

} // namespace Codecs::JpegTransform
