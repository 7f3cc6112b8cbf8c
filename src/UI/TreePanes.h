// The albums tree, the two tags views and the search criteria pane in the
// main window: made once the catalogue is open, put in their pane slots,
// tied to the main controller, and the section shown last selected again.
// "UI"/"Last Section" keeps that section when the window closes.
#pragma once

#include <cstdint>

class CMainFrame;
class AlbumsTreeView;

namespace UI {
class MainController;
}

namespace TreePanes {

// Builds the panes into the frame; the controller becomes their observer
// (null: the commands' main controller when it is a MainController). Then
// restores the last section.
void install(CMainFrame& frame, UI::MainController* controller);

// The section the albums tree shows at start: "UI"/"Last Section", or the
// top section when that is 0 or names no section any more.
int32_t lastSection();
void restoreLastSection(AlbumsTreeView& view);
void saveLastSection(const AlbumsTreeView& view);

} // namespace TreePanes
