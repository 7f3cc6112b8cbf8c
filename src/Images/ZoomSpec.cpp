#include "Images/ZoomSpec.h"

#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <algorithm>

namespace Images {

void ZoomSpec::load(const Preferences& node)
{
    type = node.getIntInRange(L"Zoom Type", ZOOM_FIT, ZOOM_FIT, ZOOM_PERCENT);
    percent = node.getIntInRange(L"Zoom Percent", 100, 1, 1600);
}

void ZoomSpec::save(const Preferences& node) const
{
    node.putInt(L"Zoom Type", type);
    node.putInt(L"Zoom Percent", percent);
}

QSize ZoomSpec::getZoomedSize(QSize fullDimensions) const
{
    if (type == ZOOM_FIT) {
        SL_ASSERT_MSG(fullDimensions.width() > 0 && fullDimensions.height() > 0,
                      L"fullDimensions.Width > 0 && fullDimensions.Height > 0");
        SL_ASSERT_MSG(clientDimensions.width() > 0 && clientDimensions.height() > 0,
                      L"clientDimensions.Width > 0 && clientDimensions.Height > 0");
        return ImageUtils::fitSize(fullDimensions, clientDimensions, true, false);
    }
    SL_ASSERT(percent > 0);
    const int width = static_cast<int>(int64_t(percent) * fullDimensions.width() / 100);
    const int height = static_cast<int>(int64_t(percent) * fullDimensions.height() / 100);
    return QSize(std::max(width, 1), std::max(height, 1));
}

int32_t ZoomSpec::getPercent(QSize fullDimensions) const
{
    if (type == ZOOM_PERCENT)
        return percent;
    const QSize zoomed = getZoomedSize(fullDimensions);
    return std::max(1, static_cast<int32_t>(int64_t(zoomed.width()) * 100 / fullDimensions.width()));
}

bool ZoomSpec::operator==(const ZoomSpec& other) const
{
    if (type != other.type)
        return false;
    if (type == ZOOM_FIT)
        return clientDimensions == other.clientDimensions;
    return percent == other.percent;
}

} // namespace Images
