// What a backup does, kept in the preferences section "Backup" (the burn
// options in their own section "Burn CD", shared with the export).
#pragma once

#include "BurnCD/BurnOptions.h"
#include "HLFeatures/ChooseAlbumsOptions.h"
#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"

#include <cstdint>

class BackupOptions {
public:
    enum BackupType : int32_t {
        BACKUP_FULL = 0,
        BACKUP_INCREMENTAL = 1,
    };

    bool showWelcomePage = true;
    ChooseAlbumsOptions albums;
    BurnCD::BurnOptions burnOptions;
    int32_t backupType = BACKUP_FULL;
    // "Tremvar Backup": every version, not only the current one.
    bool useTremvarBackup = false;
    // After a completed backup, the files it made unneeded are deleted.
    bool deleteUnneededFiles = false;
    int32_t whichFilesToDelete = DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES;

    // In the order of the fields; an out-of-range type reads as full and is
    // written back.
    void load();
    void save() const;
};
