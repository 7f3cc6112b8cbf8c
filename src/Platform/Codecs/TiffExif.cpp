/*
 * Reads the texts and links out of a photo's EXIF block, and joins that block to the end of a
 * finished TIFF file. attach walks the block for its link values and the places of its offset
 * fields, finds the matching link fields in the TIFF file, shifts the offsets in a copy, appends
 * the copy and sets the links last. Places are kept as distances from the start of the data, not
 * as pointers.
 */
#include "Platform/Codecs/TiffExif.h"

#include "Platform/Codecs/ExifWalker.h"

namespace Codecs::TiffExif {

namespace {

constexpr uint16_t TAG_EXIF_IFD = 0x8769;
constexpr uint16_t TAG_GPS_IFD = 0x8825;
constexpr uint16_t TAG_INTEROP_IFD = 0xA005;
constexpr uint16_t TYPE_ASCII = 2;
constexpr uint16_t IMAGE_TEXT_TAGS[] = {270, 271, 272, 305, 306, 315, 33432};

// Bytes of one value of a TIFF field type; 0 for a type TIFF does not know.
uint64_t typeSize(uint16_t type)
{
    // Indexed by the type number: SHORT is 3 and takes 2 bytes, IFD is 13 and takes 4.
    static const uint8_t SIZES[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof SIZES ? SIZES[type] : 0;
}

void write32(uint8_t* p, uint32_t value, bool littleEndian)
{
    // Byte i counts from the low end: 0x01020304 is stored as 04 03 02 01 in little-endian order
    // and as 01 02 03 04 otherwise.
    for (int i = 0; i < 4; ++i)
        p[littleEndian ? i : 3 - i] = uint8_t(value >> (8 * i));
}

bool isImageText(uint16_t tag)
{
    for (uint16_t t : IMAGE_TEXT_TAGS)
        if (t == tag)
            return true;
    return false;
}

// The offsets a directory's entries hold (values longer than 4 bytes, and
// the link to the interoperability directory), as places in the block.
void addOffsetFields(const uint8_t* base, const uint8_t* entries, uint32_t count, bool little,
                     std::vector<size_t>& fields, uint32_t& interopAt)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + 12 * i;
        const uint16_t tag = ExifWalker::read16(e, little);
        // Multiplied in 64 bits, so a huge count cannot wrap to a small size. Three SHORTs take 6
        // bytes, so the field holds an offset; two take 4 and sit in the field itself, which must
        // not be shifted.
        const uint64_t size = typeSize(ExifWalker::read16(e + 2, little)) * ExifWalker::read32(e + 4, little);
        if (tag == TAG_INTEROP_IFD)
            interopAt = ExifWalker::read32(e + 8, little);
        // The interoperability link is a single 4-byte number, so the size test alone would pass
        // it by although it is an offset.
        if (size > 4 || tag == TAG_INTEROP_IFD)
            fields.push_back(size_t(e + 8 - base));
    }
}

// The same for the interoperability directory, which the walker does not
// visit: read here with every offset checked against the block.
void addInteropFields(const std::vector<uint8_t>& block, uint32_t at, bool little, std::vector<size_t>& fields)
{
    // 0 means no link was found. The sum is made in 64 bits so that an offset near the 32-bit
    // limit cannot wrap past the check.
    if (at == 0 || uint64_t(at) + 2 > block.size())
        return;
    const uint32_t count = ExifWalker::read16(block.data() + at, little);
    // The count and 12 bytes for each entry must fit: 5 entries at 100 need a block of at least
    // 162 bytes.
    if (uint64_t(at) + 2 + 12 * uint64_t(count) > block.size())
        return;
    uint32_t ignored = 0;
    addOffsetFields(block.data(), block.data() + at + 2, count, little, fields, ignored);
}

// Where a TIFF file's first directory holds the value of a link (a place
// in the file), 0 when it has no such one-value entry.
size_t linkField(const ByteBlock& tiff, uint16_t tag)
{
    const bool little = tiff.data()[0] == 'I';
    // Place 0 belongs to the file header, so it can stand for "not found".
    size_t at = 0;
    ExifWalker::walkTiff(
        tiff.data(), tiff.size(), [](const ExifWalker::ExifEntry&) {},
        [&](const ExifWalker::ExifDirectory& d) {
            if (d.chainIndex != 0)
                return;
            for (uint32_t i = 0; i < d.entryCount; ++i) {
                const uint8_t* e = d.entries + 12 * i;
                // LONG and IFD both pass, being 4 bytes wide. With a count of 1 the value lies in
                // the entry itself, where attach can overwrite it.
                if (ExifWalker::read16(e, little) == tag && ExifWalker::read32(e + 4, little) == 1 &&
                    typeSize(ExifWalker::read16(e + 2, little)) == 4)
                    at = size_t(e + 8 - tiff.data());
            }
        });
    return at;
}

} // namespace

std::vector<std::pair<uint16_t, std::string>> imageTexts(const std::vector<uint8_t>& block)
{
    std::vector<std::pair<uint16_t, std::string>> texts;
    ExifWalker::walkTiff(block.data(), block.size(), [&](const ExifWalker::ExifEntry& e) {
        if (e.chainIndex != 0 || e.type != TYPE_ASCII || !isImageText(e.tag))
            return;
        // Only what precedes the first NUL is kept: "abc", NUL, "def" gives "abc". A value without
        // a NUL is kept whole.
        std::string text(reinterpret_cast<const char*>(e.value), e.length);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        if (!text.empty())
            texts.emplace_back(e.tag, text);
    });
    return texts;
}

Links linksOf(const std::vector<uint8_t>& block)
{
    Links links;
    ExifWalker::walkTiff(block.data(), block.size(), [&](const ExifWalker::ExifEntry& e) {
        uint32_t value = 0;
        // A link of 0 counts as absent, and attach likewise asks for no field in the file for it.
        if (e.chainIndex != 0 || !ExifWalker::singleNumber(e, value) || value == 0)
            return;
        links.exif = links.exif || e.tag == TAG_EXIF_IFD;
        links.gps = links.gps || e.tag == TAG_GPS_IFD;
    });
    return links;
}

bool attach(ByteBlock& tiff, const std::vector<uint8_t>& block)
{
    // The block keeps its byte order when moved, so the first bytes must agree ('I' is
    // little-endian). Both need the 8 bytes of a TIFF header.
    if (block.size() < 8 || tiff.size() < 8 || block[0] != tiff.data()[0])
        return false;
    const bool little = block[0] == 'I';
    uint32_t exifAt = 0, gpsAt = 0, interopAt = 0;
    std::vector<size_t> fields;
    ExifWalker::walkTiff(
        block.data(), block.size(),
        [&](const ExifWalker::ExifEntry& e) {
            uint32_t value = 0;
            if (e.chainIndex == 0 && e.tag == TAG_EXIF_IFD && ExifWalker::singleNumber(e, value))
                exifAt = value;
            if (e.chainIndex == 0 && e.tag == TAG_GPS_IFD && ExifWalker::singleNumber(e, value))
                gpsAt = value;
        },
        [&](const ExifWalker::ExifDirectory& d) {
            if (d.forced)
                addOffsetFields(block.data(), d.entries, d.entryCount, little, fields, interopAt);
        });
    // Has to follow the walk, which is what finds interopAt.
    addInteropFields(block, interopAt, little, fields);
    const size_t exifField = exifAt ? linkField(tiff, TAG_EXIF_IFD) : 0;
    const size_t gpsField = gpsAt ? linkField(tiff, TAG_GPS_IFD) : 0;
    if ((exifAt && !exifField) || (gpsAt && !gpsField))
        return false;
    // The block starts on a word boundary after the file's last byte.
    const size_t end = tiff.size();
    // Rounds up to a multiple of 4: an end of 1001 gives 1004 and 3 bytes of padding, while 1004
    // stays.
    const size_t at = (end + 3) & ~size_t(3);
    // TIFF offsets are 32 bits wide, so the whole appended block must stay within their reach.
    if (uint64_t(at) + block.size() > UINT32_MAX)
        return false;
    // The caller's block stays unchanged. An offset of 200 in a block placed at 1004 becomes 1204.
    std::vector<uint8_t> moved = block;
    for (size_t field : fields)
        write32(moved.data() + field, ExifWalker::read32(moved.data() + field, little) + uint32_t(at), little);
    static const uint8_t PADDING[3] = {0, 0, 0};
    if (!tiff.append(PADDING, at - end) || !tiff.append(moved.data(), moved.size())) {
        // The padding may already have been appended, so the old size is restored.
        tiff.setSize(end);
        return false;
    }
    // Set only after both appends, so a failure leaves no link pointing past the end. data() is
    // asked for again because appending may move the storage. A directory at 26 in a block placed
    // at 1004 is linked as 1030.
    if (exifField)
        write32(tiff.data() + exifField, uint32_t(at + exifAt), little);
    if (gpsField)
        write32(tiff.data() + gpsField, uint32_t(at + gpsAt), little);
    return true;
}

} // namespace Codecs::TiffExif
