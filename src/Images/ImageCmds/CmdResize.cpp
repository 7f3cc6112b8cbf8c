/*
 * Scales a bitmap to a size given in pixels or in percent. getResultSize turns the setting into a
 * concrete size for a given source, and both estimateWork and apply rely on it, so the estimate
 * and the real result agree. A size has to be set or loaded first, because both pairs start at -1
 * and getResultSize asserts that the active one is positive.
 */
#include "Images/ImageCmds/CmdResize.h"

#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Images {

namespace {
// Five 32-bit numbers take 20 bytes, and the aspect ratio flag is the single byte at offset 20.
constexpr size_t PARAMS_LENGTH = 21;
} // namespace

void CmdResize::setSize(Method method, int32_t width, int32_t height)
{
    const QSize size(width, height);
    SL_ASSERT(size.width() > 0 && size.height() > 0);
    _method = method;
    // Only the pair of the chosen method is replaced; the other keeps its earlier value and is
    // still written to the record.
    if (method == PERCENT)
        _percent = size;
    else
        _pixels = size;
}

QSize CmdResize::getResultSize(int32_t width, int32_t height) const
{
    if (_method == PERCENT) {
        SL_ASSERT(_percent.width() > 0 && _percent.height() > 0);
        // Fractions are cut off, so 50 percent of 333 gives 166. At 1 percent a side of 50 would
        // become 0, which the lower limit of 1 below prevents. Each side has its own percentage,
        // and preserveAspectRatio plays no part in this branch.
        const int32_t w = int32_t(_percent.width() / 100.0 * width);
        const int32_t h = int32_t(_percent.height() / 100.0 * height);
        return QSize(std::max(w, 1), std::max(h, 1));
    }
    SL_ASSERT(_pixels.width() > 0 && _pixels.height() > 0);
    if (!preserveAspectRatio)
        return _pixels;
    return ImageUtils::fitSize(QSize(width, height), _pixels, true, true);
}

int64_t CmdResize::estimateWork(int32_t width, int32_t height)
{
    const QSize r = getResultSize(width, height);
    // The larger of the two pixel counts decides: 4000 x 3000 reduced to 800 x 600 counts as
    // 12,000,000, not 480,000. Widening to 64 bits before multiplying matters, since 65535 x 65535
    // does not fit in 32 bits.
    return std::max(int64_t(width) * height, int64_t(r.width()) * r.height());
}

bool CmdResize::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                      ProgressObserver* progress)
{
    const QSize srcDim = sourceSize(source);
    // The size is worked out once from the real source and captured by value, so the lambda does
    // not depend on the command's fields.
    const QSize size = getResultSize(srcDim.width(), srcDim.height());
    return applyOperation(source, result, progress,
                          [size](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              return src.resize(size.width(), size.height(), dst, p);
                          });
}

tstring CmdResize::getName() const
{
    return Utils::StringTable::load(861);
}

std::unique_ptr<ImageEditCmd> CmdResize::clone() const
{
    return std::make_unique<CmdResize>(*this);
}

void CmdResize::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, PARAMS_LENGTH);
    EditParams::put32(record.modParams, 0, _method);
    EditParams::put32(record.modParams, 4, _pixels.width());
    EditParams::put32(record.modParams, 8, _pixels.height());
    // A pair that was never set is written as -1, -1.
    EditParams::put32(record.modParams, 12, _percent.width());
    EditParams::put32(record.modParams, 16, _percent.height());
    record.modParams.data()[20] = preserveAspectRatio ? 1 : 0;
}

bool CmdResize::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, PARAMS_LENGTH))
        return false;
    const int32_t method = EditParams::get32(record.modParams, 0);
    const QSize pixels(EditParams::get32(record.modParams, 4), EditParams::get32(record.modParams, 8));
    const QSize percent(EditParams::get32(record.modParams, 12), EditParams::get32(record.modParams, 16));
    const uint8_t aspect = record.modParams.data()[20];
    // A record is replayed on real images: the size it asks for must be one
    // that could have been set.
    const auto within = [](QSize s, int32_t max) {
        return s.width() > 0 && s.height() > 0 && s.width() <= max && s.height() <= max;
    };
    // Only the pair the method uses is checked, because the other may still be -1, -1. A method
    // other than the two known ones fails in the second branch, which makes the cast to Method
    // below valid.
    if (method == PIXELS ? !within(pixels, MAX_PIXELS)
                         : (method != PERCENT || !within(percent, MAX_PERCENT)))
        return false;
    if (aspect > 1)
        return false;
    _method = Method(method);
    _pixels = pixels;
    _percent = percent;
    preserveAspectRatio = aspect == 1;
    return true;
}

} // namespace Images
