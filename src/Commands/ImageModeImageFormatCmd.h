// The choice of the output file format in image mode as an undoable step.
// The command is shared with the panel, which holds the pending one: the
// step may be dropped (undo budget, a purge) while its command is pending.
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
    ImageModeImageFormatCmd(EditedImageView& panel, std::shared_ptr<Images::ImageEditCmd> editCmd);
    ~ImageModeImageFormatCmd() override;

    bool execute(bool firstTime) override;
    bool undo() override;
    tstring getName() const override;
    bool isImageModeCmd() const override { return true; }

private:
    EditedImageView& panel;
    std::shared_ptr<Images::ImageEditCmd> editCmd;
    std::shared_ptr<Images::ImageEditCmd> replacedCmd;
};

} // namespace Commands
