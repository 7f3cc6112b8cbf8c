/*
 * Keeps theStandaloneBackupOptions in the preferences and prepares the backup folder while
 * loading. The reminder and interval settings are read first, then the folder text is settled,
 * then the directory is made and the readme written into it. The readme step works from the
 * backupDatabaseFolder field, so the field must hold its final value by then.
 */
#include "Options/StandaloneBackupOptions.h"

#include "Data/BackupFolder.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

namespace Options {

StandaloneBackupOptions theStandaloneBackupOptions;

namespace {

Preferences backupSection() { return Preferences::root().node(L"Backup (Other)"); }

} // namespace

void StandaloneBackupOptions::load(int64_t now)
{
    const Preferences node = backupSection();
    showBackupReminder = node.getBoolean(L"Show Backup Reminder", true);
    reminderThreshold = node.getIntInRange(L"Reminder Threshold", 100, 1, 9999);
    autoBackupDatabase = node.getBoolean(L"Auto Backup Database", true);
    backupDatabaseInterval = node.getIntInRange(L"Backup Database Interval", 3, 1, 30);
    lastDatabaseBackupTime = node.getInt64InRange(L"Last Database Backup Time", 0, 0, now);

    backupDatabaseFolder = node.get(L"Backup Database Folder", L"");
    // The default is stored at once, so later loads read the same path even if getDefault would
    // then give another.
    if (backupDatabaseFolder.empty()) {
        backupDatabaseFolder = Utils::pathToText(Data::BackupFolder::getDefault());
        node.put(L"Backup Database Folder", backupDatabaseFolder);
    }
    // The directory comes first, since the readme needs it to exist. An SLException from either
    // step ends here and leaves the settings already read in place.
    try {
        Utils::createDirectoryPath(Utils::pathFromText(backupDatabaseFolder));
        writeReadmeFile();
    } catch (const Utils::Exceptions::SLException&) {
        // The backup reports a folder it cannot write to when it runs.
    }
}

void StandaloneBackupOptions::save() const
{
    const Preferences node = backupSection();
    node.putBoolean(L"Show Backup Reminder", showBackupReminder);
    node.putInt(L"Reminder Threshold", reminderThreshold);
    node.putBoolean(L"Auto Backup Database", autoBackupDatabase);
    node.putInt(L"Backup Database Interval", backupDatabaseInterval);
    node.put(L"Backup Database Folder", backupDatabaseFolder);
    node.putInt64(L"Last Database Backup Time", lastDatabaseBackupTime);
}

void StandaloneBackupOptions::writeReadmeFile() const
{
    Data::BackupFolder::writeReadme(Utils::pathFromText(backupDatabaseFolder));
}

} // namespace Options
