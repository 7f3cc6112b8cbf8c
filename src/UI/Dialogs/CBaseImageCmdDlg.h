// The base of the dialogs that preview a colour or detail edit (brightness
// and contrast, saturation, sharpness, unsharp mask) before it is applied.
//
// The user sets the edit's parameters with slider pairs; each change starts
// a preview in the background and the "After" tab shows the result, the
// "Before" tab the image as it is. Two stages keep the preview up with the
// slider: a copy of the image fitted to the preview area is edited first
// and shown at once, and the edit of the full-size image follows; when it
// arrives, a copy of it fitted to the area replaces the picture shown. Only
// the newest parameters are computed to the end in either stage. Each
// stage has its own worker; the second one also makes the fitted copies, so
// the user-interface thread never scales a large picture. OK takes the full-size result already computed
// ("Wait..." while it is still running), so the caller never computes the
// edit again: after the dialog ends with OK it reads getEditCmd and calls
// takeEditedBitmap.
//
// The dialog and every preview request hold their own reference to the
// source, so the caller may drop its own while the dialog is open. The
// workers are stopped before the dialog's bitmaps go. User-interface thread
// only.
#pragma once

#include "Images/CNBitmap.h"
#include "Utils/Utils.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>

class BitmapDisposer;
class QGridLayout;
class QPainter;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTimer;
class SliderEditPair;

namespace Images {
class ImageCmdDoneEvent;
class ImageCmdExecuter;
class ImageEditCmd;
} // namespace Images

class CBaseImageCmdDlg : public QDialog {
    Q_OBJECT
public:
    enum Tab : int { TAB_BEFORE = 0, TAB_AFTER = 1 };

    CBaseImageCmdDlg(uint32_t resourceId, const QString& title, QWidget* parent = nullptr);
    ~CBaseImageCmdDlg() override;

    // The image to edit (valid). Drops the results computed so far.
    void setOriginalBitmap(SharedBitmap bitmap);
    // Runs the dialog modally: QDialog::Accepted or QDialog::Rejected.
    int DoModal();
    // The edit with the parameters the sliders show.
    virtual Images::ImageEditCmd& getEditCmd() = 0;
    // After the dialog ended with OK: the full-size result of the edit.
    std::unique_ptr<CNBitmap> takeEditedBitmap();

    // What the dialog shows.
    int selectedTab() const;
    QString afterTabMessage() const;
    bool isWaitingForResult() const { return _waitingForResult; }
    bool isPreviewRunning() const { return _currentTaskID != 0; }
    QPushButton* okButton() const { return _okButton; }
    QProgressBar* progressBar() const { return _progress; }
    QTabBar* tabBar() const { return _tabs; }
    QWidget* previewArea() const { return _preview; }
    // Counts the previews started; and the count when the newest result
    // shown under "After" was started.
    uint32_t previewsStarted() const { return _previewsStarted; }
    uint32_t previewShown() const { return _previewShown; }

    void accept() override;
    // Ends the dialog; a result still running no longer ends it with OK.
    void done(int result) override;

protected:
    // Adds a labelled pair for the range; the dialog starts a preview on
    // each new position.
    SliderEditPair* addPair(const QString& label, int32_t minValue, int32_t maxValue,
                            const char* objectName);
    // The edit's fields from the sliders, and the sliders from the edit.
    virtual void exchangeToCommand() = 0;
    virtual void exchangeToControls() = 0;
    // The edit for the copy fitted to the preview area, `scale` times the
    // size of the full image.
    virtual std::unique_ptr<Images::ImageEditCmd> makePreviewSizeCmd(double scale);

    void startPreview();
    void selectTab(int index);

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PreviewClient;
    class PreviewPicture;

    void initDialog();
    void makePreviewSource();
    void onFullSizeResult(Images::ImageCmdDoneEvent& done);
    // A result of the second worker: a preview-size edit or a fitted copy.
    void onPreviewWorkerResult(Images::ImageCmdDoneEvent& done);
    // Asks the second worker for the full-size result fitted to the area.
    void requestDisplayCopy();
    bool fitsDisplay(const CNBitmap& bitmap) const;
    // Shows a percent of the full-size stage, at most once a frame.
    void showProgress(int percent);
    void showPendingProgress();
    void resetProgress(bool enabled);
    void updateOkButton(bool waiting);
    void dropResults();
    void paintPreview(QPainter& painter, const QRect& area);
    // The bitmap the "After" tab shows now, or none.
    const CNBitmap* afterBitmap() const;
    void drawFitted(const CNBitmap& bitmap, QPainter& painter, const QRect& area);
    QSize displaySize() const;

    uint32_t _helpContext;
    bool _initialized = false;
    SharedBitmap _originalBitmap;
    // The source fitted to the preview area, and its scale (1: the source
    // itself).
    SharedBitmap _previewSource;
    double _previewScale = 1.0;
    // The newest full-size result: shared with the worker that fits it to
    // the area, until takeEditedBitmap.
    std::shared_ptr<CNBitmap> _editedBitmap;
    std::unique_ptr<CNBitmap> _editedDisplay;
    std::unique_ptr<CNBitmap> _previewResult;
    // "After" shows the full-size result (its fitted copy) rather than the
    // preview-size one.
    bool _afterShowsFullSize = false;
    bool _editFailed = false;
    bool _waitingForResult = false;
    uint32_t _currentTaskID = 0;
    uint32_t _currentPreviewTaskID = 0;
    uint32_t _displayTaskID = 0;
    // The fitted copy waits for the preview-size result of the same
    // parameters, which goes first on the second worker.
    bool _displayCopyWanted = false;
    // The newest percent not shown yet (-1: none), and the frame during
    // which no other is shown: a fast edit reports every percent within a
    // few milliseconds, and the bar repaints itself at each new value.
    int _pendingPercent = -1;
    QTimer* _progressFrame = nullptr;
    uint32_t _previewsStarted = 0;
    uint32_t _previewShown = 0;

    QGridLayout* _pairsLayout = nullptr;
    QTabBar* _tabs = nullptr;
    QWidget* _preview = nullptr;
    QProgressBar* _progress = nullptr;
    QPushButton* _okButton = nullptr;
    PreviewClient* _previewClient = nullptr;

    // Last, so that the workers stop before anything they deliver to goes.
    std::unique_ptr<BitmapDisposer> _disposer;
    std::unique_ptr<Images::ImageCmdExecuter> _previewExecuter;
    std::unique_ptr<Images::ImageCmdExecuter> _executer;
};
