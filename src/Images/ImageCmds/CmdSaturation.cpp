/*
 * Changes the saturation of a bitmap by the one signed value the command holds.
 */
#include "Images/ImageCmds/CmdSaturation.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

bool CmdSaturation::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                          ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              // The value is read through this when the lambda runs, so it must
                              // not change during the operation.
                              return src.changeSaturation(_value, dst, p);
                          });
}

tstring CmdSaturation::getName() const
{
    return Utils::StringTable::load(864);
}

std::unique_ptr<ImageEditCmd> CmdSaturation::clone() const
{
    return std::make_unique<CmdSaturation>(*this);
}

} // namespace Images
