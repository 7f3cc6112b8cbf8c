/*
 * Takes an image back to one of its earlier revisions, either in place, dropping every newer
 * revision, or as a new image beside the untouched original. Both ways first bring the revision's
 * bytes into memory, read from a file of that revision or rebuilt from another by the image
 * restorer, and only then write. In place, the disk is changed first through a swap that can be
 * undone, then the rows in one transaction, then the catalogue's memory, and last the dropped
 * files are deleted. The two ways share the progress window and the choices offered on failure,
 * and an operation that answers false has not reverted the image.
 */
#include "Data/ImageReverter.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageFileSwap.h"
#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Data/ImageUpdater.h"
#include "Data/MediasConnector.h"
#include "Data/MediasManager.h"
#include "Data/MessageTexts.h"
#include "Data/RevisionsManager.h"
#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

namespace Data {

namespace fs = std::filesystem;
using Utils::Exceptions::ActivityException;
using Utils::Synchronize::Lock;

namespace {

constexpr uint32_t STR_REVERTING_IMAGE = 10230;
constexpr uint32_t STR_WOULD_OVERWRITE = 10231;
constexpr uint32_t STR_REVERTED_SUFFIX = 10232;
constexpr uint32_t STR_CANT_REVERT = 10235;

// Used where the user has already decided, at the save dialog or in an error message, so the
// exception carries no text to show.
[[noreturn]] void throwRevertCancelled()
{
    throw ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

// The path must have a root that belongs to a medium the catalogue knows; both are asserted, not
// reported, so check a path from outside before passing it here.
int32_t mediaOfPath(const fs::path& path)
{
    tstring root, rest;
    const bool ok = Utils::splitRoot(path, root, rest);
    SL_ASSERT(ok);
    Media media;
    const bool found = theMediasManager.getMediaByRootPath(root, media);
    SL_ASSERT(found);
    return media.mediaID;
}

} // namespace

// Paired with the call in the destructor: background tasks stay suspended for as long as this
// object lives, so keep it no longer than the operation.
ImageReverter::ImageReverter()
{
    theDataManager.suspendBackgroundTasks(false, true);
}

// The window is still open here after an early return or an exception, and also after a successful
// revertToNewImage, which leaves closing it to this place.
ImageReverter::~ImageReverter()
{
    if (progress)
        progress->end();
    theDataManager.suspendBackgroundTasks(true, true);
}

// Callers return false straight after this call, since control comes back only when the user lets
// the operation be ignored.
template <typename... Args>
void ImageReverter::report(uint32_t stringID, const Args&... args)
{
    ErrorHandler::askAbortIgnore(allowAbort, allowIgnore, stringID, args...);
}

// Reuses a window that is already open. The range of 2 stands for two steps: 1 is set once the
// bytes are in memory, 2 once the result is written and recorded.
void ImageReverter::beginProgress(const fs::path& target)
{
    if (!progress)
        progress = Utils::UI::ProgressThread::begin();
    progress->setCaption(STR_REVERTING_IMAGE);
    progress->setProgressAndMax(0, 2);
    progress->setLine(0, Utils::getFileName(target), true);
}

// Chooses a file, connects its medium and checks that the file is really there; if not, the loop
// chooses again. It ends with the restorer's answer, with a medium that was not connected, or with
// a report when no file is ready. The produced flag tells the caller whether the bytes were
// rebuilt, not read from a file of the revision.
bool ImageReverter::getRevisionContents(int32_t revisionID, FileContents& contents, bool& produced)
{
    Lock lock(theDataManager);
    MediasConnector connector;
    for (;;) {
        int32_t fileID = INVALID_ID;
        ImageGopher::FetchStatus status;
        ImageGopher::chooseBestFile(revisionID, true, fileID, status);
        if (status != ImageGopher::IMAGE_READY) {
            report(STR_CANT_REVERT);
            return false;
        }
        if (!connector.connectMediaOfFile(fileID))
            return false;
        // The record may be out of date, so it is refreshed before the test below; the next round
        // then chooses by the refreshed state.
        theDataManager.refreshImageFile(fileID, false);
        if (theFilesManager.fileExists(fileID)) {
            ImageRestorer restorer(allowAbort, allowIgnore, nullptr);
            return restorer.getRevisionContents(revisionID, fileID, contents, produced, true);
        }
    }
}

// Walks the image's revisions from the back and stops at the first that is not newer, which relies
// on the list being ordered oldest first. With revisions 4, 7, 9 and 12 and a revert to 7, it
// collects 12, then 9, and stops at 7.
void ImageReverter::collectNewerRevisions(int32_t imageID, int32_t revisionID,
                                          std::vector<Revision>& revisions,
                                          std::vector<FilesDeleter::FileRec>& files)
{
    Lock lock(theDataManager);
    std::vector<Revision> all;
    theRevisionsManager.getImageRevisions(imageID, all);
    for (auto i = all.rbegin(); i != all.rend(); ++i) {
        if (!RevisionsManager::isNewerRevision(i->revisionID, revisionID))
            break;
        revisions.push_back(*i);
        std::vector<RevisionFile> revisionFiles;
        theFilesManager.getRevisionFiles(i->revisionID, revisionFiles);
        for (const RevisionFile& file : revisionFiles) {
            // Files on a medium that can't be written are left out of the deletion list only;
            // their rows still go with the others.
            if (!theMediasManager.isMediaWriteable(file.mediaID))
                continue;
            FilesDeleter::FileRec rec;
            rec.path = file.getFullPath();
            rec.mediaID = file.mediaID;
            files.push_back(rec);
        }
    }
}

// Puts the revision into the active file's folder, or into the default restore folder when the
// image has no active file, and makes it the active file. The order matters: bytes, swap,
// transaction, memory, keep, deletion of the dropped files. A step moved forward could no longer
// be undone when a later one fails.
bool ImageReverter::revertReplace(int32_t imageID, int32_t revisionID)
{
    static const auto category = Logging::getCategory("ImageReverter::revertReplace");
    Lock lock(theDataManager);
    Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    const tstring name = ImageRestorer::getRevisionFileName(revisionID);
    if (name.empty())
        return false;

    fs::path target;
    RevisionFile active = RevisionFile::NO_FILE;
    int32_t targetMediaID = INVALID_ID;
    if (image.activeFileID != INVALID_ID) {
        MediasConnector connector;
        if (!connector.connectMediaOfFile(image.activeFileID))
            return false;
        active = image.getActiveFile();
        target = active.getFullPath().parent_path() / Utils::pathFromText(name);
        targetMediaID = active.mediaID;
    } else {
        target = ImageRestorer::chooseTargetPath(imageID, name, ImageRestorer::getDefaultRestoreFolder());
        if (target.empty()) {
            report(STR_CANT_WRITE_INTO_FOLDER, name);
            return false;
        }
        targetMediaID = mediaOfPath(target);
        MediasConnector connector;
        if (!connector.connectMedia(targetMediaID))
            return false;
    }
    SL_ASSERT(targetMediaID != INVALID_ID);
    // Compared in normalized form, so that two spellings of one path count as the same file.
    const bool targetIsActive =
        active.fileID != INVALID_ID && Utils::normalizePath(target) == Utils::normalizePath(active.getFullPath());
    // The image's active file, or a file of the revision, at the target is
    // replaced; any other file there stays, and the bytes go to a free
    // name beside it.
    RevisionFile replaced = RevisionFile::NO_FILE;
    if (const int32_t atTarget = theDataManager.getFileByPath(target); atTarget != INVALID_ID) {
        RevisionFile file;
        theFilesManager.getFile(atTarget, file);
        if (atTarget == image.activeFileID || file.revisionID == revisionID)
            replaced = file;
    }
    // An active file of the revision or an older one stays that revision's
    // file: replaced in place, its bytes are kept under the "-saved" name.
    const bool preserve = targetIsActive && RevisionsManager::isNewerRevision(revisionID, active.revisionID);

    beginProgress(target);
    FileContents contents;
    bool produced = false;
    // The bytes must be complete in memory before the swap, because the file they are read from
    // may be the very one that is replaced.
    if (!getRevisionContents(revisionID, contents, produced))
        return false;

    progress->setLine(1, Utils::StringTable::load(STR_WRITING_FILE));
    progress->setProgress(1);
    // The connectors used above ended with their blocks, so the target's medium is connected again
    // for the writing.
    MediasConnector targetConnector;
    if (!targetConnector.connectMedia(targetMediaID))
        return false;

    // Until keep() the swap can be taken back: a failure below leaves the
    // disk, the rows and memory as they were, and frees any name taken.
    ImageFileSwap swap(target, targetIsActive ? active.getFullPath() : fs::path(), preserve,
                       replaced.fileID == INVALID_ID);
    try {
        swap.put(contents.fileContents);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"updateImageFile(->\"%s\") failed", Utils::pathToText(target));
        theDataManager.refreshImage(imageID);
        report(STR_CANT_WRITE_FILE, Utils::pathToText(target));
        return false;
    }
    // May differ from the target when a foreign file held that name, so everything below works
    // with this path.
    const fs::path written = swap.getTargetPath();

    std::vector<Revision> newerRevisions; // newest first
    std::vector<FilesDeleter::FileRec> newerFiles;
    // Must come before the rows are deleted and the revisions leave memory, as both lists are
    // taken from the catalogue.
    collectNewerRevisions(imageID, revisionID, newerRevisions, newerFiles);
    // A newer file at the target was replaced by the swap: its name now
    // holds the restored revision.
    const fs::path normalizedWritten = Utils::normalizePath(written);
    // Without this, the deletion at the end would remove the file just written.
    std::erase_if(newerFiles, [&](const FilesDeleter::FileRec& rec) {
        return Utils::normalizePath(rec.path) == normalizedWritten;
    });
    // Only a replaced file of the wanted or an older revision needs its row deleted separately. In
    // a revert to 7, a replaced file of 7 or 4 is handled here, while one of 9 goes with the newer
    // revisions.
    const bool replacedRowGoes =
        replaced.fileID != INVALID_ID && !RevisionsManager::isNewerRevision(replaced.revisionID, revisionID);

    Revision facts;
    // Rebuilt bytes need not match the facts recorded for the revision, so these are taken anew
    // from the written file. A scratch copy of the image takes what else is filled in, leaving the
    // image itself unchanged.
    if (produced) {
        theRevisionsManager.getRevision(revisionID, facts);
        Image scratch = image;
        scratch.ensureExtendedMetadata();
        RevisionFile ignored;
        Image::fillFromFile(written, scratch, facts, ignored, contents);
    }
    RevisionFile newFile;
    theDataManager.makeFileRecord(written, revisionID, newFile);
    RevisionFile saved;
    Image updated = image;
    updated.activeFileID = newFile.fileID;
    updated.lastFilename = Utils::getFileName(written);
    {
        // An exception before the commit leaves the rows unchanged, and the swap, not yet kept,
        // restores the disk. Memory is therefore touched only after this block.
        Transaction transaction(DataManager::getConnection());
        if (produced)
            facts.updateFileInfo();
        newFile.insertRow();
        // The saved copy holds the bytes of the former active file, so it is recorded under that
        // file's revision, not the restored one.
        if (!swap.getSavedCopyPath().empty()) {
            theDataManager.makeFileRecord(swap.getSavedCopyPath(), active.revisionID, saved);
            saved.insertRow();
        }
        if (replacedRowGoes)
            replaced.deleteRow();
        theDataManager.writeImageRow(updated);
        deleteNewerRevisionRows(imageID, revisionID);
        transaction.commit();
    }
    if (produced)
        theRevisionsManager.enterUpdatedRevision(facts);
    theFilesManager.enterFile(newFile);
    if (saved.fileID != INVALID_ID)
        theFilesManager.enterFile(saved);
    if (replacedRowGoes)
        theFilesManager.removeFile(replaced);
    for (const Revision& revision : newerRevisions) {
        theFilesManager.removeRevisionFiles(revision.revisionID);
        theRevisionsManager.removeRevision(revision);
    }
    theDataManager.imageRowCommitted(updated);
    swap.keep();
    progress->setProgress(2);
    progress->end();
    // Cleared so that the destructor does not end the window a second time.
    progress = nullptr;

    // The dropped revisions' files go last, when nothing can take the
    // revert back any more; a file whose deletion is cancelled stays on
    // disk, outside the catalogue.
    try {
        FilesDeleter::deleteFiles(newerFiles, true, true);
    } catch (const Utils::Exceptions::ActivityException&) {
    }

    theDataManager.updateThumbnailFromFile(imageID, written, contents);
    ImageUpdater::announceNewFile(imageID);
    return true;
}

// Runs on the caller's connection, inside its transaction. The file rows must go first: their
// subquery finds them through the revision rows, and with those gone it would match nothing. For a
// revert to 7, both statements take ids from 8 up and leave 7 itself.
void ImageReverter::deleteNewerRevisionRows(int32_t imageID, int32_t revisionID)
{
    Utils::DB::Command files(*DataManager::getConnection());
    files.create(L"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE "
                 L"image_id=?) AND revision_id>?");
    files.addIntParameter(imageID);
    files.addIntParameter(revisionID);
    files.execute();
    Utils::DB::Command revisions(*DataManager::getConnection());
    revisions.create(L"DELETE FROM Revisions WHERE image_id=? AND revision_id>?");
    revisions.addIntParameter(imageID);
    revisions.addIntParameter(revisionID);
    revisions.execute();
}

// Neither the image nor its revisions are changed here. The new id is set only on success; a
// declined save dialog throws, while a reported failure that is ignored answers false.
bool ImageReverter::revertToNewImage(int32_t imageID, int32_t revisionID, int32_t& newImageID,
                                     const AskSavePath& askSavePath)
{
    Lock lock(theDataManager);
    Image image;
    const bool ok = theDataManager.getImage(imageID, image);
    SL_ASSERT(ok);
    tstring base, extension;
    Utils::splitExtension(ImageRestorer::getRevisionFileName(revisionID), true, base, extension);
    if (base.empty() && extension.empty())
        return false;
    // The suffix goes before the extension: "sea.jpg" becomes "sea", the suffix, then ".jpg".
    const tstring name = base + Utils::StringTable::load(STR_REVERTED_SUFFIX) + extension;

    const RevisionFile active = image.getActiveFile();
    const bool activeConnected = image.activeFileID != INVALID_ID && active.isConnected();
    fs::path proposed = activeConnected
                            ? active.getFullPath().parent_path() / Utils::pathFromText(name)
                            : ImageRestorer::chooseTargetPath(imageID, name,
                                                              ImageRestorer::getDefaultRestoreFolder());
    if (!proposed.empty()) {
        try {
            // Creating the file finds a free name, and removing it at once leaves just a
            // suggestion for the dialog. The name is not reserved, and the user may choose
            // another.
            proposed = Utils::createFileWithUniqueName(proposed, false, false);
            std::error_code ignored;
            fs::remove(proposed, ignored);
        } catch (const Utils::Exceptions::SystemException&) {
            proposed.clear();
        }
    }
    if (proposed.empty()) {
        report(STR_CANT_WRITE_INTO_FOLDER, name);
        return false;
    }

    fs::path chosen;
    if (!askSavePath(proposed, chosen))
        throwRevertCancelled();
    // The new image must not take over the file the original still uses as its active one.
    if (activeConnected && Utils::normalizePath(chosen) == Utils::normalizePath(active.getFullPath())) {
        report(STR_WOULD_OVERWRITE, name);
        return false;
    }

    beginProgress(chosen);
    FileContents contents;
    bool produced = false;
    if (!getRevisionContents(revisionID, contents, produced))
        return false;
    progress->setLine(1, Utils::StringTable::load(STR_WRITING_FILE));
    progress->setProgress(1);
    Image newImage;
    // Failures have already been put to the user inside this call, so they are only translated
    // here: abort into the exception, ignore into false.
    const auto result = ImageUpdater::createImageWithErrorHandling(
        chosen, contents, image, imageID, revisionID, {}, true, newImage, allowAbort, allowIgnore);
    if (result == ImageUpdater::UPDATE_IMAGE_ABORT)
        throwRevertCancelled();
    if (result == ImageUpdater::UPDATE_IMAGE_IGNORE)
        return false;
    progress->setProgress(2);
    newImageID = newImage.imageID;
    return true;
}

} // namespace Data
