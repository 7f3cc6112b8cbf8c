// The image file formats the program knows. The numbers are stored (the
// preference "File Format") and must not change.
#pragma once

#include <cstdint>

enum ImageFileFormat : int32_t {
    FMT_UNCHANGED = 0,
    FMT_JPEG = 1,
    FMT_GIF = 2,
    FMT_PNG = 3,
    FMT_BMP = 4,
    FMT_TIFF = 5,
    FMT_WMF = 6,
    FMT_EMF = 7,
    FMT_PCX = 8,
    FMT_TGA = 9,
    FMT_PPM = 10,
    FMT_PSD = 11,
    FMT_CRW = 12,
    FMT_CR2 = 13,
    FMT_NEF = 14,
    FMT_SRF = 15,
    FMT_ORF = 16,
    FMT_MRW = 17,
    FMT_RAF = 18,
    FMT_PEF = 19,
    FMT_DCR = 20,
    FMT_RAW = 21,
    FMT_DNG = 22,
    NUM_IMAGE_FILE_FORMATS = 23,
};

// One row of the table of formats.
struct FileFormatRow {
    int32_t vendorCode;      // the format's fixed numeric code (0 for raw)
    int32_t estimate;        // bytes per 1000 pixels of output, -1 when none is fixed
    const wchar_t* name;     // short upper-case name
    uint32_t descriptionId;  // string-table id of the description
    const wchar_t* extensions; // "/ext1/ext2/", lower case
    const wchar_t* progId;
};

// Rows 0 (empty) to 22, and a terminating row 23 whose extension list is null.
extern const FileFormatRow FileFormatTable[NUM_IMAGE_FILE_FORMATS + 1];

// JPEG, GIF, PNG, BMP, TIFF, PCX, TGA and PPM.
bool isFileFormatWriteable(ImageFileFormat fileFormat);

// CRW and NEF to DNG: the formats of the raw decoder. CR2 is not counted
// (see CNBitmap for how CR2 files are read).
bool isRawFormat(ImageFileFormat fileFormat);

inline bool isValidFileFormat(int value)
{
    return value > FMT_UNCHANGED && value < NUM_IMAGE_FILE_FORMATS;
}
