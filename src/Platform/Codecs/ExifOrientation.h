// The EXIF orientation tag (274) inside a JPEG file's APP1 block, read and
// rewritten in place without touching anything else in the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Codecs::ExifOrientation {

// 1 to 8 when the file's first EXIF block carries a valid orientation,
// 0 when it carries none (or the bytes are no JPEG file).
int readFromJpeg(const uint8_t* data, size_t size);

// Sets the orientation tag to `value` where the file has one; false when it
// has none (nothing is changed then).
bool writeToJpeg(uint8_t* data, size_t size, int value);

} // namespace Codecs::ExifOrientation
