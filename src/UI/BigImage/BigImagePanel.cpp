/*
 * Shows image mode's current picture in a scroll area and turns menu commands, keys and mouse
 * actions into zooming, selections and edits. The helper draws and keeps zoom, scroll position and
 * selection, while the shared reader supplies bitmaps and posts an event when one has been read.
 * An edit goes from onCommand through prepareForEdit, which gets the user's consent and the
 * full-size bitmap, to executeEdit and the commands manager. applyEditCommand and undoEditCommand
 * exchange whole bitmaps and keep editCommands in step with the picture. reload takes the panel
 * back to its starting state for another image or a changed file.
 */
#include "UI/BigImage/BigImagePanel.h"

#include "Commands/CommandsManager.h"
#include "Commands/CatalogueForBatches.h"
#include "Commands/ImageModeImageFormatCmd.h"
#include "Commands/ImageModeUpdateImageCmd.h"
#include "Commands/ImageModeWrapperCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/WaitCursor.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/ImageGopher.h"
#include "Data/ImageUpdater.h"
#include "Data/ImagesDeletion.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/Section.h"
#include "Images/BitmapsReader.h"
#include "Images/ImageCmds/CmdAutoColorLevels.h"
#include "Images/ImageCmds/CmdCrop.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRedEye.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageFilesValidator.h"
#include "Images/MiscUIUtils.h"
#include "Images/Renamer.h"
#include "UI/BigImage/CReadingImageDlg.h"
#include "UI/Dialogs/CBrightnessDlg.h"
#include "UI/Dialogs/CFixDateTimeDlg.h"
#include "UI/Dialogs/CImageFormatDlg.h"
#include "UI/Dialogs/CRenameDlg.h"
#include "UI/Dialogs/CResizeDlg.h"
#include "UI/Dialogs/CRotateDlg.h"
#include "UI/Dialogs/CSaturationDlg.h"
#include "UI/Dialogs/CSharpnessDlg.h"
#include "UI/Dialogs/CUnsharpMaskDlg.h"
#include "UI/Dialogs/CropDlgHelper.h"
#include "UI/Dialogs/FixDateTimeOptions.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "Images/ImageResources.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ImageToolTip.h"
#include "WebAlbums/PublishingServices.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace fs = std::filesystem;
using Commands::theCommandsManager;
using Images::BitmapsReader;
using Images::ZoomSpec;

namespace {

constexpr uint32_t IDS_MODIFYING_IMAGE = 850;
constexpr uint32_t IDS_CANT_RENAME_EDITED = 10191;
constexpr uint32_t IDS_NOT_COLOR_IMAGE = 10199;
constexpr uint32_t IDS_FIX_DATE_TIME = 5002;
constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr int ZOOM_BOX_WIDTH = 60;
constexpr int ZOOM_LIST_WIDTH = 400;

Preferences imageModeNode()
{
    return Preferences::root().node(L"Image Mode");
}

Preferences redEyesNode()
{
    return imageModeNode().node(L"Red Eyes");
}

QString percentText(int percent)
{
    return QStringLiteral("%1%").arg(percent);
}

bool isNavigationKey(int key)
{
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
}

void showExclamation(uint32_t textId, const tstring& argument = {})
{
    // An empty argument means that the text has nothing to fill in, so it is shown without
    // formatting.
    const tstring text = argument.empty() ? Utils::StringTable::get(textId)
                                          : Utils::formatted(Utils::StringTable::get(textId), argument);
    Utils::UI::MessageBoxService::show(Utils::StringTable::get(IDS_PRODUCT_NAME), text,
                                       Utils::UI::MessageIcon::Exclamation);
}

} // namespace

// A null reader stands for the program's shared one. The helper is given this->reader and not the
// parameter, so that it gets this fallback too; the reader member must therefore be declared
// before the helper, because members are initialised in the order of their declaration.
BigImagePanel::BigImagePanel(QWidget* parent, Utils::UI::CEmbdToolBar* toolBar, CropPanel* cropPanel,
                             RedEyePanel* redEyePanel, Images::BitmapsReader* reader)
    : QAbstractScrollArea(parent), toolBar(toolBar), cropPanel(cropPanel), redEyePanel(redEyePanel),
      reader(reader ? reader : &Data::theBitmapsReader()), imageViewerHelper(this, this->reader)
{
    setObjectName(QStringLiteral("bigImagePanel"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setBackgroundRole(QPalette::Dark);
    if (cropPanel)
        cropPanel->setCropObserver(this);
    if (redEyePanel) {
        redEyePanel->setRedEyeObserver(this);
        redEyePanel->setThreshold(redEyesNode().getIntInRange(L"Threshold", RedEyePanel::DEFAULT_THRESHOLD, 0, 255));
    }
    if (toolBar && toolBar->toolBar()) {
        zoomBox = new Utils::UI::CMyComboBox();
        toolBar->addComboBox(ID_ZOOM_BOX, zoomBox, ZOOM_BOX_WIDTH, zoomBox->sizeHint().height(), this);
        fillZoomBox();
    }
    imageViewerHelper.loadZoom(imageModeNode());
    imageViewerHelper.recalcLayout(QPoint(-1, -1));
    // The parameter hides the member of the same name and may be null, hence this->reader. The
    // destructor takes the registration back, so the reader does not keep a pointer to a panel
    // that is gone.
    this->reader->addClient(this);
    showZoomPercent();
}

BigImagePanel::~BigImagePanel()
{
    reader->removeClient(this);
}

void BigImagePanel::fillZoomBox()
{
    if (!zoomBox)
        return;
    zoomBox->clear();
    // The rows run from the last zoom level to the first, so row i shows
    // ZOOM_LEVELS[NUM_ZOOM_LEVELS - 1 - i]. onZoomSelected turns a row back into a level with the
    // same formula; the two must change together.
    for (int i = ImageViewerHelper::NUM_ZOOM_LEVELS - 1; i >= 0; --i)
        zoomBox->addItem(percentText(ImageViewerHelper::ZOOM_LEVELS[i]));
    zoomBox->view()->setMinimumWidth(ZOOM_LIST_WIDTH);
}

void BigImagePanel::saveSettings()
{
    // Written to the same nodes, and for the threshold the same key, that the constructor reads at
    // the next start.
    imageViewerHelper.saveZoom(imageModeNode());
    if (redEyePanel)
        redEyesNode().putInt(L"Threshold", redEyePanel->getThreshold());
}

// There is no mode flag in this class: crop mode counts as on while the crop panel's caption state
// is not 0. isRedEyeShown works the same way, and the event handlers choose between the two tools
// by these answers.
bool BigImagePanel::isCropShown() const
{
    return cropPanel && cropPanel->getCaptionState() != 0;
}

bool BigImagePanel::isRedEyeShown() const
{
    return redEyePanel && redEyePanel->getCaptionState() != 0;
}

// This just asks the observer to end the mode. The selection itself is switched off in
// onCropPanelHidden or onRedEyePanelHidden, so callers that still need the rectangle must copy it
// first, as onCropPanelClosed does.
void BigImagePanel::leaveSelectionModes()
{
    if (!observer)
        return;
    if (isCropShown())
        observer->onCropModeChanged(false);
    else if (isRedEyeShown())
        observer->onRedEyeModeChanged(false);
}

// ---- state ----

bool BigImagePanel::hasCurImage() const
{
    // This looks at the helper's ID, which reload copies from the participant's current image, and
    // so tells whether the panel has an image loaded.
    return imageViewerHelper.curImage.imageID != Data::INVALID_ID;
}

// A current image whose read did not fail and that is available.
bool BigImagePanel::isReadable() const
{
    if (!hasCurImage())
        return false;
    const auto state = imageViewerHelper.getPicture().state;
    return state != BitmapsReader::READ_FAILED && state != BitmapsReader::IMAGE_UNAVAILABLE &&
           state != BitmapsReader::IMAGE_DAMAGED;
}

// The zoom needs a bitmap the helper can zoom: the full size known from the
// catalogue is not enough.
bool BigImagePanel::canZoom() const
{
    return hasCurImage() && imageViewerHelper.hasBitmap() && !imageViewerHelper.getPicture().fullSize.isEmpty();
}

// Gives an empty path when the image has no active file; OnRename stops on that.
fs::path BigImagePanel::activeFilePath() const
{
    const Data::RevisionFile file = ImageModeParticipant::getCurImage().getActiveFile();
    return file.fileID == Data::INVALID_ID ? fs::path() : file.getFullPath();
}

void BigImagePanel::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    itemCount = observer ? observer->getImagesCount() : 0;
    selectedCount = 0;
    info.clear();
    if (!hasCurImage())
        return;
    // The catalogue's record, not image mode's copy: a revert in its dialog
    // removes a version's file before image mode takes the change, and the
    // frame asks for this text in idle time meanwhile.
    Data::Image image;
    if (!Data::theDataManager.getImage(ImageModeParticipant::getCurImage().imageID, image))
        return;
    info = Utils::UI::getImageToolTipText(image, image.getCurrentRevision());
}

// ---- participant ----

void BigImagePanel::onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage)
{
    // When the ID stays the same the bitmap is left alone, because reload would throw away the
    // edit steps and the undo history with them.
    if (prevImage.imageID != newImage.imageID)
        reload(false);
}

void BigImagePanel::onCurImageUpdated()
{
    // Clearing empties editCommands, by which reload would otherwise see that the reader's bitmap
    // is out of date. Passing true makes reload drop that bitmap in spite of the empty list.
    clearEditCommands();
    reload(true);
}

void BigImagePanel::getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next)
{
    // Cleared before the test, so that an early return leaves no image to read instead of values
    // from an earlier call.
    prev.clear();
    cur.clear();
    next.clear();
    if (!observer || !hasCurImage())
        return;
    int32_t p = 0, c = 0, n = 0;
    observer->getNeighbourImages(p, c, n);
    prev.imageID = p;
    cur.imageID = c;
    next.imageID = n;
    SL_ASSERT_MSG(imageViewerHelper.curImage.imageID == cur.imageID, L"curImage.imageID == getCurImage().imageID");
}

bool BigImagePanel::onImageIDFound(int32_t, const fs::path&)
{
    // getImagesToRead hands out images by their IDs and sets no path, so no ID should have to be
    // found for one here; a call is treated as an error.
    SL_ASSERT_MSG(false, L"false");
    return false;
}

// ---- display ----

void BigImagePanel::syncScrollBars()
{
    // Setting a bar's range or value makes Qt call scrollContentsBy. Without this flag that
    // handler would take the half-updated bars for a scroll by the user and write a wrong position
    // back into the helper.
    syncingScrollBars = true;
    const double ratio = imageViewerHelper.devicePixelRatio();
    const QSize area = imageViewerHelper.getScrollArea();
    const QSize client = imageViewerHelper.getClientDimensions();
    const QPoint position = imageViewerHelper.getScrollPosition();
    // The helper works in device pixels and the scroll bars in logical ones. With a ratio of 1.5,
    // an area 3000 wide and a client 1200 wide, the horizontal range becomes 0 to 1200, which is
    // 1800 / 1.5. scrollContentsBy multiplies by the same ratio on the way back.
    auto logical = [ratio](int value) { return int(std::lround(value / ratio)); };
    horizontalScrollBar()->setRange(0, logical(std::max(0, area.width() - client.width())));
    verticalScrollBar()->setRange(0, logical(std::max(0, area.height() - client.height())));
    horizontalScrollBar()->setPageStep(logical(client.width()));
    verticalScrollBar()->setPageStep(logical(client.height()));
    horizontalScrollBar()->setSingleStep(5);
    verticalScrollBar()->setSingleStep(5);
    horizontalScrollBar()->setValue(logical(position.x()));
    verticalScrollBar()->setValue(logical(position.y()));
    syncingScrollBars = false;
}

void BigImagePanel::onZoomChanged(QPoint oldPos)
{
    viewport()->update();
    if (oldPos == QPoint(-1, -1)) {
        syncScrollBars();
        showZoomPercent();
    } else {
        syncScrollBars();
    }
    if (!imageViewerHelper.isSelectionActive())
        return;
    const QRect selection = imageViewerHelper.selectionRect;
    const QSize full = imageViewerHelper.getPicture().fullSize;
    // A selection that still lies inside the picture is kept. One that sticks out was made for a
    // picture of another size, for example 3000 x 2000 when the picture has since become 2000 x
    // 1500. Crop mode then starts again with a new frame, while red-eye mode waits for the user to
    // mark an eye.
    if (selection.isEmpty() || full.isEmpty() || QRect(QPoint(0, 0), full).contains(selection))
        return;
    if (isCropShown())
        startCropSelection();
    else if (isRedEyeShown())
        imageViewerHelper.setSelectionRect(QRect());
}

void BigImagePanel::showZoomPercent()
{
    if (!zoomBox)
        return;
    // Without a zoomable bitmap the box is emptied as well as disabled, so that it does not go on
    // showing the percentage of an earlier picture.
    if (!canZoom()) {
        if (!zoomBox->currentText().isEmpty())
            zoomBox->setEditText(QString());
        zoomBox->setEnabled(false);
        return;
    }
    zoomBox->setEnabled(true);
    const QString text = percentText(imageViewerHelper.currentPercent());
    // Setting a text moves the edit cursor to the end and drops the selection, so the same text is
    // not set again.
    if (zoomBox->currentText() != text)
        zoomBox->setEditText(text);
}

// Accepts an optional sign and digits, followed by nothing or a percent sign, with blanks around
// the parts. "150 %" gives 150, while "12.5%" is refused because ".5%" is left over after the
// digits. The percent argument is written only on success.
bool BigImagePanel::parseZoomText(const QString& text, int& percent)
{
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    if (digits < trimmed.size() && (trimmed[0] == QLatin1Char('-') || trimmed[0] == QLatin1Char('+')))
        ++digits;
    const qsizetype start = digits;
    while (digits < trimmed.size() && trimmed[digits].isDigit())
        ++digits;
    if (digits == start)
        return false;
    const QString rest = trimmed.mid(digits).trimmed();
    if (!rest.isEmpty() && rest != QLatin1String("%"))
        return false;
    bool ok = false;
    const long long value = trimmed.left(digits).toLongLong(&ok);
    // A number too large for 64 bits clears ok and is refused like a negative one. Whatever fits
    // is brought into range: 0 becomes 1, and a value above the maximum becomes MAX_PERCENT.
    if (!ok || value < 0)
        return false;
    percent = int(std::clamp<long long>(value, 1, ImageViewerHelper::MAX_PERCENT));
    return true;
}

void BigImagePanel::setZoomPercent(int percent)
{
    if (!canZoom())
        return;
    const int current = imageViewerHelper.currentPercent();
    // The same percentage counts as no change only when the zoom is already a fixed percentage. A
    // picture fitted to the window may happen to stand at 50%; choosing 50% must then still switch
    // from fitting to a fixed zoom. When nothing changes the text is written again, so that a
    // typed "50" becomes "50%".
    if (imageViewerHelper.zoomLevel.type == ZoomSpec::ZOOM_PERCENT && percent == current) {
        showZoomPercent();
        return;
    }
    imageViewerHelper.setZoom(percent, ImageViewerHelper::ZOOM_KEY_100);
    showZoomPercent();
}

void BigImagePanel::onZoomSelected(int index)
{
    if (!canZoom()) {
        showZoomPercent();
        return;
    }
    SL_ASSERT_MSG(index >= 0 && index <= ImageViewerHelper::NUM_ZOOM_LEVELS - 1,
                  L"index >= 0 && index <= ImageViewerHelper::NUM_ZOOM_LEVELS-1");
    // Reverses the order of fillZoomBox. If there were 10 levels, row 0 would give ZOOM_LEVELS[9]
    // and row 9 would give ZOOM_LEVELS[0].
    setZoomPercent(ImageViewerHelper::ZOOM_LEVELS[ImageViewerHelper::NUM_ZOOM_LEVELS - 1 - index]);
}

// An entry that was cancelled or cannot be read is replaced by the text of the zoom in force, so
// the box does not keep a value that the picture does not have.
void BigImagePanel::onComboEditEnded(int comboId, bool accepted)
{
    SL_ASSERT(comboId == int(ID_ZOOM_BOX));
    if (!accepted || !canZoom()) {
        showZoomPercent();
        return;
    }
    int percent = 0;
    if (!parseZoomText(zoomBox->currentText(), percent)) {
        showZoomPercent();
        return;
    }
    setZoomPercent(percent);
}

// ---- events ----

bool BigImagePanel::event(QEvent* event)
{
    if (event->type() == BitmapsReader::BITMAP_READ_EVENT) {
        // The event may arrive after the image has gone, so the current image is tested first. The
        // zoom box is refreshed whether or not there is something to paint, because canZoom may
        // answer differently once the read has ended.
        if (hasCurImage() && imageViewerHelper.OnBitmapReady())
            viewport()->update();
        showZoomPercent();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool BigImagePanel::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Enter)
        imageViewerHelper.OnSetCursor();
    return QAbstractScrollArea::viewportEvent(event);
}

void BigImagePanel::paintEvent(QPaintEvent* event)
{
    // The helper is in the middle of moving to its new scroll position. The picture is painted
    // afterwards, through the update that scrollContentsBy asks for once it has cleared the flag.
    if (inScrollHandler)
        return;
    QPainter painter(viewport());
    imageViewerHelper.paint(painter, event->rect());
}

void BigImagePanel::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A fitted picture depends on the size of the window, so a loaded image may need another
    // bitmap; without an image there is just the empty layout to work out. The scroll bars come
    // last because their ranges are taken from the result.
    if (hasCurImage())
        imageViewerHelper.updateImages(false);
    else
        imageViewerHelper.recalcLayout(QPoint(-1, -1));
    syncScrollBars();
}

void BigImagePanel::scrollContentsBy(int, int)
{
    if (syncingScrollBars)
        return;
    // The position is taken from the bars' absolute values and not from the distances that Qt
    // passes, so rounding errors do not add up over many small scrolls. At a ratio of 1.5 a bar
    // value of 100 becomes 150 device pixels.
    const double ratio = imageViewerHelper.devicePixelRatio();
    const QPoint position(int(std::lround(horizontalScrollBar()->value() * ratio)),
                          int(std::lround(verticalScrollBar()->value() * ratio)));
    inScrollHandler = true;
    imageViewerHelper.setScrollPosition(position);
    inScrollHandler = false;
    viewport()->update();
}

void BigImagePanel::keyPressEvent(QKeyEvent* event)
{
    // Page Up, Page Down, Home and End step through the images (the main
    // window turns them into commands); they never scroll the picture.
    if (isNavigationKey(event->key())) {
        event->ignore();
        return;
    }
    imageViewerHelper.OnKeyDown(event->key(), event->modifiers() & Qt::KeypadModifier, event->isAutoRepeat());
}

void BigImagePanel::keyReleaseEvent(QKeyEvent* event)
{
    imageViewerHelper.OnKeyUp(event->key(), event->isAutoRepeat());
}

void BigImagePanel::focusOutEvent(QFocusEvent* event)
{
    imageViewerHelper.OnFocusLost();
    QAbstractScrollArea::focusOutEvent(event);
}

void BigImagePanel::mousePressEvent(QMouseEvent* event)
{
    // A click takes the focus so that the keys reach this panel, unless a widget inside the panel
    // already has it.
    if (!hasFocus() && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        imageViewerHelper.OnLButtonDown(at);
    else if (event->button() == Qt::RightButton && !imageViewerHelper.OnRButtonDown(at))
        showContextMenu(event->globalPosition().toPoint());
}

// The menu key; a right click shows the menu on its press (above).
void BigImagePanel::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse)
        showContextMenu(viewport()->mapToGlobal(viewport()->rect().center()));
}

QMenu* BigImagePanel::createContextMenu()
{
    QMenu* menu = Utils::UI::MenuTable::createPopupMenu(MENU_CONTEXT, 0, this, this);
    // The menu's placeholder for external editors is filled in for a particular image, so this is
    // left out when there is none.
    if (menu && hasCurImage())
        theExternalEditorsManager.replacePlaceholder(*menu, theCurImageID());
    return menu;
}

void BigImagePanel::showContextMenu(QPoint globalPosition)
{
    // The menu is kept until the next one (or the panel) goes: a command
    // chosen in it runs inside the menu's own mouse event, after the menu
    // closed, and a long one (a sending with its progress window) lets the
    // pending events run, which would delete a menu that deletes itself on
    // close while it is still on the stack.
    if (_contextMenu)
        _contextMenu->deleteLater();
    QMenu* menu = createContextMenu();
    _contextMenu = menu;
    if (!menu)
        return;
    // popup returns at once, unlike exec, so this method has ended by the time the user chooses a
    // command.
    menu->popup(globalPosition);
}

void BigImagePanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        imageViewerHelper.OnLButtonDblClk(at);
    else if (event->button() == Qt::RightButton)
        imageViewerHelper.OnRButtonDblClk(at);
}

void BigImagePanel::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        imageViewerHelper.OnLButtonUp(at);
    else if (event->button() == Qt::RightButton)
        imageViewerHelper.OnRButtonUp(at);
    // Releasing the button may have finished or emptied a selection, and with it the answer of
    // canApply.
    if (redEyePanel && isRedEyeShown())
        redEyePanel->updateApplyButton();
}

void BigImagePanel::mouseMoveEvent(QMouseEvent* event)
{
    imageViewerHelper.OnMouseMove(event->position().toPoint());
}

void BigImagePanel::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // The wheel moves the picture up and down when it is higher than the window. A picture that is
    // just wider is moved sideways instead, and one that fits entirely does not move.
    QScrollBar* bar = verticalScrollBar()->maximum() > 0     ? verticalScrollBar()
                      : horizontalScrollBar()->maximum() > 0 ? horizontalScrollBar()
                                                             : nullptr;
    if (!bar)
        return;
    const QPoint delta = event->angleDelta();
    const int notches = delta.y() != 0 ? delta.y() : delta.x();
    // High-resolution wheels send fractions of a notch: keep the remainder.
    wheelRemainder += double(notches) * WHEEL_STEP / 120.0;
    // The cast cuts towards zero in both directions. If WHEEL_STEP were 50, a delta of 30 would
    // give 12.5: the bar moves by 12 and 0.5 is kept for the next event, while -30 would move it
    // by -12 and keep -0.5. Without the remainder, slow scrolling on a fine wheel would lose part
    // of its distance.
    const int pixels = int(wheelRemainder);
    wheelRemainder -= pixels;
    // A positive delta means that the wheel was turned away from the user, which moves the view
    // up, towards smaller bar values.
    if (pixels != 0)
        bar->setValue(bar->value() - pixels);
}

// ---- selection tools ----

void BigImagePanel::onSelectionChanged(int hitCode)
{
    // A hit code other than 0 says which part of the frame the user moved, and the constraint
    // needs it to restore the aspect ratio. With 0 the crop frame stays as it is. The corrected
    // rectangle goes both to the helper and to the crop panel, so that the frame and the displayed
    // size agree.
    if (hitCode != 0 && isCropShown()) {
        const QRect constrained =
            Utils::UI::constrainRectToAspectRatio(imageViewerHelper.selectionRect,
                                                  imageViewerHelper.getPicture().fullSize, Utils::UI::HitType(hitCode),
                                                  cropPanel->getAspectRatio());
        imageViewerHelper.setSelectionRect(constrained);
        cropPanel->setCroppedSize(constrained);
    } else if (isRedEyeShown()) {
        redEyePanel->updateApplyButton();
    }
    viewport()->update();
}

void BigImagePanel::startCropSelection()
{
    if (!canZoom())
        return;
    // Fitting the picture to the window first lets the user see the whole frame, which starts out
    // as large as the ratio allows.
    imageViewerHelper.setZoom(0, ImageViewerHelper::ZOOM_KEY_FIT);
    const QSize full = imageViewerHelper.getPicture().fullSize;
    cropPanel->setFullSize(full);
    const Utils::UI::AspectRatio ratio = cropPanel->getAspectRatio();
    const Utils::UI::HitType hit = full.height() > full.width() ? Utils::UI::HT_BOTTOM : Utils::UI::HT_RIGHT;
    QRect selection = Utils::UI::constrainRectToAspectRatio(QRect(QPoint(0, 0), full), full, hit, ratio);
    // The constraint may leave the frame smaller than the picture, so the frame is centred. A 3000
    // x 3000 frame in a 4000 x 3000 picture gets its corner at (500, 0).
    selection.moveTopLeft(QPoint((full.width() - selection.width()) / 2, (full.height() - selection.height()) / 2));
    imageViewerHelper.setSelectionMode(true, false, true);
    imageViewerHelper.setSelectionRect(selection);
    cropPanel->setCroppedSize(selection);
    viewport()->update();
}

void BigImagePanel::onAspectRatioChanged(bool rotated)
{
    QRect selection = imageViewerHelper.selectionRect;
    // When the ratio is turned on its side the frame is turned first: 300 x 200 becomes 200 x 300
    // with the same top left corner. The constraint then starts from a frame of nearly the right
    // shape and corrects it against the picture's size.
    if (rotated)
        selection.setSize(selection.size().transposed());
    const QRect constrained = Utils::UI::constrainRectToAspectRatio(
        selection, imageViewerHelper.getPicture().fullSize, Utils::UI::HT_RIGHT, cropPanel->getAspectRatio());
    imageViewerHelper.setSelectionRect(constrained);
    cropPanel->setCroppedSize(constrained);
    viewport()->update();
}

void BigImagePanel::onCropPanelClosed(bool apply)
{
    // Copied before the mode is left, because hiding the panel switches the selection off. The
    // crop itself runs after the mode has ended, so the new picture does not appear with the old
    // frame over it.
    const QRect selection = imageViewerHelper.selectionRect;
    leaveSelectionModes();
    if (!apply || selection.width() <= 0 || selection.height() <= 0)
        return;
    auto crop = std::make_unique<Images::CmdCrop>();
    crop->rect = selection;
    executeEdit(std::move(crop));
}

void BigImagePanel::onCropPanelHidden()
{
    imageViewerHelper.setSelectionMode(false, false, true);
    // The ratio is kept whenever the panel goes away, whether or not a crop was made, and OnCrop
    // offers it again the next time.
    if (cropPanel)
        CropDlgHelper::saveCropOptions(cropPanel->getAspectRatio());
    viewport()->update();
}

void BigImagePanel::onRedEyeApply()
{
    SL_ASSERT_MSG(imageViewerHelper.isSelectionActive() && !imageViewerHelper.selectionRect.isEmpty(),
                  L"imageViewerHelper.isSelectionActive() && !imageViewerHelper.selectionRect.IsEmptyArea()");
    auto fix = std::make_unique<Images::CmdRedEye>();
    fix->rect = imageViewerHelper.selectionRect;
    fix->setThreshold(redEyePanel->getThreshold());
    executeEdit(std::move(fix));
    // Red-eye mode stays: the next eye follows.
    imageViewerHelper.setSelectionRect(QRect());
    // The selection is empty now, so canApply answers no until the next eye is marked.
    redEyePanel->updateApplyButton();
    viewport()->update();
}

void BigImagePanel::onRedEyePanelHidden()
{
    imageViewerHelper.setSelectionMode(false, false, true);
    viewport()->update();
}

bool BigImagePanel::canApply()
{
    const QRect selection = imageViewerHelper.selectionRect;
    return imageViewerHelper.isSelectionActive() && selection.width() > 0 && selection.height() > 0;
}

void BigImagePanel::OnCrop()
{
    // The cheap tests come first: prepareForEdit may put a question to the user and wait for the
    // bitmap, which would be pointless with the crop panel already open.
    if (!cropPanel || isCropShown() || !prepareForEdit(true, true))
        return;
    cropPanel->setAspectRatio(CropDlgHelper::loadCropOptions());
    // The panel has to be shown before the selection starts, because onSelectionChanged and
    // onZoomChanged treat a selection as a crop frame only while isCropShown is true.
    if (observer)
        observer->onCropModeChanged(true);
    startCropSelection();
}

void BigImagePanel::OnRedEye()
{
    if (!redEyePanel || isRedEyeShown() || !prepareForEdit(true, true))
        return;
    SL_ASSERT(hasFullBitmap());
    // The colours can be judged only from the bitmap, which is why prepareForEdit had to fetch it.
    // A greyscale picture is refused before the mode is switched on, so there is nothing to take
    // back.
    if (getFullBitmap()->isGrayscale()) {
        showExclamation(IDS_NOT_COLOR_IMAGE);
        return;
    }
    if (observer)
        observer->onRedEyeModeChanged(true);
    imageViewerHelper.setSelectionMode(true, true, false);
    redEyePanel->updateApplyButton();
    viewport()->update();
}

// ---- the edit stack ----

void BigImagePanel::getEditCommands(std::vector<std::shared_ptr<Images::ImageEditCmd>>& list) const
{
    // The format change is kept apart from the edits, with at most one in force. It is put last in
    // the list however early the user chose it.
    list = editCommands;
    if (imageFormatCmd)
        list.push_back(imageFormatCmd);
}

// Waits until the read has ended, with a bitmap or with a failure. True therefore does not promise
// a bitmap, and callers have to test for the one they need. False means that the reading window
// was left before the end. Without a current image there is nothing to wait for.
bool BigImagePanel::waitForImage()
{
    // The check fetches what the reader has by itself, so the wait does not depend on the reader's
    // event being delivered to this panel.
    auto isFinal = [this] {
        imageViewerHelper.OnBitmapReady();
        return BitmapsReader::isFinalState(imageViewerHelper.getPicture().state);
    };
    if (!hasCurImage())
        return true;
    imageViewerHelper.updateImages(false);
    if (isFinal())
        return true;
    // A short wait keeps events flowing; a longer one shows the window.
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (isFinal())
                loop.quit();
        });
        QTimer::singleShot(READING_WINDOW_DELAY_MS, &loop, &QEventLoop::quit);
        poll.start(CReadingImageDlg::TIMER_PERIOD_MS);
        // Painting and timers go on, but keys and clicks are held back, so the user cannot start a
        // second command in the middle of this one. The loop ends when the read is final or when
        // the delay has run out, whichever comes first.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (isFinal())
        return true;
    bool ended = false;
    // When runReadingDialog is set, it is called in place of the window and its answer is used in
    // the same way.
    if (runReadingDialog) {
        ended = runReadingDialog();
    } else {
        CReadingImageDlg dialog(isFinal, observer ? observer->getDialogOwner() : window());
        ended = dialog.exec() == QDialog::Accepted;
    }
    viewport()->update();
    showZoomPercent();
    return ended && isFinal();
}

// Opens the way for an edit. True means that the file could be fetched and that the user agreed to
// its being changed, and, where asked for, that its format can be edited and the full-size bitmap
// is here. False means that the command should stop without another message of its own.
bool BigImagePanel::prepareForEdit(bool checkEditable, bool needFullBitmap)
{
    if (!hasCurImage())
        return false;
    fs::path path;
    try {
        Data::ImageGopher gopher;
        gopher.setRequireActiveFile(true);
        Data::Image image;
        if (gopher.fetchImage(imageViewerHelper.curImage.imageID, image, path) != Data::ImageGopher::IMAGE_READY)
            return false;
    } catch (const Utils::Exceptions::ActivityException&) {
        return false;
    }
    // Asked once for a loaded image: later edits find the flag set, and reload clears it.
    // applyEditCommand asserts the flag, so an edit must not go round this method.
    if (!allowedToReplaceFile) {
        if (!Images::ImageFilesValidator::confirmModifyFile(path))
            return false;
        allowedToReplaceFile = true;
    }
    // Once another image format has been chosen, the format of the present file no longer matters,
    // so the check is left out.
    if (checkEditable && !imageFormatCmd && !Images::ImageFilesValidator::checkEditableFormat(path))
        return false;
    if (!needFullBitmap || hasFullBitmap())
        return true;
    // The result of the wait is ignored, since a failed read ends it too. What counts is whether
    // the bitmap is there.
    waitForImage();
    return hasFullBitmap();
}

// Wraps the edit in a command for the undo history. Ownership becomes shared because editCommands
// holds the same object, and undoEditCommand compares the pointers. A dialog that has already
// worked out the picture passes it as resultBmp, so that it is not calculated a second time.
bool BigImagePanel::executeEdit(std::unique_ptr<Images::ImageEditCmd> editCmd, SharedBitmap resultBmp)
{
    std::shared_ptr<Images::ImageEditCmd> shared(std::move(editCmd));
    return theCommandsManager.execute(
        std::make_shared<Commands::ImageModeWrapperCmd>(*this, shared, std::move(resultBmp)));
}

void BigImagePanel::installFullBitmap(SharedBitmap bitmap, bool show, SharedBitmap shown)
{
    // The reader is given the edited bitmap before the picture is shown, so that it does not go on
    // handing out the one from before the edit. The pointer is passed as a copy here because it is
    // moved away below.
    reader->replaceFullBitmap(bitmap);
    if (!show)
        return;
    showEditedBitmap(std::move(bitmap), std::move(shown));
    emit bitmapInstalled();
}

// The edited picture at once: the copy fitted to the window is made here,
// so that neither a paint of the full-size bitmap nor a trip through the
// reader's thread comes between the edit and its picture. `shown`, when
// given, is the picture that was on screen turned like the bitmap: the new
// picture is then made from it, without a pass over the full-size bitmap.
void BigImagePanel::showEditedBitmap(SharedBitmap bitmap, SharedBitmap shown)
{
    const Images::ZoomSpec& zoom = imageViewerHelper.zoomLevel;
    // Fitting needs the size of the window. While that is not known no fitted copy can be worked
    // out, and the picture is left to the helper.
    if (zoom.type == ZoomSpec::ZOOM_FIT && zoom.clientDimensions.isEmpty()) {
        imageViewerHelper.updateImages(false);
        viewport()->update();
        return;
    }
    ImageViewerHelper::Picture picture;
    picture.fullSize = bitmap->getSize();
    picture.fullBitmap = bitmap;
    const QSize zoomed = zoom.getZoomedSize(picture.fullSize);
    // This has to come before setPicture, which replaces the picture to be remembered.
    rememberShownPicture();
    if (zoomed.width() < picture.fullSize.width() && zoomed.height() < picture.fullSize.height()) {
        // The sources are tried from the cheapest to the dearest: a picture remembered from an
        // earlier step, the turned picture if its size is exactly right, and last a new reduction.
        if (SharedBitmap known = findFittedPicture(bitmap, zoomed)) {
            picture.zoomedBitmap = std::move(known);
        } else if (shown && shown->getSize() == zoomed) {
            picture.zoomedBitmap = std::move(shown);
        } else {
            // Only ever made smaller: from the turned picture when it holds
            // enough pixels, else from the full-size bitmap.
            const bool fromShown = shown && shown->getSize().width() >= zoomed.width() &&
                                   shown->getSize().height() >= zoomed.height();
            // Take a 4000 x 3000 photo in an 800 x 600 window. Turned upright it needs 450 x 600,
            // and the turned screen picture of 600 x 800 has enough pixels for that. Turned back
            // it needs 800 x 600, for which a turned 600 x 450 picture is too small, so the
            // full-size bitmap is used.
            auto fitted = std::make_shared<CNBitmap>();
            const CNBitmap& source = fromShown ? *shown : *bitmap;
            if (source.resizeForDisplay(zoomed.width(), zoomed.height(), *fitted) && fitted->isValid())
                picture.zoomedBitmap = std::move(fitted);
        }
        if (picture.zoomedBitmap)
            picture.state = BitmapsReader::HAVE_ZOOMED_BITMAP;
    }
    // Reached when the zoom does not make the picture smaller, and also when the reduction failed.
    // In both cases the full-size bitmap itself is shown.
    if (!picture.zoomedBitmap) {
        picture.zoomedBitmap = bitmap;
        picture.state = BitmapsReader::HAVE_FULL_BITMAP;
    }
    imageViewerHelper.setPicture(std::move(picture));
    viewport()->update();
}

// The pictures last shown for the bitmaps of the edit steps: an undo or a
// redo shows its bitmap's picture again without making it anew.
void BigImagePanel::rememberShownPicture()
{
    const ImageViewerHelper::Picture& picture = imageViewerHelper.getPicture();
    // Only a real fitted copy is worth keeping. When the zoomed and the full-size bitmap are the
    // same object, nothing would have to be made anew.
    if (picture.state != BitmapsReader::HAVE_ZOOMED_BITMAP || !picture.fullBitmap || !picture.zoomedBitmap ||
        picture.zoomedBitmap == picture.fullBitmap)
        return;
    // The full-size bitmaps are held by weak pointers, so this list does not keep a large bitmap
    // alive after the undo history has let go of it; such entries are removed here. An older entry
    // for the same bitmap goes as well, which leaves at most one for each.
    std::erase_if(shownPictures, [&](const ShownPicture& known) {
        const SharedBitmap full = known.fullBitmap.lock();
        return !full || full == picture.fullBitmap;
    });
    shownPictures.insert(shownPictures.begin(), {picture.fullBitmap, picture.zoomedBitmap});
    // New entries go in at the front, so the one dropped from the back is the oldest. One entry
    // was added, so removing one is enough to return to the limit.
    if (shownPictures.size() > MAX_SHOWN_PICTURES)
        shownPictures.pop_back();
}

SharedBitmap BigImagePanel::findFittedPicture(const SharedBitmap& fullBitmap, QSize size) const
{
    // The size must match exactly. After a change of zoom or window size a remembered picture no
    // longer fits, and showEditedBitmap makes a new one.
    for (const ShownPicture& known : shownPictures)
        if (known.fullBitmap.lock() == fullBitmap && known.picture->getSize() == size)
            return known.picture;
    return nullptr;
}

// Turns the small picture on screen in the same way as the full-size bitmap. The result is null
// for edits other than turns and flips, when the screen does not show a fitted copy of `from`, and
// when the turn fails. Null is no error of the edit: showEditedBitmap then works from the
// full-size bitmap, which takes longer.
SharedBitmap BigImagePanel::turnShownPicture(const Images::ImageEditCmd& editCmd, const SharedBitmap& from)
{
    const auto* turn = dynamic_cast<const Images::CmdRotate*>(&editCmd);
    const ImageViewerHelper::Picture& picture = imageViewerHelper.getPicture();
    if (!turn || picture.state != BitmapsReader::HAVE_ZOOMED_BITMAP || !from || picture.fullBitmap != from ||
        !picture.zoomedBitmap || picture.zoomedBitmap == from)
        return nullptr;
    // The edit is applied through a copy, because editCmd is const here and may be a step of the
    // history that should stay as it is.
    Images::CmdRotate copy(*turn);
    std::unique_ptr<CNBitmap> turned;
    try {
        if (!copy.apply(*picture.zoomedBitmap, turned, nullptr) || !turned || !turned->isValid())
            return nullptr;
    } catch (const Utils::Exceptions::AppErrorException&) {
        return nullptr;
    }
    return SharedBitmap(std::move(turned));
}

// Carries out a step for the first time or again in a redo. The edit is calculated only the first
// time and only without a ready result; a redo must bring its bitmap along. On success slot
// receives the picture from before the step, which is what an undo needs. When false is returned,
// slot, the picture and editCommands are unchanged.
bool BigImagePanel::applyEditCommand(bool firstTime, const std::shared_ptr<Images::ImageEditCmd>& editCmd,
                                     SharedBitmap& slot, SharedBitmap resultBmp)
{
    SL_ASSERT_MSG(allowedToReplaceFile, L"allowedToReplaceFile");
    SL_ASSERT_MSG(hasFullBitmap(), L"imageViewerHelper.fullSizeBitmap.get() != NULL");
    Commands::WaitCursor waitCursor;
    const SharedBitmap before = getFullBitmap();
    const QSize sizeBefore = before->getSize();
    if (firstTime && !resultBmp) {
        std::unique_ptr<CNBitmap> result;
        bool ok = false;
        // The source is shared read-only: the reader never changes it, so
        // no lock is needed while the edit reads it.
        if (dynamic_cast<const Images::CmdRotate*>(editCmd.get())) {
            // A turn or a flip only moves pixels: milliseconds even for a
            // large photo, less than starting the progress window takes.
            ok = editCmd->apply(*before, result, nullptr);
        } else {
            const QSize size = before->getSize();
            Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
            progress->setCaption(IDS_MODIFYING_IMAGE);
            progress->setLine(0, editCmd->getName());
            // At least 1, so that the progress range is not empty when the estimate is 0.
            const int64_t work = std::max<int64_t>(1, editCmd->estimateWork(size.width(), size.height()));
            progress->setProgressAndMax(0, work);
            try {
                Utils::UI::ProgressUpdater updater(progress.get(), work);
                ok = editCmd->apply(*before, result, &updater);
            } catch (const Utils::Exceptions::ActivityException&) {
                // An edit that is broken off ends without a message, unlike one that fails, which
                // is reported below.
                return false;
            }
            // Ended here so that the progress window is gone before a failure is reported.
            progress.end();
        }
        if (!ok || !result || !result->isValid()) {
            Images::ImageFilesValidator::reportBitmapFailure(activeFilePath());
            viewport()->update();
            return false;
        }
        resultBmp = std::move(result);
    }
    SL_ASSERT_MSG(resultBmp != nullptr, L"afterFullSizeBmp != NULL");
    slot = before;
    // The turned picture is made from what is on screen at this moment. Arguments are evaluated
    // before the call begins, so the old picture is still there when it is needed.
    installFullBitmap(std::move(resultBmp), true, turnShownPicture(*editCmd, before));
    applyCommonEnd(editCmd, sizeBefore);
    return true;
}

void BigImagePanel::applyCommonEnd(const std::shared_ptr<Images::ImageEditCmd>& editCmd, QSize sizeBefore)
{
    editCommands.push_back(editCmd);
    if (observer)
        observer->onEditCommandsChanged(this);
    // During a run of undos the newest picture is the pending one and not the one in the reader.
    const SharedBitmap now = pendingUndoBitmap ? pendingUndoBitmap : getFullBitmap();
    // Image mode is told only when the size differs. A turn by 90 degrees makes 4000 x 3000 into
    // 3000 x 4000 and is passed on; a turn by 180 degrees or a change of brightness is not.
    if (now && now->getSize() != sizeBefore)
        ImageModeParticipant::updateCurImage(ImageModeParticipant::getCurImage());
}

// Steps are undone strictly from the last to the first, which the assertion on editCommands
// checks. The picture being undone is put into slot for a later redo, and bitmap, the one from
// before the step, takes its place.
void BigImagePanel::undoEditCommand(const std::shared_ptr<Images::ImageEditCmd>& editCmd, SharedBitmap bitmap,
                                    SharedBitmap& slot)
{
    SL_ASSERT_MSG(bitmap != nullptr, L"beforeFullSizeBmp != NULL");
    SL_ASSERT_MSG(!editCommands.empty() && editCmd == editCommands.back(),
                  L"!editCommands.empty() && editCmd == editCommands.back()");
    Commands::WaitCursor waitCursor;
    // In a run of undos the screen lags behind. From the second step on, the state being undone is
    // the pending bitmap.
    const SharedBitmap shown = pendingUndoBitmap ? pendingUndoBitmap : getFullBitmap();
    SL_ASSERT_MSG(shown != nullptr, L"imageViewerHelper.fullSizeBitmap.get() != NULL");
    const QSize sizeBefore = shown->getSize();
    slot = shown;
    // During a run of undos only the last bitmap is installed.
    if (nowUnexecutingCommands) {
        pendingUndoBitmap = bitmap;
    } else {
        SharedBitmap turnedBack;
        if (const auto* turn = dynamic_cast<const Images::CmdRotate*>(editCmd.get())) {
            // Works out the opposite turn for the picture on screen: a flip undoes itself, and a
            // turn by 90 degrees is undone by one of 270. This serves the display alone, as the
            // full-size bitmap comes unchanged from the history.
            Images::CmdRotate back;
            if (turn->getRotationType() == Images::CmdRotate::FLIP)
                back.setFlip(turn->getFlip());
            else
                back.setRotation(360 - turn->getRotation());
            turnedBack = turnShownPicture(back, shown);
        }
        installFullBitmap(bitmap, true, std::move(turnedBack));
    }
    editCommands.pop_back();
    if (observer)
        observer->onEditCommandsChanged(this);
    // In a run of undos this is left to setNowUnexecutingCommands, which reports one change of
    // size for the whole run.
    if (!nowUnexecutingCommands && bitmap->getSize() != sizeBefore)
        ImageModeParticipant::updateCurImage(ImageModeParticipant::getCurImage());
}

void BigImagePanel::setImageFormatCmd(const std::shared_ptr<Images::ImageEditCmd>& formatCmd,
                                      std::shared_ptr<Images::ImageEditCmd>& previous)
{
    // The format in force until now, possibly null, is handed back so that the command can restore
    // it later.
    previous = imageFormatCmd;
    imageFormatCmd = formatCmd;
    if (observer)
        observer->onEditCommandsChanged(this);
}

void BigImagePanel::applyImageUpdate(const Data::Image& image)
{
    // The creation time is the only value taken over. The rest comes from the current record, so
    // an older copy held by a command cannot overwrite newer values.
    Data::Image copy = ImageModeParticipant::getCurImage();
    copy.timeCreated = image.timeCreated;
    ImageModeParticipant::updateCurImage(copy);
}

Data::Image BigImagePanel::getCurImage()
{
    return ImageModeParticipant::getCurImage();
}

// Opens and closes a run of undos, and the calls must alternate. While the run is open,
// undoEditCommand just notes the bitmap to show; closing it installs the last one. Undoing ten
// steps thus makes one new picture instead of ten.
void BigImagePanel::setNowUnexecutingCommands(bool start)
{
    SL_ASSERT_MSG(start != nowUnexecutingCommands, L"start != nowUnexecutingCommands");
    nowUnexecutingCommands = start;
    if (start)
        return;
    if (!pendingUndoBitmap)
        return;
    Commands::WaitCursor waitCursor;
    // The reader still holds the bitmap from before the run, so the sizes compared are those of
    // its start and end. Two turns by 90 degrees undone together leave the size as it was and
    // report nothing.
    const QSize sizeBefore = hasFullBitmap() ? getFullBitmap()->getSize() : QSize();
    // Taken out before it is installed, because other methods prefer a pending bitmap to the
    // reader's.
    SharedBitmap last = std::move(pendingUndoBitmap);
    pendingUndoBitmap.reset();
    const QSize sizeAfter = last->getSize();
    installFullBitmap(std::move(last), true);
    if (sizeAfter != sizeBefore)
        ImageModeParticipant::updateCurImage(ImageModeParticipant::getCurImage());
}

void BigImagePanel::undoAll()
{
    if (!wasBitmapChanged())
        return;
    setNowUnexecutingCommands(true);
    // Refused while another command runs: the saved image is then read again
    // below.
    while (theCommandsManager.containsImageModeCmd(true) && theCommandsManager.undoImageModeCmd()) {
    }
    // The run is closed before the next test, which installs the bitmap reached so far and lets a
    // reload begin from the normal state.
    setNowUnexecutingCommands(false);
    // Edits whose steps the undo budget dropped are still in the bitmap:
    // the file has the image as saved.
    if (wasBitmapChanged()) {
        clearEditCommands();
        reload(true);
    }
}

void BigImagePanel::clearEditCommands()
{
    // The history and editCommands have to be emptied together. A step left in the history would
    // later be undone against a list that no longer ends with it.
    theCommandsManager.clearCommands(true);
    editCommands.clear();
    imageFormatCmd.reset();
    pendingUndoBitmap.reset();
    if (observer)
        observer->onEditCommandsChanged(this);
}

// Takes the panel from the old image to the participant's current one, which may be the same image
// read again. The old image is let go first, then the edit state, and only then is the new ID set.
// Unsaved edits are lost, so callers must have settled what becomes of them.
void BigImagePanel::reload(bool keepNothing)
{
    if (hasCurImage()) {
        // An edited bitmap is never shown again: the file is read anew.
        if (!editCommands.empty() || keepNothing)
            reader->replaceFullBitmap(nullptr);
        // Setting no image in between makes the later setCurImage a change even when the same ID
        // follows.
        reader->setCurImage(Data::INVALID_ID);
    }
    imageViewerHelper.reset();
    // These pictures belong to bitmaps of the old image and are of no more use.
    shownPictures.clear();
    clearEditCommands();
    // The consent was given for the file loaded until now; the next edit asks again.
    allowedToReplaceFile = false;
    leaveSelectionModes();
    const int32_t id = theCurImageID();
    // Set before any images are asked for, because getImagesToRead asserts that the helper and the
    // observer name the same current image.
    imageViewerHelper.curImage.imageID = id;
    imageViewerHelper.updateImages(false);
    if (id != Data::INVALID_ID)
        reader->setCurImage(id);
    syncScrollBars();
    showZoomPercent();
    viewport()->update();
}

// ---- commands ----

void BigImagePanel::OnRotate(int angle)
{
    if (!prepareForEdit(true, true))
        return;
    auto rotate = std::make_unique<Images::CmdRotate>();
    rotate->setRotation(angle);
    executeEdit(std::move(rotate));
}

void BigImagePanel::OnRotateAndFlip()
{
    if (!prepareForEdit(true, true))
        return;
    std::unique_ptr<Images::ImageEditCmd> cmd;
    SharedBitmap result;
    // When runEditDialog is set, it takes the place of the dialog here and in the other commands
    // below. It has to return true and supply a command; otherwise nothing is done.
    if (runEditDialog) {
        if (!runEditDialog(cmd, result, ID_ROTATE_AND_FLIP) || !cmd)
            return;
    } else {
        std::unique_ptr<Images::CmdRotate> rotate;
        if (!showRotateDlg(rotate, observer ? observer->getDialogOwner() : window()) || !rotate)
            return;
        cmd = std::move(rotate);
    }
    executeEdit(std::move(cmd));
}

void BigImagePanel::OnResize()
{
    if (!prepareForEdit(true, true))
        return;
    std::unique_ptr<Images::ImageEditCmd> cmd;
    SharedBitmap result;
    if (runEditDialog) {
        if (!runEditDialog(cmd, result, ID_RESIZE) || !cmd)
            return;
    } else {
        auto resize = std::make_unique<Images::CmdResize>();
        if (!showResizeDlg(*resize, observer ? observer->getDialogOwner() : window()))
            return;
        cmd = std::move(resize);
    }
    executeEdit(std::move(cmd));
}

void BigImagePanel::OnAutoColorLevels()
{
    if (!prepareForEdit(true, true))
        return;
    executeEdit(std::make_unique<Images::CmdAutoColorLevels>());
}

// These dialogs work out the edited picture themselves, so their bitmap goes along with the
// command and applyEditCommand does not calculate it again. The command is cloned because the
// dialog, which holds the original, is destroyed at the end of the block.
void BigImagePanel::OnPreviewingDialog(uint32_t id)
{
    if (!prepareForEdit(true, true))
        return;
    std::unique_ptr<Images::ImageEditCmd> cmd;
    SharedBitmap result;
    if (runEditDialog) {
        if (!runEditDialog(cmd, result, id) || !cmd)
            return;
    } else {
        std::unique_ptr<CBaseImageCmdDlg> dialog;
        QWidget* owner = observer ? observer->getDialogOwner() : window();
        switch (id) {
        case ID_BRIGHTNESS:
            dialog = std::make_unique<CBrightnessDlg>(owner);
            break;
        case ID_SATURATION:
            dialog = std::make_unique<CSaturationDlg>(owner);
            break;
        case ID_SHARPNESS:
            dialog = std::make_unique<CSharpnessDlg>(owner);
            break;
        default:
            dialog = std::make_unique<CUnsharpMaskDlg>(owner);
            break;
        }
        dialog->setOriginalBitmap(getFullBitmap());
        if (dialog->DoModal() != QDialog::Accepted) {
            viewport()->update();
            return;
        }
        cmd = dialog->getEditCmd().clone();
        std::unique_ptr<CNBitmap> edited = dialog->takeEditedBitmap();
        SL_ASSERT_MSG(edited != nullptr && edited->isValid(), L"bitmap != NULL && bitmap->isValid()");
        result = std::move(edited);
    }
    executeEdit(std::move(cmd), std::move(result));
}

void BigImagePanel::OnImageFormat()
{
    // The format is not checked here, because choosing another one is the way to make a file
    // editable whose own format is not. From then on prepareForEdit skips that check for the other
    // edits.
    if (!prepareForEdit(false, true))
        return;
    std::shared_ptr<Images::ImageEditCmd> formatCmd;
    if (runEditDialog) {
        std::unique_ptr<Images::ImageEditCmd> cmd;
        SharedBitmap unused;
        if (!runEditDialog(cmd, unused, ID_IMAGE_FORMAT) || !cmd)
            return;
        formatCmd = std::move(cmd);
    } else {
        auto cmd = std::make_shared<Images::CmdImageFormat>();
        if (!showImageFormatDlg(*cmd, observer ? observer->getDialogOwner() : window())) {
            viewport()->update();
            return;
        }
        formatCmd = cmd;
    }
    const auto* format = dynamic_cast<const Images::CmdImageFormat*>(formatCmd.get());
    SL_ASSERT(format != nullptr);
    const fs::path current = activeFilePath();
    const fs::path target = format->getTargetPath(current);
    // A file of another version at the target stays (the save picks a free
    // name): only a file the save would replace is asked about.
    const bool keptThere =
        Data::ImageUpdater::keepsCataloguedFileAt(target, ImageModeParticipant::getCurImage().activeFileID);
    if (target != current && !keptThere && !Images::ImageFilesValidator::confirmReplaceFile(target)) {
        viewport()->update();
        return;
    }
    // The pixels stay as they are. What the command has to do is set imageFormatCmd, through
    // setImageFormatCmd, and the assertion checks that it did.
    theCommandsManager.execute(std::make_shared<Commands::ImageModeImageFormatCmd>(*this, formatCmd));
    SL_ASSERT_MSG(imageFormatCmd != nullptr, L"imageFormatCmd != NULL");
}

void BigImagePanel::OnDelete()
{
    const int32_t imageID = theCurImageID();
    if (imageID == Data::INVALID_ID)
        return;
    // The question comes first: answering No keeps the image and its edits.
    if (!Data::confirmImagesDeletion({imageID}))
        return;
    // Drops the edit steps and the edited bitmap now that the user has agreed, so the history
    // holds no steps for an image that is about to go.
    if (wasBitmapChanged())
        onCurImageUpdated();
    if (observer)
        observer->onImageFilesOperation(true);
    Data::deleteImagesAndFiles({imageID}, false);
    if (observer)
        observer->onImageFilesOperation(false);
}

void BigImagePanel::OnRename()
{
    // Refused before any other question, since an edited picture has to be saved or undone before
    // its file can take another name.
    if (wasBitmapChanged()) {
        showExclamation(IDS_CANT_RENAME_EDITED);
        return;
    }
    // A rename needs neither an editable format nor the bitmap, but it does need the file to be
    // there and the user's consent to change it.
    if (!prepareForEdit(false, false))
        return;
    const fs::path current = activeFilePath();
    if (current.empty())
        return;
    CRenameDlg dialog(observer ? observer->getDialogOwner() : window());
    const tstring name = Utils::pathToText(current.filename());
    dialog.setNames(name, name);
    // An unchanged name is treated like Cancel. Otherwise the user would be asked about replacing
    // the very file that is being renamed.
    if (dialog.exec() != QDialog::Accepted || dialog.getNewName() == name) {
        viewport()->update();
        return;
    }
    const fs::path target = current.parent_path() / Utils::pathFromText(dialog.getNewName());
    if (!Images::ImageFilesValidator::confirmReplaceFile(target)) {
        viewport()->update();
        return;
    }
    const int32_t imageID = theCurImageID();
    if (observer)
        observer->onImageFilesOperation(true);
    {
        // Background work is held back for just this block, so that it does not meet the file
        // halfway through the rename. It may go on again before the observer hears that the
        // operation is over.
        Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
        Commands::CatalogueForBatches catalogue;
        Images::renameImageWithErrorHandling(catalogue, imageID, target, false, false);
    }
    if (observer)
        observer->onImageFilesOperation(false);
}

void BigImagePanel::OnFixDate()
{
    if (!hasCurImage())
        return;
    FixDateTimeOptions options;
    options.load();
    if (!showFixDateTimeDlg(options, 1, observer ? observer->getDialogOwner() : window())) {
        viewport()->update();
        return;
    }
    options.save();
    // The new time is worked out on a copy and reaches the current image through a command, so
    // that it can be undone. Neither the file nor the bitmap is needed, which is why
    // prepareForEdit is not called.
    Data::Image copy = ImageModeParticipant::getCurImage();
    options.apply(copy.timeCreated);
    theCommandsManager.execute(
        std::make_shared<Commands::ImageModeUpdateImageCmd>(*this, copy, 1, IDS_FIX_DATE_TIME));
}

void BigImagePanel::OnMoveToShoebox()
{
    const int32_t imageID = theCurImageID();
    const int32_t preferred = observer ? observer->getCurSection() : Data::INVALID_ID;
    // An image can have instances in several places, so the section on view is given as the
    // preferred one.
    const auto instance = Data::theDataManager.chooseImageInstance(imageID, preferred, false);
    if (instance.sectionID == Data::INVALID_ID)
        return;
    Data::Section* section = Data::theDataManager.getSection(instance.sectionID);
    const int32_t item =
        section ? section->findImageInstance(instance.categ, instance.imageInstanceID) : Data::INVALID_ID;
    if (item == Data::INVALID_ID)
        return;
    // The command works in both directions within one section: used images go to the unused ones,
    // the shoebox, and those from the shoebox go back to the album.
    const auto other = instance.categ == Data::CATEG_USED ? Data::CATEG_NOT_USED : Data::CATEG_USED;
    auto move = std::make_shared<Commands::MoveCopySectionItemsCmd>(
        false, instance.sectionID, instance.categ, instance.sectionID, other, std::vector<int32_t>{item},
        Data::INVALID_ID, false, false);
    // Its undo and redo happen here too: showing the album page would close
    // image mode, with its history and its unsaved edit.
    move->setShowsResult(false);
    theCommandsManager.execute(move);
}

// The button shows where the image would go: to the shoebox (654) from
// the album page, back to the album (655) from the shoebox.
void BigImagePanel::showMoveToShoeboxPicture(bool inShoebox)
{
    const int picture = inShoebox ? PICTURE_RETURN_TO_ALBUM : PICTURE_MOVE_TO_SHOEBOX;
    auto& icons = Utils::UI::theIconsManager;
    // onUpdateCommand calls this again and again, so nothing is done when the right picture is
    // already registered. A picture that cannot be loaded leaves the old one in place.
    if (icons.getResourceID(ID_MOVE_TO_SHOEBOX, true) == picture || ImageResources::load(uint32_t(picture)).isNull())
        return;
    icons.registerCommandBitmaps(ID_MOVE_TO_SHOEBOX, picture, true);
    if (toolBar && toolBar->toolBar()) {
        // Registering the picture does not change an icon that the toolbar already shows, so its
        // action is told to fetch the new one.
        if (Utils::UI::CommandAction* action = toolBar->toolBar()->commandAction(ID_MOVE_TO_SHOEBOX))
            action->setIconFromRegistry(true);
    }
}

void BigImagePanel::OnEmail()
{
    WebAlbums::EmailService* service = WebAlbums::PublishingServices::emailService();
    // onUpdateCommand disables the command in the same two cases; the test also covers a call that
    // did not come from an enabled button.
    if (!service || !hasCurImage())
        return;
    service->sendImages({theCurImageID()}, observer ? observer->getDialogOwner() : window());
}

void BigImagePanel::OnPrint()
{
    WebAlbums::ImagePrinter* printer = WebAlbums::PublishingServices::imagePrinter();
    if (!printer || !hasCurImage())
        return;
    printer->showDialogAndPrint({theCurImageID()}, Data::INVALID_ID,
                                observer ? observer->getDialogOwner() : window());
}

int32_t BigImagePanel::theCurImageID()
{
    return ImageModeParticipant::getCurImage().imageID;
}

// Returns true for commands that belong to this panel, even when they had nothing to do. The first
// switch handles commands that may run while a crop or red-eye selection is open. The second lets
// through those that must end such a mode and turns away unknown IDs. The third carries them out.
bool BigImagePanel::onCommand(uint32_t id)
{
    if (ExternalEditorsManager::isPanelCommand(id))
        return theExternalEditorsManager.onPanelCommand(id, hasCurImage() ? theCurImageID() : Data::INVALID_ID);
    switch (id) {
    case ID_ZOOM_BOX:
        if (zoomBox)
            onZoomSelected(zoomBox->currentIndex());
        return true;
    case ID_ZOOM_FIT:
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT:
        if (canZoom()) {
            imageViewerHelper.setZoom(0, id == ID_ZOOM_FIT  ? ImageViewerHelper::ZOOM_KEY_FIT
                                         : id == ID_ZOOM_IN ? ImageViewerHelper::ZOOM_KEY_IN
                                                            : ImageViewerHelper::ZOOM_KEY_OUT);
            showZoomPercent();
        }
        return true;
    case ID_MOVE_TO_SHOEBOX:
        OnMoveToShoebox();
        return true;
    case ID_CROP:
        OnCrop();
        return true;
    case ID_RED_EYE:
        OnRedEye();
        return true;
    default:
        break;
    }
    switch (id) {
    case ID_DELETE:
    case ID_DELETE_TOOLBAR:
    case ID_RENAME:
    case ID_FIX_DATE:
    case ID_SAVE:
    case ID_SAVE_AS:
    case ID_ROTATE_LEFT:
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_AND_FLIP:
    case ID_RESIZE:
    case ID_IMAGE_FORMAT:
    case ID_AUTO_COLOR_LEVELS:
    case ID_BRIGHTNESS:
    case ID_SATURATION:
    case ID_SHARPNESS:
    case ID_UNSHARP_MASK:
    case ID_EMAIL:
    case ID_PRINT:
        // Ended before the command runs, because a frame drawn for the present picture could lie
        // wrongly over a turned, resized or replaced one.
        leaveSelectionModes();
        break;
    default:
        return false;
    }
    switch (id) {
    case ID_DELETE:
    case ID_DELETE_TOOLBAR:
        OnDelete();
        break;
    case ID_RENAME:
        OnRename();
        break;
    case ID_FIX_DATE:
        OnFixDate();
        break;
    case ID_SAVE:
        if (observer)
            observer->onSaveRequested(this);
        viewport()->update();
        break;
    case ID_SAVE_AS:
        if (observer)
            observer->onSaveAsRequested(this);
        viewport()->update();
        break;
    case ID_ROTATE_LEFT:
        // Angles are given clockwise, so a quarter turn to the left is a turn by 270 degrees.
        OnRotate(270);
        break;
    case ID_ROTATE_RIGHT:
        OnRotate(90);
        break;
    case ID_ROTATE_AND_FLIP:
        OnRotateAndFlip();
        break;
    case ID_RESIZE:
        OnResize();
        break;
    case ID_IMAGE_FORMAT:
        OnImageFormat();
        break;
    case ID_AUTO_COLOR_LEVELS:
        OnAutoColorLevels();
        break;
    case ID_EMAIL:
        OnEmail();
        break;
    case ID_PRINT:
        OnPrint();
        break;
    default:
        // The second switch has turned other IDs away, so just brightness, saturation, sharpness
        // and the unsharp mask get here. An ID added there without a case of its own here would
        // open the unsharp mask dialog.
        OnPreviewingDialog(id);
        break;
    }
    return true;
}

bool BigImagePanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (ExternalEditorsManager::isPanelCommand(id)) {
        // An external editor works on the file and not on our bitmap. A picture in the READ_FAILED
        // state can therefore still be handed over, although isReadable refuses it for editing
        // here.
        const bool available =
            hasCurImage() && imageViewerHelper.getPicture().state != BitmapsReader::IMAGE_UNAVAILABLE &&
            imageViewerHelper.getPicture().state != BitmapsReader::IMAGE_DAMAGED;
        return theExternalEditorsManager.onUpdatePanelCommand(id, available, state);
    }
    switch (id) {
    case ID_ZOOM_BOX:
        state.enabled = canZoom();
        return true;
    case ID_ZOOM_FIT:
        state.enabled = canZoom();
        state.checked = imageViewerHelper.zoomLevel.type == ZoomSpec::ZOOM_FIT;
        return true;
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT: {
        if (!canZoom()) {
            state.enabled = false;
            return true;
        }
        const int percent = imageViewerHelper.currentPercent();
        // Fitting can take a very large picture below the lowest level; zooming out is then off as
        // well.
        state.enabled = id == ID_ZOOM_IN ? percent < ImageViewerHelper::MAX_PERCENT
                                         : percent > ImageViewerHelper::ZOOM_LEVELS[0];
        return true;
    }
    case ID_SAVE:
        state.enabled = wasBitmapChanged();
        return true;
    case ID_SAVE_AS:
        // Unlike Save, this needs no edit, since an unchanged picture can be saved under another
        // name, but it does need the full-size bitmap.
        state.enabled = hasCurImage() && hasFullBitmap();
        return true;
    case ID_DELETE:
    case ID_DELETE_TOOLBAR:
    case ID_RENAME:
    case ID_FIX_DATE:
        state.enabled = hasCurImage();
        return true;
    case ID_EMAIL:
        state.enabled = hasCurImage() && WebAlbums::PublishingServices::emailService() != nullptr;
        return true;
    case ID_PRINT:
        state.enabled = hasCurImage() && WebAlbums::PublishingServices::imagePrinter() != nullptr;
        return true;
    case ID_MOVE_TO_SHOEBOX: {
        // A title image alone is no instance that could move.
        const int32_t section = observer ? observer->getCurSection() : Data::INVALID_ID;
        const auto instance = hasCurImage()
                                  ? Data::theDataManager.chooseImageInstance(theCurImageID(), section, false)
                                  : Data::DataManager::ImgInstInfo();
        state.enabled = instance.sectionID != Data::INVALID_ID;
        // The button's picture is brought up to date here as well, because the same query tells
        // where the image is now.
        showMoveToShoeboxPicture(instance.sectionID != Data::INVALID_ID && instance.categ == Data::CATEG_NOT_USED);
        return true;
    }
    case ID_ROTATE_LEFT:
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_AND_FLIP:
    case ID_RESIZE:
    case ID_IMAGE_FORMAT:
    case ID_AUTO_COLOR_LEVELS:
    case ID_BRIGHTNESS:
    case ID_SATURATION:
    case ID_SHARPNESS:
    case ID_UNSHARP_MASK:
    case ID_CROP:
    case ID_RED_EYE:
        // Enabled while the bitmap is still being read, because prepareForEdit waits for it when
        // the command is chosen. Waiting with the buttons instead would make them flicker at each
        // change of image.
        state.enabled = isReadable();
        return true;
    default:
        return false;
    }
}
