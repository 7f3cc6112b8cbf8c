// Backs the album database up into "Orvanel-Database-Backup.zip" in the
// backup folder chosen in the options: one deflated entry "Albums.vlb" with
// the bytes of the freshly compacted database, and a "readme.txt" beside
// it that says what the folder holds (Data::BackupFolder::writeReadme,
// which never replaces a file of the user's).
//
// The start-up checks call checkAutomaticBackup, which backs up when
// automatic backup is on and the chosen number of days has passed since the
// last one. A backup runs on the user-interface thread under a progress
// session, with the background tasks suspended; each failed attempt asks
// the user whether to try again. A new archive is written under a free name
// beside the old one and takes its name only when complete, so an earlier
// backup is never lost to a failed one. Once the new archive is in place
// the backup counts as done, whatever the user presses afterwards.
//
// The settings live in the preferences section "Backup (Other)": "Auto
// Backup Database", "Backup Database Interval" (days, 1 to 30), "Backup
// Database Folder" and "Last Database Backup Time".
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Utils::UI {
class ProgressThread;
}

class BackupDatabase {
public:
    static constexpr const wchar_t* ARCHIVE_NAME = L"Orvanel-Database-Backup.zip";
    static constexpr const wchar_t* ENTRY_NAME = L"Albums.vlb";

    BackupDatabase() = default;
    BackupDatabase(const BackupDatabase&) = delete;
    BackupDatabase& operator=(const BackupDatabase&) = delete;

    // Backs up when due; records the time of a successful backup.
    void checkAutomaticBackup();
    // One backup with its progress session, error dialog and retries; true
    // when the new archive is in place.
    bool backup();
    // The work of one attempt; failures are ActivityExceptions. Needs the
    // progress session that backup opened.
    void internalBackup();

    // The folder the backup writes to: the stored setting, or (stored from
    // then on) the default of Data::BackupFolder.
    static std::filesystem::path getBackupFolder();

private:
    Utils::UI::ProgressThread* progress = nullptr;
};
