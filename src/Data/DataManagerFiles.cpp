// Identifying image files and attaching them to images: the catalogue knows
// files by their size and SHA-1 signature, and decides for a file that turns
// up whether it is a known file, a known file that changed, another copy of
// a known revision, or a new image.
#include "Data/DataManager.h"

#include "Data/AbsolutePath.h"

#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SimulatedDrive.h"
#include "Data/Transaction.h"
#include "Images/EditRecord.h"
#include "Images/ImageFileFormat.h"
#include "Images/ImageUtils.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/FileUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <ctime>

namespace Data {

namespace {

using Utils::Synchronize::Lock;

// The message text takes two arguments, the folder and the file name, in the order in which
// nameIsNotTextMessage passes them.
constexpr uint32_t IDS_NAME_IS_NOT_TEXT = 10250;

// Compares the formats that the two names stand for. If either format can't be told the answer is
// false, so the caller treats the format as changed.
bool sameFormat(const tstring& oldName, const tstring& newName)
{
    ImageFileFormat oldFormat;
    ImageFileFormat newFormat;
    if (!ImageUtils::getFileFormat(Utils::pathFromText(oldName), oldFormat)
        || !ImageUtils::getFileFormat(Utils::pathFromText(newName), newFormat))
        return false;
    return oldFormat == newFormat;
}

// The path lies in the folder or is the folder itself.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // A purely textual comparison by path elements, so both paths should have their links resolved
    // first. Within "/a/b", "/a/b/c" gives "c" and "/a/b" itself gives ".", while "/a/bc" gives
    // "../bc" and is outside. An empty result means that the paths can't be related, such as a
    // relative and an absolute one.
    const std::filesystem::path inside = path.lexically_relative(folder);
    return !inside.empty() && *inside.begin() != "..";
}

// The discs saved as folders that the media library knows, each with its
// folder, links resolved.
std::vector<std::pair<Media, std::filesystem::path>> discsInFolders()
{
    std::vector<std::pair<Media, std::filesystem::path>> discs;
    std::vector<Media> medias;
    theMediasManager.getAllMedias(medias);
    for (const Media& media : medias) {
        if (!MediasManager::isDiscInFolder(media))
            continue;
        std::error_code ec;
        // The error code form is used so that a disc whose folder can't be resolved, for instance
        // because it no longer exists, is left out instead of ending the whole search with an
        // exception.
        const std::filesystem::path root = Utils::resolvePath(Utils::pathFromText(media.rootPath), ec);
        if (!ec)
            discs.emplace_back(media, root);
    }
    return discs;
}

} // namespace

tstring DataManager::nameIsNotTextMessage(const std::filesystem::path& fullPath)
{
    return Utils::formatted(Utils::StringTable::get(IDS_NAME_IS_NOT_TEXT), Utils::pathToText(fullPath.parent_path()),
                            Utils::pathToText(fullPath.filename()));
}

// Called before a record is made, so a name that can't be stored as text ends in a message for the
// user and not in a damaged path in the catalogue.
void DataManager::refuseNameThatIsNotText(const std::filesystem::path& fullPath)
{
    if (!Utils::isTextPath(fullPath))
        throw Utils::Exceptions::AppErrorException(nameIsNotTextMessage(fullPath));
}

// Splits the path into the root of its volume and the rest, finds the medium by the root and then
// the file by medium and rest. INVALID_ID is the ordinary answer for a path that is not
// catalogued, not an error.
int32_t DataManager::getFileByPath(const std::filesystem::path& fullPath)
{
    Lock lock(*this);
    // Such a name's text names no catalogued file (it could only match
    // another name whose bad bytes were replaced the same way).
    if (!Utils::isTextPath(fullPath))
        return INVALID_ID;
    tstring root;
    tstring rest;
    const bool ok = Utils::splitRoot(fullPath, root, rest);
    SL_ASSERT(ok);
    // A path on a volume that is no medium of the library is not catalogued.
    Media media;
    if (!theMediasManager.getMediaByRootPath(root, media))
        return INVALID_ID;
    return theFilesManager.findFile(media.mediaID, rest);
}

// Finds a file by its place inside a disc that is saved as a folder, where getFileByPath goes by
// the volume on which the folder lies. The argument disc is set only when a file is found.
int32_t DataManager::getFolderDiscFile(const std::filesystem::path& fullPath, Media& disc)
{
    Lock lock(*this);
    const std::filesystem::path folder = SimulatedDrive::folderDiscOf(fullPath.parent_path());
    if (folder.empty() || !Utils::isTextPath(fullPath))
        return INVALID_ID;
    // Links resolved on both sides: the disc's root as the library keeps
    // it, the file as the folder shows it.
    std::error_code ec;
    const std::filesystem::path root = Utils::resolvePath(folder, ec);
    if (ec)
        return INVALID_ID;
    // Links are resolved in the parent folder only and the name is added afterwards. If the file
    // is itself a link, it keeps the name it has in the disc's folder.
    const std::filesystem::path file = Utils::resolvePath(fullPath.parent_path(), ec) / fullPath.filename();
    if (ec)
        return INVALID_ID;
    // Checked after the links are resolved, since a link inside the disc may lead out of it.
    if (!isWithin(file, root))
        return INVALID_ID;
    // For the root "/d/disc" and the file "/d/disc/img/a.jpg" this is "img/a.jpg", the form in
    // which the path is looked up on the medium.
    const tstring inside = Utils::pathToText(file.lexically_relative(root));
    for (const auto& [media, discRoot] : discsInFolders()) {
        if (discRoot != root)
            continue;
        const int32_t fileID = theFilesManager.findFile(media.mediaID, inside);
        // Without a hit the loop goes on, since another medium may have the same folder as its
        // root.
        if (fileID != INVALID_ID) {
            disc = media;
            return fileID;
        }
    }
    return INVALID_ID;
}

// Handles both ways in which a folder and a disc can overlap. A disc that lies in the folder
// contributes all its files, unless partOfADiscOnly is set; a folder inside a disc contributes the
// files below it. The list is cleared first, so it is empty on failure.
void DataManager::getFolderDiscFilesUnder(const std::filesystem::path& folder, std::vector<int32_t>& fileIDs,
                                          Media& disc, bool partOfADiscOnly)
{
    Lock lock(*this);
    fileIDs.clear();
    std::error_code ec;
    const std::filesystem::path place = Utils::resolvePath(folder, ec);
    if (ec || !connection)
        return;
    for (const auto& [media, root] : discsInFolders()) {
        // The whole disc, or the part of it below the folder.
        tstring prefix;
        // isWithin also holds for equal paths, so a folder that is the disc's own root counts as
        // the whole disc and is skipped here.
        if (isWithin(root, place) && partOfADiscOnly)
            continue;
        if (!isWithin(root, place)) {
            if (!isWithin(place, root))
                continue;
            // For the root "/d/disc" and the folder "/d/disc/img" the prefix becomes "img/". The
            // slash keeps files of a neighbouring "img2" out of the result.
            prefix = Utils::pathToText(place.lexically_relative(root));
            if (prefix == L".")
                prefix.clear();
            else
                Utils::ensureTrailingSlash(prefix);
        }
        Utils::DB::Command command(*connection);
        // Comparing the first characters, instead of using LIKE, keeps "%" and "_" in folder names
        // from acting as wildcards. For a whole disc the prefix has length 0 and each file of the
        // medium matches.
        command.create(L"SELECT file_id FROM Files WHERE media_id=? AND substr(file_path, 1, ?)=?");
        command.addIntParameter(media.mediaID);
        command.addIntParameter(int32_t(prefix.size()));
        command.addStringParameter(prefix);
        const size_t before = fileIDs.size();
        Utils::DB::Recordset recSet;
        recSet.open(command);
        for (; !recSet.isEOF(); recSet.moveNext())
            fileIDs.push_back(recSet.getInt(0));
        // Set by the first medium that yields files. When several discs contribute, disc still
        // names that first one.
        if (fileIDs.size() > before && before == 0)
            disc = media;
    }
}

// Judges by size and time alone and never reads the contents, so FILE_CHANGED means that the file
// may have changed. It works for any catalogued file, active or not. The caller can pass volume
// times to be used for reading the file's time.
DataManager::FileState DataManager::getActiveFileState(int32_t fileID, const Utils::VolumeTimes* volume)
{
    Lock lock(*this);
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    // Tested before the disk is asked, so that a file on a medium that is not connected is not
    // reported as missing, which could cost it its record.
    if (!file.isConnected())
        return FILE_NOT_CONNECTED;
    uint64_t size = 0;
    int64_t recorded = 0;
    const std::filesystem::path path = file.getFullPath();
    if (!(volume ? Utils::getFileSizeAndTime(path, *volume, &size, nullptr, &recorded)
                 : Utils::getFileSizeAndTime(path, &size, nullptr, &recorded)))
        return FILE_MISSING;
    Revision revision;
    theRevisionsManager.getRevision(file.revisionID, revision);
    // The recorded time is compared because makeFileRecord stores that one, not the corrected
    // time, in fixedTimestamp. The size is widened through int64_t, so a negative stored value
    // turns into a huge number that matches no real file.
    if (recorded == file.fixedTimestamp && size == uint64_t(int64_t(revision.fileSize)))
        return FILE_UNCHANGED;
    return FILE_CHANGED;
}

// Catalogues the path as a further file of an existing revision and returns the new file ID. The
// image's active file is not touched.
int32_t DataManager::addFile(const std::filesystem::path& fullPath, int32_t revisionID)
{
    Lock lock(*this);
    RevisionFile file;
    makeFileRecord(fullPath, revisionID, file);
    // The row comes first: if the insert throws, the files manager has not yet been given a file
    // that the database lacks.
    file.insertRow();
    theFilesManager.enterFile(file);
    return file.fileID;
}

// Fills in a record with a fresh file ID and leaves inserting the row and entering it in memory to
// the caller. That lets updateRenamedFiles commit the rows before memory changes.
void DataManager::makeFileRecord(const std::filesystem::path& fullPath, int32_t revisionID,
                                 RevisionFile& file)
{
    refuseNameThatIsNotText(fullPath);
    file = RevisionFile();
    file.fileID = allocateFileID();
    file.revisionID = revisionID;
    int64_t corrected = 0;
    int64_t recorded = 0;
    // A failure to read the times is not an error here. Both are stored as 0, and a later check
    // will see the file as changed once its real time can be read.
    if (!Utils::getFileSizeAndTime(fullPath, nullptr, &corrected, &recorded))
        corrected = recorded = 0;
    file.timeModified = corrected;
    file.fixedTimestamp = recorded;
    tstring root;
    bool ok = Utils::splitRoot(fullPath, root, file.path);
    SL_ASSERT(ok);
    Media media;
    ok = theMediasManager.getMediaByRootPath(root, media);
    // The volume must already be a medium of the library. getFileByPath answers INVALID_ID in that
    // case; here it breaks a precondition.
    SL_ASSERT(ok);
    file.mediaID = media.mediaID;
}

// Decides what a file is; attachFileToImage then acts on the result. The cheap tests come first:
// the record for the path, then size and time, then whether a revision of that size exists, and
// only after these the signature, for which the file has to be read.
void DataManager::identifyFile(const std::filesystem::path& fullPath, FileContents& contents,
                               IdentifiedFile& id)
{
    Lock lock(*this);
    id = IdentifiedFile();
    id.curFileID = getFileByPath(fullPath);
    if (id.curFileID != INVALID_ID) {
        RevisionFile file;
        theFilesManager.getFile(id.curFileID, file);
        id.curRevisionID = file.revisionID;
        id.curImageID = theRevisionsManager.getImageOfRevision(file.revisionID);
        Image image;
        if (getImage(id.curImageID, image))
            id.curIsActiveFile = image.activeFileID == id.curFileID;
        switch (getActiveFileState(id.curFileID)) {
        case FILE_UNCHANGED:
            id.fileCode = FILE_KNOWN;
            return;
        case FILE_MISSING:
            id.fileCode = FILE_UNUSABLE;
            return;
        // Not expected, since the record was found through a path whose medium is known by its
        // root.
        case FILE_NOT_CONNECTED:
            SL_ASSERT(false);
            return;
        case FILE_CHANGED:
            // The contents are not compared here; updateImageFromActiveFile does that. A changed
            // file that is not active goes on to the signature below, because it may now belong to
            // another image.
            if (id.curIsActiveFile) {
                id.fileCode = FILE_ACTIVE_CHANGED;
                return;
            }
            break;
        }
    }

    uint64_t size = 0;
    if (!Utils::getFileSizeAndTime(fullPath, &size, nullptr, nullptr)) {
        id.fileCode = FILE_UNUSABLE;
        return;
    }
    // No revision of that size: the file cannot hold a catalogued revision's
    // contents, and is not read.
    if (id.curFileID == INVALID_ID && !theRevisionsManager.hasRevisionOfSize(size)) {
        id.fileCode = FILE_NEW;
        return;
    }
    FileSig sig;
    try {
        // Reads the file. If that fails the file counts as unusable, and attachFileToImage will
        // drop the record the path has, if there is one.
        sig = contents.getSignature(fullPath);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(Logging::getCategory("DataManager::identifyFile"), e,
                              L"Failed to read file: %s", Utils::pathToText(fullPath));
        id.fileCode = FILE_UNUSABLE;
        return;
    }

    if (id.curFileID != INVALID_ID) {
        SL_ASSERT((id.curImageID != INVALID_ID) && (id.curRevisionID != INVALID_ID)
                  && !id.curIsActiveFile);
        Revision own;
        theRevisionsManager.getRevision(id.curRevisionID, own);
        // The bytes are still those of the file's own revision and just its time differs.
        // Attaching it to the same revision makes attachFileToImage replace the record by one with
        // the current time, so the next check finds it unchanged.
        if (own.fileSig == sig.bytes && uint64_t(int64_t(own.fileSize)) == size) {
            id.fileCode = FILE_ATTACH_TO_IMAGE;
            id.trgImageID = id.curImageID;
            id.trgRevisionID = id.curRevisionID;
            id.makeActive = false;
            return;
        }
    }
    // All empty files share one signature, so a match would say nothing. Sizes above INT32_MAX
    // would not survive the cast to int32_t in the search below.
    if (size == 0 || size > uint64_t(INT32_MAX)) {
        id.fileCode = FILE_NEW;
        return;
    }

    std::vector<Revision> candidates;
    theRevisionsManager.findRevisionsBySignature(int32_t(size), sig.bytes, candidates);
    if (candidates.empty()) {
        id.fileCode = FILE_NEW;
        return;
    }
    keepRevisionsOfPlacedImages(candidates);

    AbsolutePath where;
    where.setFullPath(fullPath);
    // Looks for an image that has lost its active file and can take this one in its place, as when
    // a file was moved outside the program. On a medium that can't be written the file is attached
    // at most as a further copy.
    if (theMediasManager.isMediaWriteable(where.mediaID)) {
        for (const Revision& candidate : candidates) {
            // The active file has to hold the image's current contents. A file of an older
            // revision would take the image back to an earlier state.
            if (theRevisionsManager.getCurrentRevisionID(candidate.imageID) != candidate.revisionID)
                continue;
            Image image;
            getImage(candidate.imageID, image);
            // FILE_NOT_CONNECTED does not count as lost: a file on a disconnected medium remains
            // the active one.
            if (image.activeFileID == INVALID_ID
                || getActiveFileState(image.activeFileID) == FILE_MISSING) {
                id.fileCode = FILE_ATTACH_TO_IMAGE;
                id.trgImageID = candidate.imageID;
                id.trgRevisionID = candidate.revisionID;
                id.makeActive = true;
                return;
            }
        }
    }

    // Revisions that have no file yet are preferred. If there are none the list stays as it was,
    // so the returned value is not needed.
    keepRevisionsWithoutFiles(candidates);
    keepCurrentRevisions(candidates);
    // A reference into candidates, which must not be changed while best is in use.
    const Revision& best = chooseBestMatch(fullPath, candidates);
    id.fileCode = FILE_ATTACH_TO_IMAGE;
    id.trgImageID = best.imageID;
    id.trgRevisionID = best.revisionID;
    id.makeActive = false;
}

// Narrows the list to the revisions without a file. When that would leave nothing it returns false
// and keeps the list, so a list with entries is never emptied.
bool DataManager::keepRevisionsWithoutFiles(std::vector<Revision>& revisions)
{
    std::vector<Revision> withoutFiles;
    for (const Revision& revision : revisions) {
        std::vector<RevisionFile> files;
        theFilesManager.getRevisionFiles(revision.revisionID, files);
        if (files.empty())
            withoutFiles.push_back(revision);
    }
    if (withoutFiles.empty())
        return false;
    revisions = withoutFiles;
    return true;
}

// Picks the candidate whose image resembles the file most. The returned reference points into
// matchList, so the list has to outlive it. A single candidate is returned without being scored.
const Revision& DataManager::chooseBestMatch(const std::filesystem::path& fullPath,
                                             const std::vector<Revision>& matchList)
{
    SL_ASSERT(!matchList.empty());
    if (matchList.size() == 1)
        return matchList.front();
    const tstring fileName = Utils::getFileName(fullPath);
    tstring root;
    tstring rest;
    bool ok = Utils::splitRoot(fullPath, root, rest);
    SL_ASSERT(ok);
    Media media;
    ok = theMediasManager.getMediaByRootPath(root, media);
    SL_ASSERT(ok);
    int64_t recorded = 0;
    Utils::getFileSizeAndTime(fullPath, nullptr, nullptr, &recorded);

    using Score = std::array<int64_t, 5>;
    // In order of weight: same file name, same path on the same medium, same path on whichever
    // medium, number of placements, same recorded time. A lower entry matters only when those
    // before it are equal: {1,0,0,0,0} beats {0,1,1,9,1}.
    auto score = [&](const Revision& candidate) {
        Score s{};
        Image image;
        getImage(candidate.imageID, image);
        s[0] = image.getFileName() == fileName ? 1 : 0;
        // Without an active file there is no path or time to compare, and those three entries stay
        // 0.
        if (image.activeFileID != INVALID_ID) {
            const RevisionFile active = image.getActiveFile();
            s[1] = active.mediaID == media.mediaID && active.path == rest ? 1 : 0;
            s[2] = active.path == rest ? 1 : 0;
            s[4] = active.fixedTimestamp == recorded ? 1 : 0;
        }
        std::vector<ImgInstInfo> placements;
        theImagesTable.getImageInstances(candidate.imageID, INVALID_ID, true, placements);
        // A count, not a yes or no: with the first three entries equal, an image with 5 instances
        // wins over one with 2, whatever their times.
        s[3] = int64_t(placements.size());
        return s;
    };
    auto bestMatch = matchList.end();
    Score bestScore{};
    for (auto i = matchList.begin(); i != matchList.end(); ++i) {
        const Score s = score(*i);
        // Lexicographic: the first number in which two differ decides;
        // on a full tie the earlier candidate stays.
        if (bestMatch == matchList.end() || s > bestScore) {
            bestMatch = i;
            bestScore = s;
        }
    }
    SL_ASSERT(bestMatch != matchList.end());
    return *bestMatch;
}

// Acts on the verdict of identifyFile, which a caller who already has it can pass as identified.
// With quiet set, neither notifications nor queued thumbnails are started from here. knownFileID
// names the record that the path is expected to lead to, or is INVALID_ID.
void DataManager::attachFileToImage(const std::filesystem::path& fullPath, int32_t knownFileID,
                                    FileContents& contents, bool makeThumbnailNow, bool quiet,
                                    const IdentifiedFile* identified)
{
    Lock lock(*this);
    refuseNameThatIsNotText(fullPath);
    IdentifiedFile id;
    if (identified != nullptr)
        id = *identified;
    else
        identifyFile(fullPath, contents, id);
    // The path of a known record may lead the identification elsewhere: a
    // folder drive's files lie on the volume of the folder, which the path
    // names first. Such a record cannot be checked through its path, and
    // stays as it is.
    if (knownFileID != INVALID_ID && id.curFileID != knownFileID) {
        Logging::warn(Logging::getCategory("DataManager::attachFileToImage"),
                         L"The path does not lead back to file %d, left as it is: %s", knownFileID,
                         Utils::pathToText(fullPath));
        return;
    }

    if (id.fileCode == FILE_KNOWN)
        return;

    if (id.fileCode == FILE_ACTIVE_CHANGED) {
        SL_ASSERT((id.curFileID != INVALID_ID) && id.curIsActiveFile);
        // False is also returned when the bytes turned out to be the same. The thumbnail is then
        // still right, and observers get a plain change notice.
        const bool changed = updateImageFromActiveFile(id.curImageID, contents);
        if (changed) {
            deleteCachedThumbnail(id.curImageID);
            if (makeThumbnailNow)
                updateThumbnailFromFile(id.curImageID, fullPath, contents);
        }
        // The catalogue is up to date at this point; quiet leaves out just the announcements.
        if (quiet)
            return;
        if (changed)
            announceCurrentThumbnail(id.curImageID, false);
        else
            notifyImageChanged(id.curImageID, nullptr, NO_THUMBNAIL_HERE, nullptr);
        return;
    }

    // The record at this path no longer describes the file. It is dropped in a transaction of its
    // own before the file is classified again, so it stays gone even if reading the file fails
    // below.
    if (id.curFileID != INVALID_ID) {
        SL_ASSERT(!id.curIsActiveFile || id.curImageID != id.trgImageID);
        Transaction transaction(connection);
        RevisionFile current;
        theFilesManager.getFile(id.curFileID, current);
        dropFileRecord(current, id.curImageID, id.curIsActiveFile);
        transaction.commit();
    }

    // Comes after the record was dropped, so a file that is missing or can't be read leaves the
    // catalogue but nothing is put in its place.
    if (id.fileCode == FILE_UNUSABLE)
        return;

    if (id.fileCode == FILE_NEW) {
        // A file of no catalogued size was identified without being read.
        try {
            // Forces the read now, so that a file which can't be read is logged and left out
            // before an image is created for it.
            contents.getSignature(fullPath);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(Logging::getCategory("DataManager::attachFileToImage"), e,
                                  L"Failed to read file: %s", Utils::pathToText(fullPath));
            return;
        }
        Image image;
        createImageFromFile(fullPath, image, contents);
        if (makeThumbnailNow)
            updateThumbnailFromFile(image.imageID, fullPath, contents);
        else if (!quiet)
            queueThumbnailCreation(image.imageID);
        return;
    }

    SL_ASSERT(id.fileCode == FILE_ATTACH_TO_IMAGE);
    tstring oldName;
    {
        // The new file's row, the image's new active file and the removal of the old one belong
        // together. A failure halfway must not leave the image pointing at a file that has no row.
        Transaction transaction(connection);
        RevisionFile added;
        makeFileRecord(fullPath, id.trgRevisionID, added);
        added.insertRow();
        theFilesManager.enterFile(added);
        if (id.makeActive) {
            Image image;
            getImage(id.trgImageID, image);
            // Old file and old name are fetched before setActiveFile replaces them. The name is
            // needed after the commit, to compare the formats.
            const RevisionFile oldActive = image.getActiveFile();
            oldName = image.getFileName();
            image.setActiveFile(added);
            updateImage(image);
            // identifyFile asks for makeActive only when the image has no active file or that file
            // is missing, so the record removed here is one whose file was not found on disk. It
            // goes after the image has let go of it.
            if (oldActive.fileID != INVALID_ID) {
                theFilesManager.deleteFileRow(oldActive.fileID);
                theFilesManager.removeFile(oldActive);
            }
        }
        transaction.commit();
    }
    // The file may hold an older revision, whose picture must not become the thumbnail of the
    // image. A thumbnail already in the cache is not made again.
    if (theRevisionsManager.getCurrentRevisionID(id.trgImageID) == id.trgRevisionID
        && !hasCachedThumbnail(id.trgImageID)) {
        if (makeThumbnailNow)
            updateThumbnailFromFile(id.trgImageID, fullPath, contents);
        else if (!quiet)
            queueThumbnailCreation(id.trgImageID);
    }
    if (!id.makeActive)
        return;
    // The image's observers read its record: they hear of the change once
    // memory holds it, after the caller's outermost commit when the link is
    // a step of a larger transaction.
    if (!quiet)
        announceImageChange(id.trgImageID);
    // The thumbnail is kept when the old and the new name stand for the same format, and discarded
    // otherwise.
    if (!sameFormat(oldName, Utils::getFileName(fullPath))) {
        deleteCachedThumbnail(id.trgImageID);
        // The image ID is captured by value because the call may run after this method has
        // returned, when an outer transaction commits.
        if (!quiet)
            afterCommit([this, imageID = id.trgImageID] { announceCurrentThumbnail(imageID, true); });
    }
}

// Brings an image up to date after its active file was written by another program. True means that
// the contents differ and a new revision was recorded. False covers an image without an active
// file, a medium that is not connected, a file that is gone, and unchanged bytes.
bool DataManager::updateImageFromActiveFile(int32_t imageID, FileContents& contents)
{
    Lock lock(*this);
    Image image;
    const bool ok = getImage(imageID, image);
    SL_ASSERT(ok);
    if (image.activeFileID == INVALID_ID)
        return false;
    const RevisionFile oldActiveFile = image.getActiveFile();
    // A file on a disconnected medium can't be judged, so its record is left alone. Only a file
    // whose medium is connected can be found missing below.
    if (!oldActiveFile.isConnected())
        return false;

    Transaction transaction(connection);
    if (!Utils::fileExists(oldActiveFile.getFullPath())) {
        dropFileRecord(oldActiveFile, imageID, true);
        transaction.commit();
        return false;
    }

    image.ensureExtendedMetadata();
    // fillFromFile works on a copy, of which just the creation time and the extended metadata are
    // taken over below. The user's own details in image are thus not overwritten by what the file
    // says.
    Image filled = image;
    Revision revision;
    RevisionFile file;
    Image::fillFromFile(oldActiveFile.getFullPath(), filled, revision, file, contents);
    const Revision current = image.getCurrentRevision();
    bool changed = false;
    bool dropPreviousRevision = false;
    if (revision.fileSig == current.fileSig && revision.fileSize == current.fileSize) {
        // Same size and signature: the current revision is kept, and the new file record below
        // merely renews the time.
        revision = current;
    } else {
        changed = true;
        revision.revisionID = allocateRevisionID();
        revision.imageID = imageID;
        revision.modCreator = Images::EditRecord::CREATOR_THIS_PROGRAM;
        revision.modType = Images::EditRecord::TYPE_EXTERNAL_EDITOR;
        revision.modVersion = Images::EditRecord::VERSION_NO_COMMAND;
        revision.modParams.release();
        revision.isHeavy = true;
        revision.date = std::time(nullptr);
        revision.insertRow();
        theRevisionsManager.enterRevision(revision);
        // Successive outside edits are folded into one. If import A was edited to B and then to C,
        // recording C removes B, provided that B's single file is the active one just overwritten.
        // A itself stays, as it did not come from an outside editor.
        if (current.modCreator == Images::EditRecord::CREATOR_THIS_PROGRAM
            && current.modType == Images::EditRecord::TYPE_EXTERNAL_EDITOR) {
            std::vector<RevisionFile> files;
            theFilesManager.getRevisionFiles(current.revisionID, files);
            SL_ASSERT(!files.empty());
            // A second file, such as the copy that preserveImage catalogued, still holds the
            // earlier contents, so in that case the revision is kept.
            if (files.size() == 1) {
                SL_ASSERT(files.front().fileID == oldActiveFile.fileID);
                dropPreviousRevision = true;
            }
        }
    }

    // The file gets a new record and ID even when its contents are unchanged; the old record is
    // removed further down.
    file.fileID = allocateFileID();
    file.revisionID = revision.revisionID;
    file.insertRow();
    theFilesManager.enterFile(file);
    image.timeCreated = filled.timeCreated;
    image.extendedMetadata = filled.extendedMetadata;
    // The image must point to the new file before the old row is deleted.
    image.setActiveFile(file);
    updateImage(image);
    theFilesManager.deleteFileRow(oldActiveFile.fileID);
    theFilesManager.removeFile(oldActiveFile);
    // Last of the removals: the revision's only file is already gone and the image has its new
    // active file, so nothing taken from the old revision is needed any more.
    if (dropPreviousRevision) {
        Utils::DB::Command command(*connection);
        command.create(L"DELETE FROM Revisions WHERE revision_id=?");
        command.addIntParameter(current.revisionID);
        command.execute();
        theFilesManager.removeRevisionFiles(current.revisionID);
        theRevisionsManager.removeRevision(current);
    }
    transaction.commit();
    return changed;
}

// Creates a new image without looking for an existing one with the same contents; identifyFile is
// the place for that. origin is passed on to addImage as it is, and image receives the finished
// record.
void DataManager::addImageFromFile(const std::filesystem::path& fullPath, const Utils::Buffer& origin,
                                   Image& image, FileContents& contents)
{
    Lock lock(*this);
    refuseNameThatIsNotText(fullPath);
    // A file that cannot be read is no image of the catalogue (one described
    // without its bytes was just copied from a catalogued file).
    if (!contents.describedWithoutBytes())
        contents.ensureFileContentsValid(fullPath);
    // The caller's object is reset first, so that nothing from an earlier use reaches the new
    // image.
    image = Image();
    image.extendedMetadata.deserialize({});
    Revision revision;
    RevisionFile file;
    // One pass over the file fills all three records, image, revision and file, which addImage
    // then stores together.
    Image::fillFromFile(fullPath, image, revision, file, contents);
    addImage(origin, image, revision, file);
}

// For a file that was not derived from another image: the origin record stays empty.
void DataManager::createImageFromFile(const std::filesystem::path& fullPath, Image& image,
                                      FileContents& contents)
{
    addImageFromFile(fullPath, Utils::Buffer(), image, contents);
}

} // namespace Data
