/*
 * Runs a progress dialog on the user-interface thread for an operation that keeps that thread
 * busy. The constructor holds back quit requests, disables the main window and shows the dialog;
 * close or the destructor undoes this. Calls such as incProgress and isCancelled pump pending
 * events before they touch the dialog, which keeps it responsive. Since events can run inside
 * those calls, the dialog and the main window are held through QPointer, which turns null if
 * either is destroyed.
 */
#include "UI/Utils/ProgressDialogSession.h"

#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/QuitDeferral.h"
#include "UI/Utils/UserInterfaceThread.h"
#include "UI/Utils/Ticks.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace Utils::UI {

void ProgressDialogSession::install()
{
    ProgressThread::setFactory([] { return std::make_unique<ProgressDialogSession>(); });
}

ProgressDialogSession::ProgressDialogSession()
{
    SL_ASSERT(UserInterfaceThread::isCurrent());
    // The deferral must exist before waitUntilVisible runs an event loop, or a quit arriving there
    // would not be held back.
    _quitDeferral = std::make_unique<QuitDeferral>();
    if (QWidget* main = MainWindow::get()) {
        main->setEnabled(false);
        _disabledWindow = main;
    }
    // The destructor does not run when a constructor throws, so the window and the dialog are put
    // right here before the exception goes on.
    try {
        createDialog();
        waitUntilVisible();
    } catch (...) {
        giveBackMainWindow();
        delete _dialog.data();
        throw;
    }
    pumpMessages();
}

ProgressDialogSession::~ProgressDialogSession()
{
    giveBackMainWindow();
    delete _dialog.data();
}

void ProgressDialogSession::createDialog()
{
    // No parent: a child of the disabled main window would be disabled too.
    // The dialog is kept above the main window as its transient window.
    _dialog = new CProgressDlg(nullptr);
    if (_disabledWindow) {
        // Asking for winId creates the native window; until then windowHandle() may be null and no
        // transient parent can be set.
        _dialog->winId();
        if (QWindow* owner = _disabledWindow->window()->windowHandle())
            _dialog->windowHandle()->setTransientParent(owner);
        const QRect area = _disabledWindow->window()->frameGeometry();
        _dialog->move(area.center() - _dialog->rect().center());
    }
    _dialog->show();
}

// Waits at most 20 times 50 ms, about one second, for the window system to expose the dialog. If
// that never happens the session carries on regardless.
void ProgressDialogSession::waitUntilVisible()
{
    constexpr int TRIES = 20;
    constexpr int STEP_MS = 50;
    for (int i = 0; i < TRIES; ++i) {
        QWindow* window = _dialog->windowHandle();
        if (window && window->isExposed())
            return;
        QEventLoop loop;
        QTimer::singleShot(STEP_MS, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

CProgressDlg& ProgressDialogSession::dlg() const
{
    SL_ASSERT(!_dialog.isNull());
    return *_dialog;
}

bool ProgressDialogSession::pumpMessages()
{
    const uint32_t now = Ticks::now();
    if (Utils::getElapsedTicks(_lastPumpTick, now) < PUMP_INTERVAL_MS)
        return true;
    // Stored before the events run, so a nested call made by one of their handlers within 200 ms
    // returns at once instead of pumping again.
    _lastPumpTick = now;
    // Comparing counts reports a quit only from the pump during which it arrived. If the count
    // goes from 0 to 1 this call answers false, and the next one, seeing 1 and 1, answers true.
    const int quitsBefore = _quitDeferral->requestCount();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return _quitDeferral->requestCount() == quitsBefore;
}

void ProgressDialogSession::applyCaption(const tstring& text)
{
    dlg().setCaptionText(text);
}

void ProgressDialogSession::applyLine(int line, const tstring& text, bool isPath)
{
    dlg().setLineText(line, text, isPath);
}

void ProgressDialogSession::showEstimatedTime(bool show)
{
    dlg().showTime(show);
}

void ProgressDialogSession::setProgressAndMax(int64_t current, int64_t maximum)
{
    dlg().setRange(current, maximum);
}

void ProgressDialogSession::incProgress(int64_t delta)
{
    pumpMessages();
    dlg().incPos(delta);
}

void ProgressDialogSession::setProgress(int64_t current)
{
    pumpMessages();
    dlg().setPos(current);
}

void ProgressDialogSession::getProgress(int64_t& current, int64_t& maximum)
{
    pumpMessages();
    dlg().getPos(current, maximum);
}

bool ProgressDialogSession::isCancelled()
{
    // Pumping first lets a click on Cancel that is still queued reach the dialog before its flag
    // is read, unless the last pump was under 200 ms ago.
    pumpMessages();
    return dlg().isCancelled();
}

void ProgressDialogSession::enableCancel(bool enable)
{
    pumpMessages();
    dlg().enableCancel(enable);
}

void ProgressDialogSession::pauseAnimation()
{
    dlg().pauseAnimation(true);
}

void ProgressDialogSession::resumeAnimation()
{
    dlg().pauseAnimation(false);
}

void ProgressDialogSession::onCriticalError()
{
    if (!UserInterfaceThread::isCurrent())
        return;
    end();
}

void ProgressDialogSession::waitUntilClosed()
{
    CProgressDlg& dialog = dlg();
    QApplication::beep();
    dialog.setFinished();
    // A cancelled operation needs no further confirmation, so the dialog does not wait for Close.
    if (dialog.isCancelled())
        return;
    // Until Close (or Escape, or the close box), or a request to quit.
    QEventLoop loop;
    QObject::connect(_quitDeferral.get(), &QuitDeferral::quitHeld, &loop, &QEventLoop::quit);
    QObject::connect(&dialog, &CProgressDlg::cancelRequested, &loop, &QEventLoop::quit);
    // Ends the wait if the dialog is deleted from within the loop, which would otherwise have no
    // sender left to stop it except a quit.
    QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

void ProgressDialogSession::close()
{
    // The main window is enabled before the dialog goes, so that it can take the activation.
    giveBackMainWindow();
    SL_ASSERT(!_dialog.isNull());
    delete _dialog.data();
    if (QWidget* main = MainWindow::get()) {
        main->raise();
        main->activateWindow();
    }
}

void ProgressDialogSession::giveBackMainWindow()
{
    if (_disabledWindow)
        _disabledWindow->setEnabled(true);
    // Clearing the pointer makes a second call harmless: the destructor running after close does
    // not touch the window's enabled state again.
    _disabledWindow = nullptr;
}

} // namespace Utils::UI
