// Enhanced metafiles, played by our own record player onto a QPainter.
//
// It plays the records that ordinary drawings use: mapping modes, window
// and viewport, world transforms, saved states; pens, brushes and fonts
// (also the stock ones); lines, poly-lines, polygons and Bézier curves in
// 16 and 32-bit forms; rectangles, rounded rectangles, ellipses, arcs,
// chords and pies; paths; wide-character text; device-independent bitmaps
// (BITBLT, STRETCHBLT, STRETCHDIBITS, SETDIBITSTODEVICE) and rectangle
// clipping. It leaves out EMF+ records (a file that has them also carries
// the plain records, which are played), clip regions and clip paths,
// hatched and pattern brushes (drawn solid), raster operations other than
// copy, and palettes. Metafiles are never written.
#pragma once

#include "Platform/Codecs/CodecTypes.h"
#include "Platform/Codecs/PixelBuffer.h"

namespace Codecs::EmfCodec {

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info);
Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out);

} // namespace Codecs::EmfCodec
