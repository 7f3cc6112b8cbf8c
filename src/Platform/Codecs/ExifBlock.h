// A photo's EXIF block carried into a file written from its picture: the
// block (from its TIFF header on, as a JPEG file's APP1 segment holds it
// after "Exif\0\0") is copied from the source, then made to describe the
// new picture. Everything is read through the one EXIF walker, so every
// offset is checked against the block before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Codecs::ExifBlock {

// The largest block a JPEG file can carry: an APP1 segment holds at most
// 65533 bytes after its length, "Exif\0\0" included.
constexpr size_t MAX_BLOCK_SIZE = 65533 - 6;

// A copy of the EXIF block of JPEG bytes; empty when they carry none, when
// it is no TIFF structure, or when it is larger than MAX_BLOCK_SIZE.
std::vector<uint8_t> copyFromJpeg(const uint8_t* data, size_t size);

// Makes a copied block describe a picture of width by height pixels that
// is stored upright, and leaves in it no picture of the photo as it was:
// - the orientation of the first image directory becomes 1;
// - every pixel size (ImageWidth and ImageLength of the first image
//   directory, PixelXDimension and PixelYDimension of the EXIF directory)
//   becomes the new size, whatever its type and count: the entry is
//   rewritten in place as one SHORT, or one LONG for a size above 65535.
//   Tags the block lacks are not added;
// - the thumbnail goes: the first image directory no longer links on, and
//   the directories after it, their values and the thumbnail's bytes (a
//   JPEG stream or strips) are zeroed, and cut off where they end the block;
// - a JPEG stream still inside (a camera's preview in its maker note) is
//   zeroed, and so is the start of one that lies outside every kept value.
// Nothing that a kept directory or value occupies is touched by the last
// two, whatever a damaged block's offsets say. False, nothing changed, when
// the bytes are no TIFF structure.
bool fitToPicture(std::vector<uint8_t>& block, int width, int height);

} // namespace Codecs::ExifBlock
