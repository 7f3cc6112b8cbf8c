// The options of a burn, kept in the preferences section "Burn CD" (all but
// the label, the description and the chosen drive's record, which each
// wizard proposes afresh).
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>

class Preferences;

namespace BurnCD {

class CDBurnerInfo;

struct BurnOptions {
    // The chosen drive as its record gives it: a simulated drive's folder
    // ending in "/", or a disc writer's address such as "/dev/sr0".
    tstring burnerDriveLetter;
    int32_t writeSpeed = 0;
    bool verifyFiles = true;
    // The folder that holds the staging folder.
    tstring stagingAreaDrive = defaultStagingAreaDrive();
    tstring mediaDescription; // at most Data::MediasManager::MAX_MEDIA_DESCRIPTION
    tstring mediaLabel;       // at most JolietValidator::MAX_VOLUME_IDENTIFIER_LEN
    std::shared_ptr<CDBurnerInfo> burnerInfo;

    // Reads the four stored values and forgets burnerInfo.
    void load();
    void save() const;

    static Preferences preferences();
    // The program's cache folder, $XDG_CACHE_HOME/Orvanel.
    static tstring defaultStagingAreaDrive();
};

} // namespace BurnCD
