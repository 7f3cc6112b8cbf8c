/*
 * Swaps image mode's current record for a new one and back. execute takes the old record from the
 * panel just before the change, so undo returns to the state of the latest run.
 */
#include "Commands/ImageModeUpdateImageCmd.h"

#include "Commands/EditedImageView.h"
#include "Utils/StringTable.h"

namespace Commands {

namespace {
constexpr uint32_t IDS_IMAGE_DETAILS = 5000;
}

ImageModeUpdateImageCmd::ImageModeUpdateImageCmd(EditedImageView& panel,
                                                 const Data::Image& newImage, int32_t fields,
                                                 uint32_t nameID)
    : panel(panel), newImage(newImage), fields(fields),
      nameID(nameID != 0 ? nameID : IDS_IMAGE_DETAILS)
{
}

bool ImageModeUpdateImageCmd::execute(bool)
{
    // Must precede applyImageUpdate, which changes the record that getCurImage answers.
    oldImage = panel.getCurImage();
    panel.applyImageUpdate(newImage);
    return true;
}

bool ImageModeUpdateImageCmd::undo()
{
    panel.applyImageUpdate(oldImage);
    return true;
}

tstring ImageModeUpdateImageCmd::getName() const
{
    return Utils::StringTable::load(nameID);
}

uint64_t ImageModeUpdateImageCmd::getSize() const
{
    // Both records are held for the life of the step, so both count towards its size.
    return Command::getSize() + uint64_t(oldImage.getMemorySize())
         + uint64_t(newImage.getMemorySize());
}

} // namespace Commands
