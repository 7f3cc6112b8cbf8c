/*
 * Routes requests between the main window's panes. Commands and panels call in with a section,
 * items or a file, and the controller passes them to the album panel, the shoebox panel, the file
 * browser or image mode, showing hidden panes where needed. It holds plain pointers to panels and
 * views it doesn't own, so attaching, detaching and panelDestroyed must keep these in step with
 * the widgets' lives. The stored title text lets the window title be rebuilt whenever diagnostic
 * mode changes.
 */
#include "UI/MainController.h"

#include "Commands/Command.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/SearchResultsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QString>
#include <QWidget>

namespace UI {

namespace {

constexpr uint32_t STR_MAIN_CONTROLLER_PRODUCT_NAME = 128;
constexpr uint32_t STR_MAIN_CONTROLLER_WARNING = 190;
constexpr uint32_t STR_DIAGNOSTIC_MODE_MARK = 8502;
constexpr uint32_t STR_FILE_NOT_FOUND = 10018;
constexpr uint32_t STR_FOLDER_NOT_FOUND = 10019;

// The string behind formatId needs one placeholder, which the path fills.
void warnUser(uint32_t formatId, const std::filesystem::path& path)
{
    Utils::UI::MessageBoxService::show(
        Utils::StringTable::load(STR_MAIN_CONTROLLER_WARNING),
        Utils::formatted(Utils::StringTable::get(formatId), Utils::pathToText(path)),
        Utils::UI::MessageIcon::Exclamation);
}

} // namespace

MainController::MainController(Frame* frame, QWidget* albumContents, QWidget* shoebox)
    : mainFrame(frame), albumContentsView(albumContents), shoeboxView(shoebox)
{
    SL_ASSERT(mainFrame != NULL);
    SL_ASSERT(albumContentsView != NULL);
    SL_ASSERT(shoeboxView != NULL);
    // Registration doesn't replay the current mode, so diagnosticModeChanged is called by hand
    // below. The title text is still empty then, which gives the product name alone.
    Diagnostics::getInstance().addObserver(this);
    Commands::Command::setMainController(this);
    diagnosticModeChanged();
    attachAlbumPanels();
}

void MainController::attachAlbumPanels()
{
    // Lets go of the old panels first, so that panels replaced through setAlbumViews stop
    // reporting here. A panel that has meanwhile been given another observer keeps it. On the
    // first call both pointers are null and the loop does nothing.
    for (AlbumContentsPanel* panel : {albumPanel, shoeboxPanel}) {
        if (panel && panel->observer == this)
            panel->observer = nullptr;
    }
    albumPanel = nullptr;
    shoeboxPanel = nullptr;
    // A widget of another type leaves the panel null, and the methods that use the panels check
    // for that.
    if (auto* view = dynamic_cast<AlbumContentsView*>(albumContentsView))
        albumPanel = view->getPanel();
    if (auto* view = dynamic_cast<ShoeboxView*>(shoeboxView))
        shoeboxPanel = view->getPanel();
    for (AlbumContentsPanel* panel : {albumPanel, shoeboxPanel}) {
        if (panel)
            panel->observer = this;
    }
}

MainController::~MainController()
{
    for (AlbumContentsPanel* panel : {albumPanel, shoeboxPanel}) {
        if (panel && panel->observer == this)
            panel->observer = nullptr;
    }
    // Besides the observer, this drops the results panel's section callback, and clearTreeViews
    // drops the global selection listener. Both capture this controller and must not outlive it.
    setSearchResultsView(nullptr);
    clearTreeViews();
    if (Commands::Command::getMainController() == this)
        Commands::Command::setMainController(nullptr);
    // Diagnostic mode outlives the main window; should it be gone already,
    // nothing is made again just to leave it.
    if (Diagnostics* diagnostics = Diagnostics::findInstance())
        diagnostics->removeObserver(this);
}

void MainController::setAlbumViews(QWidget* albumContents, QWidget* shoebox)
{
    SL_ASSERT(albumContents != NULL);
    SL_ASSERT(shoebox != NULL);
    albumContentsView = albumContents;
    shoeboxView = shoebox;
    attachAlbumPanels();
}

void MainController::setImageModeController(ImageModeController* controller)
{
    _imageModeController = controller;
    SL_ASSERT(_imageModeController != NULL);
}

void MainController::showSection(int32_t sectionID, Data::SectionCategory categ)
{
    SL_ASSERT(shoeboxView != NULL);
    // The albums tree selects the section and shows it at once through its
    // observer; the album page is the one that shows it from then on.
    curSection = sectionID;
    // While showingSection is set, sectionSelected shows the section straight away and cancels a
    // pending one, instead of queueing it for the event loop.
    if (albumsView != nullptr) {
        showingSection = true;
        albumsView->selectSection(sectionID);
        showingSection = false;
    }
    // Also covers the case without an albums tree, where nothing above has filled the panels.
    setAlbumsSection(sectionID);

    // OnTogglePane flips the pane's state, so calling it without this check would hide a pane that
    // is already visible.
    if (!mainFrame->isPaneVisible(ID_VIEW_ALBUMS))
        mainFrame->OnTogglePane(ID_VIEW_ALBUMS);
    if (categ == Data::CATEG_NOT_USED) {
        if (!mainFrame->isPaneVisible(ID_VIEW_SHOEBOX))
            mainFrame->OnTogglePane(ID_VIEW_SHOEBOX);
        shoeboxView->setFocus(Qt::OtherFocusReason);
        return;
    }
    albumContentsView->setFocus(Qt::OtherFocusReason);
}

void MainController::updateItems(Data::SectionCategory categ, const Data::IDSet& imageInstanceIDs,
                                 const Data::IDSet& noteIDs, const Data::IDSet& subsectionIDs, bool selectTitle)
{
    // Every category other than CATEG_USED goes to the shoebox.
    AlbumContentsPanel* panel = categ == Data::CATEG_USED ? albumPanel : shoeboxPanel;
    if (panel)
        panel->selectContentItems(imageInstanceIDs, noteIDs, subsectionIDs, selectTitle);
}

void MainController::selectItems(Data::SectionCategory categ, const std::vector<int32_t>& itemIDs)
{
    AlbumContentsPanel* panel = categ == Data::CATEG_USED ? albumPanel : shoeboxPanel;
    if (panel)
        panel->selectItems(itemIDs);
}

void MainController::setAlbumsSection(int32_t sectionID)
{
    curSection = sectionID;
    // Both panels get the same section ID and differ only in category: used items on the album
    // page, unused ones in the shoebox.
    if (albumPanel)
        albumPanel->setSection(sectionID, Data::CATEG_USED, false);
    if (shoeboxPanel)
        shoeboxPanel->setSection(sectionID, Data::CATEG_NOT_USED, false);
}

AlbumContentsPanel* MainController::getCurrentAlbumsPanel() const
{
    QWidget* focus = QApplication::focusWidget();
    // Focus often sits on a child widget of the panel, hence the ancestor test. The fallback may
    // be null when no album panel is attached.
    if (shoeboxPanel && focus && (focus == shoeboxPanel || shoeboxPanel->isAncestorOf(focus)))
        return shoeboxPanel;
    return albumPanel;
}

void MainController::findFile(ThumbsPanel*, const tstring& path)
{
    showFile(Utils::pathFromText(path), true);
}

void MainController::openSection(ThumbsPanel*, int32_t sectionID)
{
    showSection(sectionID, Data::CATEG_USED);
}

void MainController::editImage(ThumbsPanel* panel, const std::vector<Data::Image>& images, int startIndex)
{
    // The panel's address travels along as the cookie, and showItemInPanel later uses it to find
    // the panel again.
    if (_imageModeController)
        _imageModeController->showImages(images, startIndex, reinterpret_cast<intptr_t>(panel));

}

void MainController::showItemInPanel(int32_t imageID, intptr_t cookie)
{
    // The cookie is only compared with the panels still known here, never dereferenced, so one
    // from a forgotten panel matches nothing. The casts bring each pointer to ThumbsPanel*, the
    // type editImage made the cookie from.
    for (ThumbsPanel* panel : {static_cast<ThumbsPanel*>(albumPanel), static_cast<ThumbsPanel*>(shoeboxPanel),
                               static_cast<ThumbsPanel*>(resultsPanel)}) {
        if (panel && reinterpret_cast<intptr_t>(panel) == cookie) {
            panel->selectImage(imageID);
            panel->setFocus();
        }
    }
}

void MainController::panelDestroyed(ThumbsPanel* panel)
{
    if (panel == albumPanel)
        albumPanel = nullptr;
    if (panel == shoeboxPanel)
        shoeboxPanel = nullptr;
    // The view is forgotten with its panel, and searchRequested then drops new results instead of
    // using a dead pane.
    if (panel == resultsPanel) {
        resultsPanel = nullptr;
        searchResultsView = nullptr;
    }
}

void MainController::refreshTag(int32_t tagID)
{
    refreshTagsControls(tagID);
}

bool MainController::showFile(const std::filesystem::path& path, bool showErrors)
{
    if (fileBrowser == nullptr)
        return false;
    // For example, /photos/trip/a.jpg splits into the folder /photos/trip and the file name a.jpg.
    const std::filesystem::path folder = path.parent_path();
    const tstring fileName = Utils::pathToText(path.filename());
    // The folder is set before the pane is shown, so a missing folder leaves the panes as they
    // were.
    if (!fileBrowser->setCurrentFolder(folder)) {
        if (showErrors)
            warnUser(STR_FOLDER_NOT_FOUND, folder);
        return false;
    }
    mainFrame->showFilesPane();
    if (fileBrowser->selectFile(fileName))
        return true;
    // A file that came after the folder was read.
    fileBrowser->refresh();
    if (fileBrowser->selectFile(fileName))
        return true;
    if (showErrors)
        warnUser(STR_FILE_NOT_FOUND, path);
    return false;
}

bool MainController::showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames)
{
    if (fileBrowser == nullptr)
        return false;
    if (!fileBrowser->setCurrentFolder(folder)) {
        warnUser(STR_FOLDER_NOT_FOUND, folder);
        return false;
    }
    mainFrame->showFilesPane();
    // Reads the folder again before selecting, so files just written there can be found. Unlike
    // showFile, it doesn't warn when the selection fails.
    fileBrowser->refresh();
    return fileBrowser->selectFiles(fileNames);
}

void MainController::setWindowTitle(const tstring& text)
{
    // Stored before the window check, so text set while there is no window isn't lost and appears
    // at the next rebuild.
    windowTitle = text;
    QWidget* window = mainFrame->getFrameWindow();
    if (window == nullptr)
        return;
    const tstring product = Utils::StringTable::load(STR_MAIN_CONTROLLER_PRODUCT_NAME);
    // With product P, the text "Trip" gives "Trip - P" and empty text gives "P". Diagnostic mode
    // then appends a space and its mark.
    tstring title = text.empty() ? product : Utils::formatted(L"%s - %s", text, product);
    if (Diagnostics::getInstance().isDiagnosticMode())
        title += L' ' + Utils::StringTable::load(STR_DIAGNOSTIC_MODE_MARK);
    window->setWindowTitle(QString::fromStdWString(title));
}

void MainController::diagnosticModeChanged()
{
    // Passing the stored text back in rebuilds the title with or without the mark.
    setWindowTitle(windowTitle);
    Diagnostics::applyLogLevel();
}

} // namespace UI
