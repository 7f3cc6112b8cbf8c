// The album page and the shoebox in the main window: made once the
// catalogue is open and image mode exists, put in their pane slots, and
// the main controller made over them (it opens their images in image mode
// and shows their sections). They start on the section shown last, which
// the albums tree then selects.
#pragma once

#include "UI/MainController.h"

#include <memory>

class CMainFrame;

namespace UI {
class ImageModeShell;
}

namespace AlbumPanes {

// Owns the controller and what it needs of the frame; destroy it before the
// frame and image mode.
class Installed {
public:
    virtual ~Installed() = default;
    virtual UI::MainController& controller() = 0;
};

std::unique_ptr<Installed> install(CMainFrame& frame, UI::ImageModeShell& imageMode);

} // namespace AlbumPanes
