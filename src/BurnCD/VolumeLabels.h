// Disc labels kept apart from the labels of the media already in the media
// library (compared without regard to letter case).
#pragma once

#include "Utils/Utils.h"

namespace BurnCD {

bool isVolumeLabelInUse(const tstring& label);
// The label itself when no known medium has it (from start number 1), else
// the first free "<label> #n" for n from the start number (at least 2),
// the label cut so that the whole stays within 16 characters. True when the
// result differs from the label. Past 999 fails the assertion check.
bool makeUniqueVolumeLabel(const tstring& label, int startingNum, tstring& result);

} // namespace BurnCD
