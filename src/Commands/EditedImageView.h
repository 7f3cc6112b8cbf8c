// What the image-mode commands ask of image mode's view of the image being
// edited (the big image panel implements it). Nothing of it reaches the
// album database until image mode saves the image. Bitmaps travel shared
// and read-only, so a step never copies a full-size bitmap. User-interface
// thread only.
#pragma once

#include "Data/Image.h"
#include "Images/CNBitmap.h"

#include <memory>

namespace Images {
class ImageEditCmd;
}

namespace Commands {

class EditedImageView {
public:
    // On a first time (resultBmp must then be null) computes the edit on the
    // full-size image shown, under progress reporting, and answers false
    // after reporting a failure; otherwise shows resultBmp. Either way the
    // image shown before goes into `slot` and the edit joins the panel's
    // list of edits.
    virtual bool applyEditCommand(bool firstTime, const std::shared_ptr<Images::ImageEditCmd>& editCmd,
                                  SharedBitmap& slot, SharedBitmap resultBmp) = 0;
    // Takes back the panel's newest edit (it must be editCmd), shows
    // `bitmap` and puts the image shown before into `slot`.
    virtual void undoEditCommand(const std::shared_ptr<Images::ImageEditCmd>& editCmd, SharedBitmap bitmap,
                                 SharedBitmap& slot) = 0;
    // Installs the format command that saving will apply (or none) and
    // answers the one it replaces. The panel keeps its own share, so the
    // command outlives the undo step that installed it.
    virtual void setImageFormatCmd(const std::shared_ptr<Images::ImageEditCmd>& formatCmd,
                                   std::shared_ptr<Images::ImageEditCmd>& previous) = 0;
    // Image mode's current image takes the record's time created.
    virtual void applyImageUpdate(const Data::Image& image) = 0;
    // Image mode's current image record.
    virtual Data::Image getCurImage() = 0;

protected:
    ~EditedImageView() = default;
};

} // namespace Commands
