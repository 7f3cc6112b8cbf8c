#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// Brightness, contrast and intensity, each -100 to 100.
// Record: type 4, 12 bytes: brightness, contrast, intensity.
class CmdBrightness : public ImageEditCmd {
public:
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t intensity = 0;

    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    // Named after the first value that is not 0.
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_BRIGHTNESS; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;
};

} // namespace Images
