// The file browser in the main window: the folder tree in the Folders pane
// and the location box over the chosen folder's image files in the Files
// pane. The folder shown last comes back at start ("UI"/"Last Folder"; the
// home folder when empty or gone) and is kept when the window closes. A
// double click on a file shows the folder's files in the slideshow from
// that file; when it closes, the file shown last is selected.
// User-interface thread only.
#pragma once

#include <filesystem>

class CMainFrame;
class FilesView;
class FoldersView;

namespace UI {

void installFolderImagesPanes(CMainFrame& frame);

// "UI"/"Last Folder", or the home folder when that is empty.
std::filesystem::path lastFolder();
// Chooses the last folder in the folders view.
void restoreLastFolder(FoldersView& view);
void saveLastFolder(const FoldersView& view);

} // namespace UI
