/*
 * Connects image mode to the main window: it makes the views of the image panes, gives them to the
 * frame and creates the ImageModeController that works with them. The controller is given this
 * shell, whose methods act on the frame or pass the request on to the MainController. That main
 * controller is looked up at each call, and the methods that use it also handle its absence.
 */
#include "UI/ImageModeShell.h"

#include "Commands/Command.h"
#include "Data/DataManager.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageDetailsView.h"
#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/MainController.h"
#include "UI/Views/TagsView.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace UI {

namespace {

constexpr uint32_t IDS_IMAGE_MODE_SHELL_PRODUCT_NAME = 128;

MainController* mainController()
{
    // Null when no main controller is set or when it is of another type, so callers must test the
    // result.
    return dynamic_cast<MainController*>(Commands::Command::getMainController());
}

} // namespace

ImageModeShell::ImageModeShell(CMainFrame& frame) : _frame(frame)
{
    _bigImageView = new BigImageView();
    _filmstripView = new FilmstripView();
    _frame.setPaneView(CMainFrame::BIG_IMAGE, _bigImageView);
    _frame.setPaneView(CMainFrame::FILMSTRIP, _filmstripView);
    _controller = std::make_unique<ImageModeController>(this, _filmstripView, _bigImageView);
    // Must follow the creation of _controller, which is handed the history panel and the details
    // view.
    createHistoryAndDetails();
    _frame.setImageModeExit(this);
}

ImageModeShell::~ImageModeShell()
{
    // The frame must let go of the shell first: exitImageMode uses _controller, which is gone
    // after the reset.
    _frame.setImageModeExit(nullptr);
    _controller.reset();
}

// The history and details panes beside the big image; the controller
// tells them of the current image and is destroyed before them.
void ImageModeShell::createHistoryAndDetails()
{
    auto* historyView = new ImageHistoryView();
    auto* detailsView = new ImageDetailsView();
    _frame.setPaneView(CMainFrame::IMAGE_HISTORY, historyView);
    _frame.setPaneView(CMainFrame::IMAGE_DETAILS, detailsView);
    _controller->setHistoryPanel(historyView->getPanel());
    _controller->setDetailsView(detailsView);
}

QWidget* ImageModeShell::getMainWindow()
{
    return &_frame;
}

void ImageModeShell::showImageMode()
{
    // The frame's command is a toggle, so it is sent only when image mode is not yet shown.
    if (!isImageModeShown())
        _frame.OnTogglePane(CMainFrame::ID_VIEW_IMAGE_MODE);
}

bool ImageModeShell::isImageModeShown()
{
    return _frame.getViewMode() == CMainFrame::SINGLE_IMAGE_VIEW_MODE;
}

void ImageModeShell::showImageModePane(bool show)
{
    if (isImageModeShown())
        _frame.showImageModePane(show);
}

void ImageModeShell::setWindowTitle(const tstring& text)
{
    if (MainController* controller = mainController()) {
        controller->setWindowTitle(text);
        return;
    }
    const tstring product = Utils::StringTable::load(IDS_IMAGE_MODE_SHELL_PRODUCT_NAME);
    // Without a main controller the title is built here: "a.jpg" gives "a.jpg - " and the product
    // name, an empty text the product name alone.
    _frame.setWindowTitle(QString::fromStdWString(text.empty() ? product : text + L" - " + product));
}

void ImageModeShell::showItemInPanel(int32_t imageID, intptr_t cookie)
{
    // The pane that handed the images over selects the image.
    if (MainController* controller = mainController())
        controller->showItemInPanel(imageID, cookie);
}

bool ImageModeShell::showFile(const std::filesystem::path& path, bool showErrors)
{
    MainController* controller = mainController();
    return controller && controller->showFile(path, showErrors);
}

int32_t ImageModeShell::getCurSection()
{
    MainController* controller = mainController();
    // Without a main controller there is no section to report, which INVALID_ID tells the caller.
    return controller ? controller->getCurSection() : Data::INVALID_ID;
}

void ImageModeShell::showMediaLibrary(int32_t mediaID)
{
    // The dialog is set up before exec, which returns only when the dialog is closed.
    CMediaLibraryDlg dialog(&_frame);
    dialog.setMediaToSelect(mediaID);
    dialog.setDeletionLocked(true);
    dialog.exec();
}

TagsView* ImageModeShell::getImageModeTagsView()
{
    // The cast gives null when the pane holds no TagsView, so the caller must expect that.
    return dynamic_cast<TagsView*>(_frame.pane(CMainFrame::IMAGE_TAGS));
}

bool ImageModeShell::exitImageMode()
{
    return _controller->exitImageMode();
}

} // namespace UI
