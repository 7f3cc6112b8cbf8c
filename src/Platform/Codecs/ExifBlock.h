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
// is stored upright: the orientation becomes 1, and the pixel dimensions
// (PixelXDimension and PixelYDimension of the EXIF directory, ImageWidth
// and ImageLength of the first image directory) take the new size where
// the block has them. Tags the block lacks are not added. False, nothing
// changed, when the bytes are no TIFF structure.
bool fitToPicture(std::vector<uint8_t>& block, int width, int height);

} // namespace Codecs::ExifBlock
