// The program's images by resource number.
//
// The images that the windows show by number (the progress animation's
// frames 144 to 149, ...) are drawn by the program itself; an image that is
// not drawn here is looked for as ":/images/<number>.png" among the Qt
// resources linked into the program.
#pragma once

#include <QImage>

#include <cstdint>

namespace Utils::UI::ImageResources {

constexpr uint32_t PROGRESS_FIRST_FRAME = 144;
constexpr int PROGRESS_FRAME_COUNT = 6;

// The image of that number, or a null image when there is none.
QImage load(uint32_t id);

} // namespace Utils::UI::ImageResources
