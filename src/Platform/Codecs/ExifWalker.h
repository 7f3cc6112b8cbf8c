// The one reader of the TIFF/EXIF tag directories of an image file.
//
// It finds the TIFF structure of a file (a TIFF file or a TIFF-based camera
// raw file, the EXIF block of a JPEG file, the JPEG preview of a Fujifilm raw
// file, the TIFF block of a Minolta raw file) and reports every entry of its
// image directories (unforced), of the EXIF directory and of the GPS directory
// (both forced).
//
// It also finds the TIFF blocks a JPEG stream carries before its image data
// (the EXIF block, and the multi-picture block of a camera's previews), and
// says where the chain of image directories (IFD0 -> IFD1 ...) links on, so
// that a caller can follow or cut that chain without a reader of its own.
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
    int chainIndex;        // place in the chain of image directories that starts with the first
                           // (0, 1, ...); -1 in any other directory
};

// A directory the walk visited, reported after its entries.
struct ExifDirectory {
    int directory;       // as in ExifEntry
    int chainIndex;      // as in ExifEntry
    bool forced;         // the EXIF or GPS directory
    const uint8_t* link; // the 4 bytes linking a chain directory to the next one (0: none), or
                         // null when it is no chain directory or its link lies outside the block
    const uint8_t* entries; // its first 12-byte entry (every entry, whatever its type, can be
    uint32_t entryCount;    // read there): as many as the block holds of those it declares
};

using EntryFn = std::function<void(const ExifEntry&)>;
using DirectoryFn = std::function<void(const ExifDirectory&)>;

// Reports the entries of a whole file's bytes. Returns whether a TIFF
// structure was found (even when it held no readable entry).
bool walkFile(const uint8_t* data, size_t size, const EntryFn& onEntry);

// Reports the entries of one TIFF block ("II*\0" or "MM\0*" and what
// follows); offsets inside it are relative to its first byte.
bool walkTiff(const uint8_t* data, size_t size, const EntryFn& onEntry, const DirectoryFn& onDirectory = {});

// The TIFF blocks of a JPEG stream, from its segments before the image data:
// the first APP1 "Exif" block and the first APP2 "MPF" (multi-picture) block,
// each from its TIFF header on. A segment cut off by the end of the bytes is
// taken as far as it goes. Null and 0 for a block the stream does not carry.
struct JpegBlocks {
    const uint8_t* exif = nullptr;
    size_t exifSize = 0;
    const uint8_t* multiPicture = nullptr;
    size_t multiPictureSize = 0;
};
JpegBlocks findJpegBlocks(const uint8_t* data, size_t size);

// Numbers as a block stores them.
uint16_t read16(const uint8_t* p, bool littleEndian);
uint32_t read32(const uint8_t* p, bool littleEndian);
// The value of an entry holding one SHORT or LONG; false for any other.
bool singleNumber(const ExifEntry& entry, uint32_t& value);

} // namespace Codecs::ExifWalker
