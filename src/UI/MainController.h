// The hub between the panes of the main window: commands, the albums menu,
// the tags controls and image mode show their results through it (a
// section, items, a file, a folder, a tag, the window title), and it turns
// what one pane reports into actions on the others.
//
// The main frame makes one in its creation of the panes and deletes it
// before image mode's controller and the views. While it lives it is the
// commands' main controller (Commands::Command::setMainController) and an
// observer of diagnostic mode, whose changes it shows in the window title
// and the logger's level.
//
// Each view brings its own part: its observer interface as a base of this
// class, and the steps of the operations below that call it. What needs no
// view is here: the title, the panes a section or file needs shown and
// focused, the current section, and the file browser's steps of showFile
// and showFolder over the FileBrowser interface. User-interface thread
// only.
#pragma once

#include "Commands/ResultsView.h"
#include "Diagnostics/Diagnostics.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/TagsView.h"
#include "UI/Views/ThumbsPanel.h"
#include "Utils/Utils.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>

class AlbumContentsPanel;
class ImageModeController;
class QWidget;
class SearchControlView;
class SearchResultsPanel;
class SearchResultsView;

namespace UI {

class MainController : public Commands::ResultsView,
                       public Diagnostics::DiagnosticsObserver,
                       public ThumbsPanel::ThumbnailsPanelObserver,
                       public AlbumsTreeView::AlbumsViewObserver,
                       public TagsView::TagsViewObserver,
                       public SearchControlPanel::SearchControlPanelObserver,
                       public TagsCtrl::TagsCtrlHost {
public:
    // Pane commands of the main frame.
    static constexpr uint32_t ID_VIEW_ALBUMS = 32791;
    static constexpr uint32_t ID_VIEW_SHOEBOX = 32794;

    // What the controller asks of the main frame.
    class Frame {
    public:
        // The frame's window, or null while it does not exist.
        virtual QWidget* getFrameWindow() = 0;
        virtual bool isPaneVisible(uint32_t paneCommand) = 0;
        // Shows or hides the pane of a pane command (32791..32802).
        virtual void OnTogglePane(uint32_t paneCommand) = 0;
        // Shows the Files pane and focuses the files view.
        virtual void showFilesPane() = 0;

    protected:
        ~Frame() = default;
    };

    // What the controller asks of the file browser: its folders view and
    // files panel.
    class FileBrowser {
    public:
        // Shows the folder; false when it cannot be shown.
        virtual bool setCurrentFolder(const std::filesystem::path& folder) = 0;
        virtual bool selectFile(const tstring& fileName) = 0;
        virtual bool selectFiles(const std::set<tstring>& fileNames) = 0;
        // Reads the shown folder again.
        virtual void refresh() = 0;

    protected:
        ~FileBrowser() = default;
    };

    // The frame and the two views of the Albums pane's sections; none may
    // be null.
    MainController(Frame* mainFrame, QWidget* albumContentsView, QWidget* shoeboxView);
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    void setImageModeController(ImageModeController* controller);
    ImageModeController* getImageModeController() const { return _imageModeController; }
    void setFileBrowser(FileBrowser* browser) { fileBrowser = browser; }
    // The frame put other views in the Albums pane's slots; none may be
    // null.
    void setAlbumViews(QWidget* albumContents, QWidget* shoebox);

    // Commands::ResultsView
    void showSection(int32_t sectionID, Data::SectionCategory categ) override;
    void updateItems(Data::SectionCategory categ, const Data::IDSet& imageInstanceIDs,
                     const Data::IDSet& noteIDs, const Data::IDSet& subsectionIDs,
                     bool selectTitle) override;
    void selectItems(Data::SectionCategory categ, const std::vector<int32_t>& itemIDs) override;
    void refreshTag(int32_t tagID) override;

    // Shows the file's folder in the Files pane and selects the file; with
    // showErrors the user hears of a folder or file not found. True when
    // the file is selected.
    bool showFile(const std::filesystem::path& path, bool showErrors);
    // Shows the folder in the Files pane with the files selected; a folder
    // that cannot be shown is reported. True when the files are selected.
    bool showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames);

    // The text before the product name in the title ("%s - Orvanel Photo
    // Album"), empty for the name alone; diagnostic mode adds its mark.
    void setWindowTitle(const tstring& text);
    const tstring& getWindowTitleText() const { return windowTitle; }

    // The section shown on the album page; INVALID_ID at first.
    int32_t getCurSection() const { return curSection; }

    // Diagnostics::DiagnosticsObserver
    void diagnosticModeChanged() override;

    // ThumbsPanel::ThumbnailsPanelObserver: the album page, the shoebox.
    void findFile(ThumbsPanel* panel, const tstring& path) override;
    void openSection(ThumbsPanel* panel, int32_t sectionID) override;
    void editImage(ThumbsPanel* panel, const std::vector<Data::Image>& images, int startIndex) override;
    void panelDestroyed(ThumbsPanel* panel) override;

    // The panels of the album page and the shoebox (null when the views
    // are not AlbumContentsView and ShoeboxView).
    AlbumContentsPanel* getAlbumContentsPanel() const { return albumPanel; }
    AlbumContentsPanel* getShoeboxPanel() const { return shoeboxPanel; }
    // The panel of the Albums area the user works in: the shoebox when it
    // has the focus, else the album page.
    AlbumContentsPanel* getCurrentAlbumsPanel() const;
    // Shows the section on the album page and in the shoebox.
    void setAlbumsSection(int32_t sectionID);
    // Image mode closed on the image: the panel it was opened from
    // (`cookie`) selects it.
    void showItemInPanel(int32_t imageID, intptr_t cookie);

    // The albums tree, the thumbnails-mode tags view and the search pane:
    // the controller becomes their observer and the tags controls' host.
    // Any may be null (a pane not built).
    void setTreeViews(AlbumsTreeView* albumsView, TagsView* tagsView, SearchControlView* searchControlView);

    // AlbumsTreeView::AlbumsViewObserver: a selection in the tree is shown
    // once the event loop turns, so that quick successive selections show
    // only the last section.
    void sectionSelected(AlbumsTreeView* view, int32_t sectionID) override;
    void viewDestroyed(AlbumsTreeView* view) override;
    // Shows the section the tree selected last, when it still exists.
    void showPendingSection();
    int32_t getPendingSection() const { return pendingSetSection; }
    // TagsView::TagsViewObserver
    void viewDestroyed(TagsView* view) override;
    // SearchControlPanel::SearchControlPanelObserver
    void searchRequested(SearchControlPanel* panel, std::unique_ptr<Data::DataSearcherResults> results,
                         int filterMode, const std::set<int32_t>& tagIDs) override;
    void panelDestroyed(SearchControlPanel* panel) override;
    // The search results pane (null: none): the controller fills it after
    // each search and becomes its panel's observer.
    void setSearchResultsView(SearchResultsView* view);
    SearchResultsPanel* getSearchResultsPanel() const { return resultsPanel; }
    // TagsCtrl::TagsCtrlHost
    void updateTagsCtrlSelection(TagsCtrl* ctrl) override;
    void setTagsCtrlItemState(TagsCtrl* ctrl, int32_t tagID, bool give) override;

private:
    // Takes the panels of the album page and the shoebox views, when they
    // are those, and becomes their observer.
    void attachAlbumPanels();
    void clearTreeViews();
    void refreshTagsControls(int32_t tagID);

    Frame* mainFrame;
    QWidget* albumContentsView;
    QWidget* shoeboxView;
    FileBrowser* fileBrowser = nullptr;
    ImageModeController* _imageModeController = nullptr;
    int32_t curSection = Data::INVALID_ID;
    tstring windowTitle;
    AlbumContentsPanel* albumPanel = nullptr;
    AlbumContentsPanel* shoeboxPanel = nullptr;

    AlbumsTreeView* albumsView = nullptr;
    TagsView* tagsView = nullptr;
    SearchControlView* searchControlView = nullptr;
    SearchResultsView* searchResultsView = nullptr;
    SearchResultsPanel* resultsPanel = nullptr;
    bool showingSection = false;
    int32_t pendingSetSection = Data::INVALID_ID;
    // The receiver of the deferred selection; gone with the controller.
    std::unique_ptr<QObject> postTarget;
};

} // namespace UI
