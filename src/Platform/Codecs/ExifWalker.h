// The one reader of the TIFF/EXIF tag directories of an image file.
//
// It finds the TIFF structure of a file (a TIFF file or a TIFF-based camera
// raw file, the EXIF block of a JPEG file, the JPEG preview of a Fujifilm raw
// file, the TIFF block of a Minolta raw file) and reports every entry of its
// image directories (unforced), of the EXIF directory and of the GPS directory
// (both forced).
//
// The reader trusts nothing it reads: every offset and size is checked against
// the block before it is used, each directory is visited at most once (so
// directories that point at each other end the walk), and the number of
// directories and entries is capped. A damaged block gives the entries that
// could be read; a JPEG segment cut off by the end of the file is read as far
// as it goes; nothing outside the block is ever touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Codecs::ExifWalker {

// Most directories walked in one TIFF block, sub-directories included.
constexpr int MAX_DIRECTORIES = 64;

struct ExifEntry {
    uint16_t tag;
    uint16_t type;         // the TIFF field type
    uint32_t length;       // of the value, in bytes
    const uint8_t* value;  // the value's bytes as they lie in the file
    bool forced;           // from the EXIF or GPS directory
    bool littleEndian;     // the block's byte order
    int directory;         // 0 for the first image directory, then in walking order
};

using EntryFn = std::function<void(const ExifEntry&)>;

// Reports the entries of a whole file's bytes. Returns whether a TIFF
// structure was found (even when it held no readable entry).
bool walkFile(const uint8_t* data, size_t size, const EntryFn& onEntry);

// Reports the entries of one TIFF block ("II*\0" or "MM\0*" and what
// follows); offsets inside it are relative to its first byte.
bool walkTiff(const uint8_t* data, size_t size, const EntryFn& onEntry);

} // namespace Codecs::ExifWalker
