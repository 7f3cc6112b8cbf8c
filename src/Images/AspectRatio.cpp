#include "Images/AspectRatio.h"

#include <utility>

namespace Utils::UI {

void AspectRatio::orient(int32_t sizeWidth, int32_t sizeHeight)
{
    const bool portrait = sizeWidth < sizeHeight;
    if (portrait ? width > height : width < height)
        std::swap(width, height);
}

} // namespace Utils::UI
