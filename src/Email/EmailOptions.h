// The options of one e-mail sending: the size and format of the attached
// copies and whether the body lists the images' descriptions. Kept in the
// preferences node "Email".
#pragma once

#include "Images/ImageOutputOptions.h"

namespace Email {

struct EmailOptions {
    // A box of 640 x 480, the format unchanged, JPEG quality 80.
    ImageOutputOptions options{DEFAULT_BOX_WIDTH, DEFAULT_BOX_HEIGHT};
    bool includeDescriptions = true;

    static constexpr int32_t DEFAULT_BOX_WIDTH = 640;
    static constexpr int32_t DEFAULT_BOX_HEIGHT = 480;
    static constexpr int32_t DEFAULT_JPEG_QUALITY = 80;

    // "Resize To", "File Format", "JPEG Quality" and "Include Image
    // Descriptions"; what is missing or out of range takes its default.
    void load();
    void save() const;
};

} // namespace Email
