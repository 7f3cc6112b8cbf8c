// The progress session of the program: a progress dialog on the
// user-interface thread, driven by the long operation that started it.
//
// While it runs, the main window is disabled; the dialog itself is a window
// of its own (kept above the main window, but not its child), so it stays
// usable, and so do message boxes shown meanwhile. The operation never
// returns to the event loop: every progress call pumps the pending events,
// at most once every 200 ms, so that the dialog repaints and Cancel can be
// pressed. The application calls install() once at start-up so that
// ProgressThread::begin() makes sessions of this kind.
#pragma once

#include "Utils/ProgressThread.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace Utils::UI {

class CProgressDlg;
class QuitDeferral;

class ProgressDialogSession : public ProgressThread {
public:
    static constexpr uint32_t PUMP_INTERVAL_MS = 200;

    // Makes ProgressThread::begin() start sessions of this kind.
    static void install();

    // Disables the main window and shows the dialog; begin() makes it.
    ProgressDialogSession();
    ~ProgressDialogSession() override;

    void showEstimatedTime(bool show) override;
    void setProgressAndMax(int64_t current, int64_t maximum) override;
    void incProgress(int64_t delta) override;
    void setProgress(int64_t current) override;
    void getProgress(int64_t& current, int64_t& maximum) override;
    bool isCancelled() override;
    void enableCancel(bool enable) override;
    void pauseAnimation() override;
    void resumeAnimation() override;

    // Ends the session when the program is about to die, so the dialog goes
    // and the main window comes back. Widgets belong to the user-interface
    // thread: told on another thread (a crashing worker), it does nothing.
    void onCriticalError() override;

    // Handles the pending events unless that was done less than 200 ms ago.
    // False when a request to quit the application came along; it is held
    // back until the session ends, and the application quits then.
    bool pumpMessages();

    CProgressDlg* dialog() const { return _dialog.data(); }

protected:
    void applyCaption(const tstring& text) override;
    void applyLine(int line, const tstring& text, bool isPath) override;
    void close() override;
    void waitUntilClosed() override;

private:
    void createDialog();
    void waitUntilVisible();
    void giveBackMainWindow();
    CProgressDlg& dlg() const;

    std::unique_ptr<QuitDeferral> _quitDeferral;
    QPointer<CProgressDlg> _dialog;
    QPointer<QWidget> _disabledWindow;
    uint32_t _lastPumpTick = 0;
};

} // namespace Utils::UI
