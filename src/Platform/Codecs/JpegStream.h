// The marker structure of a JPEG stream, read without decoding: the
// segments before its picture data (where the EXIF block, the colour
// profile and the XMP packet lie) and where the whole stream ends.
// Every length is checked against the bytes given; nothing outside them is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Codecs::JpegStream {

// One marker segment before the picture data.
struct Segment {
    uint8_t marker;      // 0xE1 for APP1, ...
    size_t start;        // of its FF marker bytes
    size_t end;          // just after its last byte
    const uint8_t* body; // after its 2-byte length
    size_t bodySize;
};

// The segments of the stream's head, from after its start-of-image marker
// to the start of its first scan (or the end-of-image marker).
struct Head {
    std::vector<Segment> segments;
    size_t end = 0;        // where the first scan's marker lies
    bool complete = false; // the head lies wholly within the bytes
    // When not complete: how many bytes from the start would hold the
    // segment cut off (0 when the bytes are no JPEG stream or damaged).
    size_t needed = 0;
};
Head readHead(const uint8_t* data, size_t size);

// The length of the JPEG stream at `data`, its end-of-image marker
// included, or `size` when it runs on to the end of the bytes; 0 when the
// bytes do not hold a JPEG stream's head through to its first scan.
size_t length(const uint8_t* data, size_t size);

} // namespace Codecs::JpegStream
