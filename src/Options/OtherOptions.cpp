/*
 * Moves the fields of theOtherOptions between memory and their preferences node under the same key
 * strings in both directions, so a key renamed in load must be renamed in save too.
 */
#include "Options/OtherOptions.h"

#include "Utils/Preferences.h"

namespace Options {

OtherOptions theOtherOptions;

namespace {

Preferences otherOptionsSection() { return Preferences::root().node(L"Other Options"); }

} // namespace

void OtherOptions::load(int64_t now)
{
    const Preferences node = otherOptionsSection();
    textFontScaling = node.getIntInRange(L"Text Font Scaling", 100, 100, 175);
    showStartupTips = node.getBoolean(L"Show Startup Tips", true);
    nextStartupTip = node.getIntInRange(L"Next Startup Tip", 1, 1, 9999);
    checkForUpdates = node.getBoolean(L"Check For Updates", true);
    // The load time is the upper bound: with now at 1000, a stored 900 is kept, while 1500 is out
    // of range and gives the default 0.
    lastCheckUpdatesTime = node.getInt64InRange(L"Last Check Updates Time", 0, 0, now);
    // The bounds are the enum's lowest and highest values, 0 and 2, so a state added after 2 needs
    // a wider range here.
    diagnosticModeState = node.getIntInRange(L"Diagnostic Mode State", DIAGNOSTIC_MODE_DISABLED,
                                             DIAGNOSTIC_MODE_THIS_RUN, DIAGNOSTIC_MODE_DISABLED);
}

void OtherOptions::save() const
{
    const Preferences node = otherOptionsSection();
    node.putInt(L"Text Font Scaling", textFontScaling);
    node.putBoolean(L"Show Startup Tips", showStartupTips);
    node.putInt(L"Next Startup Tip", nextStartupTip);
    node.putBoolean(L"Check For Updates", checkForUpdates);
    node.putInt64(L"Last Check Updates Time", lastCheckUpdatesTime);
    node.putInt(L"Diagnostic Mode State", diagnosticModeState);
}

} // namespace Options
