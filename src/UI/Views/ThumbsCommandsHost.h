// What the image commands of the thumbnails panes need from the windows
// above the views: the dialogs of the image commands and the slideshow.
// Those live in image mode, which the views may not call, so the shell
// implements this interface over them and installs it at start-up
// (ThumbsPanel::setCommandsHost); tests install fakes. While none is
// installed the commands that need it are disabled.
// User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class ThumbsPanel;

namespace Images {
class ImageEditCmd;
}

class ThumbsCommandsHost {
public:
    // One slide of a pane's slideshow: an image, or an album note's text.
    struct Slide {
        bool note = false;
        int32_t imageID = 0; // images
        tstring noteText;    // notes

        bool isNote() const { return note; }
    };

    // "Rename" for one file, opened on its current name; true with the new
    // name (name and extension) after OK.
    virtual bool askNewFileName(QWidget* parent, const tstring& currentName, tstring& newName) = 0;
    // "Batch Rename" for the images; after OK its options are saved and the
    // caller renames the images with them.
    virtual bool askBatchRename(QWidget* parent, const std::vector<int32_t>& imageIDs) = 0;
    // "Fix Date and Time" for a number of images; after OK `adjust` changes
    // one image's time as the user asked.
    virtual bool askDateTimeFix(QWidget* parent, int imageCount, std::function<void(int64_t&)>& adjust) = 0;
    // The batch dialog of an image command of the panes (rotate left or
    // right, rotate and flip, change format, resize, automatic colour
    // levels, crop) for a number of images; the command after OK, else null.
    virtual std::unique_ptr<Images::ImageEditCmd> askBatchCommand(QWidget* parent, uint32_t commandID,
                                                                  int imageCount) = 0;
    // Shows the slides from the starting one in the program's slideshow;
    // when it closes, the panel (if it still exists) hears the last image
    // shown through ThumbsPanel::onSlideshowClosed. False when there is no
    // slideshow to show them in.
    virtual bool startSlideshow(ThumbsPanel* panel, std::vector<Slide> slides, int startingSlide) = 0;

protected:
    ~ThumbsCommandsHost() = default;
};
