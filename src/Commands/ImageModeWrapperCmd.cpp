/*
 * Trades bitmaps with the panel: an execution or undo hands over the bitmap held here and takes
 * back the one it replaces, so one member serves both directions.
 */
#include "Commands/ImageModeWrapperCmd.h"

#include "Commands/EditedImageView.h"
#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Utils/Exceptions.h"

namespace Commands {

ImageModeWrapperCmd::ImageModeWrapperCmd(EditedImageView& panel,
                                         std::shared_ptr<Images::ImageEditCmd> editCmd,
                                         SharedBitmap resultBmp)
    : panel(panel), editCmd(std::move(editCmd)), heldBitmap(std::move(resultBmp))
{
    SL_ASSERT(this->editCmd.get() != NULL);
}

ImageModeWrapperCmd::~ImageModeWrapperCmd() = default;

bool ImageModeWrapperCmd::execute(bool firstTime)
{
    // With no preview result the panel must compute the edit, and its answer is passed on. With a
    // bitmap in hand, a refusal fails the assertion instead.
    if (firstTime && !heldBitmap)
        return panel.applyEditCommand(true, editCmd, heldBitmap, nullptr);
    // Moving the bitmap out first frees heldBitmap to receive the image from before the edit.
    SharedBitmap result = std::move(heldBitmap);
    const bool ok = panel.applyEditCommand(false, editCmd, heldBitmap, std::move(result));
    SL_ASSERT(ok);
    return true;
}

bool ImageModeWrapperCmd::undo()
{
    SharedBitmap before = std::move(heldBitmap);
    panel.undoEditCommand(editCmd, std::move(before), heldBitmap);
    return true;
}

tstring ImageModeWrapperCmd::getName() const
{
    return editCmd->getName();
}

uint64_t ImageModeWrapperCmd::getSize() const
{
    return Command::getSize() + (heldBitmap ? heldBitmap->getMemorySize() : 0);
}

} // namespace Commands
