// The image-size box of the output options (web albums, e-mail, export).
//
// Its items are sizes: a box (width x height) or a square of one side; a
// square of -1 is the source size ("Full Size"). Each item holds
// width | height << 16 (16 bits each, as signed values) as its data.
#pragma once

#include <cstdint>

class QComboBox;
struct ImageOutputOptions;

namespace Utils::UI {

struct ImageSizeItem {
    int16_t width;  // -1 with height 0: the source size; -2 ends a table
    int16_t height; // 0 or less: a square of `width`
};

// Fills an empty box from a table ended by a width of -2 (a box that has
// items already keeps them), then selects the entry nearest to `selected`
// in the same mode: boxes by their larger side, squares by their side (the
// source size only matches itself), the first on a tie, item 0 when none
// matches.
void fillImageSizeCombo(QComboBox& combo, const ImageSizeItem* sizes, const ImageOutputOptions& selected);

// The selected item's size into `options` (its format is kept).
void getSelectedImageSize(const QComboBox& combo, ImageOutputOptions& options);

} // namespace Utils::UI
