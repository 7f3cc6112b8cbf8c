#pragma once

#include "Images/ImageEditCmd.h"

#include <QRect>

namespace Images {

// Keeps a rectangle of the source (pixels of the source).
// Record: type 5, 16 bytes: X, Y, Width, Height.
class CmdCrop : public ImageEditCmd {
public:
    QRect rect{0, 0, 0, 0};

    QSize getResultSize(int32_t width, int32_t height) const override;
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_CROP; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;
};

} // namespace Images
