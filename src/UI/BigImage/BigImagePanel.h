// The scrolling window of image mode that shows the current image large and
// carries image mode's commands: zoom, save, the edits (rotate, resize,
// colour, crop, red eye, format), delete, rename and date fix.
//
// The display work (zoom, pan, selection, painting, reading ahead) is done
// by its ImageViewerHelper over the bitmaps reader; the panel keeps the edit
// stack of the current image: every edit is applied to the full-size bitmap
// in memory and pushed on the commands manager's undo stack as an
// image-mode command that keeps the bitmap of the other side, so undo and
// redo never compute again and never copy a full-size bitmap (the bitmaps
// are shared read-only). Nothing reaches the file until the controller
// saves.
//
// The manager bounds the image-mode steps by its undo budget: edits whose
// steps it dropped stay in `editCommands` (they are in the bitmap and will
// be saved), but can no longer be undone one by one; Undo All then reloads
// the image from its file.
//
// User-interface thread only.
#pragma once

#include "Commands/EditedImageView.h"
#include "Images/CNBitmap.h"
#include "UI/BigImage/CropPanel.h"
#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/BigImage/ImageViewerHelper.h"
#include "UI/BigImage/RedEyePanel.h"
#include "UI/Utils/CMyComboBox.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/StatusBarSetter.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QMenu;

#include <functional>
#include <memory>
#include <vector>

namespace Images {
class BitmapsReader;
class ImageEditCmd;
} // namespace Images
namespace Utils::UI {
class CEmbdToolBar;
}

class BigImagePanel : public QAbstractScrollArea,
                      public UI::StatusBarSetter,
                      public ImageModeParticipant,
                      public ImageViewer,
                      public Commands::EditedImageView,
                      public Utils::UI::CommandTarget,
                      public Utils::UI::CMyComboBox::EditReceiver,
                      public CropPanel::CropObserver,
                      public RedEyePanel::RedEyeObserver {
    Q_OBJECT

public:
    class BigImagePanelObserver {
    public:
        virtual void onEditCommandsChanged(BigImagePanel* panel) = 0;
        virtual void onSaveRequested(BigImagePanel* panel) = 0;
        virtual void onSaveAsRequested(BigImagePanel* panel) = 0;
        virtual void onImageFilesOperation(bool starting) = 0;
        virtual void getNeighbourImages(int32_t& prev, int32_t& cur, int32_t& next) = 0;
        virtual int getImagesCount() = 0;
        virtual void onCropModeChanged(bool on) = 0;
        virtual void onRedEyeModeChanged(bool on) = 0;
        // The window that owns the dialogs of the commands.
        virtual QWidget* getDialogOwner() = 0;
        // Image mode is shown with a current image.
        virtual bool isEditableImageShown() = 0;
        // The section of the album page (preferred for 658), or INVALID_ID.
        virtual int32_t getCurSection() = 0;

    protected:
        ~BigImagePanelObserver() = default;
    };

    enum Command : uint32_t {
        ID_DELETE = 550,
        ID_DELETE_TOOLBAR = 553,
        ID_RENAME = 558,
        ID_EMAIL = 657,
        ID_MOVE_TO_SHOEBOX = 658,
        ID_FIX_DATE = 662,
        ID_SAVE = 811,
        ID_ROTATE_LEFT = 814,
        ID_ROTATE_RIGHT = 815,
        ID_IMAGE_FORMAT = 816,
        ID_RESIZE = 817,
        ID_ZOOM_BOX = 818,
        ID_ZOOM_FIT = 819,
        ID_ZOOM_IN = 820,
        ID_ZOOM_OUT = 821,
        ID_AUTO_COLOR_LEVELS = 822,
        ID_BRIGHTNESS = 823,
        ID_SATURATION = 824,
        ID_SHARPNESS = 825,
        ID_UNSHARP_MASK = 826,
        ID_CROP = 827,
        ID_RED_EYE = 828,
        ID_ROTATE_AND_FLIP = 829,
        ID_SAVE_AS = 830,
        ID_PRINT = 57607,
    };
    static constexpr int WHEEL_STEP = 30; // pixels per wheel notch
    static constexpr int PICTURE_MOVE_TO_SHOEBOX = 654;
    static constexpr int PICTURE_RETURN_TO_ALBUM = 655;
    // A wait for the reader longer than this shows the reading window.
    static constexpr int READING_WINDOW_DELAY_MS = 300;

    // The reader defaults to the program's one.
    BigImagePanel(QWidget* parent, Utils::UI::CEmbdToolBar* toolBar, CropPanel* cropPanel, RedEyePanel* redEyePanel,
                  Images::BitmapsReader* reader = nullptr);
    ~BigImagePanel() override;

    void setObserver(BigImagePanelObserver* newObserver) { observer = newObserver; }
    BigImagePanelObserver* getObserver() const { return observer; }

    void saveSettings();
    void leaveSelectionModes();

    // ---- the edit stack ----
    bool wasBitmapChanged() const { return !editCommands.empty() || imageFormatCmd != nullptr; }
    // The applied edits in order, then the pending format command.
    void getEditCommands(std::vector<std::shared_ptr<Images::ImageEditCmd>>& list) const;
    // The gate of every edit: the file is there, may be replaced and edited,
    // and (with needFullBitmap) the full-size bitmap is in memory.
    bool prepareForEdit(bool checkEditable, bool needFullBitmap);
    // Runs a new edit through the commands manager; resultBmp when a
    // preview computed it already.
    bool executeEdit(std::unique_ptr<Images::ImageEditCmd> editCmd, SharedBitmap resultBmp = nullptr);
    void setNowUnexecutingCommands(bool start);
    // Undoes every image-mode step; when edits remain whose steps the undo
    // budget dropped, reloads the image from its file without them.
    void undoAll();
    void clearEditCommands();
    void reload(bool keepNothing);
    // Waits for the current image's read to end, showing the reading window
    // after a short while; false when the user cancelled the wait.
    bool waitForImage();

    // ---- what the panel shows ----
    ImageViewerHelper& getHelper() { return imageViewerHelper; }
    Images::BitmapsReader& getReader() const { return *reader; }
    bool hasFullBitmap() const { return imageViewerHelper.getPicture().fullBitmap != nullptr; }
    SharedBitmap getFullBitmap() const { return imageViewerHelper.getPicture().fullBitmap; }
    Utils::UI::CMyComboBox* getZoomBox() const { return zoomBox; }
    // The zoom box's typed text taken as a percent; false keeps the current.
    static bool parseZoomText(const QString& text, int& percent);
    // The big image's menu (right click, menu key); its commands start at
    // the panel. The caller owns it.
    static constexpr uint32_t MENU_CONTEXT = 801;
    QMenu* createContextMenu();
    CropPanel* getCropPanel() const { return cropPanel; }
    RedEyePanel* getRedEyePanel() const { return redEyePanel; }
    bool isCropShown() const;
    bool isRedEyeShown() const;
    // Hooks for tests: the modal dialogs of the commands. Each answers
    // whether the user pressed OK; a hook that is not set runs the real
    // dialog.
    std::function<bool(std::unique_ptr<Images::ImageEditCmd>& cmd, SharedBitmap& result, uint32_t id)>
        runEditDialog;
    // The reading window's run; true when the read ended (false: cancelled).
    std::function<bool()> runReadingDialog;

    // StatusBarSetter
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;
    // ImageModeParticipant
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override;
    // ImageViewer
    void getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next) override;
    bool onImageIDFound(int32_t imageID, const std::filesystem::path& imagePath) override;
    bool wantsFullBitmap() override { return true; }
    bool usesScrollBars() override { return true; }
    QWidget* getCWnd() override { return this; }
    void onZoomChanged(QPoint oldScrollPosition) override;
    void onSelectionChanged(int hitCode) override;
    // EditedImageView
    bool applyEditCommand(bool firstTime, const std::shared_ptr<Images::ImageEditCmd>& editCmd,
                          SharedBitmap& slot, SharedBitmap resultBmp) override;
    void undoEditCommand(const std::shared_ptr<Images::ImageEditCmd>& editCmd, SharedBitmap bitmap,
                         SharedBitmap& slot) override;
    void setImageFormatCmd(const std::shared_ptr<Images::ImageEditCmd>& formatCmd,
                           std::shared_ptr<Images::ImageEditCmd>& previous) override;
    void applyImageUpdate(const Data::Image& image) override;
    Data::Image getCurImage() override;
    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    // CMyComboBox::EditReceiver
    void onComboEditEnded(int comboId, bool accepted) override;
    // CropObserver
    void onAspectRatioChanged(bool rotated) override;
    void onCropPanelClosed(bool apply) override;
    void onCropPanelHidden() override;
    // RedEyeObserver
    void onRedEyeApply() override;
    void onRedEyePanelHidden() override;
    bool canApply() override;

signals:
    // A full-size bitmap was installed and shown: an edit, an undo or
    // redo, or the end of a run of undos (which installs only its last).
    void bitmapInstalled();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static int32_t theCurImageID();
    bool hasCurImage() const;
    bool isReadable() const;
    bool canZoom() const;
    void fillZoomBox();
    void showZoomPercent();
    void onZoomSelected(int index);
    void setZoomPercent(int percent);
    void syncScrollBars();
    void showContextMenu(QPoint globalPosition);
    // The last menu shown (see showContextMenu).
    QPointer<QMenu> _contextMenu;
    void applyCommonEnd(const std::shared_ptr<Images::ImageEditCmd>& editCmd, QSize sizeBefore);
    void installFullBitmap(SharedBitmap bitmap, bool show, SharedBitmap shown = nullptr);
    void showEditedBitmap(SharedBitmap bitmap, SharedBitmap shown);
    // The picture on screen turned as a quarter turn or flip turns the
    // full-size bitmap; null for any other edit or without such a picture.
    SharedBitmap turnShownPicture(const Images::ImageEditCmd& editCmd, const SharedBitmap& from);
    void rememberShownPicture();
    SharedBitmap findFittedPicture(const SharedBitmap& fullBitmap, QSize size) const;
    std::filesystem::path activeFilePath() const;

    void OnRotate(int angle);
    void OnRotateAndFlip();
    void OnResize();
    void OnAutoColorLevels();
    void OnPreviewingDialog(uint32_t id);
    void OnImageFormat();
    void OnCrop();
    void OnRedEye();
    void OnDelete();
    void OnRename();
    void OnFixDate();
    // Share: the current image handed to the registered e-mail and print
    // services.
    void OnEmail();
    void OnPrint();
    void OnMoveToShoebox();
    void startCropSelection();
    void showMoveToShoeboxPicture(bool inShoebox);

    BigImagePanelObserver* observer = nullptr;
    Utils::UI::CEmbdToolBar* toolBar;
    CropPanel* cropPanel;
    RedEyePanel* redEyePanel;
    Utils::UI::CMyComboBox* zoomBox = nullptr;
    Images::BitmapsReader* reader;
    ImageViewerHelper imageViewerHelper;
    bool inScrollHandler = false;
    bool syncingScrollBars = false;
    double wheelRemainder = 0;

    std::vector<std::shared_ptr<Images::ImageEditCmd>> editCommands;
    std::shared_ptr<Images::ImageEditCmd> imageFormatCmd;
    bool allowedToReplaceFile = false;
    bool nowUnexecutingCommands = false;
    SharedBitmap pendingUndoBitmap; // during a run of undos
    // The window-sized pictures of recent edit steps' bitmaps, newest
    // first; they hold no full-size bitmap.
    struct ShownPicture {
        std::weak_ptr<const CNBitmap> fullBitmap;
        SharedBitmap picture;
    };
    static constexpr size_t MAX_SHOWN_PICTURES = 4;
    std::vector<ShownPicture> shownPictures;
};
