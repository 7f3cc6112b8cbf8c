// The format of converted output: a target format (FMT_UNCHANGED keeps the
// source's) and the JPEG quality.
#pragma once

#include "Images/ImageFileFormat.h"

class Preferences;

struct FileFormatSpec {
    ImageFileFormat fileFormat = FMT_UNCHANGED;
    int32_t jpegQuality = 80; // 1 to 100

    FileFormatSpec() = default;
    FileFormatSpec(ImageFileFormat format, int32_t quality) : fileFormat(format), jpegQuality(quality) {}

    // The quality counts only for JPEG and for the unchanged format.
    bool operator==(const FileFormatSpec& other) const
    {
        if (fileFormat != other.fileFormat)
            return false;
        if (fileFormat == FMT_JPEG || fileFormat == FMT_UNCHANGED)
            return jpegQuality == other.jpegQuality;
        return true;
    }
    bool operator!=(const FileFormatSpec& other) const { return !(*this == other); }

    // "File Format" and "JPEG Quality" of a preferences section; missing or
    // out-of-range values give the defaults, which are written back.
    void save(const Preferences& section) const;
    void load(const Preferences& section, ImageFileFormat defaultFormat, int32_t defaultQuality);
};
