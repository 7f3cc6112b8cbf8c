// The description of a file that tooltips and the status bar show.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace Utils::UI {

// Four lines (string 109): the file name; the size ("2.28 MB"); the
// dimensions ("640 x 480 pixels"); the modification time as the user's
// short date and time without seconds, in local time. A size, dimensions
// or time of 0 gives an empty line.
tstring formatFileDescription(const tstring& fileName, uint64_t size, int width, int height,
                              int64_t modifiedTime);

} // namespace Utils::UI
