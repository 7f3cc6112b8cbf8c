/*
 * Keeps the splash on screen for a minimum time, measured from its first paint. closeSplash either
 * goes straight to finishClosing or starts a timer that leads there, so both ways end with the
 * same steps. The splash deletes itself once closed and is held by a guarded pointer, which is why
 * it is tested before it is used.
 */
#include "UI/CSplashScreenController.h"

#include "UI/CSplashScreen.h"
#include "UI/Utils/UserInterfaceThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace Utils::UI {

namespace {

int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CSplashScreenController::CSplashScreenController(QWidget* parentWnd, uint32_t bitmapID, int borderWidth,
                                                 int minDisplayTime_, Clock clock_)
    : clock(clock_ ? std::move(clock_) : Clock(steadyMilliseconds)), minDisplayTime(minDisplayTime_)
{
    (void)parentWnd;
    splash = new CSplashScreen(bitmapID, borderWidth);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    // A first value in case closeSplash comes before any paint; the first paint replaces it.
    startTicks = clock();
    splash->setFirstPaintHandler([this] { startTicks = clock(); });
    splash->show();
    splash->repaint();
    // One pass of the event loop, so that the window system shows it now.
    QCoreApplication::processEvents();
    Utils::CriticalErrorNotifier::addObserver(this);
}

CSplashScreenController::~CSplashScreenController()
{
    Utils::CriticalErrorNotifier::removeObserver(this);
    closeTimer.reset();
    if (splash)
        splash->closeSplash();
}

CSplashScreen* CSplashScreenController::getSplash() const
{
    return splash.data();
}

int CSplashScreenController::pendingCloseDelay() const
{
    return closeTimer && closeTimer->isActive() ? closeTimer->interval() : 0;
}

void CSplashScreenController::closeSplash(bool immediately, QWidget* mainWindow, std::function<void()> then)
{
    const int64_t elapsed = clock() - startTicks;
    if (immediately || !splash || !splash->isVisible() || elapsed >= minDisplayTime) {
        finishClosing(mainWindow, then);
        return;
    }
    closeTimer = std::make_unique<QTimer>();
    closeTimer->setSingleShot(true);
    // With a minimum of 2000 and 500 ms gone, the timer waits 1500.
    closeTimer->setInterval(static_cast<int>(minDisplayTime - elapsed));
    // The main window may be destroyed during the wait; the pointer is then null and finishClosing
    // skips it.
    QPointer<QWidget> window(mainWindow);
    // The connection ends with the timer, so a controller destroyed during the wait is not called
    // back, and then is not run.
    QObject::connect(closeTimer.get(), &QTimer::timeout, closeTimer.get(),
                     [this, window, then] { finishClosing(window.data(), then); });
    closeTimer->start();
}

void CSplashScreenController::finishClosing(QWidget* mainWindow, const std::function<void()>& then)
{
    // This may run in the timer's own signal, and `then` may delete this
    // controller: the timer goes later.
    if (closeTimer) {
        closeTimer->stop();
        closeTimer.release()->deleteLater();
    }
    if (splash)
        splash->closeSplash();
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    // This comes last because then may delete this controller; no member may be touched after it.
    if (then)
        then();
}

void CSplashScreenController::onCriticalError()
{
    if (!UserInterfaceThread::isCurrent())
        return;
    // A stopped wait no longer reaches finishClosing, so it neither raises the main window nor
    // calls then.
    if (closeTimer)
        closeTimer->stop();
    if (splash)
        splash->closeSplash();
}

} // namespace Utils::UI
