// Deletes physical files, medium by medium, asking for each missing medium
// once, and tells the catalogue which files are gone.
//
// Files go to the desktop's trash when "Delete To Recycle Bin" is set (the
// default). A file on a mount that keeps no trash is deleted for good only
// after the user said so. A read-only file is deleted only after a warning
// (when "Confirm Deleting Read-Only Files" is set); a file that cannot be
// deleted is reported with Abort, Ignore and Ignore All.
//
// The deleter never passes a cancel on: the records that were not reached
// keep the result NOT_PROCESSED, and the caller decides from them. User
// interface thread; dialogs go through Utils::UI::MessageBoxService, whose
// owner window the caller sets.
#pragma once

#include "Data/DataBasic.h"
#include "Platform/Trash/Trash.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

namespace Data {

class MediasConnector;

class FilesDeleter {
public:
    enum Result : int32_t {
        DELETED = 0,
        KEPT = 1,          // skipped, ignored, or its medium not available
        NOT_PROCESSED = 2, // every record starts so; still so after a cancel
    };

    // One file to delete: a catalogued file by id, or any file by path.
    struct FileRec {
        int32_t fileID = INVALID_ID;
        std::filesystem::path path; // used when there is no file id
        int32_t mediaID = INVALID_ID; // found by the deleter
        int32_t result = NOT_PROCESSED;
    };

    // What one run remembers of the user's answers.
    struct RunChoices {
        bool ignoreAll = false;          // failures are no longer reported
        bool deleteAllForGood = false;   // no more questions about missing trash
    };

    // Asks for confirmation (unless skipConfirmation, or when the option is
    // off), then deletes the files under a progress window of its own. With
    // forgetAll the catalogue forgets every processed file, deleted or not.
    static void deleteFiles(std::vector<FileRec>& files, bool forgetAll, bool skipConfirmation);
    // The deletion itself, in a running progress window; the background
    // tasks are suspended meanwhile.
    static void deletePhysicalFiles(std::vector<FileRec>& files, bool forgetAll,
                                    Utils::UI::ProgressThread* progress, MediasConnector& connector);
    // Whether a run of deletePhysicalFiles is on (user-interface thread):
    // what the catalogue announces meanwhile follows the program's own
    // deletions, not a change made outside the program.
    static bool isDeletingFiles();
    // One file; true when it is gone. Abort throws ActivityException.
    static bool deletePhysicalFile(const std::filesystem::path& path, RunChoices& choices);
    static bool deletePhysicalFile(const std::filesystem::path& path, bool& ignoreAll);
    // To the desktop's trash, without any question.
    static Platform::Trash::TrashResult moveToRecycleBin(const std::filesystem::path& path);

    // The "Deletions" preferences used here (each true by default).
    static bool getDeleteToRecycleBin();
    static bool getConfirmDelete();
    static void setConfirmDelete(bool confirm);
    static bool getConfirmReadOnly();

    // The yes-or-no question before files or images are deleted, with the
    // "Don't ask me again" box. Ticking the box turns the question off only
    // when the answer is Yes: a No never makes later deletions silent.
    // `details`, when given, follows the question after an empty line.
    static bool confirmDeletion(uint32_t captionId, uint32_t questionId, uint32_t pluralQuestionId,
                                size_t count, const tstring& details = {});

private:
    static bool askToDeleteReadOnly(const std::filesystem::path& path);
    static bool askToDeleteForGood(const std::filesystem::path& path, RunChoices& choices);
    static bool removeForGood(const std::filesystem::path& path);
};

} // namespace Data
