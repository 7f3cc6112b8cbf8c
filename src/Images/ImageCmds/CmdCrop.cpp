/*
 * Cuts a rectangle out of a bitmap and stores that rectangle as four 32-bit numbers. The rectangle
 * alone fixes the result size: getResultSize and apply read the same field, so the size announced
 * is the size asked for.
 */
#include "Images/ImageCmds/CmdCrop.h"

#include "Images/CNBitmap.h"
#include "Utils/StringTable.h"

namespace Images {

QSize CmdCrop::getResultSize(int32_t, int32_t) const
{
    // A 300 x 200 rectangle gives 300 x 200 whatever the source size; it is not clipped to the
    // source here.
    return rect.size();
}

bool CmdCrop::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                    ProgressObserver* progress)
{
    return applyOperation(source, result, progress,
                          [this](const CNBitmap& src, CNBitmap& dst, ProgressObserver* p) {
                              return src.crop(rect.x(), rect.y(), rect.width(), rect.height(), dst, p);
                          });
}

tstring CmdCrop::getName() const
{
    return Utils::StringTable::load(867);
}

std::unique_ptr<ImageEditCmd> CmdCrop::clone() const
{
    return std::make_unique<CmdCrop>(*this);
}

void CmdCrop::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 16);
    EditParams::put32(record.modParams, 0, rect.x());
    EditParams::put32(record.modParams, 4, rect.y());
    EditParams::put32(record.modParams, 8, rect.width());
    EditParams::put32(record.modParams, 12, rect.height());
}

bool CmdCrop::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 16))
        return false;
    const QRect r(EditParams::get32(record.modParams, 0), EditParams::get32(record.modParams, 4),
                  EditParams::get32(record.modParams, 8), EditParams::get32(record.modParams, 12));
    // The corner may not be negative and each side needs at least one pixel, so a command stored
    // with its default 0 x 0 rectangle does not load back.
    if (r.x() < 0 || r.y() < 0 || r.width() < 1 || r.height() < 1)
        return false;
    rect = r;
    return true;
}

} // namespace Images
