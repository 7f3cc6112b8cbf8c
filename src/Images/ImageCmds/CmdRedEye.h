#pragma once

#include "Images/ImageEditCmd.h"

#include <QRect>

namespace Images {

// Removes red eyes inside a rectangle; `threshold` 0 to 255 says how red a
// pixel must be. Record: type 7, 20 bytes: X, Y, Width, Height, threshold.
class CmdRedEye : public ImageEditCmd {
public:
    QRect rect{0, 0, 0, 0};

    void setThreshold(int32_t threshold);
    int32_t getThreshold() const { return _threshold; }

    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_RED_EYE; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    int32_t _threshold = 128;
};

} // namespace Images
