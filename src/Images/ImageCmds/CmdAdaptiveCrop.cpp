/*
 * Crops a picture of whatever size to a fixed aspect ratio, centred, by working out the rectangle
 * and leaving the rest to _crop. estimateWork() and apply() each set that rectangle anew for the
 * size at hand, so one command can serve pictures of different sizes. What is recorded is the
 * inner crop.
 */
#include "Images/ImageCmds/CmdAdaptiveCrop.h"

#include "Images/CNBitmap.h"
#include "Images/MiscUIUtils.h"
#include "Utils/Exceptions.h"

namespace Images {

QRect CmdAdaptiveCrop::computeRect(int32_t width, int32_t height) const
{
    // A manual ratio fixes no proportions to compute from, so callers must not set one.
    SL_ASSERT(!aspectRatio.isManual());
    // orient() works on a copy, so the command's own ratio stays as set for the next picture.
    Utils::UI::AspectRatio ratio = aspectRatio;
    ratio.orient(width, height);
    const Utils::UI::HitType handle = width >= height ? Utils::UI::HT_RIGHT : Utils::UI::HT_BOTTOM;
    const QRect r = Utils::UI::constrainRectToAspectRatio(QRect(0, 0, width, height),
                                                          QSize(width, height), handle, ratio);
    // Centres the result: 200 of 301 columns start at 50, and the odd column is left over on the
    // right.
    return QRect((width - r.width()) / 2, (height - r.height()) / 2, r.width(), r.height());
}

int64_t CmdAdaptiveCrop::estimateWork(int32_t width, int32_t height)
{
    _crop.rect = computeRect(width, height);
    return _crop.estimateWork(width, height);
}

QSize CmdAdaptiveCrop::getResultSize(int32_t width, int32_t height) const
{
    return computeRect(width, height).size();
}

bool CmdAdaptiveCrop::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                            ProgressObserver* progress)
{
    const QSize srcDim = sourceSize(source);
    _crop.rect = computeRect(srcDim.width(), srcDim.height());
    return _crop.apply(source, result, progress);
}

tstring CmdAdaptiveCrop::getName() const
{
    return _crop.getName();
}

std::unique_ptr<ImageEditCmd> CmdAdaptiveCrop::clone() const
{
    return std::make_unique<CmdAdaptiveCrop>(*this);
}

int32_t CmdAdaptiveCrop::getType() const
{
    SL_ASSERT(false);
    return 0;
}

void CmdAdaptiveCrop::serialize(EditRecord& record) const
{
    // Writes the rectangle last computed, so estimateWork() or apply() must have run before.
    _crop.serialize(record);
}

bool CmdAdaptiveCrop::deserialize(const EditRecord&)
{
    SL_ASSERT(false);
    return false;
}

} // namespace Images
