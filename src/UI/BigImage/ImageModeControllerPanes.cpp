// The image-mode controller's side of the history and details panes.
#include "UI/BigImage/ImageModeController.h"

#include "Data/RevisionFile.h"
#include "Data/Section.h"
#include "UI/BigImage/ImageModeHost.h"
#include "Utils/Exceptions.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace {
constexpr uint32_t IDS_IMAGE_MODE_CONTROLLER_PANES_PRODUCT_NAME = 128;
constexpr uint32_t IDS_CANT_REVERT_EDITED = 10192;
} // namespace

// The old panel loses both its roles, observer and participant, before the new one gets them. Null
// just detaches, and the early return keeps the same panel from being added twice.
void ImageModeController::setHistoryPanel(ImageHistoryPanel* panel)
{
    if (historyPanel == panel)
        return;
    if (historyPanel) {
        historyPanel->setObserver(nullptr);
        removeParticipant(historyPanel);
    }
    historyPanel = panel;
    if (historyPanel) {
        historyPanel->setObserver(this);
        addParticipant(historyPanel);
    }
}

void ImageModeController::setDetailsView(ImageDetailsView* view)
{
    if (detailsView == view)
        return;
    if (detailsView) {
        detailsView->setDetailsObserver(nullptr);
        removeParticipant(detailsView);
    }
    detailsView = view;
    if (detailsView) {
        detailsView->setDetailsObserver(this);
        addParticipant(detailsView);
    }
}

void ImageModeController::onUndoAll(ImageHistoryPanel* panel, bool starting)
{
    SL_ASSERT_MSG(panel == historyPanel, L"obj == historyPanel");
    // The edit stack undoes every step and, when edits whose steps were
    // dropped remain, reloads the saved image; the panel's own loop then
    // finds nothing left.
    if (starting)
        bigImagePanel->undoAll();
}

void ImageModeController::onRevertRequested(ImageHistoryPanel* panel)
{
    SL_ASSERT_MSG(panel == historyPanel, L"obj == historyPanel");
    if (!hasCurImage())
        return;
    // Changed pixels end the request here, before the options are loaded or a dialog opens.
    if (wasBitmapChanged()) {
        Utils::UI::MessageBoxService::show(Utils::StringTable::get(IDS_IMAGE_MODE_CONTROLLER_PANES_PRODUCT_NAME),
                                           Utils::StringTable::get(IDS_CANT_REVERT_EDITED),
                                           Utils::UI::MessageIcon::Exclamation);
        return;
    }
    RevertOptions options;
    options.load();
    options.imageID = curImage.imageID;
    // A copy, so that placeCopyInSection still gets the record from before the dialog even if
    // onImageUpdated replaces curImage.
    const Data::Image source = curImage;
    bool accepted = false;
    {
        // The dialog's own changes to the image are taken below, at once.
        nowDeletingThisImageFiles = curImage.imageID;
        // The destructor clears the mark on every way out of the block, an exception included, and
        // before onImageUpdated runs below.
        struct Reset {
            int32_t& id;
            ~Reset() { id = Data::INVALID_ID; }
        } reset{nowDeletingThisImageFiles};
        // A runRevertDialog that is set stands in for the dialog; newImageID, addToAlbum and
        // showFile are read from the same options afterwards.
        if (runRevertDialog) {
            accepted = runRevertDialog(options);
        } else {
            // The name stays empty when no section is shown or the section no longer exists.
            tstring albumName;
            const int32_t section = host->getCurSection();
            if (section != Data::INVALID_ID && Data::theDataManager.sectionExists(section)) {
                if (const Data::Section* album = Data::theDataManager.getSection(section))
                    albumName = album->getName();
            }
            CRevertDlg dialog(options, albumName, getDialogOwner());
            accepted = dialog.exec() == QDialog::Accepted;
        }
    }
    // The record is read again and passed on even when the dialog was cancelled; only the steps
    // after that depend on acceptance.
    Data::Image record;
    const bool ok = Data::theDataManager.getImage(source.imageID, record);
    SL_ASSERT_MSG(ok, L"ok");
    onImageUpdated(record);
    if (!accepted)
        return;
    // Accepted options are saved even when no new image came out of the dialog.
    options.save();
    if (options.newImageID == Data::INVALID_ID)
        return;
    insertNewImage(options.newImageID);
    Data::Image copy;
    if (!Data::theDataManager.getImage(options.newImageID, copy))
        return;
    if (options.addToAlbum)
        placeCopyInSection(source, copy);
    if (options.showFile) {
        const Data::RevisionFile file = copy.getActiveFile();
        if (file.fileID != Data::INVALID_ID)
            host->showFile(file.getFullPath(), true);
    }
}

// Unlike setHistoryPanel this does not call setObserver, because the panel is going away. A notice
// from a panel that was already replaced changes nothing.
void ImageModeController::panelDestroyed(ImageHistoryPanel* panel)
{
    if (panel == historyPanel) {
        removeParticipant(historyPanel);
        historyPanel = nullptr;
    }
}

// The same rule as in panelDestroyed: only the view held now is dropped, without a call to it.
void ImageModeController::viewDestroyed(ImageDetailsView* view)
{
    if (view == detailsView) {
        removeParticipant(detailsView);
        detailsView = nullptr;
    }
}
