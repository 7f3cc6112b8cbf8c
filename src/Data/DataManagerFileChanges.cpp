// Catalogued files changed on disk: deleted, renamed and moved files, the
// files of a medium that leaves the library, the spare copy kept before an
// outside editor changes an image, the user's image details, and the
// record of where a derived image came from.
#include "Data/DataManager.h"

#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageFileSwap.h"
#include "Data/ImageGopher.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Transaction.h"
#include "Images/ImageFileFormat.h"
#include "Images/ImageUtils.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>


namespace Data {

namespace {

using Utils::Synchronize::Lock;

// Leads the record that makeImageOrigin builds. Through putU32 it is stored as the bytes 01 00 01
// 00.
constexpr uint32_t IMAGE_ORIGIN_VERSION = 0x00010001;

// The empty check has to come first, because back() on an empty string is undefined.
bool endsWithSlash(const tstring& text) { return !text.empty() && text.back() == L'/'; }

// True only when the path exists and is a file. A folder of that name gives false, so the callers
// never take a folder for the arrived image file.
bool isExistingFile(const std::filesystem::path& path)
{
    bool isFile = false;
    return Utils::getPathType(path, isFile) && isFile;
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    // The lowest byte goes first whatever the byte order of the machine: 0x00010001 becomes 01 00
    // 01 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The source's bytes in a new file "<name>-saved-<n><ext>" beside `active`,
// created exclusively and written through the descriptor of its creation,
// so that no file that appears meanwhile is ever overwritten. SystemException
// on failure, with nothing left behind.
std::filesystem::path writeSavedCopy(const std::filesystem::path& active,
                                     const std::filesystem::path& source)
{
    // The source is read before a name is tried, so a read failure throws while there is nothing
    // on disk to remove.
    Utils::Buffer bytes;
    Utils::readFile(source, bytes);
    const std::filesystem::path requested = ImageFileSwap::savedCopyRequest(active);
    tstring base;
    tstring extension;
    // Base and extension are split so that the number lands between them. For a base "x-saved" and
    // extension ".jpg" the first try is "x-saved-1.jpg", the next "x-saved-2.jpg".
    Utils::splitExtension(Utils::getFileName(requested), true, base, extension);
    for (int n = 1; n <= 1000; ++n) {
        const std::filesystem::path copy =
            requested.parent_path() / Utils::pathFromText(Utils::formatted(L"%s-%d", base, n) + extension);
        // O_EXCL makes the check for an existing file and the creation one step. Testing for the
        // name first and opening it later would leave a gap in which another program could create
        // it.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        // An error other than a taken name, such as a missing folder or no write permission, would
        // meet the next number as well, so the search ends here.
        if (fd < 0) {
            throw Utils::Exceptions::SystemException(
                Utils::formatted(L"createFileWithUniqueName(%s) failed", Utils::pathToText(requested)),
                uint32_t(errno));
        }
        // fsync is part of the success condition: the caller is about to rely on this copy, so the
        // bytes must have reached the disk and not just the cache. It is skipped when the write
        // has already failed.
        const bool written = Utils::writeAll(fd, bytes.data(), bytes.length()) && ::fsync(fd) == 0;
        // Kept at once, because the close below may change errno.
        const int error = errno;
        // close stands first in the condition so that the descriptor is released after a failed
        // write too. An error that shows up only at close also counts as a failed copy.
        if (::close(fd) != 0 || !written) {
            // When the writing succeeded, the failure is that of close and errno is current;
            // otherwise the error saved before close is the one to report. It is picked before
            // unlink, which may set errno again.
            const int code = written ? errno : error;
            ::unlink(copy.c_str());
            throw Utils::Exceptions::SystemException(
                Utils::formatted(L"CopyFile(\"%s\", \"%s\") failed", Utils::pathToText(source),
                                 Utils::pathToText(copy)),
                uint32_t(code));
        }
        return copy;
    }
    // Reached when all the names from 1 to 1000 are taken.
    throw Utils::Exceptions::SystemException(
        Utils::formatted(L"createFileWithUniqueName(%s) failed", Utils::pathToText(requested)),
        uint32_t(EEXIST));
}

} // namespace

// True means that the image may be changed: either no copy was needed, or one was written and
// catalogued. A SystemException on the way is logged and turned into false; exceptions of
// unrelated types pass through to the caller.
bool DataManager::preserveImage(int32_t imageID, const std::filesystem::path& sourcePath)
{
    static const auto category = Logging::getCategory("DataManager::preserveImage");
    Lock lock(*this);
    if (!ImageGopher::isActiveFileOnlySource(imageID))
        return true;
    Image image;
    getImage(imageID, image);
    const RevisionFile activeFile = image.getActiveFile();
    SL_ASSERT(activeFile.isConnected());
    try {
        // The active file gives the folder and name of the copy, sourcePath gives the bytes. The
        // two paths may differ.
        const std::filesystem::path copy = writeSavedCopy(activeFile.getFullPath(), sourcePath);
        try {
            // The copy holds the active file's bytes: it is a file of the
            // active file's own revision.
            addFile(copy, activeFile.revisionID);
        } catch (...) {
            ::unlink(copy.c_str());
            // By now the uncatalogued copy is gone from the disk. Rethrowing lets the outer
            // handler answer a SystemException with false.
            throw;
        }
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Failed to preserve image %d", imageID);
        return false;
    }
    return true;
}

// Takes entries that name a file by ID or, when the ID is INVALID_ID, by path. Each catalogued
// file is dropped in a transaction of its own, so a failure at one entry does not take back
// entries that were already committed.
void DataManager::forgetDeletedFiles(const std::vector<DeletedFile>& files)
{
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    // Has to precede the loop: getFileByPath finds a file through the medium of its volume, so the
    // list of media must be up to date.
    theMediasManager.refreshMedias();
    for (const DeletedFile& item : files) {
        const int32_t fileID = item.fileID != INVALID_ID ? item.fileID : getFileByPath(item.path);
        if (fileID == INVALID_ID) {
            // There is no record to drop for an uncatalogued path, but its removal is still
            // reported, with NO_FILE in place of a file ID.
            notifyFileRemoved(item.path, RevisionFile::NO_FILE);
            continue;
        }
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        Image image;
        const int32_t imageID = theRevisionsManager.getImageOfRevision(file.revisionID);
        getImage(imageID, image);
        Transaction transaction(connection);
        dropFileRecord(file, imageID, image.activeFileID == fileID);
        transaction.commit();
    }
}

// Must run inside the caller's transaction, which the assertion checks, because the image's new
// active file and the loss of the old row have to take effect together.
void DataManager::dropFileRecord(const RevisionFile& file, int32_t imageID, bool isActiveFile)
{
    Lock lock(*this);
    SL_ASSERT(connection->getTransactionLevel() > 0);
    theFilesManager.removeFile(file);
    if (isActiveFile) {
        Image image;
        getImage(imageID, image);
        // The departing file's ID is passed along so that it is not picked again.
        // moveActiveFilesOffMedia calls the same method with a medium in place of a file.
        image.setActiveFile(chooseActiveFile(imageID, file.fileID, INVALID_ID));
        updateImage(image);
        announceImageChange(imageID);
    }
    // The row goes last, after the image has been given another active file, so that the image
    // does not point to a deleted row in between.
    theFilesManager.deleteFileRow(file.fileID);
}

// The folder path must end with a slash. The catalogue supplies the files that were below it, and
// the disk decides which of them are really gone.
void DataManager::forgetDeletedFolder(const std::filesystem::path& folder)
{
    SL_ASSERT(endsWithSlash(Utils::pathToText(folder)));
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    std::vector<int32_t> fileIDs;
    getFilesUnderFolders({folder}, fileIDs);
    std::vector<DeletedFile> deleted;
    for (int32_t fileID : fileIDs) {
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        bool isFile = false;
        // A path at which something still exists keeps its record, so a folder that was deleted
        // just in part loses the missing files alone.
        if (!Utils::getPathType(file.getFullPath(), isFile))
            deleted.push_back({fileID, {}});
    }
    forgetDeletedFiles(deleted);
}

// Works in two passes: first the records of files that were overwritten at the new paths are
// dropped, then each renamed file gets a new record, with a new file ID, under its old revision.
// The entry names the file by ID or by old path.
void DataManager::updateRenamedFiles(const std::vector<RenamedFile>& files)
{
    if (files.empty())
        return;
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    theMediasManager.refreshMedias();

    // A catalogued file that was at a new path has been replaced. Linux
    // names are case-sensitive: a rename that changes only letter case is
    // a rename into another name like any other.
    std::vector<DeletedFile> replaced;
    for (const RenamedFile& item : files) {
        std::filesystem::path oldPath = item.oldPath;
        // An entry with an ID may leave oldPath empty, as updateMovedFiles does for files in moved
        // folders, so the path is taken from the record.
        if (item.fileID != INVALID_ID) {
            RevisionFile file;
            theFilesManager.getFile(item.fileID, file);
            oldPath = file.getFullPath();
        }
        SL_ASSERT(!oldPath.empty());
        // When both paths normalise to the same one, nothing was replaced. Without this test the
        // file's own record would be dropped as the overwritten one.
        if (Utils::normalizePath(oldPath) != Utils::normalizePath(item.newPath))
            replaced.push_back({INVALID_ID, item.newPath});
    }
    forgetDeletedFiles(replaced);

    for (const RenamedFile& item : files) {
        const int32_t fileID = item.fileID != INVALID_ID ? item.fileID : getFileByPath(item.oldPath);
        if (fileID == INVALID_ID)
            continue;
        // A new name that is not valid UTF-8 can't be recorded: the file is
        // gone for the catalogue, as if it had been deleted.
        if (!Utils::isTextPath(item.newPath)) {
            Logging::warn(Logging::getCategory("DataManager::updateRenamedFiles"), L"%s",
                          nameIsNotTextMessage(item.newPath));
            // The ID is given, so forgetDeletedFiles needs no path. If the file was active,
            // another one is chosen for its image.
            forgetDeletedFiles({DeletedFile{fileID, {}}});
            continue;
        }
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        const int32_t imageID = theRevisionsManager.getImageOfRevision(file.revisionID);
        Image image;
        getImage(imageID, image);
        // Must be read before activeFileID is overwritten below.
        const bool wasActive = image.activeFileID == fileID;
        // The rows change together; memory follows once they are committed.
        RevisionFile newFile;
        // Allocates the new file ID and reads the times at the new path, but writes nothing to the
        // database yet. The revision stays, since a rename leaves the contents alone.
        makeFileRecord(item.newPath, file.revisionID, newFile);
        if (wasActive) {
            image.activeFileID = newFile.fileID;
            image.lastFilename = Utils::getFileName(item.newPath);
        }
        {
            Transaction transaction(connection);
            // The order keeps the image's reference valid throughout: the new row is inserted, the
            // image row is pointed at it, and then the old row is deleted.
            newFile.insertRow();
            if (wasActive)
                writeImageRow(image);
            Utils::DB::Command command(*connection);
            command.create(L"DELETE FROM Files WHERE file_id=?");
            command.addIntParameter(fileID);
            const int32_t numRecsAffected = command.execute();
            SL_ASSERT(numRecsAffected == 1);
            transaction.commit();
        }
        // The new record enters before the old one leaves, so the revision is not without a file
        // in memory between the two calls.
        theFilesManager.enterFile(newFile);
        theFilesManager.removeFile(file);
        if (wasActive) {
            notifyImageUpdated(image);
            refreshImageInSections(image);
        }
        if (!wasActive)
            continue;
        ImageFileFormat format;
        // If no image format can be told for the new path, the cached thumbnail is discarded and a
        // new one queued. With a known format the existing thumbnail is kept.
        if (!ImageUtils::getFileFormat(item.newPath, format)) {
            deleteCachedThumbnail(imageID);
            queueThumbnailCreation(imageID);
        }
        notifyImageChanged(imageID, nullptr, NO_THUMBNAIL_HERE, nullptr);
    }
}

// A path ending with a slash means a folder, another path a file. The disk has the last word: a
// file counts as moved when it is gone from the old place and present at the new one, so copies
// and failed moves change nothing. The resulting pairs go to updateRenamedFiles.
void DataManager::updateMovedFiles(const std::vector<std::filesystem::path>& movedPaths,
                                   const std::filesystem::path& targetFolder)
{
    const tstring target = Utils::pathToText(targetFolder);
    SL_ASSERT(endsWithSlash(target));
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);

    std::vector<std::filesystem::path> folders;
    std::vector<RenamedFile> renamed;
    for (const std::filesystem::path& moved : movedPaths) {
        if (endsWithSlash(Utils::pathToText(moved))) {
            folders.push_back(moved);
            continue;
        }
        // With target "/b/" the file "/a/x.jpg" is expected at "/b/x.jpg".
        const std::filesystem::path newPath =
            Utils::pathFromText(target + Utils::getFileName(moved));
        if (!Utils::fileExists(moved) && isExistingFile(newPath))
            renamed.push_back({INVALID_ID, moved, newPath});
    }
    if (!folders.empty()) {
        std::vector<int32_t> fileIDs;
        // The files are listed from the catalogue, because the moved folders may no longer exist
        // on disk.
        getFilesUnderFolders(folders, fileIDs);
        for (int32_t fileID : fileIDs) {
            RevisionFile file;
            theFilesManager.getFile(fileID, file);
            const std::filesystem::path oldPath = file.getFullPath();
            if (Utils::fileExists(oldPath))
                continue;
            std::filesystem::path newPath;
            getMovedPath(oldPath, targetFolder, folders, newPath);
            if (!newPath.empty() && isExistingFile(newPath))
                renamed.push_back({fileID, {}, newPath});
        }
    }
    updateRenamedFiles(renamed);
}

// Works on the text of the paths alone. For target "/b/", moved folder "/a/pics/" and old path
// "/a/pics/2020/x.jpg", the name is "pics", the rest "2020/x.jpg" and the result
// "/b/pics/2020/x.jpg". The first folder that matches decides; if none does, newPath stays empty.
void DataManager::getMovedPath(const std::filesystem::path& oldPath,
                               const std::filesystem::path& targetFolder,
                               const std::vector<std::filesystem::path>& movedFolders,
                               std::filesystem::path& newPath)
{
    const tstring target = Utils::pathToText(targetFolder);
    SL_ASSERT(target.length() > 0 && target[target.length() - 1] == '/');
    newPath.clear();
    const tstring old = Utils::pathToText(Utils::normalizePath(oldPath));
    for (const std::filesystem::path& moved : movedFolders) {
        SL_ASSERT(endsWithSlash(Utils::pathToText(moved)));
        tstring folder = Utils::pathToText(Utils::normalizePath(moved));
        // The slash keeps the comparison to whole names: "/a/pics/" is no prefix of
        // "/a/pics2/x.jpg", while "/a/pics" would be.
        Utils::ensureTrailingSlash(folder);
        if (folder.length() >= old.length() || old.compare(0, folder.length(), folder) != 0)
            continue;
        // The last slash is cut off so that rfind finds the one in front of the folder's own name.
        const tstring withoutSlash = folder.substr(0, folder.length() - 1);
        const tstring name = withoutSlash.substr(withoutSlash.rfind(L'/') + 1);
        newPath = Utils::pathFromText(target + name + L"/" + old.substr(folder.length()));
        return;
    }
}

// Appends to both lists without clearing them and takes no lock itself; its callers hold it. It
// must run before moveActiveFilesOffMedia, since the first query finds the images by the active
// files they have now.
void DataManager::getMediaFiles(int32_t mediaID, std::vector<int32_t>& activeOnMedia,
                                std::vector<RevisionFile>& files)
{
    Utils::DB::Command command(*connection);
    command.create(L"SELECT image_id FROM Images WHERE active_file_id in "
                   L"(SELECT file_id FROM Files WHERE media_id=?)");
    command.addIntParameter(mediaID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext())
        activeOnMedia.push_back(recSet.getInt(0));
    command.create(L"SELECT file_id FROM Files WHERE media_id=?");
    command.addIntParameter(mediaID);
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext()) {
        RevisionFile file;
        theFilesManager.getFile(recSet.getInt(0), file);
        // A copy of the record is kept, so the callers can still pass it to removeFile after its
        // row has been deleted.
        files.push_back(file);
    }
}

// Gives each image an active file chosen with the medium excluded. It opens no transaction and
// announces nothing; both are left to the callers.
void DataManager::moveActiveFilesOffMedia(int32_t mediaID, const std::vector<int32_t>& imageIDs)
{
    for (int32_t imageID : imageIDs) {
        Image image;
        getImage(imageID, image);
        image.setActiveFile(chooseActiveFile(imageID, INVALID_ID, mediaID));
        updateImage(image);
    }
}

// Takes the medium's files out of the files manager but, unlike deleteMediaFiles, runs no DELETE
// on the Files table.
void DataManager::forgetMediaFiles(int32_t mediaID)
{
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    std::vector<int32_t> imageIDs;
    std::vector<RevisionFile> files;
    getMediaFiles(mediaID, imageIDs, files);
    moveActiveFilesOffMedia(mediaID, imageIDs);
    // A loop of its own, so that observers are told after all the images have their new active
    // files.
    for (int32_t imageID : imageIDs)
        notifyImageChanged(imageID, nullptr, NO_THUMBNAIL_HERE, nullptr);
    for (const RevisionFile& file : files)
        theFilesManager.removeFile(file);
}

void DataManager::deleteMediaFiles(int32_t mediaID)
{
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    // The rows go in one transaction with the images' new active files;
    // memory follows once it is committed.
    Transaction transaction(connection);
    std::vector<int32_t> imageIDs;
    std::vector<RevisionFile> files;
    // The lists are needed before the DELETE, after which the queries would no longer find these
    // files.
    getMediaFiles(mediaID, imageIDs, files);
    moveActiveFilesOffMedia(mediaID, imageIDs);
    Utils::DB::Command command(*connection);
    // Runs after the images have been moved to other active files, so that none of them is left
    // pointing at a deleted row.
    command.create(L"DELETE FROM Files WHERE media_id=?");
    command.addIntParameter(mediaID);
    command.execute();
    for (const RevisionFile& file : files)
        theFilesManager.removeFile(file);
    for (int32_t imageID : imageIDs)
        announceImageChange(imageID);
    transaction.commit();
}

// Stores the caller's whole Image record except for the two fields that belong to the file. The
// texts must be within their length limits and contain no CR.
void DataManager::updateImageDetails(const Image& details)
{
    Lock lock(*this);
    SL_ASSERT(details.imageID != INVALID_ID);
    SL_ASSERT(details.description.find(Utils::CR) == tstring::npos);
    SL_ASSERT(details.description.length() <= MAX_DESCRIPTION);
    SL_ASSERT(details.note.find(Utils::CR) == tstring::npos);
    SL_ASSERT(details.note.length() <= MAX_IMAGE_NOTE);
    Image stored;
    getImage(details.imageID, stored);
    Image image = details;
    // The caller's copy may be older than the last file change. Taking these two fields from the
    // stored record keeps an edit of the details from undoing a rename or a new active file.
    image.activeFileID = stored.activeFileID;
    image.lastFilename = stored.lastFilename;
    updateImage(image);
    notifyImageChanged(image.imageID, nullptr, NO_THUMBNAIL_HERE, nullptr);
}

// Layout: version, source image ID, source revision ID and number of revisions, four bytes each,
// then for each revision its length and its serialised bytes. Without revisions that is 16 bytes;
// one revision of 10 bytes makes 16 + 4 + 10 = 30.
void DataManager::makeImageOrigin(Utils::Buffer& buffer, int32_t sourceImageID,
                                  int32_t sourceImageRevisionID,
                                  const std::vector<Revision>& revisions)
{
    SL_ASSERT((sourceImageID != INVALID_ID) && (sourceImageRevisionID != INVALID_ID));
    std::vector<uint8_t> out;
    putU32(out, IMAGE_ORIGIN_VERSION);
    putU32(out, uint32_t(sourceImageID));
    putU32(out, uint32_t(sourceImageRevisionID));
    putU32(out, uint32_t(revisions.size()));
    for (const Revision& revision : revisions) {
        Utils::Buffer serialized;
        revision.serializeTo(serialized);
        // Serialised revisions differ in length, so the length in front is what tells where the
        // next one begins.
        putU32(out, uint32_t(serialized.length()));
        out.insert(out.end(), serialized.data(), serialized.data() + serialized.length());
    }
    buffer.resize(out.size());
    std::copy(out.begin(), out.end(), buffer.data());
}

} // namespace Data
