/*
 * Answers the thumbnails panes' requests for dialogs and for a slideshow, registered as the
 * ThumbsPanel host from construction to destruction. The ask methods show a dialog and report back
 * through the return value, some also through an out parameter. A slideshow spans two calls:
 * startSlideshow() remembers the panel and gives the viewer this object as its client, and
 * onSlideshowClosed() later hands the last image to that panel.
 */
#include "UI/ThumbsCommandsShell.h"

#include "Commands/CatalogueForBatches.h"
#include "Images/ImageCmds/CmdAdaptiveCrop.h"
#include "Images/ImageCmds/CmdAutoColorLevels.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "UI/CMainFrame.h"
#include "UI/Dialogs/CBatchAutoColorLevelsDlg.h"
#include "UI/Dialogs/CBatchCropDlg.h"
#include "UI/Dialogs/CBatchImageFormatDlg.h"
#include "UI/Dialogs/CBatchRenameDlg.h"
#include "UI/Dialogs/CBatchResizeDlg.h"
#include "UI/Dialogs/CBatchRotateDlg.h"
#include "UI/Dialogs/CFixDateTimeDlg.h"
#include "UI/Dialogs/CRenameDlg.h"
#include "UI/Views/ThumbsPanel.h"

namespace UI {

ThumbsCommandsShell::ThumbsCommandsShell(CMainFrame& frame) : QObject(&frame)
{
    ThumbsPanel::setCommandsHost(this);
}

// Unregisters only while this object is still the host, so the end of an earlier shell does not
// throw out one installed later.
ThumbsCommandsShell::~ThumbsCommandsShell()
{
    if (ThumbsPanel::getCommandsHost() == this)
        ThumbsPanel::setCommandsHost(nullptr);
}

bool ThumbsCommandsShell::askNewFileName(QWidget* parent, const tstring& currentName, tstring& newName)
{
    CRenameDlg dialog(parent);
    dialog.setNames(currentName, currentName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only on acceptance; after a cancel the caller's string is unchanged.
    newName = dialog.getNewName();
    return true;
}

bool ThumbsCommandsShell::askBatchRename(QWidget* parent, const std::vector<int32_t>& imageIDs)
{
    return showBatchRenameDlg(Commands::theBatchCatalogue(), imageIDs, parent);
}

bool ThumbsCommandsShell::askDateTimeFix(QWidget* parent, int imageCount, std::function<void(int64_t&)>& adjust)
{
    FixDateTimeOptions options;
    options.load();
    if (!showFixDateTimeDlg(options, imageCount, parent))
        return false;
    // The options are captured by value because the function outlives this call and its local
    // variable.
    adjust = [options](int64_t& time) { options.apply(time); };
    return true;
}

// Picks the dialog by command id and returns the command to run, which the caller then owns. Null
// means the dialog was not accepted or the id is not one of these.
std::unique_ptr<Images::ImageEditCmd> ThumbsCommandsShell::askBatchCommand(QWidget* parent, uint32_t commandID,
                                                                           int imageCount)
{
    switch (commandID) {
    case ThumbsPanel::ID_ROTATE_LEFT:
    case ThumbsPanel::ID_ROTATE_RIGHT:
    case ThumbsPanel::ID_ROTATE_FLIP: {
        // Left is preset as 270 and right as 90; ID_ROTATE_FLIP leaves the preset empty.
        std::optional<int32_t> preset;
        if (commandID != ThumbsPanel::ID_ROTATE_FLIP)
            preset = commandID == ThumbsPanel::ID_ROTATE_LEFT ? 270 : 90;
        std::unique_ptr<Images::CmdRotate> cmd;
        if (!showBatchRotateDlg(preset, imageCount, cmd, parent))
            return nullptr;
        return cmd;
    }
    case ThumbsPanel::ID_CHANGE_FORMAT: {
        auto cmd = std::make_unique<Images::CmdImageFormat>();
        return showBatchImageFormatDlg(*cmd, imageCount, parent) ? std::move(cmd) : nullptr;
    }
    case ThumbsPanel::ID_RESIZE: {
        auto cmd = std::make_unique<Images::CmdResize>();
        return showBatchResizeDlg(*cmd, imageCount, parent) ? std::move(cmd) : nullptr;
    }
    case ThumbsPanel::ID_AUTO_LEVELS:
        if (!showBatchAutoColorLevelsDlg(imageCount, parent))
            return nullptr;
        return std::make_unique<Images::CmdAutoColorLevels>();
    case ThumbsPanel::ID_CROP: {
        auto cmd = std::make_unique<Images::CmdAdaptiveCrop>();
        return showBatchCropDlg(*cmd, imageCount, parent) ? std::move(cmd) : nullptr;
    }
    default:
        SL_ASSERT_MSG(false, L"false");
        return nullptr;
    }
}

bool ThumbsCommandsShell::startSlideshow(ThumbsPanel* panel, std::vector<Slide> slides, int startingSlide)
{
    Slideshow::SlideshowViewer* viewer = Slideshow::theSlideshowViewer;
    if (!viewer)
        return false;
    // The slides came by value, so their note texts can be moved out. The order is kept, so
    // startingSlide is valid for both lists.
    std::vector<Slideshow::Slide> shown;
    shown.reserve(slides.size());
    for (Slide& slide : slides) {
        if (slide.isNote())
            shown.push_back(Slideshow::Slide::note(std::move(slide.noteText)));
        else
            shown.push_back(Slideshow::Slide::image(slide.imageID));
    }
    // Set before start(), so the panel is known whenever the viewer reports the close.
    slideshowPanel = panel;
    viewer->start(this, false, Data::INVALID_ID, shown, startingSlide, 0);
    return true;
}

void ThumbsCommandsShell::onSlideshowClosed(Slideshow::SlideshowViewer* viewer, const ViewedImage& lastImage,
                                            int32_t)
{
    SL_ASSERT_MSG(viewer == Slideshow::theSlideshowViewer, L"obj == theSlideshowViewer");
    // A panel destroyed during the slideshow has made the QPointer null, and the report is then
    // dropped.
    if (ThumbsPanel* panel = slideshowPanel.data())
        panel->onSlideshowClosed(lastImage.imageID);
    slideshowPanel.clear();
}

} // namespace UI
