/*
 * Stores output options in a preferences section and restores them, with the size packed into one
 * text whose comma tells a box from a square. What formatResizeTo writes for a positive box, a
 * positive maxSize or -1, parseResizeTo reads back to the same mode and numbers.
 */
#include "Images/ImageOutputOptions.h"

#include "Utils/Preferences.h"

#include <cwchar>

void FileFormatSpec::save(const Preferences& section) const
{
    section.putInt(L"File Format", fileFormat);
    section.putInt(L"JPEG Quality", jpegQuality);
}

void FileFormatSpec::load(const Preferences& section, ImageFileFormat defaultFormat, int32_t defaultQuality)
{
    // The range keeps the number a valid index into the format table, which has a row for each
    // value up to this limit.
    fileFormat = ImageFileFormat(section.getIntInRange(L"File Format", defaultFormat, 0, NUM_IMAGE_FILE_FORMATS - 1));
    jpegQuality = section.getIntInRange(L"JPEG Quality", defaultQuality, 1, 100);
}

void ImageOutputOptions::saveResizeTo(const Preferences& section) const
{
    section.put(L"Resize To", formatResizeTo());
    formatSpec.save(section);
}

void ImageOutputOptions::loadResizeTo(const Preferences& section, int32_t defaultUseBox, int32_t defaultMaxSize,
                                      int32_t defaultBoxWidth, int32_t defaultBoxHeight,
                                      ImageFileFormat defaultFormat, int32_t defaultQuality)
{
    parseResizeTo(section.get(L"Resize To", L""), defaultUseBox, defaultMaxSize, defaultBoxWidth, defaultBoxHeight);
    formatSpec.load(section, defaultFormat, defaultQuality);
}

tstring ImageOutputOptions::formatResizeTo() const
{
    if (useBox)
        return Utils::formatted(L"%d,%d", boxWidth, boxHeight);
    return Utils::formatted(L"%d", maxSize);
}

void ImageOutputOptions::parseResizeTo(const tstring& text, int32_t defaultUseBox, int32_t defaultMaxSize,
                                       int32_t defaultBoxWidth, int32_t defaultBoxHeight)
{
    int w = 0, h = 0;
    // swscanf returns how many numbers it filled: "800,600" gives 2 and a box, while "800" gives 1
    // and is left to the second scan.
    if (std::swscanf(text.c_str(), L"%d,%d", &w, &h) == 2 && w > 0 && h > 0) {
        useBox = 1;
        boxWidth = w;
        boxHeight = h;
        maxSize = -1;
        return;
    }
    int n = 0;
    // -1 is let through because it stands for the source size; 0 is refused, as fitSize needs a
    // container above 0.
    if (std::swscanf(text.c_str(), L"%d", &n) == 1 && (n > 0 || n == -1)) {
        useBox = 0;
        maxSize = n;
        boxWidth = boxHeight = 0;
        return;
    }
    useBox = defaultUseBox;
    maxSize = defaultMaxSize;
    boxWidth = defaultBoxWidth;
    boxHeight = defaultBoxHeight;
}
