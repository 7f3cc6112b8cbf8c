#include "Platform/Codecs/JpegStream.h"

namespace Codecs::JpegStream {

namespace {

constexpr uint8_t SOI = 0xD8;
constexpr uint8_t EOI = 0xD9;
constexpr uint8_t SOS = 0xDA;

// Markers that stand alone, without a length: restarts and TEM.
bool standsAlone(uint8_t marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

} // namespace

Head readHead(const uint8_t* data, size_t size)
{
    Head head;
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != SOI)
        return head;
    size_t pos = 2;
    for (;;) {
        if (pos + 2 > size) {
            head.needed = pos + 4;
            return head;
        }
        if (data[pos] != 0xFF)
            return head; // damaged: no marker where one must be
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == SOS || marker == EOI) {
            head.end = pos;
            head.complete = true;
            return head;
        }
        if (standsAlone(marker)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > size) {
            head.needed = pos + 4;
            return head;
        }
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2)
            return head;
        const size_t end = pos + 2 + length;
        if (end > size) {
            // The next marker's bytes too, to tell where the head goes on.
            head.needed = end + 4;
            return head;
        }
        head.segments.push_back({marker, pos, end, data + pos + 4, length - 2});
        pos = end;
    }
}

size_t length(const uint8_t* data, size_t size)
{
    const Head head = readHead(data, size);
    if (!head.complete || data[head.end + 1] != SOS)
        return 0;
    // Past the scans' data: a marker in it is FF followed by anything but
    // 00 (a stuffed FF), a restart or a fill byte. A progressive stream has
    // tables and further scans between them.
    size_t pos = head.end;
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == EOI)
            return pos + 2;
        if (marker == 0x00 || marker == 0xFF || standsAlone(marker)) {
            ++pos;
            continue;
        }
        if (pos + 4 > size)
            return size;
        pos += 2 + (size_t(data[pos + 2]) << 8 | data[pos + 3]);
    }
    return size;
}

} // namespace Codecs::JpegStream
