/*
 * Corrects red eyes in one rectangle of a bitmap and stores the rectangle and threshold as five
 * 32-bit numbers. The rectangle is a public field, while the threshold goes through setThreshold,
 * which asserts the same range that deserialize requires.
 */
#include "Images/ImageCmds/CmdRedEye.h"

#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Images {

void CmdRedEye::setThreshold(int32_t threshold)
{
    SL_ASSERT(threshold >= 0 && threshold <= 255);
    _threshold = threshold;
}

bool CmdRedEye::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                      ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              // The lambda reads the rectangle and threshold through this, so the
                              // command must stay alive and unchanged while the operation runs.
                              return src.fixRedEye(rect.x(), rect.y(), rect.width(), rect.height(),
                                                   _threshold, dst, p);
                          });
}

tstring CmdRedEye::getName() const
{
    return Utils::StringTable::load(868);
}

std::unique_ptr<ImageEditCmd> CmdRedEye::clone() const
{
    return std::make_unique<CmdRedEye>(*this);
}

void CmdRedEye::serialize(EditRecord& record) const
{
    // The rectangle fills bytes 0 to 15 and the threshold bytes 16 to 19, hence 20. The length has
    // to match the one deserialize asks for.
    startRecord(record, VERSION_1, 20);
    EditParams::put32(record.modParams, 0, rect.x());
    EditParams::put32(record.modParams, 4, rect.y());
    EditParams::put32(record.modParams, 8, rect.width());
    EditParams::put32(record.modParams, 12, rect.height());
    EditParams::put32(record.modParams, 16, _threshold);
}

bool CmdRedEye::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 20))
        return false;
    const QRect r(EditParams::get32(record.modParams, 0), EditParams::get32(record.modParams, 4),
                  EditParams::get32(record.modParams, 8), EditParams::get32(record.modParams, 12));
    const int32_t threshold = EditParams::get32(record.modParams, 16);
    // Thresholds 0 and 255 are both valid, while a rectangle without width or height is refused.
    // Nothing is assigned until all five values have passed.
    if (r.x() < 0 || r.y() < 0 || r.width() < 1 || r.height() < 1 || threshold < 0 || threshold > 255)
        return false;
    rect = r;
    _threshold = threshold;
    return true;
}

} // namespace Images
