// Shows the splash screen during start-up and takes it away again.
//
// The constructor shows the splash and lets it paint once before it
// returns, so the picture is on screen before the database opens. The
// splash stays for at least the minimum display time after that first
// paint: closeSplash waits out the rest on a single-shot timer (the event
// loop runs meanwhile; nothing sleeps), then closes it, brings the main
// window to the front and runs what start-up handed it. A longer start-up
// closes it at once.
//
// A critical error closes the splash at once when it is reported on the
// user-interface thread, before the crash handler's message; reported on
// another thread it changes nothing, since widgets belong to their thread.
// User-interface thread only, apart from onCriticalError.
#pragma once

#include "Utils/CriticalErrorNotifier.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class QTimer;

namespace Utils::UI {

class CSplashScreen;

class CSplashScreenController : public Utils::CriticalErrorNotifier::CriticalErrorObserver {
public:
    // Milliseconds of a monotonic clock; tests set their own.
    using Clock = std::function<int64_t()>;

    // The parent is unused by the window (the splash has no owner) but kept
    // for the window's stacking where the platform honours it.
    CSplashScreenController(QWidget* parentWnd, uint32_t bitmapID, int borderWidth, int minDisplayTime,
                            Clock clock = {});
    // Closes the splash at once when it is still there.
    ~CSplashScreenController() override;
    CSplashScreenController(const CSplashScreenController&) = delete;
    CSplashScreenController& operator=(const CSplashScreenController&) = delete;

    // Closes the splash (at once, or when the minimum time has passed),
    // then activates the main window (when given) and calls `then`.
    void closeSplash(bool immediately, QWidget* mainWindow = nullptr, std::function<void()> then = {});

    void onCriticalError() override;

    // The splash while it is shown, else null.
    CSplashScreen* getSplash() const;
    // The wait closeSplash started, in milliseconds; 0 when none runs.
    int pendingCloseDelay() const;

private:
    void finishClosing(QWidget* mainWindow, const std::function<void()>& then);

    Clock clock;
    int minDisplayTime;
    int64_t startTicks = 0;
    QPointer<CSplashScreen> splash;
    std::unique_ptr<QTimer> closeTimer;
};

} // namespace Utils::UI
