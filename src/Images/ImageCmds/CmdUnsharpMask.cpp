/*
 * Applies an unsharp mask with three whole-number settings and stores them in a fixed 12-byte
 * layout. The settings are public fields that apply passes on as they are, so code that sets them
 * directly has to keep to the ranges that deserialize enforces.
 */
#include "Images/ImageCmds/CmdUnsharpMask.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

bool CmdUnsharpMask::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                           ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              return src.applyUnsharpMask(amount, radius, threshold, dst, p);
                          });
}

tstring CmdUnsharpMask::getName() const
{
    return Utils::StringTable::load(866);
}

std::unique_ptr<ImageEditCmd> CmdUnsharpMask::clone() const
{
    return std::make_unique<CmdUnsharpMask>(*this);
}

void CmdUnsharpMask::serialize(EditRecord& record) const
{
    // Three 32-bit numbers make up the 12 bytes; deserialize reads them at the same offsets, so
    // the order must not change.
    startRecord(record, VERSION_1, 12);
    EditParams::put32(record.modParams, 0, amount);
    EditParams::put32(record.modParams, 4, radius);
    EditParams::put32(record.modParams, 8, threshold);
}

bool CmdUnsharpMask::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 12))
        return false;
    const int32_t a = EditParams::get32(record.modParams, 0);
    const int32_t r = EditParams::get32(record.modParams, 4);
    const int32_t t = EditParams::get32(record.modParams, 8);
    // The radius starts at 1, while amount and threshold may be 0. One value out of range refuses
    // the record and leaves all three fields as they were.
    if (a < 0 || a > 500 || r < 1 || r > 100 || t < 0 || t > 255)
        return false;
    amount = a;
    radius = r;
    threshold = t;
    return true;
}

} // namespace Images
