// The names of paper sizes, for the print window's paper line: a table of
// the common sheets and envelopes with their codes (the numbers of
// QPageSize::windowsId), and the lookup from a size to a name.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace Print::PaperNames {

struct PaperName {
    uint16_t code;
    const wchar_t* name;
    // Millimetres when 0 or more; inches, negated, when below 0; 0 x 0 for
    // a row that holds no size and never matches.
    double width;
    double height;
};

// The size of a row in tenths of a millimetre.
int16_t rowWidth(const PaperName& row);
int16_t rowHeight(const PaperName& row);

// The row for a size in tenths of a millimetre (portrait order as the
// caller has it) and a paper code: a row of exactly that size and code at
// once; else the row closest within 1 mm in both directions, the first
// such row on a tie unless a later one has the code; null when none is
// that close.
const PaperName* findPaper(int width, int height, int code);

// The paper's name, with `width` and `height` set to the row's size; or,
// when no row matches, the size as text ("21.0 x 29.7 cm", or in inches in
// a locale that does not measure in metric units: the default QLocale,
// the user's own unless the program set another), the size unchanged.
tstring describePaper(int& width, int& height, int code);

} // namespace Print::PaperNames
