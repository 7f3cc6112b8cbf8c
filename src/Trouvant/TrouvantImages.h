// The crash-report program's own pictures, drawn from the SVG files compiled
// in as resources: the program's icon and the crash dialog's title picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace TrouvantImages {

// The title picture's size in device-independent pixels.
constexpr int TITLE_SIZE = 48;

// The program's icon, sharp at 16, 32 and 48 pixels.
QIcon appIcon();
// The title picture at the given device pixel ratio; null when its resource
// is missing.
QPixmap titlePicture(qreal devicePixelRatio);

} // namespace TrouvantImages
