// The zoom of the viewers of single images (image mode and the slideshow):
// fit to the client area, or a percentage of the full size.
#pragma once

#include <QSize>

#include <cstdint>

class Preferences;

namespace Images {

struct ZoomSpec {
    enum Type : int32_t {
        ZOOM_FIT = 0,
        ZOOM_PERCENT = 1,
    };

    int32_t type = ZOOM_FIT;
    QSize clientDimensions{0, 0}; // not stored
    int32_t percent = 100;

    ZoomSpec() = default;
    ZoomSpec(int32_t type, QSize clientDimensions, int32_t percent)
        : type(type), clientDimensions(clientDimensions), percent(percent)
    {
    }

    // "Zoom Type" (0..1, default 0) and "Zoom Percent" (1..1600, default
    // 100) of the node ("Image Mode" or "Slideshow").
    void load(const Preferences& node);
    void save(const Preferences& node) const;

    // The size of the picture shown: fit shrinks the full size into the
    // client area keeping its aspect (never enlarging); a percentage scales
    // it, each side at least 1.
    QSize getZoomedSize(QSize fullDimensions) const;
    // The percentage the zoomed size is of the full size (at least 1).
    int32_t getPercent(QSize fullDimensions) const;

    // Fit specs are equal for equal client areas, percent specs for equal
    // percentages.
    bool operator==(const ZoomSpec& other) const;
    bool operator!=(const ZoomSpec& other) const { return !(*this == other); }
};

} // namespace Images
