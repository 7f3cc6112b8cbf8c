// The one owner of image mode's current image (theImageModeController).
//
// Image mode shows one image of a list large (the filmstrip holds the list),
// applies edits in memory (the big image panel) and writes them as a new
// revision of the image, or as a new image, when the user saves. The
// controller decides when the current image changes, asks whether unsaved
// edits are to be kept, writes them, and keeps image mode consistent with
// changes made elsewhere (the catalogue, removable media, tags).
//
// Unsaved work is never lost behind the user's back: an answer of Cancel,
// or a write that failed, keeps both the bitmap edits and the typed details
// and keeps the user on the image.
//
// The panes of image mode are ImageModeParticipants, told of a new current
// image in the order filmstrip, (history, details), big image. The main
// window is reached through ImageModeHost. User-interface thread only.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/MediasManager.h"
#include "Data/TagsManager.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/CRevertDlg.h"
#include "UI/BigImage/FilmstripPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageDetailsView.h"
#include "UI/BigImage/ImageHistoryPanel.h"

#include <QSize>

#include <filesystem>
#include <functional>
#include <vector>

class FilmstripView;
class ImageModeHost;
class ImageModeParticipant;
class TagsCtrl;

class ImageModeController : public Data::DataManager::DataManagerObserver,
                            public Data::MediasManager::MediasObserver,
                            public Data::TagsManager::TagsObserver,
                            public FilmstripPanel::FilmstripPanelObserver,
                            public BigImageView::BigImageViewObserver,
                            public BigImagePanel::BigImagePanelObserver,
                            public ImageHistoryPanel::ImageHistoryPanelObserver,
                            public ImageDetailsView::ImageDetailsViewObserver {
public:
    // Registers with the catalogue, the media and the tags, and becomes
    // theImageModeController (there is one at a time).
    ImageModeController(ImageModeHost* host, FilmstripView* filmstripView, BigImageView* bigImageView);
    ~ImageModeController();
    ImageModeController(const ImageModeController&) = delete;
    ImageModeController& operator=(const ImageModeController&) = delete;

    // A pane that shows the current image besides the filmstrip and the big
    // image (history, details): told after those added before it and before
    // the big image.
    void addParticipant(ImageModeParticipant* participant);
    void removeParticipant(ImageModeParticipant* participant);
    // The history and details panes: participants and observed (either may
    // be null). The controller is destroyed before them.
    void setHistoryPanel(ImageHistoryPanel* panel);
    void setDetailsView(ImageDetailsView* view);
    ImageHistoryPanel* getHistoryPanel() const { return historyPanel; }

    // Enters image mode on the list (from the thumbnails panes' Edit Image):
    // parks the album's undo history, shows image mode and focuses the
    // starting image. The cookie names the pane the images came from.
    void showImages(const std::vector<Data::Image>& images, int startingIndex, intptr_t cookie);
    // Leaves image mode; false when the user chose to stay (a cancelled save
    // question or a failed save).
    bool exitImageMode();
    bool isActive() const { return active; }
    ImageModeHost* getHost() const { return host; }

    const Data::Image& getCurImage() const { return curImage; }
    // The full-size bitmap's size when it is loaded, else the size stored
    // with the current revision, else 0 x 0.
    QSize getCurBitmapSize() const;
    bool wasBitmapChanged() const;
    // The current image takes the record (same image); the participants are
    // told.
    void updateImage(const Data::Image& updatedImage);
    // Saves or drops the pending changes of the current image; false when
    // the user stays on the image with them.
    bool checkUnsavedChanges(bool explicitSave);
    // Writes the edits of the image as a new revision, or with saveAsPath
    // as a new image (whose id goes to newImageID). False when nothing was
    // written and the edits are to be kept.
    bool saveImage(const Data::Image& image, bool explicitSave, const std::filesystem::path& saveAsPath,
                   int32_t* newImageID);

    // The image-mode tags view: a tag ticked or unticked there becomes an
    // undoable assignment to the current image; the view shows the current
    // image's tags (none without one).
    void onTagChecked(int32_t tagID, bool assign);
    bool hasCurImage() const { return curImage.imageID != Data::INVALID_ID; }
    // The tags control of image mode's tags pane (the main controller asks
    // before it forwards a control's requests here).
    bool isImageModeTagsControl(const TagsCtrl* ctrl) const;
    // The control's requests: a tag given or taken, and the ticks to show.
    void onTagChecked(TagsCtrl* ctrl, int32_t tagID, bool assign);
    void fillTagsControl(TagsCtrl* ctrl);
    // Selects and shows the tag in image mode's tags pane (after tag
    // commands). The null tag is ignored.
    void selectTag(int32_t tagID);
    const Data::IDSet& getCurImageTags() const { return curImage.tags; }

    FilmstripPanel* getFilmstrip() const { return filmstrip; }
    BigImagePanel* getBigImagePanel() const { return bigImagePanel; }
    BigImageView* getBigImageView() const { return bigImageView; }

    // DataManagerObserver
    void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;
    void onImageUpdated(const Data::Image& image) override;
    void onImageDeleted(int32_t imageID) override;
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;
    // TagsObserver
    void onTagChanged(int32_t tagID) override;
    void onTagCreated(int32_t, int32_t) override {}
    void onTagDeleted(int32_t) override {}
    void onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID, int32_t beforeID) override;
    // FilmstripPanelObserver
    bool canLeaveImage(FilmstripPanel* panel) override;
    void onFocusedImageChanged(FilmstripPanel* panel, const Data::Image& image) override;
    void returnToItem(FilmstripPanel* panel, int32_t imageID, intptr_t cookie) override;
    // BigImageViewObserver
    void onSidePanelClosed() override;
    // BigImagePanelObserver
    void onEditCommandsChanged(BigImagePanel* panel) override;
    void onSaveRequested(BigImagePanel* panel) override;
    void onSaveAsRequested(BigImagePanel* panel) override;
    void onImageFilesOperation(bool starting) override;
    void getNeighbourImages(int32_t& prev, int32_t& cur, int32_t& next) override;
    int getImagesCount() override;
    void onCropModeChanged(bool on) override;
    void onRedEyeModeChanged(bool on) override;
    QWidget* getDialogOwner() override;
    bool isEditableImageShown() override;
    int32_t getCurSection() override;
    // ImageHistoryPanelObserver
    void onUndoAll(ImageHistoryPanel* panel, bool starting) override;
    void onRevertRequested(ImageHistoryPanel* panel) override;
    void panelDestroyed(ImageHistoryPanel* panel) override;
    // ImageDetailsViewObserver
    void viewDestroyed(ImageDetailsView* view) override;

    // Hooks for the tests: where Save As writes (empty: cancelled); the
    // main window's save-file dialog by default.
    std::function<std::filesystem::path(const std::filesystem::path& proposed)> chooseSaveAsPath;
    // Starts or stops watching the current image's file for outside
    // changes; the program's files watcher by default.
    std::function<void(int32_t imageID, bool watch)> watchImageFile;
    // Hook for the tests: the revert dialog over options.imageID; true
    // when it ended with OK. The real dialog by default.
    std::function<bool(RevertOptions& options)> runRevertDialog;

private:
    class Flag;

    void reloadOriginal();
    bool askSaveQuestion(bool& save);
    void placeCopyInSection(const Data::Image& source, const Data::Image& copy);
    void insertNewImage(int32_t newImageID);
    void handleImageChanged(const Data::Image& image);
    std::filesystem::path proposeSaveAsPath(const Data::Image& image);
    void watchFile(const Data::Image& image, bool watch);
    TagsCtrl* imageModeTagsControl() const;

    ImageModeHost* host;
    FilmstripView* filmstripView;
    FilmstripPanel* filmstrip;
    BigImageView* bigImageView;
    BigImagePanel* bigImagePanel;
    std::vector<ImageModeParticipant*> participants;
    ImageHistoryPanel* historyPanel = nullptr;
    ImageDetailsView* detailsView = nullptr;
    Data::Image curImage;
    Data::Image originalImage;
    bool nowSaving = false;
    int32_t nowDeletingThisImageFiles = Data::INVALID_ID;
    bool suppressSaveQuestion = false;
    bool active = false;
    std::filesystem::path watchedFile;
};

extern ImageModeController* theImageModeController;
