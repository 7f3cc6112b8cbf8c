#include "UI/MainController.h"

#include "Commands/Command.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QString>
#include <QWidget>

namespace UI {

namespace {

constexpr uint32_t STR_PRODUCT_NAME = 128;
constexpr uint32_t STR_WARNING = 190;
constexpr uint32_t STR_DIAGNOSTIC_MODE_MARK = 8502;
constexpr uint32_t STR_FILE_NOT_FOUND = 10018;
constexpr uint32_t STR_FOLDER_NOT_FOUND = 10019;

void warn(uint32_t formatId, const std::filesystem::path& path)
{
    Utils::UI::MessageBoxService::show(
        Utils::StringTable::load(STR_WARNING),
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
    Diagnostics::getInstance().addObserver(this);
    Commands::Command::setMainController(this);
    diagnosticModeChanged();
}

MainController::~MainController()
{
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
    if (albumsView != nullptr) {
        showingSection = true;
        albumsView->selectSection(sectionID);
        showingSection = false;
    }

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

void MainController::updateItems(Data::SectionCategory, const Data::IDSet&, const Data::IDSet&,
                                 const Data::IDSet&, bool)
{
    // The album page and the shoebox select their items themselves.
}

void MainController::selectItems(Data::SectionCategory, const std::vector<int32_t>&)
{
    // As updateItems.
}

void MainController::refreshTag(int32_t tagID)
{
    refreshTagsControls(tagID);
}

bool MainController::showFile(const std::filesystem::path& path, bool showErrors)
{
    if (fileBrowser == nullptr)
        return false;
    const std::filesystem::path folder = path.parent_path();
    const tstring fileName = Utils::pathToText(path.filename());
    if (!fileBrowser->setCurrentFolder(folder)) {
        if (showErrors)
            warn(STR_FOLDER_NOT_FOUND, folder);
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
        warn(STR_FILE_NOT_FOUND, path);
    return false;
}

bool MainController::showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames)
{
    if (fileBrowser == nullptr)
        return false;
    if (!fileBrowser->setCurrentFolder(folder)) {
        warn(STR_FOLDER_NOT_FOUND, folder);
        return false;
    }
    mainFrame->showFilesPane();
    fileBrowser->refresh();
    return fileBrowser->selectFiles(fileNames);
}

void MainController::setWindowTitle(const tstring& text)
{
    windowTitle = text;
    QWidget* window = mainFrame->getFrameWindow();
    if (window == nullptr)
        return;
    const tstring product = Utils::StringTable::load(STR_PRODUCT_NAME);
    tstring title = text.empty() ? product : Utils::formatted(L"%s - %s", text, product);
    if (Diagnostics::getInstance().isDiagnosticMode())
        title += L' ' + Utils::StringTable::load(STR_DIAGNOSTIC_MODE_MARK);
    window->setWindowTitle(QString::fromStdWString(title));
}

void MainController::diagnosticModeChanged()
{
    setWindowTitle(windowTitle);
    Diagnostics::applyLogLevel();
}

} // namespace UI
