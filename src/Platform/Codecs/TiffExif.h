// A photo's EXIF block carried into a TIFF file written from its picture.
// A TIFF file holds EXIF data in its own tags: the camera's texts (maker,
// model, date and the like) in its first image directory, the EXIF and GPS
// directories linked from there. libtiff writes the first directory with
// the texts and two links still to be set; the block's EXIF and GPS
// directories then follow the file whole, their offsets moved by where the
// block lies, and the links are pointed at them.
#pragma once

#include "Platform/Codecs/CodecTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Codecs::TiffExif {

// What the first directory of a TIFF file takes over from an EXIF block
// (its texts: description, maker, model, software, date, artist,
// copyright), by tag.
std::vector<std::pair<uint16_t, std::string>> imageTexts(const std::vector<uint8_t>& block);

// Whether the block's first directory links to an EXIF directory (0x8769)
// and to a GPS directory (0x8825): the links the TIFF file's first
// directory is to hold.
struct Links {
    bool exif = false;
    bool gps = false;
};
Links linksOf(const std::vector<uint8_t>& block);

// Appends the block to a whole TIFF file of the same byte order whose first
// directory holds the links `linksOf` named (written as 0), and points them
// at the block's directories. False, the file as it was, when memory ran
// short or the file lacks a link.
bool attach(ByteBlock& tiff, const std::vector<uint8_t>& block);

} // namespace Codecs::TiffExif
