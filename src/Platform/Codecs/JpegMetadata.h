// What a photo carries beside its picture and keeps when the picture is
// written anew: its EXIF block, its colour profile (ICC) and its XMP
// packet, read from the head of a JPEG stream (the segments before the
// picture data) and fitted to the new picture when it is written. The
// writers (JPEG, and the colour profile in PNG and TIFF) take these blocks
// through EncodeOptions.
#pragma once

#include "Platform/Codecs/CodecTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Codecs::JpegMetadata {

struct Blocks {
    std::vector<uint8_t> exif;       // from its TIFF header on (ExifBlock)
    std::vector<uint8_t> iccProfile; // the whole profile, its pieces joined in order
    std::vector<uint8_t> xmp;        // the packet, after its segment's namespace header
    bool empty() const { return exif.empty() && iccProfile.empty() && xmp.empty(); }
    // Takes what these lack from another version of the same photo.
    void fillInFrom(const Blocks& older)
    {
        if (exif.empty())
            exif = older.exif;
        if (iccProfile.empty())
            iccProfile = older.iccProfile;
        if (xmp.empty())
            xmp = older.xmp;
    }
};

// The largest XMP packet one APP1 segment holds.
constexpr size_t MAX_XMP_SIZE = 65533 - 29;
// The largest colour profile carried (a JPEG file holds at most 255 pieces
// of 65519 bytes).
constexpr size_t MAX_ICC_SIZE = 255 * 65519;
// How much of a file to read first for its head (most heads lie wholly
// within it), and the most read for a head: what lies beyond is not
// carried.
constexpr size_t FIRST_READ = 64 * 1024;
constexpr size_t MAX_HEAD_SIZE = 32 * 1024 * 1024;

// The blocks of a JPEG stream's head (the rest of the stream need not be
// given). A colour profile whose pieces are missing, repeated or
// inconsistent is left out, as is a block that is damaged.
Blocks read(const uint8_t* data, size_t size);

// How many bytes from the start of a JPEG file hold its head, for a reader
// that read only its first `size` bytes: 0 when those hold it (or are no
// JPEG stream: there is nothing more to read for), else the number of
// bytes to read (more may be asked again once those are read).
size_t headBytesNeeded(const uint8_t* data, size_t size);

// Whether a colour profile can be carried with a picture of RGB pixels:
// a whole ICC profile (its size as it says, its signature) for RGB data.
bool isRgbProfile(std::span<const uint8_t> profile);

// A photo's EXIF block made to describe a picture of width by height pixels
// stored upright (ExifBlock::fitToPicture), for any format that holds one;
// empty when there is none to carry or it is no TIFF structure.
std::vector<uint8_t> fittedExif(std::span<const uint8_t> exif, int width, int height);
// The same for its XMP packet (XmpPacket::fitToPicture); empty when none.
std::string fittedXmp(std::span<const uint8_t> xmp, int width, int height);
// The fitted XMP packet as one JPEG segment holds it (within MAX_XMP_SIZE,
// its padding given up where it must); empty when there is none or it
// cannot be made to fit.
std::string fittedXmpForJpeg(std::span<const uint8_t> xmp, int width, int height);

// Rewrites the head of a whole JPEG file whose picture is now width by
// height pixels stored upright, into `out`: its EXIF block and XMP packet
// fitted to the picture (ExifBlock::fitToPicture, XmpPacket::fitToPicture),
// the XMP extension and the multi-picture block (whose previews show the
// picture as it was) left out, every other byte as it was.
Result refit(const uint8_t* data, size_t size, int width, int height, ByteBlock& out);

} // namespace Codecs::JpegMetadata
