#include "Platform/Codecs/ExifOrientation.h"

#include <cstring>

namespace Codecs::ExifOrientation {

namespace {

constexpr uint16_t TAG_ORIENTATION = 0x0112;
constexpr uint16_t TYPE_SHORT = 3;

// The orientation entry's 2-byte value inside the file, or null.
uint8_t* findOrientationValue(uint8_t* data, size_t size, bool& littleEndian)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return nullptr;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return nullptr;
        uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return nullptr;
        size_t length = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return nullptr;
        uint8_t* seg = data + pos + 4;
        size_t segLen = length - 2;
        if (marker == 0xE1 && segLen >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            uint8_t* tiff = seg + 6;
            size_t tiffLen = segLen - 6;
            if (tiff[0] == 'I' && tiff[1] == 'I')
                littleEndian = true;
            else if (tiff[0] == 'M' && tiff[1] == 'M')
                littleEndian = false;
            else
                return nullptr;
            auto u16 = [&](const uint8_t* p) -> uint32_t {
                return littleEndian ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
            };
            auto u32 = [&](const uint8_t* p) -> uint32_t {
                return littleEndian ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                       (uint32_t(p[3]) << 24))
                                    : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                       (uint32_t(p[2]) << 8) | uint32_t(p[3]));
            };
            if (u16(tiff + 2) != 42)
                return nullptr;
            uint32_t ifd = u32(tiff + 4);
            if (ifd > tiffLen || tiffLen - ifd < 2)
                return nullptr;
            uint32_t count = u16(tiff + ifd);
            for (uint32_t i = 0; i < count; ++i) {
                size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
                if (entry + 12 > tiffLen)
                    return nullptr;
                if (u16(tiff + entry) != TAG_ORIENTATION)
                    continue;
                if (u16(tiff + entry + 2) != TYPE_SHORT || u32(tiff + entry + 4) != 1)
                    return nullptr;
                return tiff + entry + 8;
            }
            return nullptr;
        }
        pos += 2 + length;
    }
    return nullptr;
}

} // namespace

int readFromJpeg(const uint8_t* data, size_t size)
{
    bool le = false;
    const uint8_t* v = findOrientationValue(const_cast<uint8_t*>(data), size, le);
    if (!v)
        return 0;
    int value = le ? (v[0] | (v[1] << 8)) : ((v[0] << 8) | v[1]);
    return value >= 1 && value <= 8 ? value : 0;
}

bool writeToJpeg(uint8_t* data, size_t size, int value)
{
    bool le = false;
    uint8_t* v = findOrientationValue(data, size, le);
    if (!v)
        return false;
    v[0] = uint8_t(le ? value & 0xFF : (value >> 8) & 0xFF);
    v[1] = uint8_t(le ? (value >> 8) & 0xFF : value & 0xFF);
    return true;
}

} // namespace Codecs::ExifOrientation
