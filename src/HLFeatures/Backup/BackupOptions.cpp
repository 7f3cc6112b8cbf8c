/*
 * Reads and writes the backup's choices as preferences, passing one open section to the album and
 * deletion options so their values sit beside its own, while the burn options open theirs
 * themselves.
 */
#include "HLFeatures/Backup/BackupOptions.h"

#include "Utils/Preferences.h"

namespace {

const wchar_t* const BACKUP_SECTION = L"/Backup";

} // namespace

void BackupOptions::load()
{
    const Preferences section(BACKUP_SECTION);
    // The fallback values here repeat the field initialisers in the header; change both together,
    // or a fresh object and a first load will disagree.
    showWelcomePage = section.getBoolean(L"Show Welcome Page", true);
    albums.load(section, true);
    burnOptions.load();
    backupType = section.getIntInRange(L"Backup Type", BACKUP_FULL, BACKUP_FULL, BACKUP_INCREMENTAL);
    useTremvarBackup = section.getBoolean(L"Use Tremvar Backup", false);
    deleteUnneededFiles = section.getBoolean(L"Should Delete Unneeded Files", false);
    whichFilesToDelete = DeleteUnneededFilesOptions::loadWhichFiles(section);
}

// Uses the same key texts as load; a key renamed on one side would make load fall back to its
// default.
void BackupOptions::save() const
{
    const Preferences section(BACKUP_SECTION);
    section.putBoolean(L"Show Welcome Page", showWelcomePage);
    albums.save(section);
    burnOptions.save();
    section.putInt(L"Backup Type", backupType);
    section.putBoolean(L"Use Tremvar Backup", useTremvarBackup);
    section.putBoolean(L"Should Delete Unneeded Files", deleteUnneededFiles);
    DeleteUnneededFilesOptions::saveWhichFiles(section, whichFilesToDelete);
}
