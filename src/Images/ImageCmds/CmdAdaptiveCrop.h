#pragma once

#include "Images/AspectRatio.h"
#include "Images/ImageCmds/CmdCrop.h"

namespace Images {

// Crops each source to the largest centred rectangle of an aspect ratio
// (batch cropping). It names, estimates and stores itself through its inner
// crop, so its record is a crop record of the rectangle last computed; it
// has no type of its own and cannot be loaded from a record.
class CmdAdaptiveCrop : public ImageEditCmd {
public:
    Utils::UI::AspectRatio aspectRatio;

    // The centred rectangle of the ratio for a source of that size.
    QRect computeRect(int32_t width, int32_t height) const;
    const CmdCrop& getCrop() const { return _crop; }

    int64_t estimateWork(int32_t width, int32_t height) override;
    QSize getResultSize(int32_t width, int32_t height) const override;
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override;
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    CmdCrop _crop;
};

} // namespace Images
