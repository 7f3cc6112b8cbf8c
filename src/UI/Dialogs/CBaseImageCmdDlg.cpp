/*
 * Runs a live preview of an image edit with two background workers and hands over the finished
 * full-size result. A slider change calls startPreview, which reads the controls into the command
 * and queues it for the full image and, when there is one, for the reduced copy. Results come back
 * as events: full-size ones to the dialog, those of the second worker to PreviewClient. Task ids
 * decide whether a result is still wanted; 0 means that nothing is awaited. afterBitmap then picks
 * the best picture at hand for painting, and accept either closes the dialog or waits for the
 * running edit.
 */
#include "UI/Dialogs/CBaseImageCmdDlg.h"

#include "Images/CNBitmap.h"
#include "Images/ImageCmdExecuter.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageUtils.h"
#include "UI/Dialogs/BitmapDisposer.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Dialogs/SliderEditPair.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr uint32_t STR_COMMAND_FAILED = 10165;
constexpr uint32_t STR_BEFORE = 10166;
constexpr uint32_t STR_AFTER = 10167;
constexpr uint32_t STR_PREPARING = 10168;
constexpr uint32_t STR_ERROR_CREATING = 10169;
constexpr uint32_t STR_WAIT = 10170;
constexpr uint32_t STR_OK_BUTTON = 10171;
constexpr uint32_t STR_ERROR = 189;
constexpr uint32_t STR_OK = 191;

// The preview area of the dialog's default size, in pixels.
constexpr int PREVIEW_WIDTH = 480;
constexpr int PREVIEW_HEIGHT = 360;

// The shortest time between two percents shown by the progress bar: a
// frame at 60 Hz.
constexpr int PROGRESS_FRAME_MS = 16;

// The grey of the area around and behind the pictures.
const QColor PREVIEW_BACKGROUND(128, 128, 128);

using ::Utils::UI::text;

// The full-size result fitted to the preview area, for display only: it
// is never stored nor replayed.
class DisplayCopyCmd : public Images::ImageEditCmd {
public:
    explicit DisplayCopyCmd(QSize size) : _size(size) {}
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               Images::ProgressObserver* progress) override
    {
        auto copy = std::make_unique<CNBitmap>();
        if (!source.resizeForDisplay(_size.width(), _size.height(), *copy, progress))
            return false;
        result = std::move(copy);
        return true;
    }
    tstring getName() const override { return L"Display copy"; }
    std::unique_ptr<Images::ImageEditCmd> clone() const override { return std::make_unique<DisplayCopyCmd>(_size); }
    int32_t getType() const override { return 0; }
    void serialize(Images::EditRecord&) const override
    {
        SL_ASSERT_MSG(false, L"a display copy is no edit of the image");
    }
    bool deserialize(const Images::EditRecord&) override { return false; }

private:
    QSize _size;
};

} // namespace

// Receives the results of the second worker, whose task ids are its own.
class CBaseImageCmdDlg::PreviewClient : public QObject {
public:
    explicit PreviewClient(CBaseImageCmdDlg& dialog) : QObject(&dialog), _dialog(dialog) {}
    bool event(QEvent* event) override
    {
        // Only finished results are taken. Progress reports of the second worker go to QObject
        // instead, so the bar follows the full-size stage alone.
        if (event->type() != Images::ImageCmdDoneEvent::TYPE)
            return QObject::event(event);
        _dialog.onPreviewWorkerResult(*static_cast<Images::ImageCmdDoneEvent*>(event));
        return true;
    }

private:
    CBaseImageCmdDlg& _dialog;
};

// The picture under the tabs, painted by the dialog.
class CBaseImageCmdDlg::PreviewPicture : public QWidget {
public:
    explicit PreviewPicture(CBaseImageCmdDlg& dialog) : QWidget(&dialog), _dialog(dialog)
    {
        setMinimumSize(PREVIEW_WIDTH / 2, PREVIEW_HEIGHT / 2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return QSize(PREVIEW_WIDTH, PREVIEW_HEIGHT); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        _dialog.paintPreview(painter, rect());
    }

private:
    CBaseImageCmdDlg& _dialog;
};

// Builds the controls but starts no edit: the exchange methods are pure virtual here and the
// derived class has not added its sliders yet. The first showEvent does the rest.
CBaseImageCmdDlg::CBaseImageCmdDlg(uint32_t resourceId, const QString& title, QWidget* parent)
    : QDialog(parent), _helpContext(DialogHelp::contextOfDialog(resourceId))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("previewTabs"));
    _tabs->addTab(text(STR_BEFORE));
    _tabs->addTab(text(STR_AFTER));
    _tabs->setExpanding(false);
    layout->addWidget(_tabs);
    _preview = new PreviewPicture(*this);
    _preview->setObjectName(QStringLiteral("previewPicture"));
    layout->addWidget(_preview, 1);
    _pairsLayout = new QGridLayout;
    layout->addLayout(_pairsLayout);
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("previewProgress"));
    _progress->setRange(0, 100);
    _progress->setValue(0);
    _progress->setTextVisible(false);
    _progress->setEnabled(false);
    layout->addWidget(_progress);
    _progressFrame = new QTimer(this);
    _progressFrame->setSingleShot(true);
    _progressFrame->setInterval(PROGRESS_FRAME_MS);
    connect(_progressFrame, &QTimer::timeout, this, &CBaseImageCmdDlg::showPendingProgress);
    _okButton = DialogHelp::addOkCancelHelp(*this, *layout, _helpContext);
    _previewClient = new PreviewClient(*this);
    connect(_tabs, &QTabBar::currentChanged, _preview, qOverload<>(&QWidget::update));
    // The full-size stage gives way to the user-interface thread and to the
    // preview-size stage, which the user is watching.
    _executer = std::make_unique<Images::ImageCmdExecuter>(Utils::ActiveObject::PRIORITY_BELOW_NORMAL);
    _previewExecuter = std::make_unique<Images::ImageCmdExecuter>();
    _disposer = std::make_unique<BitmapDisposer>();
}

// The widgets and the preview client are children that QObject's destructor deletes later, so they
// are still there while the workers stop.
CBaseImageCmdDlg::~CBaseImageCmdDlg()
{
    // The workers go first: nothing they hold or deliver outlives them.
    _executer.reset();
    _previewExecuter.reset();
}

void CBaseImageCmdDlg::setOriginalBitmap(SharedBitmap bitmap)
{
    _originalBitmap = std::move(bitmap);
    _previewSource.reset();
    dropResults();
    // Before the first show the bitmap is only stored; initDialog then makes the reduced copy and
    // starts the preview.
    if (_initialized) {
        makePreviewSource();
        startPreview();
    }
}

int CBaseImageCmdDlg::DoModal()
{
    return exec();
}

// To be called once, after OK, with the dialog hidden and a valid result present. The pixels are
// moved out, not copied, so no one else may still hold the bitmap.
std::unique_ptr<CNBitmap> CBaseImageCmdDlg::takeEditedBitmap()
{
    SL_ASSERT(!isVisible());
    SL_ASSERT(_editedBitmap != nullptr && _editedBitmap->isValid());
    // The second worker may still be fitting the result: once it has gone,
    // the dialog holds the only reference and hands the pixels over.
    _previewExecuter = std::make_unique<Images::ImageCmdExecuter>();
    // With the ids at 0, onPreviewWorkerResult ignores a result the old worker had already posted.
    _displayTaskID = _currentPreviewTaskID = 0;
    _displayCopyWanted = false;
    SL_ASSERT(_editedBitmap.use_count() == 1);
    auto edited = std::make_unique<CNBitmap>();
    edited->take(*_editedBitmap);
    _editedBitmap.reset();
    _editedDisplay.reset();
    return edited;
}

int CBaseImageCmdDlg::selectedTab() const
{
    return _tabs->currentIndex();
}

QString CBaseImageCmdDlg::afterTabMessage() const
{
    if (afterBitmap())
        return {};
    return text(_editFailed ? STR_ERROR_CREATING : STR_PREPARING);
}

// Puts each pair on a new row, in the order of the calls. The object name "contrast", for example,
// gives "contrastSlider" and "contrastBox". Pairs must be added before the first show, when
// initDialog installs the key filter on the children it finds.
SliderEditPair* CBaseImageCmdDlg::addPair(const QString& label, int32_t minValue, int32_t maxValue,
                                          const char* objectName)
{
    const int row = _pairsLayout->rowCount();
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QLatin1String(objectName) + QStringLiteral("Slider"));
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(objectName) + QStringLiteral("Box"));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0000")) + 12);
    auto* caption = new QLabel(label, this);
    caption->setBuddy(slider);
    _pairsLayout->addWidget(caption, row, 0);
    _pairsLayout->addWidget(slider, row, 1);
    _pairsLayout->addWidget(edit, row, 2);
    auto* pair = new SliderEditPair(slider, edit, minValue, maxValue, this);
    pair->init([this] { startPreview(); });
    return pair;
}

// Ignores the scale, which suits edits that do not measure in pixels. One with a radius has to
// override this: a radius of 4 on the full image covers 1 pixel at scale 0.25.
std::unique_ptr<Images::ImageEditCmd> CBaseImageCmdDlg::makePreviewSizeCmd(double)
{
    return getEditCmd().clone();
}

void CBaseImageCmdDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!_initialized)
        initDialog();
}

void CBaseImageCmdDlg::initDialog()
{
    SL_ASSERT(_originalBitmap != nullptr && _originalBitmap->isValid());
    _initialized = true;
    _tabs->setCurrentIndex(TAB_AFTER);
    updateOkButton(false);
    installEventFilter(this);
    // Line edits are left out so that "1" and "2" can be typed into them as digits instead of
    // switching tabs.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(child))
            child->installEventFilter(this);
    }
    // Must come before startPreview, which reads the controls back into the command: otherwise the
    // sliders' initial positions would overwrite the edit's own values.
    exchangeToControls();
    makePreviewSource();
    startPreview();
}

// Counts in device pixels and never goes below the default area: 480 x 360 at a pixel ratio of 2
// gives 960 x 720, even if the widget is smaller.
QSize CBaseImageCmdDlg::displaySize() const
{
    const QSize area = _preview->size().expandedTo(_preview->sizeHint());
    return area * _preview->devicePixelRatioF();
}

void CBaseImageCmdDlg::makePreviewSource()
{
    const QSize size = _originalBitmap->getSize();
    const QSize fitted = ImageUtils::fitSize(size, displaySize(), true, false);
    _previewScale = 1.0;
    _previewSource.reset();
    // An image that already fits needs no reduced copy. _previewSource stays null, and
    // startPreview then uses the full-size worker alone.
    if (fitted == size)
        return;
    auto copy = std::make_shared<CNBitmap>();
    try {
        if (!_originalBitmap->resizeForDisplay(fitted.width(), fitted.height(), *copy))
            return;
    } catch (const Utils::Exceptions::SLException& e) {
        // The full-size stage alone then shows the results.
        Logging::warn(Logging::getCategory("CBaseImageCmdDlg::makePreviewSource"), L"%s", e.getFullDescription());
        return;
    }
    // An image 4800 wide fitted to 480 gives 0.1. It is set only once the copy has succeeded, so a
    // failure leaves the scale at 1 and no preview source.
    _previewScale = double(fitted.width()) / size.width();
    _previewSource = std::move(copy);
}

// Earlier results are kept, so "After" goes on showing the last picture until a new one arrives.
// The command must be filled from the controls before either worker gets it.
void CBaseImageCmdDlg::startPreview()
{
    resetProgress(true);
    exchangeToCommand();
    ++_previewsStarted;
    // A fitted copy still being made belongs to older parameters; with the id at 0 it is ignored
    // on arrival.
    _displayTaskID = 0;
    _displayCopyWanted = false;
    // Replacing the id is what makes an earlier request stale: onFullSizeResult compares against
    // it.
    _currentTaskID = _executer->execute(_originalBitmap, getEditCmd(), this);
    if (_previewSource) {
        const auto previewCmd = makePreviewSizeCmd(_previewScale);
        _currentPreviewTaskID = _previewExecuter->execute(_previewSource, *previewCmd, _previewClient);
    }
    // Also takes back an OK that was waiting: moving a slider during "Wait..." keeps the dialog
    // open.
    updateOkButton(false);
}

bool CBaseImageCmdDlg::event(QEvent* event)
{
    if (event->type() == Images::ImageCmdProgressEvent::TYPE) {
        const auto* progress = static_cast<Images::ImageCmdProgressEvent*>(event);
        // Percents of an overtaken edit are swallowed without being shown.
        if (progress->taskId == _currentTaskID && _currentTaskID != 0)
            showProgress(progress->percent);
        return true;
    }
    if (event->type() == Images::ImageCmdDoneEvent::TYPE) {
        onFullSizeResult(*static_cast<Images::ImageCmdDoneEvent*>(event));
        return true;
    }
    return QDialog::event(event);
}

void CBaseImageCmdDlg::onFullSizeResult(Images::ImageCmdDoneEvent& done)
{
    resetProgress(false);
    if (done.taskId != _currentTaskID) {
        // The result of an overtaken edit is freed on the disposer's thread; an event without a
        // bitmap is fine, as dispose ignores null.
        _disposer->dispose(done.takeBitmap());
        return;
    }
    _currentTaskID = 0;
    // The previous full-size result may be large, so it is released on the worker, not here.
    _disposer->dispose(std::move(_editedBitmap));
    _editedBitmap = done.takeBitmap();
    _editedDisplay.reset();
    // A missing bitmap means failure. Otherwise there are three cases: a result that fits the area
    // is shown as it is; while the preview-size edit is pending, the fitted copy is put off until
    // that result is in; with nothing pending it is requested at once.
    _editFailed = _editedBitmap == nullptr;
    if (_editFailed) {
        // Without this the preview-size picture would stay up and hide the error text.
        _previewResult.reset();
        _afterShowsFullSize = true;
    } else if (fitsDisplay(*_editedBitmap)) {
        _afterShowsFullSize = true;
        _previewShown = _previewsStarted;
    } else if (_currentPreviewTaskID != 0) {
        _displayCopyWanted = true;
    } else {
        requestDisplayCopy();
    }
    _preview->update();
    selectTab(TAB_AFTER);
    if (_editFailed) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(STR_COMMAND_FAILED), STR_ERROR,
                                              Utils::UI::MessageIcon::Exclamation);
        request.addButton(STR_OK);
        Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
        Utils::UI::MessageBoxService::run(request);
    }
    // After a failure the dialog stays open, and updateOkButton below disables OK until a new
    // preview starts.
    if (_waitingForResult && !_editFailed) {
        // The base class's accept is enough: the result has arrived, and the command still holds
        // the parameters it was computed with.
        QDialog::accept();
        return;
    }
    updateOkButton(false);
}

// Shares _editedBitmap with the second worker, which is why takeEditedBitmap has to replace that
// worker first.
void CBaseImageCmdDlg::requestDisplayCopy()
{
    const QSize fitted = ImageUtils::fitSize(_editedBitmap->getSize(), displaySize(), true, false);
    _displayCopyWanted = false;
    _displayTaskID = _previewExecuter->execute(_editedBitmap, DisplayCopyCmd(fitted), _previewClient);
}

bool CBaseImageCmdDlg::fitsDisplay(const CNBitmap& bitmap) const
{
    const QSize size = bitmap.getSize();
    return ImageUtils::fitSize(size, displaySize(), true, false) == size;
}

void CBaseImageCmdDlg::onPreviewWorkerResult(Images::ImageCmdDoneEvent& done)
{
    // The second worker delivers two kinds of result, told apart by id. The fitted copy completes
    // the full-size stage; the preview-size edit is handled below.
    if (done.taskId != 0 && done.taskId == _displayTaskID) {
        _displayTaskID = 0;
        _editedDisplay = done.takeBitmap();
        _afterShowsFullSize = true;
        _previewShown = _previewsStarted;
        _preview->update();
        return;
    }
    if (done.taskId != _currentPreviewTaskID || _currentPreviewTaskID == 0)
        return;
    _currentPreviewTaskID = 0;
    _previewResult = done.takeBitmap();
    // It takes the place of a full-size result of older parameters, and of
    // one of these parameters until its fitted copy comes.
    _afterShowsFullSize = false;
    _previewShown = _previewsStarted;
    if (_displayCopyWanted)
        requestDisplayCopy();
    _preview->update();
    selectTab(TAB_AFTER);
}

// Lets the first percent through and holds back the rest of the frame. If 10, 11 and 12 arrive
// within 16 ms, 10 is shown at once, 11 is overwritten, and 12 is shown when the timer fires.
void CBaseImageCmdDlg::showProgress(int percent)
{
    if (_progressFrame->isActive()) {
        _pendingPercent = percent;
        return;
    }
    _pendingPercent = -1;
    _progress->setValue(percent);
    _progressFrame->start();
}

void CBaseImageCmdDlg::showPendingProgress()
{
    // The timer has run out here, so showProgress sets the value and starts another frame. With
    // nothing pending the timer rests, and the next percent shows at once.
    if (_pendingPercent >= 0)
        showProgress(std::exchange(_pendingPercent, -1));
}

void CBaseImageCmdDlg::resetProgress(bool enabled)
{
    // A percent still waiting belongs to the stage that ends here.
    _pendingPercent = -1;
    _progress->setEnabled(enabled);
    _progress->setValue(0);
}

void CBaseImageCmdDlg::updateOkButton(bool waiting)
{
    _okButton->setText(text(waiting ? STR_WAIT : STR_OK_BUTTON));
    // Disabled while waiting and after a failed edit. Once a slider moves after a failure a task
    // is running again, so OK is enabled although _editFailed is still set.
    _okButton->setEnabled(!waiting && !(_currentTaskID == 0 && _editFailed));
    _waitingForResult = waiting;
}

void CBaseImageCmdDlg::dropResults()
{
    _editedBitmap.reset();
    _editedDisplay.reset();
    _previewResult.reset();
    _editFailed = false;
    _afterShowsFullSize = false;
    _preview->update();
}

// With an edit running, this only marks the wait, and onFullSizeResult closes the dialog later.
// After a failure nothing happens, as there is no result to hand over.
void CBaseImageCmdDlg::accept()
{
    if (_currentTaskID != 0) {
        updateOkButton(true);
        return;
    }
    if (_editFailed)
        return;
    exchangeToCommand();
    QDialog::accept();
}

// QDialog's accept and reject both end here, so Cancel clears the wait as well.
void CBaseImageCmdDlg::done(int result)
{
    _waitingForResult = false;
    QDialog::done(result);
}

bool CBaseImageCmdDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Compares the typed text, not the key code, so the numeric keypad works too. Returning
        // true keeps the key from the focused control.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed == QLatin1String("1") || typed == QLatin1String("2")) {
            selectTab(typed == QLatin1String("1") ? TAB_BEFORE : TAB_AFTER);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBaseImageCmdDlg::selectTab(int index)
{
    if (_tabs->currentIndex() == index)
        return;
    _tabs->setCurrentIndex(index);
    _preview->update();
}

// The pointer is borrowed and holds only until the results next change; null makes paintPreview
// write a message instead.
const CNBitmap* CBaseImageCmdDlg::afterBitmap() const
{
    const CNBitmap* full = _editedDisplay ? _editedDisplay.get() : nullptr;
    if (!full && _editedBitmap && fitsDisplay(*_editedBitmap))
        full = _editedBitmap.get();
    // An older fitted copy may still exist when a newer preview-size result arrives. The flag is
    // false then, so the newer picture wins until its own full-size version is ready.
    if (full && (_afterShowsFullSize || !_previewResult))
        return full;
    if (_previewResult)
        return _previewResult.get();
    // A large result whose fitted copy is still to come (drawn slowly).
    return _editedBitmap.get();
}

void CBaseImageCmdDlg::paintPreview(QPainter& painter, const QRect& area)
{
    if (_tabs->currentIndex() == TAB_BEFORE && _originalBitmap) {
        // Uses the reduced original when there is one, to avoid scaling the full image at each
        // repaint.
        drawFitted(_previewSource ? *_previewSource : *_originalBitmap, painter, area);
        return;
    }
    if (const CNBitmap* after = afterBitmap()) {
        drawFitted(*after, painter, area);
        return;
    }
    painter.fillRect(area, PREVIEW_BACKGROUND);
    QFont font = this->font();
    font.setPointSize(12);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, afterTabMessage());
}

void CBaseImageCmdDlg::drawFitted(const CNBitmap& bitmap, QPainter& painter, const QRect& area)
{
    // Every picture is placed where the full image would be: a preview-size
    // picture is drawn at the size of the full one fitted to the area.
    const QSize full = _originalBitmap ? _originalBitmap->getSize() : bitmap.getSize();
    const QSize fitted = ImageUtils::fitSize(full, area.size(), true, false);
    // Centres the picture: a 4800 x 3600 image in an area of 500 x 400 is fitted to 500 x 375 and
    // starts 12 pixels down. A preview-size picture is stretched to the same rectangle, so nothing
    // jumps when the full-size one replaces it.
    const QRect image(area.left() + (area.width() - fitted.width()) / 2,
                      area.top() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter.fillRect(area, PREVIEW_BACKGROUND);
    bitmap.draw(painter, image, area, true);
}
