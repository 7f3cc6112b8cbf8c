#pragma once

#include <cstdint>

namespace Utils::UI {

// The proportion of a crop, width : height, or MANUAL (-1 : -1) for free
// proportions.
struct AspectRatio {
    static constexpr int32_t MANUAL = -1;

    int32_t width = MANUAL;
    int32_t height = MANUAL;

    bool isManual() const { return width == MANUAL || height == MANUAL; }
    // Turns the ratio upright for a portrait size (width < height) and lying
    // for any other size.
    void orient(int32_t sizeWidth, int32_t sizeHeight);

    bool operator==(const AspectRatio& other) const = default;
};

} // namespace Utils::UI
