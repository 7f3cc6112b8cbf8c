// The backup reminder's and the automatic database backup's settings
// (preferences section "Backup (Other)"). Loading fills an empty backup
// folder with its default (Data::BackupFolder), makes the folder and puts
// the readme in it when none is there. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <ctime>

namespace Options {

struct StandaloneBackupOptions {
    bool showBackupReminder = false;
    int32_t reminderThreshold = 0; // modified images, 1..9999
    bool autoBackupDatabase = false;
    int32_t backupDatabaseInterval = 0; // days, 1..30
    tstring backupDatabaseFolder;
    // Seconds since 1970 (UTC); 0 for never. A time later than the load's
    // "now" reads as never.
    int64_t lastDatabaseBackupTime = 0;

    void load() { load(std::time(nullptr)); }
    void load(int64_t now);
    void save() const;

    // Writes "readme.txt" into the backup folder unless an entry of that
    // name is there. Throws SystemException when it cannot.
    void writeReadmeFile() const;
};

extern StandaloneBackupOptions theStandaloneBackupOptions;

} // namespace Options
