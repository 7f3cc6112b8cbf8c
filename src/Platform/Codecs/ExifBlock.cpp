#include "Platform/Codecs/ExifBlock.h"

#include "Platform/Codecs/ExifWalker.h"

namespace Codecs::ExifBlock {

namespace {

constexpr uint16_t TAG_IMAGE_WIDTH = 0x0100;
constexpr uint16_t TAG_IMAGE_LENGTH = 0x0101;
constexpr uint16_t TAG_ORIENTATION = 0x0112;
constexpr uint16_t TAG_PIXEL_X_DIMENSION = 0xA002;
constexpr uint16_t TAG_PIXEL_Y_DIMENSION = 0xA003;
constexpr uint16_t TYPE_SHORT = 3;
constexpr uint16_t TYPE_LONG = 4;

// Where a one-number entry lies in the block and what it is to become.
struct NumberToWrite {
    size_t entry; // offset of the entry's 12 bytes
    uint32_t value;
};

void put16(uint8_t* p, uint32_t value, bool little)
{
    p[little ? 0 : 1] = uint8_t(value & 0xFF);
    p[little ? 1 : 0] = uint8_t((value >> 8) & 0xFF);
}

void put32(uint8_t* p, uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i)
        p[little ? i : 3 - i] = uint8_t((value >> (8 * i)) & 0xFF);
}

// The new value of an entry of the block, or false for one left alone.
bool newValueOf(const ExifWalker::ExifEntry& e, uint32_t width, uint32_t height, uint32_t& value)
{
    const bool firstImage = !e.forced && e.chainIndex == 0;
    if (firstImage && e.tag == TAG_ORIENTATION)
        value = 1;
    else if (firstImage && e.tag == TAG_IMAGE_WIDTH)
        value = width;
    else if (firstImage && e.tag == TAG_IMAGE_LENGTH)
        value = height;
    else if (e.forced && e.tag == TAG_PIXEL_X_DIMENSION)
        value = width;
    else if (e.forced && e.tag == TAG_PIXEL_Y_DIMENSION)
        value = height;
    else
        return false;
    return true;
}

} // namespace

std::vector<uint8_t> copyFromJpeg(const uint8_t* data, size_t size)
{
    const ExifWalker::JpegBlocks blocks = ExifWalker::findJpegBlocks(data, size);
    if (blocks.exif == nullptr || blocks.exifSize > MAX_BLOCK_SIZE)
        return {};
    if (!ExifWalker::walkTiff(blocks.exif, blocks.exifSize, [](const ExifWalker::ExifEntry&) {}))
        return {};
    return std::vector<uint8_t>(blocks.exif, blocks.exif + blocks.exifSize);
}

bool fitToPicture(std::vector<uint8_t>& block, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    std::vector<NumberToWrite> writes;
    bool little = true;
    const uint8_t* base = block.data();
    const bool found = ExifWalker::walkTiff(base, block.size(), [&](const ExifWalker::ExifEntry& e) {
        uint32_t old = 0;
        uint32_t value = 0;
        // Only single numbers are rewritten: their value lies inside the
        // entry itself, 8 bytes after its start.
        if (!ExifWalker::singleNumber(e, old) || !newValueOf(e, uint32_t(width), uint32_t(height), value))
            return;
        little = e.littleEndian;
        writes.push_back({size_t(e.value - base) - 8, value});
    });
    if (!found)
        return false;
    for (const NumberToWrite& w : writes) {
        uint8_t* entry = block.data() + w.entry;
        const uint16_t type = ExifWalker::read16(entry + 2, little);
        // A SHORT too small for the new size becomes a LONG (both fit in
        // the entry; the dimension tags allow either type).
        if (type == TYPE_SHORT && w.value <= 0xFFFF) {
            put16(entry + 8, w.value, little);
            continue;
        }
        put16(entry + 2, TYPE_LONG, little);
        put32(entry + 8, w.value, little);
    }
    return true;
}

} // namespace Codecs::ExifBlock
