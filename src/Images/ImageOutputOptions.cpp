#include "Images/ImageOutputOptions.h"

#include <cwchar>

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
    if (std::swscanf(text.c_str(), L"%d,%d", &w, &h) == 2 && w > 0 && h > 0) {
        useBox = 1;
        boxWidth = w;
        boxHeight = h;
        maxSize = -1;
        return;
    }
    int n = 0;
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
