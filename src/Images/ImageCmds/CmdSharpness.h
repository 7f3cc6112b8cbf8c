#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// Sharpens (positive values) or softens (negative) the picture, -100 to 100.
// Record: type 11, 4 bytes: the value.
class CmdSharpness : public ImageEditCmd {
public:
    static constexpr int32_t MIN_VALUE = -100;
    static constexpr int32_t MAX_VALUE = 100;

    void setValue(int32_t value);
    int32_t getValue() const { return _value; }

    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_SHARPNESS; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    int32_t _value = 0;
};

} // namespace Images
