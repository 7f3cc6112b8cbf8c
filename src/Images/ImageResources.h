// The program's pictures by number: "IMAGE" n.
//
// One table in the code (rows per subsystem in ImageResources/*.inc) says
// where each picture comes from: the program's own SVG, compiled in as
// ":/IMAGE/<n>.svg"; a freedesktop icon name, looked up in the desktop's
// icon theme with "breeze" as the fallback theme; or a picture the program
// draws itself (the busy animation's frames). An id that is not in the table
// has no picture: "the program holds IMAGE n" means exactly `contains(n)`.
//
// Pictures are rendered for a device pixel ratio and carry it, so a 16 x 16
// entry is 32 x 32 pixels at ratio 2 and still measures 16 x 16 logical
// pixels (QImage::deviceIndependentSize). Rendered pictures are kept, so a
// second load costs a lookup. Theme icons need a QGuiApplication; without one
// they load as null images.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace ImageResources {

// Draws the picture `id` into a transparent image of `pixels`.
using DrawFunction = QImage (*)(uint32_t id, QSize pixels);

struct Row {
    uint32_t id;
    int width; // logical pixels
    int height;
    // A freedesktop icon name; null for the program's own picture.
    const char* themeName;
    // Set for a picture drawn in code; null for the SVG or the theme icon.
    DrawFunction draw;
};

constexpr uint32_t PROGRESS_FIRST_FRAME = 144;
constexpr int PROGRESS_FRAME_COUNT = 6;

bool contains(uint32_t id);
// The picture's size in logical pixels; empty when there is none.
QSize logicalSize(uint32_t id);
// The picture rendered for `devicePixelRatio` (0: the application's), or a
// null image when the program holds no picture of that number or the theme
// has no such icon.
QImage load(uint32_t id, double devicePixelRatio = 0);

// Forgets the rendered pictures (for benchmarks that measure a first
// showing).
void clearCache();

// The whole table, for tests that walk it.
const Row* rows(size_t& count);

// Makes "breeze" the fallback icon theme unless one was chosen already.
void ensureFallbackIconTheme();

} // namespace ImageResources
