#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// An edit set by one value of -100 to 100 (saturation, sharpness).
// Record: 4 bytes: the value.
class SignedValueCmd : public ImageEditCmd {
public:
    static constexpr int32_t MIN_VALUE = -100;
    static constexpr int32_t MAX_VALUE = 100;

    void setValue(int32_t value);
    int32_t getValue() const { return _value; }

    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

protected:
    int32_t _value = 0;
};

} // namespace Images
