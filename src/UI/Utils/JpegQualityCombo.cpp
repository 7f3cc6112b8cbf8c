/*
 * Offers the JPEG quality presets in a combo box and reads the chosen quality back from the item's
 * data, not its caption.
 */
#include "UI/Utils/JpegQualityCombo.h"

#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QComboBox>

namespace ImageUtils {

void fillJpegQualityCombo(QComboBox& combo, int32_t quality)
{
    SL_ASSERT(quality >= 1 && quality <= 100);
    // Items already present would shift the presets, whose index selects the item below.
    SL_ASSERT(combo.count() == 0);
    for (const JpegQualityPreset& preset : JpegQualityPresets)
        combo.addItem(QString::fromWCharArray(Utils::StringTable::get(preset.nameId)), preset.quality);
    combo.setCurrentIndex(nearestJpegQualityPreset(quality));
}

int32_t getJpegQualityFromCombo(const QComboBox& combo)
{
    SL_ASSERT(combo.currentIndex() >= 0);
    return combo.currentData().toInt();
}

} // namespace ImageUtils
