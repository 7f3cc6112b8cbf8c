#pragma once

#include <cstdint>

class Preferences;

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

    // The keys "Aspect Ratio Width" and "Aspect Ratio Height" of a section:
    // 4 : 6 when absent, each side 1 to 100 (0 reads as 1), MANUAL when
    // either side is -1.
    void load(const Preferences& section);
    void save(const Preferences& section) const;

    bool operator==(const AspectRatio& other) const = default;
};

} // namespace Utils::UI
