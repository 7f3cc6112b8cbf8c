// The state of an item's thumbnail, set by the thumbnail jobs and read by the
// album database and the drawers. The pending state always comes with a
// valid request id, every other state with none.
#pragma once

#include <cstdint>

enum ThumbnailState : int32_t {
    NO_THUMBNAIL_HERE = -1,
    THUMBNAIL_PENDING = 0,
    THUMBNAIL_OK = 1,
    THUMBNAIL_FAILED_INVALID_FILE = 2,
    THUMBNAIL_MISSING_NO_FILE = 3,
    THUMBNAIL_FAILED_NOT_PERMITTED = 4,
};
