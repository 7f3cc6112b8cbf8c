// Shortening a file path to a width, the way a file manager does: the
// beginning and the file name stay, folders in between give way to "...".
#pragma once

#include <QString>

class QFontMetrics;

namespace Utils::UI::PathCompaction {

// The path itself when it fits in width pixels; otherwise the path with
// folders after its first component replaced by "...", dropping as few as
// possible; when even ".../name" does not fit, the name ends in "...".
QString compact(const QString& path, const QFontMetrics& metrics, int width);

} // namespace Utils::UI::PathCompaction
