// The pictures of the image viewers that belong to this program alone: the
// magnifier cursors and the picture shown while an image is read. They are
// SVG drawings compiled in as resources, rendered for the screen's scale.
#pragma once

#include <QCursor>
#include <QImage>

namespace ViewerPictures {

enum Magnifier { ZOOM_PLAIN, ZOOM_IN, ZOOM_OUT };

QCursor zoomCursor(Magnifier kind);
// At the primary screen's device pixel ratio; null when it cannot be drawn.
QImage readingPicture();

} // namespace ViewerPictures
