/*
 * Swaps the panel's pending format command for this step's own and keeps the replaced one, which
 * undo installs again.
 */
#include "Commands/ImageModeImageFormatCmd.h"

#include "Commands/EditedImageView.h"
#include "Images/ImageEditCmd.h"
#include "Utils/Exceptions.h"

namespace Commands {

ImageModeImageFormatCmd::ImageModeImageFormatCmd(EditedImageView& panel,
                                                 std::shared_ptr<Images::ImageEditCmd> editCmd)
    : panel(panel), editCmd(std::move(editCmd))
{
    // The parameter has the member's name and has been moved from, so this-> is needed to test the
    // member.
    SL_ASSERT(this->editCmd.get() != NULL);
}

ImageModeImageFormatCmd::~ImageModeImageFormatCmd() = default;

bool ImageModeImageFormatCmd::execute(bool)
{
    panel.setImageFormatCmd(editCmd, replacedCmd);
    return true;
}

bool ImageModeImageFormatCmd::undo()
{
    std::shared_ptr<Images::ImageEditCmd> dummy;
    panel.setImageFormatCmd(replacedCmd, dummy);
    // Undo must run while this step's command is still the installed one.
    SL_ASSERT(dummy == editCmd);
    return true;
}

tstring ImageModeImageFormatCmd::getName() const
{
    return editCmd->getName();
}

} // namespace Commands
