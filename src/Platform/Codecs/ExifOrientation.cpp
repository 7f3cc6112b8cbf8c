#include "Platform/Codecs/ExifOrientation.h"

#include "Platform/Codecs/ExifWalker.h"

namespace Codecs::ExifOrientation {

namespace {

constexpr uint16_t TAG_ORIENTATION = 0x0112;
constexpr uint16_t TYPE_SHORT = 3;

struct Found {
    const uint8_t* value = nullptr; // the 2-byte value inside the file
    bool littleEndian = true;
};

// The orientation entry of the first image directory of a JPEG file's EXIF
// block, walked by the program's one EXIF reader.
Found findOrientation(const uint8_t* data, size_t size)
{
    Found found;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return found;
    ExifWalker::walkFile(data, size, [&](const ExifWalker::ExifEntry& e) {
        if (found.value || e.directory != 0 || e.forced || e.tag != TAG_ORIENTATION)
            return;
        if (e.type == TYPE_SHORT && e.length == 2) {
            found.value = e.value;
            found.littleEndian = e.littleEndian;
        }
    });
    return found;
}

} // namespace

int readFromJpeg(const uint8_t* data, size_t size)
{
    const Found f = findOrientation(data, size);
    if (!f.value)
        return 0;
    const uint8_t* v = f.value;
    int value = f.littleEndian ? (v[0] | (v[1] << 8)) : ((v[0] << 8) | v[1]);
    return value >= 1 && value <= 8 ? value : 0;
}

bool writeToJpeg(uint8_t* data, size_t size, int value)
{
    const Found f = findOrientation(data, size);
    if (!f.value)
        return false;
    uint8_t* v = data + (f.value - data);
    v[0] = uint8_t(f.littleEndian ? value & 0xFF : (value >> 8) & 0xFF);
    v[1] = uint8_t(f.littleEndian ? (value >> 8) & 0xFF : value & 0xFF);
    return true;
}

} // namespace Codecs::ExifOrientation
