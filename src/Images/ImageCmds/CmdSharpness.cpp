/*
 * Sharpens or softens a bitmap by the one signed value that the base class checks, stores and
 * loads.
 */
#include "Images/ImageCmds/CmdSharpness.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

bool CmdSharpness::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                          ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              // The sign goes through unchanged, and a value of 0 gets no shortcut
                              // here: the bitmap call is still made.
                              return src.changeSharpness(_value, dst, p);
                          });
}

tstring CmdSharpness::getName() const
{
    return Utils::StringTable::load(865);
}

std::unique_ptr<ImageEditCmd> CmdSharpness::clone() const
{
    return std::make_unique<CmdSharpness>(*this);
}

} // namespace Images
