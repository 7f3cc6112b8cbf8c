// One pixel edit of image mode as an undoable step. It keeps the one
// full-size bitmap that is not on screen: after an execution the image as
// it was before the edit, after an undo the image as the edit made it, so
// that neither undo nor redo computes the edit again.
#pragma once

#include "Commands/Command.h"
#include "Images/CNBitmap.h"

#include <memory>

namespace Images {
class ImageEditCmd;
}

namespace Commands {

class EditedImageView;

class ImageModeWrapperCmd : public Command {
public:
    // resultBmp: the edit's result when a preview already computed it.
    ImageModeWrapperCmd(EditedImageView& panel, std::shared_ptr<Images::ImageEditCmd> editCmd,
                        SharedBitmap resultBmp);
    ~ImageModeWrapperCmd() override;

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    uint64_t getSize() const override;
    bool isImageModeCmd() const override { return true; }

    const CNBitmap* getHeldBitmap() const { return heldBitmap.get(); }

private:
    EditedImageView& panel;
    std::shared_ptr<Images::ImageEditCmd> editCmd;
    SharedBitmap heldBitmap;
};

} // namespace Commands
