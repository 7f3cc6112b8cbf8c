// What Restore does: which albums, the folder the files go to, and whether
// images that already have a file on that folder's drive are passed over.
// Kept in the preferences section "Restore", the folder in its child node
// "Destination".
#pragma once

#include "HLFeatures/ChooseAlbumsOptions.h"
#include "HLFeatures/Export/ExportOptions.h"

#include <cstdint>
#include <filesystem>

class RestoreOptions {
public:
    enum RestoreType : int32_t {
        RESTORE_ALL_IMAGES = 0,
        RESTORE_NOT_ON_DESTINATION = 1,
    };

    bool showWelcomePage = true;
    ChooseAlbumsOptions albums;
    // Always a folder: a restore goes to a hard disk.
    OutputDestination outputDestination;
    int32_t restoreType = RESTORE_NOT_ON_DESTINATION;

    void load();
    void save() const;

    // The documents folder's "Restored Files".
    static std::filesystem::path getDefaultFolder();
};
