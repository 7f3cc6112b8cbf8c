// The answers of the image gopher when it is asked for a usable file of an
// image, as the imaging code that reaches the catalogue through an
// interface of its own sees them.
#pragma once

#include <cstdint>

namespace Images {

enum ImageFetchStatus : int32_t {
    IMAGE_READY = 0,
    IMAGE_MISSING = 1,
    IMAGE_NOT_RESTORED = 2,
    IMAGE_MEDIA_NOT_CONNECTED = 3,
};

} // namespace Images
