// One text line of the progress dialog, as the session last sent it.
#pragma once

#include "Utils/Utils.h"

namespace Utils::UI {

struct ProgressLine {
    tstring text;
    // The text is a file path, shortened with "..." to the line's width.
    bool isPath = false;

    bool operator==(const ProgressLine& other) const = default;
};

} // namespace Utils::UI
