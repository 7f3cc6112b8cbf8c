// The file browser's panes as far as they are built: the folder tree in the
// Folders pane, and the image files of the folder chosen there as thumbnail
// cells in the Files pane (the user's pictures folder at start). The views
// are the frame's. User-interface thread only.
#pragma once

class CMainFrame;

namespace UI {

void installFolderImagesPanes(CMainFrame& frame);

} // namespace UI
