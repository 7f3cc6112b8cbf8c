// Settings of their own of several features (preferences section "Other
// Options"): the albums' text size, the start-up tips, the update check and
// diagnostic mode. Diagnostic mode loads it at start-up, before the main
// window exists. User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>

namespace Options {

struct OtherOptions {
    enum DiagnosticModeState : int32_t {
        DIAGNOSTIC_MODE_THIS_RUN = 0,
        DIAGNOSTIC_MODE_PERMANENT = 1,
        DIAGNOSTIC_MODE_DISABLED = 2,
    };

    int32_t textFontScaling = 0; // percent, 100..175
    bool showStartupTips = false;
    int32_t nextStartupTip = 0; // 1..9999
    bool checkForUpdates = false;
    // Seconds since 1970 (UTC); 0 for never. A time later than the load's
    // "now" (the clock was set back) reads as never.
    int64_t lastCheckUpdatesTime = 0;
    int32_t diagnosticModeState = DIAGNOSTIC_MODE_DISABLED;

    void load() { load(std::time(nullptr)); }
    void load(int64_t now);
    void save() const;
};

extern OtherOptions theOtherOptions;

} // namespace Options
