// Camera raw files through LibRaw: identification (size and tags without
// decoding), full decoding to an 8-bit PPM picture in memory (automatic
// white balance, bilinear interpolation, gamma 0.45, as dcraw -a -q 0
// does), and the camera's own embedded JPEG preview.
//
// Every call has its own decoder object; calls on several threads share
// nothing.
#pragma once

#include "Platform/Codecs/CodecTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace RawDecoder {

// One TIFF/EXIF directory entry: tag, TIFF type, value length in bytes,
// the value bytes in the file's byte order, whether it comes from the EXIF
// directory (true) or a TIFF image directory (false), and the byte order.
using TagFn = std::function<void(uint32_t tag, uint16_t type, uint32_t length, const uint8_t* value,
                                 bool exifDirectory, bool littleEndian)>;

// Asked now and then whether to go on (no percentage is known).
using ContinueFn = std::function<bool()>;

struct Options {
    bool decode = false;
    ContinueFn keepGoing;
    TagFn tags;
};

struct Outcome {
    bool ok = false;
    bool cancelled = false;
    int status = 0;      // LibRaw's code when it failed
    std::string report;  // LibRaw's text for it
    int width = 0;       // the decoded picture's size (turned as the camera was held)
    int height = 0;
    int flip = 0;        // LibRaw's orientation code (0, 3, 5, 6)
};

// Identifies, and with options.decode also decodes, a raw file held in
// memory. The decoded picture, an 8-bit binary PPM file, goes into `ppm`.
Outcome run(const uint8_t* data, size_t size, const Options& options, Codecs::ByteBlock& ppm);

// The camera's embedded JPEG preview of a raw file (CR2 and the like): its
// bytes into `jpeg` and true, or false when the file has none. `flip` gets
// the raw file's orientation code.
bool extractJpegPreview(const uint8_t* data, size_t size, Codecs::ByteBlock& jpeg, int& flip,
                        std::string& error);

} // namespace RawDecoder
