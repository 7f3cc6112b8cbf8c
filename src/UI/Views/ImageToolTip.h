// The tooltip text of a catalogued image (thumbnails, the big image, the
// status bar).
#pragma once

#include "Utils/Utils.h"

namespace Data {
class Image;
class Revision;
}

namespace Utils::UI {

// The image's file description (formatFileDescription): its file name, and
// the current revision's file size and dimensions, and the active file's
// modification time (none without an active file).
tstring getImageToolTipText(const Data::Image& image, const Data::Revision& currentRevision);

} // namespace Utils::UI
