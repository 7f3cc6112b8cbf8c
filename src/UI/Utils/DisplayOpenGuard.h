// A start without a display is not a crash.
//
// When the toolkit's application object cannot open a display (an ssh login
// without X forwarding, a cron job, a DISPLAY whose server has gone), the
// toolkit ends the process with abort(), which the crash handler would
// report as a crash. While a guard lives, that failure instead writes to
// standard error what is wrong and how to name a display (DISPLAY), and ends
// the process at once with exit code 1: no crash report, no core dump.
// Other messages of the toolkit pass through unchanged.
//
// Made just before the application object and dropped right after it; one
// guard at a time, on the main thread.
#pragma once

#include <string>

namespace Utils::UI {

class DisplayOpenGuard {
public:
    // `program` names the program on the terminal ("OrvanelPhotoAlbum").
    // The text is taken from the string table now.
    explicit DisplayOpenGuard(const std::string& program);
    ~DisplayOpenGuard();
    DisplayOpenGuard(const DisplayOpenGuard&) = delete;
    DisplayOpenGuard& operator=(const DisplayOpenGuard&) = delete;

    // What the guard says for the environment it finds (DISPLAY,
    // WAYLAND_DISPLAY, QT_QPA_PLATFORM), one line ending in a newline each.
    static std::string noDisplayMessage(const std::string& program);

    static constexpr int EXIT_CODE = 1;
};

} // namespace Utils::UI
