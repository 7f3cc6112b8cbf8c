#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// Stretches each colour channel over the full range. Record: type 3, no
// parameters.
class CmdAutoColorLevels : public ImageEditCmd {
public:
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_AUTO_COLOR_LEVELS; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;
};

} // namespace Images
