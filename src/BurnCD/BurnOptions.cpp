/*
 * Loads and saves the lasting burn options in the preferences, with a default for each value not
 * stored yet.
 */
#include "BurnCD/BurnOptions.h"

#include "BurnCD/CDBurnerInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QDir>

#include <cstdlib>

namespace BurnCD {

Preferences BurnOptions::preferences()
{
    return Preferences(L"/Burn CD");
}

tstring BurnOptions::defaultStagingAreaDrive()
{
    // A relative value is ignored: "/var/c" is used as it is, while "c" falls back to .cache in
    // the home folder.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path base = cache != nullptr && cache[0] == '/'
                                           ? std::filesystem::path(cache)
                                           : std::filesystem::path(QDir::homePath().toStdString()) / ".cache";
    return Utils::pathToText(base / "Orvanel");
}

void BurnOptions::load()
{
    const Preferences prefs = preferences();
    burnerDriveLetter = prefs.get(L"Burner Drive Letter", L"");
    writeSpeed = prefs.getInt(L"Write Speed", 0);
    verifyFiles = prefs.getBoolean(L"Verify Files", true);
    stagingAreaDrive = prefs.get(L"Staging Area Drive", defaultStagingAreaDrive());
    // The record may belong to another drive than the letter just read, so it must be set again
    // before burning.
    burnerInfo.reset();
}

void BurnOptions::save() const
{
    const Preferences prefs = preferences();
    prefs.put(L"Burner Drive Letter", burnerDriveLetter);
    prefs.putInt(L"Write Speed", writeSpeed);
    prefs.putBoolean(L"Verify Files", verifyFiles);
    prefs.put(L"Staging Area Drive", stagingAreaDrive);
}

} // namespace BurnCD
