// The progress dialog: a caption, two text lines, a bar, a line for the
// estimated remaining time (or "Cancelling...", "Done"), a small animation
// and a Cancel button.
//
// The dialog is modeless and lives on the user-interface thread; the
// progress session (ProgressDialogSession) drives it by direct calls while
// the long operation pumps events. Positions are 64-bit (bytes of large
// files); the bar works on a fixed range of 0 to 500. Positions only move
// forwards, except through setRange. Pressing Cancel (or Escape, or the close
// box) only records the request; the operation notices it when it asks.
#pragma once

#include "UI/Utils/RemainingTimeEstimator.h"
#include "Utils/Utils.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Utils::UI {

class AnimatedImageCtl;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int BAR_RANGE = 500;
    static constexpr int FRAME_DELAY_MS = 100;

    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    void setCaptionText(const tstring& text);
    // Shows or hides the estimated remaining time.
    void showTime(bool show);
    // Line 0 or 1; a path is shortened with "..." to the line's width,
    // other text too wide for it widens the dialog.
    void setLineText(int lineNum, const tstring& text, bool isPath);
    // Sets both (0 <= current <= maximum); the one way to move back. A
    // current of 0 restarts the time estimate.
    void setRange(int64_t current, int64_t maximum);
    // A position below the current one or above the maximum is refused and
    // logged.
    void setPos(int64_t value);
    // A delta that goes past the maximum stops at the maximum (logged).
    void incPos(int64_t delta);
    void getPos(int64_t& current, int64_t& maximum) const;
    // Counted: as many resumes as pauses restart the animation.
    void pauseAnimation(bool pause);
    // Ignored once finished.
    void enableCancel(bool enable);
    // "Done", the button becomes "&Close", the animation stops on its first
    // frame and is hidden.
    void setFinished();

    bool isCancelled() const { return _cancelled; }
    bool isFinished() const { return _finished; }

    // The tick source of the time estimate (tests drive it by hand).
    void setClock(std::function<uint32_t()> clock);

    // What the dialog shows, for tests and the session.
    QString lineText(int lineNum) const;
    QString timeText() const;
    int barValue() const;
    QPushButton* cancelButton() const { return _button; }
    AnimatedImageCtl* animation() const { return _animation; }
    int animationPauseCount() const { return _animationPauseCount; }

signals:
    // Cancel (later Close) was pressed, or Escape, or the close box.
    void cancelRequested();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onCancelRequest();
    void resetEstimate();
    void updateBar();
    void updateEstimatedTime();
    void setTimeText(const QString& text);
    // Widens the window so that a line holds `textWidth` pixels; true when
    // it grew.
    bool widenFor(int textWidth);
    // A summary of several lines makes its line as tall as it needs and
    // the window taller; true when it grew.
    bool heightenFor(QLabel* line, int lineCount);

    AnimatedImageCtl* _animation;
    QLabel* _lines[2];
    // The height of a line of one line of text.
    int _lineHeight = 0;
    QProgressBar* _bar;
    QLabel* _timeLine;
    QPushButton* _button;

    bool _cancelled = false;
    bool _finished = false;
    int64_t _curValue = 0;
    int64_t _maxValue = 100;
    bool _showTime = true;
    int _animationPauseCount = 0;
    RemainingTimeEstimator _estimate;
    std::function<uint32_t()> _clock;
};

} // namespace Utils::UI
