// The album page and the shoebox in the main window: made once the
// catalogue is open and image mode exists, put in their pane slots, where
// the frame's main controller takes them (it opens their images in image
// mode and shows their sections). They start on the section shown last,
// which the albums tree then selects.
#pragma once

class CMainFrame;

namespace UI {
class ImageModeShell;
}

namespace AlbumPanes {

void install(CMainFrame& frame, UI::ImageModeShell& imageMode);

} // namespace AlbumPanes
