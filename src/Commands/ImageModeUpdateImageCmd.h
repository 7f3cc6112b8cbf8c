// Image mode's fix of an image's date and time as an undoable step: it
// changes image mode's current image, which is written when the image is
// saved.
#pragma once

#include "Commands/Command.h"
#include "Data/Image.h"

namespace Commands {

class EditedImageView;

class ImageModeUpdateImageCmd : public Command {
public:
    // fields: the changed fields (UpdateImageCmd::TIME_CREATED for the date
    // fix); nameID 0 stands for "Image Details".
    ImageModeUpdateImageCmd(EditedImageView& panel, const Data::Image& newImage, int32_t fields,
                            uint32_t nameID);

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;

private:
    EditedImageView& panel;
    Data::Image oldImage;
    Data::Image newImage;
    int32_t fields;
    uint32_t nameID;
};

} // namespace Commands
