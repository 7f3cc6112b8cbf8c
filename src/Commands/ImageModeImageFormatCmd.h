// The choice of the output file format in image mode as an undoable step.
#pragma once

#include "Commands/Command.h"

#include <memory>

namespace Images {
class ImageEditCmd;
}

namespace Commands {

class EditedImageView;

class ImageModeImageFormatCmd : public Command {
public:
    ImageModeImageFormatCmd(EditedImageView& panel, std::unique_ptr<Images::ImageEditCmd> editCmd);
    ~ImageModeImageFormatCmd() override;

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    bool isImageModeCmd() const override { return true; }

private:
    EditedImageView& panel;
    std::unique_ptr<Images::ImageEditCmd> editCmd;
    Images::ImageEditCmd* replacedCmd = nullptr;
};

} // namespace Commands
