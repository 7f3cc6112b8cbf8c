/*
 * Holds, checks and stores the single number behind a family of edits, whose derived classes add
 * the type, name and pixel work.
 */
#include "Images/ImageCmds/SignedValueCmd.h"

#include "Utils/Exceptions.h"

namespace Images {

void SignedValueCmd::setValue(int32_t value)
{
    SL_ASSERT(value >= MIN_VALUE && value <= MAX_VALUE);
    _value = value;
}

void SignedValueCmd::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 4);
    EditParams::put32(record.modParams, 0, _value);
}

bool SignedValueCmd::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 4))
        return false;
    const int32_t value = EditParams::get32(record.modParams, 0);
    // The same limits as in setValue, but a bad stored value gives false here, not an assertion.
    if (value < MIN_VALUE || value > MAX_VALUE)
        return false;
    _value = value;
    return true;
}

} // namespace Images
