// The remembered proportion of the crop tools ("Dialogs/Crop") and the
// radio buttons that choose it: the crop panel, the big image panel and the
// batch crop dialog share them. The button ids are those of the dialogs'
// button groups.
#pragma once

#include "Images/AspectRatio.h"

namespace CropDlgHelper {

enum ButtonId : int {
    IDC_RATIO_MANUAL = 1292,
    IDC_RATIO_4X6 = 1293,
    IDC_RATIO_5X7 = 1294,
    IDC_RATIO_8X10 = 1295,
    IDC_RATIO_SQUARE = 1296,
};

// 4 : 6 when nothing is stored; 0 reads as 1; -1 in either part is MANUAL.
Utils::UI::AspectRatio loadCropOptions();
// Each part must be MANUAL or positive.
void saveCropOptions(const Utils::UI::AspectRatio& ratio);
// The button of a ratio, by the smaller of its two parts (the orientation
// does not count); a ratio of no button fails the assertion check.
int aspectRatioToButton(const Utils::UI::AspectRatio& ratio);
// The ratio of a button; another id fails the assertion check.
Utils::UI::AspectRatio buttonToAspectRatio(int buttonId);

} // namespace CropDlgHelper
