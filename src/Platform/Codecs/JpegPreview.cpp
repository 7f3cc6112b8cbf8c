#include "Platform/Codecs/JpegPreview.h"

#include "Platform/Codecs/ExifWalker.h"

#include <algorithm>

namespace Codecs::JpegPreview {

namespace {

using ExifWalker::ExifEntry;

constexpr uint16_t TAG_COMPRESSION = 0x0103;
constexpr uint16_t TAG_JPEG_OFFSET = 0x0201;
constexpr uint16_t TAG_JPEG_LENGTH = 0x0202;
constexpr uint16_t TAG_MP_ENTRY = 0xB002;
constexpr uint16_t TYPE_UNDEFINED = 7;
constexpr uint32_t COMPRESSION_JPEG = 6;
constexpr uint32_t COMPRESSION_OLD_JPEG = 7;
constexpr size_t MP_ENTRY_SIZE = 16;
// Multi-picture image types that are previews of the main picture (640 x
// 480 class and 1920 x 1080 class); the others are further pictures
// (panorama frames, stereo views) or data of their own.
constexpr uint32_t MP_LARGE_THUMBNAIL_VGA = 0x010001;
constexpr uint32_t MP_LARGE_THUMBNAIL_FULL_HD = 0x010002;
constexpr uint32_t MP_TYPE_MASK = 0x00FFFFFF;
// Most multi-picture entries looked at.
constexpr uint32_t MAX_MP_ENTRIES = 16;

bool isJpegStart(const uint8_t* p) { return p[0] == 0xFF && p[1] == 0xD8; }

// The EXIF thumbnail: the JPEG stream the second image directory names,
// inside the EXIF block.
void addExifThumbnail(const ExifWalker::JpegBlocks& blocks, std::vector<Preview>& out)
{
    if (blocks.exif == nullptr)
        return;
    uint32_t offset = 0, length = 0, compression = COMPRESSION_JPEG;
    ExifWalker::walkTiff(blocks.exif, blocks.exifSize, [&](const ExifEntry& e) {
        if (e.chainIndex != 1)
            return;
        uint32_t value = 0;
        if (!ExifWalker::singleNumber(e, value))
            return;
        switch (e.tag) {
        case TAG_JPEG_OFFSET: offset = value; break;
        case TAG_JPEG_LENGTH: length = value; break;
        case TAG_COMPRESSION: compression = value; break;
        default: break;
        }
    });
    if (compression != COMPRESSION_JPEG && compression != COMPRESSION_OLD_JPEG)
        return;
    if (offset < 8 || length < 4 || offset > blocks.exifSize || length > blocks.exifSize - offset)
        return;
    const uint8_t* start = blocks.exif + offset;
    if (isJpegStart(start))
        out.push_back({start, length});
}

// The previews a camera lists in the multi-picture block; offsets count
// from the block's TIFF header and must stay inside the file.
void addMultiPicturePreviews(const uint8_t* data, size_t size, const ExifWalker::JpegBlocks& blocks,
                             std::vector<Preview>& out)
{
    if (blocks.multiPicture == nullptr)
        return;
    const uint8_t* list = nullptr;
    size_t listSize = 0;
    bool little = true;
    ExifWalker::walkTiff(blocks.multiPicture, blocks.multiPictureSize, [&](const ExifEntry& e) {
        if (list == nullptr && e.chainIndex == 0 && e.tag == TAG_MP_ENTRY && e.type == TYPE_UNDEFINED) {
            list = e.value;
            listSize = e.length;
            little = e.littleEndian;
        }
    });
    if (list == nullptr)
        return;
    const uint64_t base = uint64_t(blocks.multiPicture - data);
    const uint32_t entries = uint32_t(std::min<size_t>(listSize / MP_ENTRY_SIZE, MAX_MP_ENTRIES));
    for (uint32_t k = 0; k < entries; ++k) {
        const uint8_t* at = list + size_t(k) * MP_ENTRY_SIZE;
        const uint32_t type = ExifWalker::read32(at, little) & MP_TYPE_MASK;
        const uint64_t length = ExifWalker::read32(at + 4, little);
        const uint64_t offset = ExifWalker::read32(at + 8, little);
        if ((type != MP_LARGE_THUMBNAIL_VGA && type != MP_LARGE_THUMBNAIL_FULL_HD) || offset == 0)
            continue;
        const uint64_t start = base + offset;
        if (length < 4 || start < 2 || start > size || length > size - start)
            continue;
        const uint8_t* p = data + start;
        // It follows the end of the picture before it.
        if (isJpegStart(p) && p[-2] == 0xFF && p[-1] == 0xD9)
            out.push_back({p, size_t(length)});
    }
}

} // namespace

std::vector<Preview> find(const uint8_t* data, size_t size)
{
    std::vector<Preview> previews;
    const ExifWalker::JpegBlocks blocks = ExifWalker::findJpegBlocks(data, size);
    addMultiPicturePreviews(data, size, blocks, previews);
    addExifThumbnail(blocks, previews);
    return previews;
}

} // namespace Codecs::JpegPreview
