#include "Images/ImageCmds/CmdSharpness.h"

#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Images {

void CmdSharpness::setValue(int32_t value)
{
    SL_ASSERT(value >= MIN_VALUE && value <= MAX_VALUE);
    _value = value;
}

bool CmdSharpness::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                      ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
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

void CmdSharpness::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 4);
    EditParams::put32(record.modParams, 0, _value);
}

bool CmdSharpness::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 4))
        return false;
    const int32_t value = EditParams::get32(record.modParams, 0);
    if (value < MIN_VALUE || value > MAX_VALUE)
        return false;
    _value = value;
    return true;
}

} // namespace Images
