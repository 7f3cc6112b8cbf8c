// The search results pane in the main window: made once the catalogue is
// open, put in its pane slot and handed to the main controller, which
// fills it after every search of the search criteria pane.
#pragma once

class CMainFrame;

namespace UI {
class MainController;
}

namespace SearchResultsPane {

// The controller (null: the frame's) shows the searches' results in it.
void install(CMainFrame& frame, UI::MainController* controller);

} // namespace SearchResultsPane
