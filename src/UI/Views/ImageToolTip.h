// The tooltip text of a catalogued image (thumbnails, the big image, the
// status bar), and what the views say of a file whose picture cannot be read.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Data {
class Image;
class Revision;
}

namespace Utils::UI {

// The image's file description (formatFileDescription): its file name, and
// the current revision's file size and dimensions, and the active file's
// modification time (none without an active file). For an image whose
// picture could not be read: its file name and getUnreadableImageText.
tstring getImageToolTipText(const Data::Image& image, const Data::Revision& currentRevision);

// "The file could not be read: <why>" for a file there whose picture cannot
// be read, with the decoder's (or the system's) reason; empty when it reads
// or is not there. The answer for a file is kept while its size and time
// stay, so the status bar may ask at every refresh. User-interface thread.
tstring getUnreadableFileText(const std::filesystem::path& path);

// The same for a catalogued image whose current revision has no picture
// (no dimensions): asked of its active file; empty for any other image.
tstring getUnreadableImageText(const Data::Image& image, const Data::Revision& currentRevision);

} // namespace Utils::UI
