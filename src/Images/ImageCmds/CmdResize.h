#pragma once

#include "Images/ImageEditCmd.h"

namespace Images {

// Resizes to a size in pixels (fitted into it when preserving the aspect
// ratio) or in percent of the source.
// Record: type 8, 21 bytes: method, pixels width, pixels height, percent
// width, percent height, and one byte 0/1 for preserving the aspect ratio.
// Both pairs are stored whatever the method.
class CmdResize : public ImageEditCmd {
public:
    enum Method : int32_t { PIXELS = 0, PERCENT = 1 };
    // The largest side a stored record may ask for.
    static constexpr int32_t MAX_PIXELS = 65535;
    static constexpr int32_t MAX_PERCENT = 10000;

    bool preserveAspectRatio = true;

    void setSize(Method method, int32_t width, int32_t height);
    Method getMethod() const { return _method; }
    QSize getPixels() const { return _pixels; }
    QSize getPercent() const { return _percent; }

    int64_t estimateWork(int32_t width, int32_t height) override;
    QSize getResultSize(int32_t width, int32_t height) const override;
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_RESIZE; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    Method _method = PIXELS;
    QSize _pixels{-1, -1};
    QSize _percent{-1, -1};
};

} // namespace Images
