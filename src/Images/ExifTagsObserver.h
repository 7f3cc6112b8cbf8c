#pragma once

#include <cstdint>

namespace Images {

// Receives the tag entries of an image file's TIFF/EXIF directories, one call
// per entry, while a parser walks them.
class ExifTagsObserver {
public:
    virtual ~ExifTagsObserver() = default;

    // One directory entry: its tag id, TIFF field type, the size of its value
    // in bytes and the value's bytes as they lie in the file (valid only during
    // the call). `force` asks for the tag to be kept whatever its size;
    // `littleEndian` tells the file's byte order.
    virtual void onTag(uint32_t tag, uint16_t type, uint32_t length, const uint8_t* data,
                       bool force, bool littleEndian) = 0;
};

} // namespace Images
