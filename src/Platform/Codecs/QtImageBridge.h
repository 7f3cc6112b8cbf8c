// Moves pixels between our buffers and QImage for the codecs that go
// through Qt Gui (BMP, the metafile player).
#pragma once

#include "Platform/Codecs/PixelBuffer.h"

class QImage;

namespace Codecs::QtImageBridge {

// Copies a QImage into a 24-bit buffer, or 32-bit when it has alpha.
bool toPixelBuffer(const QImage& image, PixelBuffer& out);

// A QImage that shares the buffer's memory (valid while the buffer lives).
QImage wrap(const PixelBuffer& image);

} // namespace Codecs::QtImageBridge
