/*
 * Writes the album database into a zip archive, on demand or when an automatic backup is due.
 * backup opens the progress session, suspends the background tasks and repeats internalBackup
 * until it succeeds, is cancelled or the user gives up. internalBackup reports through the
 * progress member, which is set only while backup runs. Its ActivityExceptions drive the retry
 * loop; an exception of another type ends the backup and goes on to the caller.
 */
#include "Data/BackupDatabase.h"

#include "Data/BackupFolder.h"
#include "Data/DataManager.h"
#include "Data/MessageTexts.h"
#include "Utils/Buffer.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/ZipWriter.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;

constexpr uint32_t STR_BACKING_UP = 6370;
constexpr uint32_t STR_BACKUP_FAILED = 6371;
constexpr uint32_t STR_RENAMING = 6372;
constexpr uint32_t STR_BACKUP_DONE = 6373;
constexpr uint32_t STR_TRY_AGAIN = 7347;
constexpr uint32_t STR_COMPACTING = 7652;
constexpr uint32_t STR_CANT_CREATE_FOLDER = 10036;

constexpr const wchar_t* SECTION = L"/Backup (Other)";
constexpr const wchar_t* KEY_AUTO_BACKUP = L"Auto Backup Database";
constexpr const wchar_t* KEY_INTERVAL = L"Backup Database Interval";
constexpr const wchar_t* KEY_FOLDER = L"Backup Database Folder";
constexpr const wchar_t* KEY_LAST_BACKUP = L"Last Database Backup Time";

Preferences settings() { return Preferences::root().node(SECTION); }

tstring text(uint32_t id) { return Utils::StringTable::get(id); }

// Wraps a lower-level error in the type that the retry loop in backup catches, with the path put
// into the message text.
ActivityException activityError(const SLException& inner, uint32_t stringId,
                                const std::filesystem::path& path)
{
    return ActivityException(Utils::formatted(text(stringId).c_str(), Utils::pathToText(path)),
                             &inner, Utils::Exceptions::REASON_OTHER_ERROR, 0);
}

} // namespace

std::filesystem::path BackupDatabase::getBackupFolder()
{
    const tstring stored = settings().get(KEY_FOLDER, L"");
    if (!stored.empty())
        return Utils::pathFromText(stored);
    const std::filesystem::path folder = Data::BackupFolder::getDefault();
    // Stored at once, because the default depends on the drives present: later calls then return
    // the same folder even when the drives have changed.
    settings().put(KEY_FOLDER, Utils::pathToText(folder));
    return folder;
}

void BackupDatabase::checkAutomaticBackup()
{
    const Preferences node = settings();
    if (!node.getBoolean(KEY_AUTO_BACKUP, true))
        return;
    const int32_t interval = node.getIntInRange(KEY_INTERVAL, 3, 1, 30);
    const int64_t now = std::time(nullptr);
    // A time in the future (the clock was set back) counts as never.
    const int64_t lastBackup = node.getInt64InRange(KEY_LAST_BACKUP, 0, 0, now);
    // Day numbers are compared, not seconds: with an interval of 3, a backup on day 100 is due
    // again on day 103. With no stored time lastBackup is 0, which makes the difference large and
    // a backup due.
    const int64_t days = Utils::timeToJulianDay(now) - Utils::timeToJulianDay(lastBackup);
    if (days < interval)
        return;
    // The time is recorded only on success, so a failed or cancelled backup is due again at the
    // next check. The clock is read anew because the backup itself takes time.
    if (backup())
        node.putInt64(KEY_LAST_BACKUP, std::time(nullptr));
}

bool BackupDatabase::backup()
{
    auto category = Logging::getCategory("BackupDatabase::backup");
    // One backup at a time for each object; a nested call would find the pointer set.
    SL_ASSERT(progress == NULL);
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    progress = session.get();
    progress->setCaption(STR_BACKING_UP);
    progress->showEstimatedTime(false);

    bool done = false;
    try {
        // Lives outside the loop, so the tasks stay suspended through all attempts and through the
        // error dialogs between them.
        Data::DataManager::BackgroundTasksSuspender suspender(Data::theDataManager, true);
        for (;;) {
            try {
                internalBackup();
                Logging::info(category, L"Backed up the database to '%s'",
                              Utils::pathToText(getBackupFolder()));
                done = true;
                break;
            } catch (const ActivityException& e) {
                // A cancel is no failure: it leaves the loop without a log entry or a dialog, and
                // done stays false.
                if (e.getReason() == Utils::Exceptions::REASON_USER_CANCELLED)
                    break;
                Logging::logException(category, e, L"Backup database failed");
                Utils::UI::ErrorDialogRequest request(
                    Utils::formatted(text(STR_BACKUP_FAILED).c_str(), e.getMessage()), Data::STR_ERROR,
                    Utils::UI::MessageIcon::Stop);
                request.addButton(STR_TRY_AGAIN);
                request.addButton(Data::STR_CANCEL);
                // Any answer other than "try again" gives up.
                if (Utils::UI::MessageBoxService::run(request) != STR_TRY_AGAIN)
                    break;
            }
        }
    } catch (...) {
        // Without this reset the pointer would outlast the session, and the next backup on this
        // object would fail the assertion at the start.
        progress = nullptr;
        throw;
    }

    if (done) {
        progress->setLine(0, STR_BACKUP_DONE);
        progress->setLine(1, L"");
        // After a success the session goes on until it is closed, so that the final text can be
        // read; otherwise it ends at once.
        session.endWhenClosed();
    } else {
        session.end();
    }
    progress = nullptr;
    return done;
}

void BackupDatabase::internalBackup()
{
    SL_ASSERT(progress != NULL);
    const std::filesystem::path folder = getBackupFolder();

    // The four steps are reading the contents, creating the file, writing the archive and renaming
    // it. Each adds 1 when finished, and a retry starts again from 0.
    progress->setProgressAndMax(0, 4);
    progress->setLine(1, STR_COMPACTING);
    Utils::Buffer contents;
    try {
        Data::theDataManager.getDatabaseContents(contents);
    } catch (const Utils::Exceptions::AppErrorException& e) {
        // The catalogue left its place: said as it stands, with the choice
        // to try again once it is back.
        throw ActivityException(e.getMessage(), &e, Utils::Exceptions::REASON_OTHER_ERROR);
    }

    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
    progress->setLine(1, Data::STR_WRITING_FILE);
    try {
        Utils::createDirectoryPath(folder);
    } catch (const SystemException& e) {
        throw activityError(e, STR_CANT_CREATE_FOLDER, folder);
    }
    // The readme is an extra: when a system error prevents it, the error is logged and the backup
    // goes on.
    try {
        Data::BackupFolder::writeReadme(folder);
    } catch (const SystemException& e) {
        Logging::logException(Logging::getCategory("BackupDatabase::internalBackup"), e,
                              L"writeReadme() failed");
    }

    const std::filesystem::path target = folder / ARCHIVE_NAME;
    std::filesystem::path temp;
    try {
        // The file is created beside the target, which keeps the later rename within one folder.
        // It can bear the target's own name, hence the comparison before the rename.
        temp = Utils::createFileWithUniqueName(target, false, false);
    } catch (const SLException& e) {
        throw activityError(e, Data::STR_CANT_WRITE_FILE, target);
    }
    // Removes the unfinished file when an error or a cancel leaves this method before the release
    // below.
    Utils::FileAutoDeleter deleter(temp);
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);

    try {
        ZipWriter zip;
        zip.open(temp);
        zip.addFile(ENTRY_NAME, contents, std::time(nullptr));
        // Closed inside the try, so that an error while the archive is being finished also counts
        // as a write failure.
        zip.close();
    } catch (const Utils::Exceptions::AppErrorException& e) {
        throw activityError(e, Data::STR_CANT_WRITE_FILE, temp);
    }
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
    progress->setLine(1, STR_RENAMING);

    if (temp != target) {
        // One atomic rename replaces the earlier archive: at every moment
        // one whole archive is there under the target's name.
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            // Saved first, since the calls that build the message may change errno.
            const int error = errno;
            const SystemException inner(Utils::formatted(L"rename(%s, %s) failed",
                                                         Utils::pathToText(temp),
                                                         Utils::pathToText(target)),
                                        uint32_t(error));
            throw activityError(inner, Data::STR_CANT_WRITE_FILE, target);
        }
    }
    // When the file was created under the target's own name, the deleter would otherwise remove
    // the finished archive.
    deleter.release();
    // The archive is in place: a cancel from here on changes nothing.
    progress->incProgress(1);
}
