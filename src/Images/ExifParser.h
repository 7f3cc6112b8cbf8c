// Our own reader of the TIFF/EXIF tag directories of an image file.
//
// It finds the TIFF structure of a file (a TIFF file or a TIFF-based camera
// raw file, the EXIF block of a JPEG file, the JPEG preview of a Fujifilm raw
// file, the TIFF block of a Minolta raw file) and reports every entry of its
// image directories (unforced), of the EXIF directory and of the GPS directory
// (both forced) to an ExifTagsObserver.
//
// The reader trusts nothing it reads: every offset and size is checked against
// the block before it is used, each directory is visited at most once (so
// directories that point at each other end the walk), and the number of
// directories and entries is capped. A damaged block gives the entries that
// could be read; nothing outside the block is ever touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Images {

class ExifTagsObserver;

namespace ExifParser {

// Most directories walked in one TIFF block, sub-directories included.
constexpr int MAX_DIRECTORIES = 64;

// Reports the tags of a whole file's bytes. Returns whether a TIFF structure
// was found (even when it held no readable entry).
bool parseFile(const uint8_t* data, size_t size, ExifTagsObserver& observer);

// Reports the tags of one TIFF block ("II*\0" or "MM\0*" and what follows);
// offsets inside it are relative to its first byte.
bool parseTiff(const uint8_t* data, size_t size, ExifTagsObserver& observer);

} // namespace ExifParser
} // namespace Images
