// What Delete Unneeded Files does: which albums, and which files go. Kept
// in the preferences section "Delete Unneeded Files Wizard"; the choice of
// files lives in the child node "Delete Unneeded Files" of a section, which
// the backup's options use too.
#pragma once

#include "HLFeatures/ChooseAlbumsOptions.h"

#include <cstdint>

class Preferences;

class DeleteUnneededFilesOptions {
public:
    enum WhichFiles : int32_t {
        ONLY_OLD_AND_DUPLICATE_FILES = 0,
        ALL_UNNEEDED_FILES = 1,
    };

    bool showWelcomePage = true;
    ChooseAlbumsOptions albums;
    int32_t whichFiles = ONLY_OLD_AND_DUPLICATE_FILES;

    void load();
    void save() const;

    // "Which Files" in the child node "Delete Unneeded Files" of `section`;
    // a value outside 0 to 1 reads as 0 and is written back.
    static int32_t loadWhichFiles(const Preferences& section);
    static void saveWhichFiles(const Preferences& section, int32_t whichFiles);
};
