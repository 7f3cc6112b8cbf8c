/*
 * Picks out the metadata segments before a JPEG's picture data and fits EXIF and XMP to a picture
 * of a given size. JpegStream::readHead splits the head into segments, and the code here tells
 * them apart by marker and by the header text that opens each body. From there two paths lead on:
 * one copies the blocks out for a later encode, the other rebuilds a finished file segment by
 * segment and leaves its scan data untouched. No state is kept between calls.
 */
#include "Platform/Codecs/JpegMetadata.h"

#include "Platform/Codecs/ExifBlock.h"
#include "Platform/Codecs/ExifWalker.h"
#include "Platform/Codecs/JpegStream.h"
#include "Platform/Codecs/XmpPacket.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Codecs::JpegMetadata {

namespace {

constexpr uint8_t APP1 = 0xE1;
constexpr uint8_t APP2 = 0xE2;
// The lengths are spelled out because a string_view made from a plain literal would stop at the
// first zero byte, and the zeros belong to these headers.
constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};
constexpr std::string_view XMP_HEADER{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view XMP_EXTENSION_HEADER{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view ICC_HEADER{"ICC_PROFILE\0", 12};
constexpr std::string_view MPF_HEADER{"MPF\0", 4};
constexpr size_t ICC_SIGNATURE_AT = 36;
constexpr size_t ICC_COLOUR_SPACE_AT = 16;
constexpr size_t ICC_HEADER_SIZE = 128;

bool startsWith(const JpegStream::Segment& s, std::string_view header)
{
    return s.bodySize >= header.size() && std::memcmp(s.body, header.data(), header.size()) == 0;
}

// The colour profile's pieces (APP2 "ICC_PROFILE", each with its number
// from 1 and the count) joined by their numbers; empty unless every piece
// from 1 to the count is there once.
std::vector<uint8_t> joinIccPieces(const std::vector<JpegStream::Segment>& segments)
{
    std::vector<const JpegStream::Segment*> pieces;
    int count = 0;
    for (const JpegStream::Segment& s : segments) {
        // The 2 extra bytes are the piece's number and the count, so both reads below stay inside
        // the body.
        if (s.marker != APP2 || !startsWith(s, ICC_HEADER) || s.bodySize < ICC_HEADER.size() + 2)
            continue;
        const int number = s.body[ICC_HEADER.size()];
        const int total = s.body[ICC_HEADER.size() + 1];
        // One bad piece drops the whole profile. Keeping number within 1 to total also keeps the
        // index below in range.
        if (total == 0 || number == 0 || number > total || (count != 0 && total != count))
            return {};
        count = total;
        // Sizes the list at the first piece; later pieces carry the same count, so this changes
        // nothing then. Pieces may come in any order: 2 of 3 fills slot 1 and leaves slots 0 and 2
        // null until theirs arrive.
        pieces.resize(size_t(count), nullptr);
        if (pieces[size_t(number - 1)] != nullptr)
            return {};
        pieces[size_t(number - 1)] = &s;
    }
    std::vector<uint8_t> profile;
    for (const JpegStream::Segment* s : pieces) {
        if (s == nullptr)
            return {};
        profile.insert(profile.end(), s->body + ICC_HEADER.size() + 2, s->body + s->bodySize);
    }
    return profile;
}

// Appends a segment; one too long for a segment is left out. False when
// memory ran short.
bool appendSegment(ByteBlock& out, uint8_t marker, std::string_view header, const uint8_t* body, size_t size)
{
    // The length field counts its own 2 bytes but not the marker's. An XMP packet of MAX_XMP_SIZE
    // gives 2 + 29 + 65504 = 65535, the most 16 bits hold.
    const size_t length = 2 + header.size() + size;
    if (length > 0xFFFF)
        return true;
    const uint8_t head[] = {0xFF, marker, uint8_t(length >> 8), uint8_t(length & 0xFF)};
    return out.append(head, sizeof head) && out.append(header.data(), header.size()) && out.append(body, size);
}

} // namespace

Blocks read(const uint8_t* data, size_t size)
{
    Blocks blocks;
    const JpegStream::Head head = JpegStream::readHead(data, size);
    // The EXIF block as the one walker finds it, so that every reader of
    // the program agrees on which block a file carries.
    blocks.exif = ExifBlock::copyFromJpeg(data, head.complete ? head.end : size);
    // A head that is cut off still yields the segments before the cut; a profile with pieces
    // beyond it comes back empty.
    blocks.iccProfile = joinIccPieces(head.segments);
    if (blocks.iccProfile.size() > MAX_ICC_SIZE)
        blocks.iccProfile.clear();
    for (const JpegStream::Segment& s : head.segments) {
        if (s.marker == APP1 && startsWith(s, XMP_HEADER)) {
            blocks.xmp.assign(s.body + XMP_HEADER.size(), s.body + s.bodySize);
            break;
        }
    }
    return blocks;
}

size_t headBytesNeeded(const uint8_t* data, size_t size)
{
    const JpegStream::Head head = JpegStream::readHead(data, size);
    // A segment at 20 with length 1000 ends at 1022, so with fewer bytes given the answer is 1026.
    // The same bytes get the same answer, so a reader must stop at the end of the file.
    return head.complete ? 0 : head.needed;
}

bool isRgbProfile(std::span<const uint8_t> profile)
{
    // The size test comes first, as the reads after it reach up to byte 39. The profile's own size
    // field is big-endian.
    return profile.size() >= ICC_HEADER_SIZE && ExifWalker::read32(profile.data(), false) == profile.size() &&
           std::memcmp(profile.data() + ICC_SIGNATURE_AT, "acsp", 4) == 0 &&
           std::memcmp(profile.data() + ICC_COLOUR_SPACE_AT, "RGB ", 4) == 0;
}

Result refit(const uint8_t* data, size_t size, int width, int height, ByteBlock& out)
{
    // The input must not lie in out, which is emptied before anything is read.
    out.clear();
    const JpegStream::Head head = JpegStream::readHead(data, size);
    if (!head.complete)
        return Result::failure("JPEG: the markers before the picture are damaged");
    // The start-of-image marker is in no segment, so it is copied by itself. Once ok is false, no
    // further append is tried.
    bool ok = out.reserve(size) && out.append(data, 2);
    bool exifDone = false, xmpDone = false;
    // Only the first EXIF block and XMP packet are carried, as a save
    // carries them; a further one is left out with what it may hold.
    for (const JpegStream::Segment& s : head.segments) {
        if (s.marker == APP1 && startsWith(s, EXIF_HEADER)) {
            std::vector<uint8_t> block(s.body + EXIF_HEADER.size(), s.body + s.bodySize);
            if (!exifDone && ExifBlock::fitToPicture(block, width, height))
                ok = ok && appendSegment(out, APP1, EXIF_HEADER, block.data(), block.size());
            // Set even when the fit failed, so a later EXIF block never takes the first one's
            // place.
            exifDone = true;
            continue;
        }
        if (s.marker == APP1 && startsWith(s, XMP_HEADER)) {
            const std::string packet =
                fittedXmpForJpeg({s.body + XMP_HEADER.size(), s.bodySize - XMP_HEADER.size()}, width, height);
            if (!xmpDone && !packet.empty())
                ok = ok && appendSegment(out, APP1, XMP_HEADER, reinterpret_cast<const uint8_t*>(packet.data()),
                                         packet.size());
            xmpDone = true;
            continue;
        }
        if ((s.marker == APP1 && startsWith(s, XMP_EXTENSION_HEADER)) || (s.marker == APP2 && startsWith(s, MPF_HEADER)))
            continue;
        ok = ok && out.append(data + s.start, s.end - s.start);
    }
    // Everything from the first scan's marker on, including whatever follows the end of the
    // picture.
    ok = ok && out.append(data + head.end, size - head.end);
    if (!ok) {
        // A failed append may leave half a file behind, which must not reach the caller.
        out.clear();
        return Result::noMemory("JPEG: out of memory");
    }
    return Result::success();
}

std::vector<uint8_t> fittedExif(std::span<const uint8_t> exif, int width, int height)
{
    if (exif.empty() || exif.size() > ExifBlock::MAX_BLOCK_SIZE)
        return {};
    // The fit works in place, so it gets a copy and the caller's bytes stay as they are.
    std::vector<uint8_t> block(exif.begin(), exif.end());
    if (!ExifBlock::fitToPicture(block, width, height))
        return {};
    return block;
}

std::string fittedXmp(std::span<const uint8_t> xmp, int width, int height)
{
    if (xmp.empty())
        return {};
    return XmpPacket::fitToPicture({reinterpret_cast<const char*>(xmp.data()), xmp.size()}, width, height);
}

std::string fittedXmpForJpeg(std::span<const uint8_t> xmp, int width, int height)
{
    std::string packet = XmpPacket::withinSize(fittedXmp(xmp, width, height), MAX_XMP_SIZE);
    // Without this test a packet still too long would be passed on, and appendSegment would leave
    // it out while reporting success.
    if (packet.size() > MAX_XMP_SIZE)
        return {};
    return packet;
}

} // namespace Codecs::JpegMetadata
