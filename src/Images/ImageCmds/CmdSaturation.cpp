#include "Images/ImageCmds/CmdSaturation.h"

#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Images {

void CmdSaturation::setValue(int32_t value)
{
    SL_ASSERT(value >= MIN_VALUE && value <= MAX_VALUE);
    _value = value;
}

bool CmdSaturation::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                      ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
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

void CmdSaturation::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 4);
    EditParams::put32(record.modParams, 0, _value);
}

bool CmdSaturation::deserialize(const EditRecord& record)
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
