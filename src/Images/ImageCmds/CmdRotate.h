#pragma once

#include "Images/ImageEditCmd.h"

#include <vector>

namespace Images {

// Rotates clockwise by 90, 180 or 270 degrees, or flips.
// Record: type 9, version 0x00020000, 8 bytes: rotation type (0 rotate,
// 1 flip), then the angle of a rotation or 1/0 for a horizontal/vertical
// flip. Older records (version 0x00010000, 4 bytes: the angle) are read.
class CmdRotate : public ImageEditCmd {
public:
    enum RotationType : int32_t { ROTATE = 0, FLIP = 1 };

    void setRotation(int32_t angle);
    void setFlip(bool horizontal);
    RotationType getRotationType() const { return _rotationType; }
    int32_t getRotation() const;
    bool getFlip() const;

    // Merges a list of rotations or of flips into one command: false when
    // the list holds anything else or mixes the two kinds (then `merged` is
    // untouched); true and none when they cancel out.
    static bool mergeRotations(const std::vector<const ImageEditCmd*>& commands,
                               std::shared_ptr<CmdRotate>& merged);

    QSize getResultSize(int32_t width, int32_t height) const override;
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_ROTATE; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    RotationType _rotationType = ROTATE;
    int32_t _rotationAngle = 0;
    bool _flipHorizontal = true;
};

} // namespace Images
