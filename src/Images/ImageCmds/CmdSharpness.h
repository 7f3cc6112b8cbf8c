#pragma once

#include "Images/ImageCmds/SignedValueCmd.h"

namespace Images {

// Sharpens (positive values) or softens (negative) the picture.
// Record: type 11, 4 bytes: the value, -100 to 100.
class CmdSharpness : public SignedValueCmd {
public:
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_SHARPNESS; }
};

} // namespace Images
