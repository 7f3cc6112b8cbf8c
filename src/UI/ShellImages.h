// The pictures of the application shell by image number: 104 the splash
// screen (500 x 300), 133 the About box's picture. They are SVG files
// compiled into the program and rendered sharp at any device pixel ratio.
#pragma once

#include <QImage>

#include <cstdint>

namespace UI::ShellImages {

constexpr uint32_t SPLASH_PICTURE = 104;
constexpr uint32_t ABOUT_PICTURE = 133;

// The picture at its own size in device-independent pixels, rendered for
// the ratio; a null image for an unknown number.
QImage render(uint32_t id, qreal devicePixelRatio);

} // namespace UI::ShellImages
