// The JPEG quality drop-down list of the format dialogs: the presets "Low",
// "Medium", "High" and "Very High", each item holding its quality.
#pragma once

#include <cstdint>

class QComboBox;

namespace ImageUtils {

// Fills an empty list with the presets and selects the one nearest to the
// quality (1 to 100).
void fillJpegQualityCombo(QComboBox& combo, int32_t quality);
// The quality of the selected preset (an item must be selected).
int32_t getJpegQualityFromCombo(const QComboBox& combo);

} // namespace ImageUtils
