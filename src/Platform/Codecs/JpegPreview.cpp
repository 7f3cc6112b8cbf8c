#include "Platform/Codecs/JpegPreview.h"

#include <algorithm>
#include <cstring>

namespace Codecs::JpegPreview {

namespace {

constexpr uint16_t TAG_COMPRESSION = 0x0103;
constexpr uint16_t TAG_JPEG_OFFSET = 0x0201;
constexpr uint16_t TAG_JPEG_LENGTH = 0x0202;
constexpr uint16_t TAG_MP_ENTRY = 0xB002;
constexpr uint16_t COMPRESSION_JPEG = 6;
constexpr uint16_t COMPRESSION_OLD_JPEG = 7;
constexpr size_t ENTRY_SIZE = 12;
constexpr size_t MP_ENTRY_SIZE = 16;
// Multi-picture image types that are previews of the main picture (640 x
// 480 class and 1920 x 1080 class); the others are further pictures
// (panorama frames, stereo views) or data of their own.
constexpr uint32_t MP_LARGE_THUMBNAIL_VGA = 0x010001;
constexpr uint32_t MP_LARGE_THUMBNAIL_FULL_HD = 0x010002;
constexpr uint32_t MP_TYPE_MASK = 0x00FFFFFF;
// Most multi-picture entries looked at.
constexpr uint32_t MAX_MP_ENTRIES = 16;

// A TIFF block inside the file: reads outside it give 0 and note a failure.
class Tiff {
public:
    Tiff(const uint8_t* data, size_t size) : _data(data), _size(size)
    {
        if (size < 8)
            return;
        if (data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0)
            _little = true;
        else if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)
            _little = false;
        else
            return;
        _valid = true;
    }

    bool valid() const { return _valid; }
    bool fits(uint64_t offset, uint64_t length) const { return offset <= _size && length <= _size - offset; }

    uint32_t get16(uint64_t pos) const
    {
        if (!fits(pos, 2))
            return 0;
        const uint8_t* p = _data + pos;
        return _little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    uint32_t get32(uint64_t pos) const
    {
        if (!fits(pos, 4))
            return 0;
        const uint8_t* p = _data + pos;
        return _little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // The value of an entry of one 16- or 32-bit number.
    uint32_t number(uint64_t entry) const
    {
        const uint32_t type = get16(entry + 2);
        if (get32(entry + 4) != 1)
            return 0;
        return type == 3 ? get16(entry + 8) : type == 4 ? get32(entry + 8) : 0;
    }

private:
    const uint8_t* _data;
    size_t _size;
    bool _little = true;
    bool _valid = false;
};

struct Blocks {
    // Offsets in the file of the TIFF blocks, and their sizes (0: none).
    size_t exif = 0, exifSize = 0;
    size_t mpf = 0, mpfSize = 0;
};

// The first EXIF and multi-picture blocks, from the segments before the
// image data.
Blocks findBlocks(const uint8_t* data, size_t size)
{
    Blocks blocks;
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return blocks;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            break;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan
            break;
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            break;
        const size_t start = pos + 4;
        const size_t end = pos + 2 + length;
        if (marker == 0xE1 && blocks.exifSize == 0 && end - start > 6 &&
            std::memcmp(data + start, "Exif\0\0", 6) == 0) {
            blocks.exif = start + 6;
            blocks.exifSize = end - blocks.exif;
        } else if (marker == 0xE2 && blocks.mpfSize == 0 && end - start > 4 &&
                   std::memcmp(data + start, "MPF\0", 4) == 0) {
            blocks.mpf = start + 4;
            blocks.mpfSize = end - blocks.mpf;
        }
        pos = end;
    }
    return blocks;
}

// The offset inside the EXIF block of the pointer from the first image
// directory to the second, or 0.
uint64_t secondDirectoryLink(const Tiff& tiff)
{
    if (!tiff.valid())
        return 0;
    const uint64_t first = tiff.get32(4);
    if (first < 8 || !tiff.fits(first, 2))
        return 0;
    const uint64_t link = first + 2 + uint64_t(tiff.get16(first)) * ENTRY_SIZE;
    return tiff.fits(link, 4) ? link : 0;
}

bool isJpegStart(const uint8_t* p) { return p[0] == 0xFF && p[1] == 0xD8; }

void addExifThumbnail(const uint8_t* data, size_t size, const Blocks& blocks, std::vector<Preview>& out)
{
    if (blocks.exifSize == 0)
        return;
    const Tiff tiff(data + blocks.exif, blocks.exifSize);
    const uint64_t link = secondDirectoryLink(tiff);
    if (link == 0)
        return;
    const uint64_t second = tiff.get32(link);
    if (second < 8 || !tiff.fits(second, 2))
        return;
    const uint32_t count = tiff.get16(second);
    uint32_t offset = 0, length = 0, compression = COMPRESSION_JPEG;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = second + 2 + uint64_t(i) * ENTRY_SIZE;
        if (!tiff.fits(entry, ENTRY_SIZE))
            break;
        switch (tiff.get16(entry)) {
        case TAG_JPEG_OFFSET: offset = tiff.number(entry); break;
        case TAG_JPEG_LENGTH: length = tiff.number(entry); break;
        case TAG_COMPRESSION: compression = tiff.number(entry); break;
        default: break;
        }
    }
    if (compression != COMPRESSION_JPEG && compression != COMPRESSION_OLD_JPEG)
        return;
    if (offset < 8 || length < 4 || !tiff.fits(offset, length))
        return;
    const uint8_t* start = data + blocks.exif + offset;
    if (isJpegStart(start) && start + length <= data + size)
        out.push_back({start, length});
}

void addMultiPicturePreviews(const uint8_t* data, size_t size, const Blocks& blocks, std::vector<Preview>& out)
{
    if (blocks.mpfSize == 0)
        return;
    const Tiff tiff(data + blocks.mpf, blocks.mpfSize);
    if (!tiff.valid())
        return;
    const uint64_t directory = tiff.get32(4);
    if (directory < 8 || !tiff.fits(directory, 2))
        return;
    const uint32_t count = tiff.get16(directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + 2 + uint64_t(i) * ENTRY_SIZE;
        if (!tiff.fits(entry, ENTRY_SIZE))
            return;
        if (tiff.get16(entry) != TAG_MP_ENTRY || tiff.get16(entry + 2) != 7)
            continue;
        const uint32_t bytes = tiff.get32(entry + 4);
        const uint64_t values = bytes <= 4 ? entry + 8 : tiff.get32(entry + 8);
        const uint32_t entries = std::min<uint32_t>(bytes / MP_ENTRY_SIZE, MAX_MP_ENTRIES);
        if (!tiff.fits(values, uint64_t(entries) * MP_ENTRY_SIZE))
            return;
        for (uint32_t k = 0; k < entries; ++k) {
            const uint64_t at = values + uint64_t(k) * MP_ENTRY_SIZE;
            const uint32_t type = tiff.get32(at) & MP_TYPE_MASK;
            const uint64_t length = tiff.get32(at + 4);
            const uint64_t offset = tiff.get32(at + 8);
            if ((type != MP_LARGE_THUMBNAIL_VGA && type != MP_LARGE_THUMBNAIL_FULL_HD) || offset == 0)
                continue;
            // Offsets count from the start of the multi-picture block.
            const uint64_t start = blocks.mpf + offset;
            if (length < 4 || start < 2 || start > size || length > size - start)
                continue;
            const uint8_t* p = data + start;
            // It follows the end of the picture before it.
            if (isJpegStart(p) && p[-2] == 0xFF && p[-1] == 0xD9)
                out.push_back({p, size_t(length)});
        }
        return;
    }
}

} // namespace

std::vector<Preview> find(const uint8_t* data, size_t size)
{
    std::vector<Preview> previews;
    const Blocks blocks = findBlocks(data, size);
    addMultiPicturePreviews(data, size, blocks, previews);
    addExifThumbnail(data, size, blocks, previews);
    return previews;
}

bool dropExifThumbnail(uint8_t* data, size_t size)
{
    const Blocks blocks = findBlocks(data, size);
    if (blocks.exifSize == 0)
        return false;
    const Tiff tiff(data + blocks.exif, blocks.exifSize);
    const uint64_t link = secondDirectoryLink(tiff);
    if (link == 0 || tiff.get32(link) == 0)
        return false;
    std::memset(data + blocks.exif + link, 0, 4);
    return true;
}

} // namespace Codecs::JpegPreview
