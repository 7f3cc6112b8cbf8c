/*
 * Creates the results view and gives the same one to the pane and the controller.
 */
#include "UI/SearchResultsPane.h"

#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/Views/SearchResultsView.h"

namespace SearchResultsPane {

void install(CMainFrame& frame, UI::MainController* controller)
{
    auto* view = new SearchResultsView;
    frame.setPaneView(CMainFrame::SEARCH_RESULTS, view);
    if (controller == nullptr)
        controller = frame.mainController();
    // Without any controller the view just stays in its pane.
    if (controller)
        controller->setSearchResultsView(view);
}

} // namespace SearchResultsPane
