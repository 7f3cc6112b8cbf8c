/*
 * Turns a crop ratio to suit a picture and keeps it in the preferences.
 */
#include "Images/AspectRatio.h"

#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <utility>

namespace Utils::UI {

void AspectRatio::orient(int32_t sizeWidth, int32_t sizeHeight)
{
    const bool portrait = sizeWidth < sizeHeight;
    // For 600 x 800, 6 : 4 becomes 4 : 6. A square counts as lying, and equal sides, MANUAL
    // included, stay put.
    if (portrait ? width > height : width < height)
        std::swap(width, height);
}

void AspectRatio::load(const Preferences& section)
{
    width = section.getIntInRange(L"Aspect Ratio Width", 4, -1, 100);
    height = section.getIntInRange(L"Aspect Ratio Height", 6, -1, 100);
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    // One manual side makes both manual, so -1 : 5 loads as -1 : -1.
    if (width == MANUAL || height == MANUAL)
        width = height = MANUAL;
}

void AspectRatio::save(const Preferences& section) const
{
    SL_ASSERT((width == MANUAL || width > 0) && (height == MANUAL || height > 0));
    section.putInt(L"Aspect Ratio Width", width);
    section.putInt(L"Aspect Ratio Height", height);
}

} // namespace Utils::UI
