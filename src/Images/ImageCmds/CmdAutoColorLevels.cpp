/*
 * Runs the automatic levels stretch on a bitmap through applyOperation and stores itself as a
 * record without parameter bytes.
 */
#include "Images/ImageCmds/CmdAutoColorLevels.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

bool CmdAutoColorLevels::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                               ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              return src.autoColorLevels(dst, p);
                          });
}

tstring CmdAutoColorLevels::getName() const
{
    return Utils::StringTable::load(862);
}

std::unique_ptr<ImageEditCmd> CmdAutoColorLevels::clone() const
{
    return std::make_unique<CmdAutoColorLevels>(*this);
}

void CmdAutoColorLevels::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 0);
}

bool CmdAutoColorLevels::deserialize(const EditRecord& record)
{
    // There is nothing to read back, so the record check is the whole load and the command itself
    // does not change.
    return isMyRecord(record, VERSION_1, 0);
}

} // namespace Images
