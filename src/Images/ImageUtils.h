// What the program knows of image file formats and of converted output:
// the format of a path, output sizes and formats with their size estimate.
#pragma once

#include "Images/ImageFileFormat.h"
#include "Images/ImageOutputOptions.h"
#include "Utils/Utils.h"

#include <QSize>

#include <filesystem>
#include <string>

namespace ImageUtils {

// The JPEG quality presets of the option dialogs, in this order, with their
// string ids and output estimates (bytes per 1000 pixels).
struct JpegQualityPreset {
    int32_t quality;
    uint32_t nameId;
    int32_t estimate;
};
extern const JpegQualityPreset JpegQualityPresets[4];

// The format of a path by its extension; false (format untouched) when the
// extension is missing or unknown.
bool getFileFormat(const std::filesystem::path& path, ImageFileFormat& fileFormat);
// The same for a folder entry's name (one component, in UTF-8), without a
// path made of it: for a walk that looks at every file of a large tree.
bool getFileFormatOfName(const std::string& name, ImageFileFormat& fileFormat);

// The first extension of the format ("jpg", "tif"), without a dot.
tstring getFileFormatExtension(ImageFileFormat fileFormat);
// The short name ("JPEG").
tstring getFileFormatName(ImageFileFormat fileFormat);

// A directory entry that is an image file: a regular file of 1 to
// 0x7FFF0000 bytes with a known extension.
bool isImageFileEntry(const std::filesystem::directory_entry& entry);

// Fits an item into a container keeping its aspect; it changes only when
// shrinking is allowed and it is larger in a side, or enlarging is allowed
// and it is smaller in both. A computed side of 0 becomes 1.
QSize fitSize(QSize itemSize, QSize containerSize, bool canShrink, bool canEnlarge);

// The size and format that output options give for a source, and the
// estimated size of the output file in bytes (also the result). Output is
// never enlarged; formats that cannot be written become JPEG.
int64_t getOutputSizeAndFormat(int sourceWidth, int sourceHeight, const std::filesystem::path& sourcePath,
                               const ImageOutputOptions& options, QSize& outSize,
                               ImageFileFormat& outFormat, int64_t& estimatedBytes);

// Gives a path the extension of the format that output to it in the given
// format (FMT_UNCHANGED: its own, when writeable) would have.
void adjustPathExtension(std::filesystem::path& path, ImageFileFormat fileFormat);

// The index of the preset nearest to a quality (the lower one on a tie).
int nearestJpegQualityPreset(int quality);

} // namespace ImageUtils
