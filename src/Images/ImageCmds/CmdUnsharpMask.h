#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// Unsharp mask: amount 0 to 500, radius 1 to 100, threshold 0 to 255.
// Record: type 12, 12 bytes: amount, radius, threshold.
class CmdUnsharpMask : public ImageEditCmd {
public:
    int32_t amount = 0;
    int32_t radius = 1;
    int32_t threshold = 3;

    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_UNSHARP_MASK; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;
};

} // namespace Images
