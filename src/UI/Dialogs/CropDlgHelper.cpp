/*
 * Translates between crop ratios and radio button ids, and loads and saves the ratio under one
 * shared preferences node.
 */
#include "UI/Dialogs/CropDlgHelper.h"

#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <algorithm>

namespace CropDlgHelper {

namespace {

Preferences cropNode()
{
    return Preferences(L"/Dialogs/Crop");
}

} // namespace

Utils::UI::AspectRatio loadCropOptions()
{
    Utils::UI::AspectRatio ratio;
    ratio.load(cropNode());
    return ratio;
}

void saveCropOptions(const Utils::UI::AspectRatio& ratio)
{
    ratio.save(cropNode());
}

int aspectRatioToButton(const Utils::UI::AspectRatio& ratio)
{
    // 4 : 6 and 6 : 4 both give 4 and so the same button. MANUAL is -1, below the positive parts,
    // so one manual part is enough to pick the manual button.
    switch (std::min(ratio.width, ratio.height)) {
    case Utils::UI::AspectRatio::MANUAL:
        return IDC_RATIO_MANUAL;
    case 1:
        return IDC_RATIO_SQUARE;
    case 4:
        return IDC_RATIO_4X6;
    case 5:
        return IDC_RATIO_5X7;
    case 8:
        return IDC_RATIO_8X10;
    }
    SL_ASSERT_MSG(false, L"a crop ratio of no button");
    return IDC_RATIO_MANUAL;
}

// The smaller part comes first, so 6 : 4 sent through aspectRatioToButton() and back returns as 4
// : 6.
Utils::UI::AspectRatio buttonToAspectRatio(int buttonId)
{
    switch (buttonId) {
    case IDC_RATIO_MANUAL:
        return {Utils::UI::AspectRatio::MANUAL, Utils::UI::AspectRatio::MANUAL};
    case IDC_RATIO_4X6:
        return {4, 6};
    case IDC_RATIO_5X7:
        return {5, 7};
    case IDC_RATIO_8X10:
        return {8, 10};
    case IDC_RATIO_SQUARE:
        return {1, 1};
    }
    SL_ASSERT_MSG(false, L"no crop ratio button");
    return {};
}

} // namespace CropDlgHelper
