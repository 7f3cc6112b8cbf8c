// The main controller's part for the albums tree, the tags views and the
// search criteria pane.
#include "UI/MainController.h"

#include "UI/CQuilloraApp.h"

#include "UI/BigImage/ImageModeController.h"

#include "Data/DataManager.h"
#include "Data/DataSearcher.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/SearchResultsPanel.h"
#include "UI/Views/SearchResultsView.h"
#include "Utils/Logging.h"

#include <QWidget>

namespace UI {

void MainController::setTreeViews(AlbumsTreeView* albums, TagsView* tags, SearchControlView* search)
{
    clearTreeViews();
    albumsView = albums;
    tagsView = tags;
    searchControlView = search;
    if (albumsView)
        albumsView->setAlbumsViewObserver(this);
    if (tagsView)
        tagsView->setTagsViewObserver(this);
    // The tags controls' boxes follow the selection of the panel each
    // serves: the tags view the album page or shoebox, the search pane the
    // search results.
    ThumbsPanel::setSelectionListener([this](ThumbsPanel* panel) {
        if (tagsView && (panel == getAlbumContentsPanel() || panel == getShoeboxPanel()))
            tagsView->getCtrl()->requestMembershipRefresh();
        if (searchControlView && panel != nullptr && panel == resultsPanel)
            searchControlView->getPanel()->getTagsCtrl()->requestMembershipRefresh();
    });
    if (searchControlView)
        searchControlView->getPanel()->setObserver(this);
    TagsCtrl::setHost(this);
    if (!postTarget)
        postTarget = std::make_unique<QObject>();
}

void MainController::clearTreeViews()
{
    if (albumsView && albumsView->getAlbumsViewObserver() == this)
        albumsView->setAlbumsViewObserver(nullptr);
    if (tagsView)
        tagsView->setTagsViewObserver(nullptr);
    ThumbsPanel::setSelectionListener(nullptr);
    if (searchControlView && searchControlView->getPanel()->getObserver() == this)
        searchControlView->getPanel()->setObserver(nullptr);
    if (TagsCtrl::getHost() == this)
        TagsCtrl::setHost(nullptr);
    albumsView = nullptr;
    tagsView = nullptr;
    searchControlView = nullptr;
}

void MainController::sectionSelected(AlbumsTreeView* view, int32_t sectionID)
{
    SL_ASSERT(view == albumsView);
    if (showingSection) {
        // The album page and the shoebox show the section; the search
        // pane's current album follows.
        if (searchControlView)
            searchControlView->getPanel()->setCurrentSection(sectionID);
        // Another page is shown: its selection decides the tag boxes.
        if (tagsView)
            tagsView->getCtrl()->requestMembershipRefresh();
        pendingSetSection = Data::INVALID_ID;
        setAlbumsSection(sectionID);
        return;
    }
    pendingSetSection = sectionID;
    QMetaObject::invokeMethod(postTarget.get(), [this] { showPendingSection(); }, Qt::QueuedConnection);
}

void MainController::showPendingSection()
{
    if (pendingSetSection == Data::INVALID_ID)
        return;
    if (!Data::theDataManager.sectionExists(pendingSetSection)) {
        pendingSetSection = Data::INVALID_ID;
        return;
    }
    showingSection = true;
    sectionSelected(albumsView, pendingSetSection);
    showingSection = false;
    // The click that chose the album had its refresh before the page
    // changed: the status bar and the toolbars follow the page now shown.
    if (auto* app = CQuilloraApp::getInstance())
        app->requestIdleRefresh();
    SL_ASSERT(pendingSetSection == Data::INVALID_ID);
}

void MainController::viewDestroyed(AlbumsTreeView* view)
{
    // The views should outlive the controller; one that goes first is
    // simply forgotten (a destructor must not throw).
    if (view == albumsView)
        albumsView = nullptr;
}

void MainController::viewDestroyed(TagsView* view)
{
    if (view == tagsView)
        tagsView = nullptr;
}

void MainController::panelDestroyed(SearchControlPanel* panel)
{
    if (searchControlView && searchControlView->getPanel() == panel)
        searchControlView = nullptr;
}

void MainController::searchRequested(SearchControlPanel* panel, std::unique_ptr<Data::DataSearcherResults> results,
                                     int filterMode, const std::set<int32_t>& tagIDs)
{
    SL_ASSERT(searchControlView != NULL && panel == searchControlView->getPanel());
    if (searchResultsView == nullptr || resultsPanel == nullptr) {
        static const auto category = Logging::getCategory("MainController::searchRequested");
        Logging::warn(category, L"No search results pane: %d results dropped",
                      int(results ? results->getNumRecords() : 0));
        return;
    }
    searchResultsView->setSearchInfo(filterMode, tagIDs);
    resultsPanel->setResults(std::move(results));
}

void MainController::setSearchResultsView(SearchResultsView* view)
{
    if (resultsPanel && resultsPanel->observer == this) {
        resultsPanel->observer = nullptr;
        resultsPanel->currentSection = nullptr;
    }
    searchResultsView = view;
    resultsPanel = view ? view->getPanel() : nullptr;
    if (resultsPanel == nullptr)
        return;
    resultsPanel->observer = this;
    // New albums of the results go under the section the album page shows.
    resultsPanel->currentSection = [this] { return curSection; };
}

void MainController::updateTagsCtrlSelection(TagsCtrl* ctrl)
{
    if (theImageModeController && theImageModeController->isImageModeTagsControl(ctrl)) {
        theImageModeController->fillTagsControl(ctrl);
        return;
    }
    // The membership comes from the selection of the pane the control
    // serves: the search results for the search pane's control, the
    // current albums panel for the tags view.
    if (searchControlView && ctrl == searchControlView->getPanel()->getTagsCtrl() && resultsPanel) {
        bool anySelected = false;
        std::map<int32_t, bool> membership;
        resultsPanel->getTagsMembership(anySelected, membership);
        ctrl->setTagsMembership(anySelected, membership);
        return;
    }
    AlbumContentsPanel* panel = getCurrentAlbumsPanel();
    if (tagsView && ctrl == tagsView->getCtrl() && panel) {
        bool anySelected = false;
        std::map<int32_t, bool> membership;
        panel->getTagsMembership(anySelected, membership);
        ctrl->setTagsMembership(anySelected, membership);
        return;
    }
    ctrl->setTagsMembership(false, {});
}

void MainController::setTagsCtrlItemState(TagsCtrl* ctrl, int32_t tagID, bool give)
{
    // Image mode's pane ticks the current image's tags; the tags view
    // those of the current albums panel's selection.
    if (theImageModeController && theImageModeController->isImageModeTagsControl(ctrl)) {
        theImageModeController->onTagChecked(ctrl, tagID, give);
        return;
    }
    AlbumContentsPanel* panel = getCurrentAlbumsPanel();
    if (tagsView && ctrl == tagsView->getCtrl() && panel)
        panel->assignTag(tagID, give);
    else if (searchControlView && ctrl == searchControlView->getPanel()->getTagsCtrl() && resultsPanel)
        resultsPanel->assignTag(tagID, give);
}

void MainController::refreshTagsControls(int32_t tagID)
{
    if (tagID == 0)
        return;
    if (theImageModeController)
        theImageModeController->selectTag(tagID);
    if (tagsView && tagsView->getCtrl()->findTagItem(tagID))
        tagsView->getCtrl()->selectTag(tagID);
    if (searchControlView && searchControlView->getPanel()->getTagsCtrl()->findTagItem(tagID))
        searchControlView->getPanel()->getTagsCtrl()->selectTag(tagID);
}

} // namespace UI
