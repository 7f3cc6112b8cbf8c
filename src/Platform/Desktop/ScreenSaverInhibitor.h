// Keeps the screen saver and the screen's blanking away while held, through
// the desktop session. The session drops what we hold when our connection
// to it closes, so a crash leaves nothing switched off.
//
// Calls never block: a slow or missing session costs nothing but the
// inhibition. User-interface thread only.
#pragma once

#include <QString>

#include <memory>

namespace Platform::Desktop {

class ScreenSaverInhibitor {
public:
    virtual ~ScreenSaverInhibitor() = default;

    // Asks the session to keep the screen on; nothing when already held.
    virtual void inhibit(const QString& reason) = 0;
    // Gives it back; nothing when not held.
    virtual void uninhibit() = 0;
    virtual bool isInhibited() const = 0;

    // Over the session bus: org.freedesktop.ScreenSaver where it runs, else
    // the desktop portal's Inhibit; without a bus a log line and nothing.
    static std::unique_ptr<ScreenSaverInhibitor> createForSession();
};

} // namespace Platform::Desktop
