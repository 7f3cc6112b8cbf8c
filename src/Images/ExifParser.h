// The tags of an image file's TIFF/EXIF directories, reported to an
// ExifTagsObserver; the walk and its rules are Codecs::ExifWalker's.
#pragma once

#include "Platform/Codecs/ExifWalker.h"

#include <cstddef>
#include <cstdint>

namespace Images {

class ExifTagsObserver;

namespace ExifParser {

// Most directories walked in one TIFF block, sub-directories included.
constexpr int MAX_DIRECTORIES = Codecs::ExifWalker::MAX_DIRECTORIES;

// Reports the tags of a whole file's bytes. Returns whether a TIFF structure
// was found (even when it held no readable entry).
bool parseFile(const uint8_t* data, size_t size, ExifTagsObserver& observer);

// Reports the tags of one TIFF block ("II*\0" or "MM\0*" and what follows);
// offsets inside it are relative to its first byte.
bool parseTiff(const uint8_t* data, size_t size, ExifTagsObserver& observer);

} // namespace ExifParser
} // namespace Images
