// The size and format of converted output (web albums, e-mail, export and
// thumbnails): either a square of maxSize (-1: the source size) or a box.
#pragma once

#include "Images/FileFormatSpec.h"
#include "Utils/Utils.h"

struct ImageOutputOptions {
    int32_t useBox = 0;
    int32_t maxSize = -1;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    FileFormatSpec formatSpec;

    ImageOutputOptions() = default;
    // Box mode: fit into width by height.
    ImageOutputOptions(int32_t width, int32_t height) : useBox(1), maxSize(-1), boxWidth(width), boxHeight(height) {}

    bool operator==(const ImageOutputOptions& other) const
    {
        if (useBox != other.useBox || formatSpec != other.formatSpec)
            return false;
        if (useBox)
            return boxWidth == other.boxWidth && boxHeight == other.boxHeight;
        return maxSize == other.maxSize;
    }
    bool operator!=(const ImageOutputOptions& other) const { return !(*this == other); }

    // The stored "Resize To" text: "%d,%d" (box) or "%d" (maxSize).
    tstring formatResizeTo() const;
    // Takes a stored "Resize To" text: "w,h" with both above 0 gives a box;
    // "n" with n above 0 or -1 a square; anything else the defaults.
    void parseResizeTo(const tstring& text, int32_t defaultUseBox, int32_t defaultMaxSize,
                       int32_t defaultBoxWidth, int32_t defaultBoxHeight);

    // "Resize To" and the format spec of a preferences section.
    void saveResizeTo(const Preferences& section) const;
    void loadResizeTo(const Preferences& section, int32_t defaultUseBox, int32_t defaultMaxSize,
                      int32_t defaultBoxWidth, int32_t defaultBoxHeight, ImageFileFormat defaultFormat,
                      int32_t defaultQuality);
};
