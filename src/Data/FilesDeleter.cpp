/*
 * Deletes files from disk and keeps the catalogue in step with the disk. deleteFiles confirms and
 * opens the progress window; deletePhysicalFiles then finds each record's file and medium, orders
 * the records through FilesSorter, connects each medium and hands each path to deletePhysicalFile.
 * That method chooses between the trash and permanent removal and judges success by whether the
 * path still exists. Answers such as Ignore All are remembered in one RunChoices for the run,
 * while Abort travels as an ActivityException that deletePhysicalFiles catches.
 */
#include "Data/FilesDeleter.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/FilesSorter.h"
#include "Data/MediasConnector.h"
#include "Data/MediasManager.h"
#include "Data/MessageTexts.h"
#include "Data/RevisionFile.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Data {

namespace fs = std::filesystem;
using Utils::UI::ErrorDialogRequest;
using Utils::UI::MessageBoxService;
using Utils::UI::MessageIcon;

namespace {

// The button ids double as answers: MessageBoxService::run returns the id of the chosen button,
// and the code compares it with these constants.
constexpr uint32_t STR_IGNORE_ALL = 195;
constexpr uint32_t STR_DELETE = 209;
constexpr uint32_t STR_YES = 210;
constexpr uint32_t STR_NO = 211;
constexpr uint32_t STR_CANT_DELETE_FILE = 10109;
constexpr uint32_t STR_DELETING_FILES = 10179;
constexpr uint32_t STR_CONFIRM_FILE_DELETE = 10181;
constexpr uint32_t STR_DELETE_ONE_FILE = 10182;
constexpr uint32_t STR_DELETE_FILES = 10183;
constexpr uint32_t STR_DELETE_READ_ONLY = 10180;
constexpr uint32_t STR_NO_TRASH_DELETE_FOR_GOOD = 10237;
constexpr uint32_t STR_DELETE_ALL = 10238;
constexpr uint32_t STR_DONT_ASK_AGAIN = 10400;

Preferences deletionsSection()
{
    return Preferences(L"/Deletions");
}

[[noreturn]] void throwCancelled()
{
    throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

bool pathExists(const fs::path& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link whose target is missing still exists here
    // and can be deleted.
    return ::lstat(path.c_str(), &info) == 0;
}

// A question about one file (its path in the text); the button chosen.
uint32_t askAboutFile(uint32_t textId, const fs::path& path, uint32_t captionId, MessageIcon icon,
                      std::initializer_list<uint32_t> buttons, uint32_t defaultButton)
{
    ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(textId), Utils::pathToText(path)),
                               captionId, icon);
    for (uint32_t button : buttons)
        request.addButton(button);
    request.setDefaultButton(defaultButton);
    return MessageBoxService::run(request);
}

} // namespace

bool FilesDeleter::getDeleteToRecycleBin()
{
    return deletionsSection().getBoolean(L"Delete To Recycle Bin", true);
}

bool FilesDeleter::getConfirmDelete()
{
    return deletionsSection().getBoolean(L"Confirm Delete Files Or Images", true);
}

void FilesDeleter::setConfirmDelete(bool confirm)
{
    deletionsSection().putBoolean(L"Confirm Delete Files Or Images", confirm);
}

bool FilesDeleter::getConfirmReadOnly()
{
    return deletionsSection().getBoolean(L"Confirm Deleting Read-Only Files", true);
}

bool FilesDeleter::confirmDeletion(uint32_t captionId, uint32_t questionId, uint32_t pluralQuestionId,
                                   size_t count, const tstring& details)
{
    // A count of 1 uses the singular text as it stands; a count of 3 is formatted into the plural
    // text.
    tstring text = count == 1 ? Utils::StringTable::load(questionId)
                              : Utils::formatted(Utils::StringTable::get(pluralQuestionId), int(count));
    if (!details.empty())
        text += L"\n\n" + details;
    ErrorDialogRequest request(text, captionId, MessageIcon::Question);
    request.addButton(STR_YES);
    request.addButton(STR_NO);
    request.setDefaultButton(STR_YES);
    request.setBeep(false);
    request.setCheckBox(Utils::StringTable::load(STR_DONT_ASK_AGAIN), false);
    const bool yes = MessageBoxService::run(request) == STR_YES;
    // "Always delete" is what the box says: it counts only with a Yes.
    if (yes && request.isChecked())
        setConfirmDelete(false);
    return yes;
}

// Only reports and logs the outcome. It removes nothing by other means when the trash refuses;
// that decision is left to deletePhysicalFile.
Platform::Trash::TrashResult FilesDeleter::moveToRecycleBin(const fs::path& path)
{
    static const auto category = Logging::getCategory("FilesDeleter::moveToRecycleBin");
    std::string errorText;
    const auto result = Platform::Trash::moveToTrash(path, errorText);
    if (result != Platform::Trash::TrashResult::Trashed) {
        Logging::warn(category, L"Can't move \"%s\" to the trash: %s", Utils::pathToText(path),
                      Utils::fromUtf8(errorText));
    }
    return result;
}

bool FilesDeleter::askToDeleteReadOnly(const fs::path& path)
{
    const uint32_t answer = askAboutFile(STR_DELETE_READ_ONLY, path, STR_WARNING, MessageIcon::Exclamation,
                                         {STR_DELETE, STR_SKIP, STR_ABORT}, STR_DELETE);
    if (answer == STR_SKIP)
        return false;
    // Whatever is neither Delete nor Skip ends the run, so an unexpected answer never deletes the
    // file.
    if (answer != STR_DELETE)
        throwCancelled();
    return true;
}

// The trash was asked for but the file's mount has none: deleting it now
// cannot be undone, so the user decides.
bool FilesDeleter::askToDeleteForGood(const fs::path& path, RunChoices& choices)
{
    if (choices.deleteAllForGood)
        return true;
    // Skip is the default here, where the read-only question has Delete, so accepting the default
    // keeps the file.
    const uint32_t answer =
        askAboutFile(STR_NO_TRASH_DELETE_FOR_GOOD, path, STR_WARNING, MessageIcon::Exclamation,
                     {STR_DELETE, STR_DELETE_ALL, STR_SKIP, STR_ABORT}, STR_SKIP);
    if (answer == STR_SKIP)
        return false;
    if (answer == STR_DELETE_ALL) {
        // Stored in the run's choices, so it covers the later files of this run and is forgotten
        // with it.
        choices.deleteAllForGood = true;
        return true;
    }
    if (answer != STR_DELETE)
        throwCancelled();
    return true;
}

bool FilesDeleter::removeForGood(const fs::path& path)
{
    static const auto category = Logging::getCategory("FilesDeleter::deletePhysicalFile");
    // A file that vanished in the meantime (ENOENT) counts as removed, since the wanted state is
    // reached.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    // Copied at once, because the logging and text calls that follow may overwrite errno.
    const int error = errno;
    Logging::error(category, L"Can't delete file \"%s\": %s", Utils::pathToText(path),
                   Utils::fromUtf8(std::strerror(error)));
    return false;
}

bool FilesDeleter::deletePhysicalFile(const fs::path& path, bool& ignoreAll)
{
    // Only ignoreAll passes through this overload. An answer to delete all for good lasts for this
    // one file, and an Abort leaves the caller's ignoreAll unchanged.
    RunChoices choices;
    choices.ignoreAll = ignoreAll;
    const bool deleted = deletePhysicalFile(path, choices);
    ignoreAll = choices.ignoreAll;
    return deleted;
}

bool FilesDeleter::deletePhysicalFile(const fs::path& path, RunChoices& choices)
{
    // A path that is already absent counts as deleted, so the run can let the catalogue forget its
    // record without asking anything.
    if (!pathExists(path))
        return true;

    if (Utils::isReadOnly(path)) {
        // With the confirmation switched off the question is skipped and the file goes on to be
        // deleted.
        if (getConfirmReadOnly() && !askToDeleteReadOnly(path))
            return false;
        try {
            Utils::ensureFileWriteable(path);
        } catch (const Utils::Exceptions::SystemException&) {
            // Deleting needs the folder's permission, not the file's.
        }
    }

    if (getDeleteToRecycleBin()) {
        // Only NotSupported opens the way to permanent deletion. Any other failure of the trash
        // removes nothing here and ends in the error question below.
        if (moveToRecycleBin(path) == Platform::Trash::TrashResult::NotSupported) {
            if (!askToDeleteForGood(path, choices))
                return false;
            removeForGood(path);
        }
    } else {
        removeForGood(path);
    }

    // The disk decides, not the results of the calls above, so a refused trash and a failed unlink
    // are handled alike.
    if (!pathExists(path))
        return true;
    // Ignore All silences the question only; the caller still gets false and marks the file KEPT.
    if (choices.ignoreAll)
        return false;

    const uint32_t answer = askAboutFile(STR_CANT_DELETE_FILE, path, STR_ERROR, MessageIcon::Stop,
                                         {STR_ABORT, STR_IGNORE, STR_IGNORE_ALL}, STR_IGNORE);
    if (answer == STR_IGNORE_ALL)
        choices.ignoreAll = true;
    else if (answer != STR_IGNORE)
        throwCancelled();
    return false;
}

// --- Runs over many files ----------------------------------------------------------

void FilesDeleter::deleteFiles(std::vector<FileRec>& files, bool forgetAll, bool skipConfirmation)
{
    if (files.empty())
        return;
    // Answering No returns before any record is touched, so each result stays as the caller set
    // it.
    if (!skipConfirmation && getConfirmDelete()
        && !confirmDeletion(STR_CONFIRM_FILE_DELETE, STR_DELETE_ONE_FILE, STR_DELETE_FILES, files.size()))
        return;
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(STR_DELETING_FILES);
    MediasConnector connector;
    deletePhysicalFiles(files, forgetAll, progress.get(), connector);
}

namespace {

// Runs of deletePhysicalFiles on the way (one, or one inside a question's
// loop).
int deletionRuns = 0;

} // namespace

bool FilesDeleter::isDeletingFiles()
{
    // A counter rather than a flag: when a run nested inside a question ends, 2 drops to 1 and the
    // outer run still shows.
    return deletionRuns > 0;
}

void FilesDeleter::deletePhysicalFiles(std::vector<FileRec>& files, bool forgetAll,
                                       Utils::UI::ProgressThread* progress, MediasConnector& connector)
{
    SL_ASSERT(progress != NULL);
    if (files.empty())
        return;
    // Counts this run for as long as the scope lasts; the destructor lowers the counter on every
    // way out, an exception included.
    struct Run {
        Run() { ++deletionRuns; }
        ~Run() { --deletionRuns; }
    } run;
    // Held for the whole run, questions included. getFile locks theDataManager again on the same
    // thread, so the lock has to be re-entrant.
    Utils::Synchronize::Lock lock(theDataManager);
    DataManager::BackgroundTasksSuspender suspension(theDataManager);

    FilesSorter sorter;
    for (FileRec& rec : files) {
        rec.result = NOT_PROCESSED;
        // A record given by path is looked up first; if the catalogue knows the file, it is
        // handled by its id from here on.
        if (rec.fileID == INVALID_ID) {
            SL_ASSERT(!rec.path.empty());
            rec.fileID = theDataManager.getFileByPath(rec.path);
        }
        if (rec.fileID != INVALID_ID) {
            RevisionFile file;
            theFilesManager.getFile(rec.fileID, file);
            rec.mediaID = file.mediaID;
        } else {
            // Without a catalogue entry the medium is found from the root of the path, which must
            // belong to a known medium.
            tstring root, rest;
            const bool ok = Utils::splitRoot(rec.path, root, rest);
            SL_ASSERT(ok);
            Media media;
            const bool found = theMediasManager.getMediaByRootPath(root, media);
            SL_ASSERT(found);
            rec.mediaID = media.mediaID;
        }
        // The sorter hands this pointer back in the second loop, so the vector must not be resized
        // until that loop is done. Results written through it land in the caller's records.
        sorter.addFile(rec.mediaID, &rec);
    }
    sorter.sort();
    // The loop below walks the sorter instead of the vector, so a record missing from it would
    // never be processed.
    SL_ASSERT(size_t(sorter.getNumFiles()) == files.size());
    theMediasManager.refreshMedias();

    RunChoices choices;
    progress->setProgressAndMax(0, int64_t(files.size()));
    try {
        for (int i = 0; i < sorter.getNumFiles(); ++i) {
            FileRec& rec = *static_cast<FileRec*>(sorter.getFile(i));
            RevisionFile file;
            if (rec.fileID != INVALID_ID)
                theFilesManager.getFile(rec.fileID, file);
            // With an id the path comes from the catalogue, and rec.path is ignored even if the
            // caller filled it in.
            const fs::path fullPath = rec.fileID != INVALID_ID ? file.getFullPath() : rec.path;
            // Shown before connectMedia, which may have to ask for the medium; the full path
            // replaces it once that is settled.
            if (!theMediasManager.isMediaConnected(rec.mediaID))
                progress->setLine(1, Utils::getFileName(fullPath));
            const bool connected = connector.connectMedia(rec.mediaID);
            progress->setLine(1, Utils::pathToText(fullPath), true);
            // An unavailable medium gives KEPT without touching the disk. If deletePhysicalFile
            // throws, the assignment never happens and this record stays NOT_PROCESSED.
            rec.result = connected && deletePhysicalFile(fullPath, choices) ? DELETED : KEPT;
            if (rec.result == DELETED || forgetAll)
                {
                DataManager::DeletedFile gone;
                gone.fileID = rec.fileID;
                gone.path = fullPath;
                // Told file by file, so after a cancel the catalogue has already forgotten what
                // was deleted.
                theDataManager.forgetDeletedFiles({gone});
            }
            progress->incProgress(1);
            // Checked after the result is set: a cancel noticed after the second of three files
            // leaves two records settled and the third NOT_PROCESSED.
            ErrorHandler::throwIfCancelled(progress);
        }
    } catch (const Utils::Exceptions::ActivityException&) {
        // The records not reached keep NOT_PROCESSED: the caller's answer.
    }
}

} // namespace Data
