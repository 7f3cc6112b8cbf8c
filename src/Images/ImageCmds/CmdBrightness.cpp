/*
 * Changes brightness, contrast and intensity in a single bitmap call, picks a display name from
 * the values that are set, and stores the three in a fixed 12-byte layout. The fields are public
 * and apply passes them on as they are, so code that sets them directly has to keep to the range
 * itself.
 */
#include "Images/ImageCmds/CmdBrightness.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

bool CmdBrightness::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                          ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              return src.changeBrightness(brightness, contrast, intensity, dst, p);
                          });
}

tstring CmdBrightness::getName() const
{
    // Values 0, 20, 10 take string 869 and 0, 0, 10 take 870. A brightness other than 0, or all
    // three at 0, falls through to 863.
    if (brightness == 0 && contrast != 0)
        return Utils::StringTable::load(869);
    if (brightness == 0 && contrast == 0 && intensity != 0)
        return Utils::StringTable::load(870);
    return Utils::StringTable::load(863);
}

std::unique_ptr<ImageEditCmd> CmdBrightness::clone() const
{
    return std::make_unique<CmdBrightness>(*this);
}

void CmdBrightness::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 12);
    EditParams::put32(record.modParams, 0, brightness);
    EditParams::put32(record.modParams, 4, contrast);
    EditParams::put32(record.modParams, 8, intensity);
}

bool CmdBrightness::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 12))
        return false;
    const int32_t values[3] = {EditParams::get32(record.modParams, 0),
                               EditParams::get32(record.modParams, 4),
                               EditParams::get32(record.modParams, 8)};
    // All three are checked before the first is assigned, so a refused record leaves the command
    // as it was.
    for (int32_t v : values)
        if (v < -100 || v > 100)
            return false;
    brightness = values[0];
    contrast = values[1];
    intensity = values[2];
    return true;
}

} // namespace Images
