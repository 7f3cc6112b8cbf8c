// The image-level operations of the album database: adding, rewriting and
// deleting whole images, re-checking an image's file, following folders
// renamed outside the program, and the lookups of files by folder and image.
#include "Data/DataManager.h"

#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/IDSet.h"
#include "Data/Image.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/Transaction.h"
#include "Images/EditRecord.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/FileUtils.h"

#include <ctime>

namespace Data {

namespace {

using Utils::Synchronize::Lock;


tstring folderText(const std::filesystem::path& folder)
{
    return Utils::pathToText(folder);
}

// An empty path gives false. Both users of this check work on plain text: folderRenamed cuts the
// old folder off by its length, and getFilesUnderFolders compares prefixes, where "old" without
// its slash would also match files in "older/".
bool folderEndsWithSlash(const std::filesystem::path& folder)
{
    const tstring text = folderText(folder);
    return !text.empty() && text.back() == L'/';
}

} // namespace

// The rows are written from the referred-to end: image, then revision with the image's ID, then
// file with the revision's ID. A last UPDATE closes the circle by pointing the image at its file.
// The image must come with its extended metadata loaded, because the INSERT writes that column as
// either data or NULL. After a successful commit the caller's three records hold the new IDs.
void DataManager::addImage(const Utils::Buffer& origin, Image& image, Revision& revision,
                           RevisionFile& file)
{
    Lock lock(*this);
    SL_ASSERT(image.hasExtendedMetadata());
    // The rows are written on copies in one transaction; the tables in
    // memory and the caller's records change only after the commit, so a
    // failure leaves no stray revision or file behind and the caller can
    // try the same records again.
    Image newImage = image;
    Revision newRevision = revision;
    RevisionFile newFile = file;
    Transaction transaction(connection);
    newImage.imageID = allocateImageID();

    Utils::DB::Command insert(*connection);
    // The record's description and note go in with it: memory keeps the
    // record as given, and must hold what the row holds.
    insert.create(L"INSERT INTO Images (image_id, time_created, description, [note], "
                  L"create_thumbnail_failed, last_filename, extended_metadata, image_origin) "
                  L"VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.addIntParameter(newImage.imageID);
    insert.addInt64Parameter(newImage.timeCreated);
    // Description first, then note, matching the order of the columns in the INSERT. Empty text is
    // stored as NULL, as writeImageRow does too, so a row looks the same whichever of the two
    // wrote it.
    for (const tstring* text : {&newImage.description, &newImage.note}) {
        if (text->empty())
            insert.addNullParameter();
        else
            insert.addStringParameter(*text);
    }
    insert.addBoolParameter(false);
    insert.addStringParameter(newImage.lastFilename);
    std::vector<uint8_t> metadata;
    // Loaded metadata can still lack EXIF data; then the column becomes NULL. When there is EXIF
    // data, its serialized form must not be empty.
    if (newImage.extendedMetadata.hasExif()) {
        newImage.extendedMetadata.serialize(metadata);
        SL_ASSERT(metadata.size() > 0);
        insert.addBinaryParameter(metadata.data(), metadata.size());
    } else {
        insert.addNullParameter();
    }
    if (origin.length() > 0)
        insert.addBinaryParameter(origin.data(), origin.length());
    else
        insert.addNullParameter();
    insert.execute();

    // Whatever the caller put into these revision fields is replaced: an image's first revision is
    // always recorded as made by this program, with no command and no parameters.
    newRevision.revisionID = allocateRevisionID();
    newRevision.imageID = newImage.imageID;
    newRevision.modCreator = Images::EditRecord::CREATOR_THIS_PROGRAM;
    newRevision.modType = Images::EditRecord::TYPE_FIRST_REVISION;
    newRevision.modVersion = Images::EditRecord::VERSION_NO_COMMAND;
    newRevision.modParams.release();
    newRevision.isHeavy = true;
    newRevision.date = std::time(nullptr);
    newRevision.insertRow();

    newFile.fileID = allocateFileID();
    newFile.revisionID = newRevision.revisionID;
    newFile.insertRow();

    // A file on a disc cannot be edited in place: it is no active file.
    newImage.activeFileID = INVALID_ID;
    if (theMediasManager.isMediaWriteable(newFile.mediaID)) {
        newImage.activeFileID = newFile.fileID;
        newImage.lastFilename = Utils::getFileName(Utils::pathFromText(newFile.path));
        // The INSERT left active_file_id out because the file had no ID at that point, so it needs
        // a second statement. The name is now taken from the file's own path; for a file on a
        // medium that isn't writeable, the row and the record keep the lastFilename the caller
        // supplied.
        Utils::DB::Command update(*connection);
        update.create(L"UPDATE Images SET active_file_id=?, last_filename=? WHERE image_id=?");
        update.addIntParameter(newFile.fileID);
        update.addStringParameter(newImage.lastFilename);
        update.addIntParameter(newImage.imageID);
        const int32_t numRecsAffected = update.execute();
        SL_ASSERT(numRecsAffected == 1);
    }
    theRevisionsManager.enterRevision(newRevision);
    theFilesManager.enterFile(newFile);
    // The lambda captures its own copy of newImage here, so every change to the record has to come
    // before this line to reach the table in memory. It also keeps the copy independent of the
    // move below.
    afterCommit([newImage] { theImagesTable.addImage(newImage); });
    transaction.commit();

    image = std::move(newImage);
    revision = std::move(newRevision);
    file = std::move(newFile);
}

// Stores the record in the Images row and replaces the image's tags. It opens no transaction of
// its own although it runs several statements; updateImage wraps it in one so that they succeed or
// fail together. An image ID without a row trips the assertion.
void DataManager::writeImageRow(const Image& image)
{
    Lock lock(*this);
    // A column set to NULL has no question mark, so the conditions here must match those that add
    // the parameters below. With an empty description, the note "x" and no active file, the text
    // has four question marks, filled in order by time, note, file name and image ID.
    tstring sql = L"UPDATE Images SET time_created=?";
    sql += image.description.empty() ? L", description=NULL" : L", description=?";
    sql += image.note.empty() ? L", [note]=NULL" : L", [note]=?";
    sql += image.activeFileID == INVALID_ID ? L", active_file_id=NULL" : L", active_file_id=?";
    sql += L", last_filename=? WHERE image_id=?";
    Utils::DB::Command command(*connection);
    command.create(sql);
    command.addInt64Parameter(image.timeCreated);
    if (!image.description.empty())
        command.addStringParameter(image.description);
    if (!image.note.empty())
        command.addStringParameter(image.note);
    if (image.activeFileID != INVALID_ID)
        command.addIntParameter(image.activeFileID);
    command.addStringParameter(image.lastFilename);
    command.addIntParameter(image.imageID);
    const int32_t numRecsAffected = command.execute();
    SL_ASSERT(numRecsAffected == 1);

    // A record without loaded metadata leaves the stored column as it is; writing NULL for it
    // would wipe data the record merely doesn't carry. Only a record that has the metadata but no
    // EXIF data in it clears the column.
    if (image.hasExtendedMetadata()) {
        Utils::DB::Command metadataCommand(*connection);
        if (image.extendedMetadata.hasExif()) {
            std::vector<uint8_t> buf;
            image.extendedMetadata.serialize(buf);
            SL_ASSERT(buf.size() > 0);
            metadataCommand.create(L"UPDATE Images SET extended_metadata=? WHERE image_id=?");
            metadataCommand.addBinaryParameter(buf.data(), buf.size());
        } else {
            metadataCommand.create(L"UPDATE Images SET extended_metadata=NULL WHERE image_id=?");
        }
        metadataCommand.addIntParameter(image.imageID);
        const int32_t numRecordsAffected = metadataCommand.execute();
        SL_ASSERT(numRecordsAffected == 1);
    }

    theImageTagsTable.setImageTags(image.imageID, image.tags);
}

void DataManager::updateImage(const Image& image)
{
    Lock lock(*this);
    // The row and the tag assignments are stored together or not at all:
    // memory takes the image only when both are.
    Transaction transaction(connection);
    writeImageRow(image);
    // The hook is registered before the commit and holds the image by value, so it doesn't depend
    // on the caller's object.
    afterCommit([this, image] { imageRowCommitted(image); });
    transaction.commit();
}

void DataManager::imageRowCommitted(const Image& image)
{
    Lock lock(*this);
    notifyImageUpdated(image);
    refreshImageInSections(image);
}

// Hands the new record to every place that shows the image, title placements included. All
// placements get the same shared record, which is requested only if there is at least one.
void DataManager::refreshImageInSections(const Image& image)
{
    std::vector<ImgInstInfo> placements;
    theImagesTable.getImageInstances(image.imageID, INVALID_ID, true, placements);
    if (placements.empty())
        return;
    const SharedImage record = theImagesTable.shareRecord(image);
    for (const ImgInstInfo& placement : placements) {
        Section* section = getSectionUnlocked(placement.sectionID);
        section->updateInstanceImage(placement.categ, placement.imageInstanceID, record);
    }
}

// Placements and revisions are collected before anything is deleted: the loop needs the former,
// and forgetImage needs the latter to find the files in memory.
void DataManager::deleteImage(int32_t imageID)
{
    Lock lock(*this);
    std::vector<ImgInstInfo> placements;
    theImagesTable.getImageInstances(imageID, INVALID_ID, true, placements);
    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(imageID, revisions);

    // One transaction: the placements and the rows go together, and memory
    // follows only what was committed.
    Transaction transaction(connection);
    for (const ImgInstInfo& placement : placements) {
        // A title is no content item, so it is removed by section alone, with INVALID_ID in place
        // of an item ID.
        if (placement.categ == IS_TITLE) {
            deleteImageInstance(placement.sectionID, IS_TITLE, INVALID_ID);
            continue;
        }
        // The placement knows its image instance, but deleteImageInstance wants a content item, so
        // the section translates one into the other.
        Section* section = getSectionUnlocked(placement.sectionID);
        const int32_t contentItemID =
            section->findImageInstance(placement.categ, placement.imageInstanceID);
        deleteImageInstance(placement.sectionID, placement.categ, contentItemID);
    }
    // The image row refers to a file that is about to go, so that reference is cleared first.
    Utils::DB::Command command(*connection);
    command.create(L"UPDATE Images SET active_file_id=NULL WHERE image_id=?");
    command.addIntParameter(imageID);
    command.execute();
    // The order matters: the Files statement finds its rows through Revisions, so with the
    // revisions deleted first it would match nothing and leave the files behind. Each statement
    // has exactly one parameter, the image ID.
    for (const wchar_t* sql :
         {L"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE image_id=?)",
          L"DELETE FROM Revisions WHERE image_id=?", L"DELETE FROM ImageTags WHERE image_id=?",
          L"DELETE FROM Images WHERE image_id=?"}) {
        command.create(sql);
        command.addIntParameter(imageID);
        command.execute();
    }
    forgetImage(imageID, revisions);
    transaction.commit();
}

// Drops the image from the tables in memory and expects its revisions from the caller, since files
// are looked up by revision ID. deleteImage calls it before its commit, so the steps in the hook
// wait for that commit.
void DataManager::forgetImage(int32_t imageID, const std::vector<Revision>& revisions)
{
    Lock lock(*this);
    theImageTagsTable.removeImage(imageID);
    for (const Revision& revision : revisions)
        theFilesManager.removeRevisionFiles(revision.revisionID);
    theRevisionsManager.removeImageRevisions(imageID, revisions);
    // Observers are told last, when the image has left the table and its cached thumbnail has been
    // deleted.
    afterCommit([this, imageID] {
        Lock lock(*this);
        theImagesTable.removeImage(imageID);
        deleteCachedThumbnail(imageID);
        notifyObservers([&](DataManagerObserver* observer) { observer->onImageDeleted(imageID); });
    });
}

// Checks only the active file; an image without one is left alone. The image must exist.
void DataManager::refreshImage(int32_t imageID)
{
    Lock lock(*this);
    Image image;
    const bool ok = getImage(imageID, image);
    SL_ASSERT(ok);
    if (image.activeFileID != INVALID_ID)
        refreshImageFile(image.activeFileID, false);
}

// Acts only on a changed or missing file and returns without effect for any other state. The file
// is then attached to the image again from its recorded path, with contents that start out empty.
void DataManager::refreshImageFile(int32_t fileID, bool makeThumbnailNow, const Utils::VolumeTimes* volume)
{
    Lock lock(*this);
    const FileState state = getActiveFileState(fileID, volume);
    if (state != FILE_CHANGED && state != FILE_MISSING)
        return;
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    FileContents contents;
    attachFileToImage(file.getFullPath(), fileID, contents, makeThumbnailNow, false);
}

// Works out which recorded files moved with the folder by looking at the disk: a file counts as
// moved if it is gone from the old path and a file exists at the matching new one. Files found at
// neither place are not passed on.
void DataManager::folderRenamed(const std::filesystem::path& oldPath,
                                const std::filesystem::path& newPath)
{
    SL_ASSERT(folderEndsWithSlash(oldPath));
    SL_ASSERT(folderEndsWithSlash(newPath));
    Lock lock(*this);
    BackgroundTasksSuspender suspender(*this, true);
    const tstring oldFolder = folderText(oldPath);
    const tstring newFolder = folderText(newPath);

    std::vector<int32_t> fileIDs;
    getFilesUnderFolders({oldPath}, fileIDs);
    std::vector<RenamedFile> renamed;
    for (int32_t fileID : fileIDs) {
        RevisionFile file;
        theFilesManager.getFile(fileID, file);
        const tstring path = Utils::pathToText(file.getFullPath());
        bool isFile = false;
        if (Utils::getPathType(file.getFullPath(), isFile))
            continue; // still there: the rename did not move this file
        // The part below the folder is kept and put behind the new name. With "/pics/old/" (10
        // characters) renamed to "/pics/new/", "/pics/old/a/b.jpg" leaves "a/b.jpg" and becomes
        // "/pics/new/a/b.jpg". Both folders need their trailing slash for this to join correctly.
        const std::filesystem::path moved =
            Utils::pathFromText(newFolder + path.substr(oldFolder.size()));
        if (Utils::getPathType(moved, isFile) && isFile)
            renamed.push_back({fileID, {}, moved});
    }
    updateRenamedFiles(renamed);
}

void DataManager::getFilesUnderFolders(const std::vector<std::filesystem::path>& folders,
                                       std::vector<int32_t>& fileIDs)
{
    Lock lock(*this);
    theMediasManager.refreshMedias();
    // Cleared before the check, so no folders means an empty result. The query also needs at least
    // one condition after its WHERE.
    fileIDs.clear();
    if (folders.empty())
        return;

    // A folder holds exactly the rows of its medium whose relative path
    // starts with the folder's own: compared as a prefix, character by
    // character, so no character of a name acts as a pattern.
    tstring sql = L"SELECT file_id FROM Files WHERE ";
    // One condition with three parameters per folder, joined by OR in a single query. A file below
    // two nested folders of the list is therefore still returned once.
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i > 0)
            sql += L" OR ";
        sql += L"((media_id=?) AND (substr(file_path, 1, ?)=?))";
    }
    Utils::DB::Command command(*connection);
    command.create(sql);
    for (const std::filesystem::path& folder : folders) {
        SL_ASSERT(folderEndsWithSlash(folder));
        tstring root;
        tstring rest;
        const bool ok = Utils::splitRoot(folder, root, rest);
        SL_ASSERT(ok);
        // A folder that is the root itself has an empty rest and must stay without a slash: the
        // length is then 0, two empty texts are compared, and the medium alone decides. For
        // "pics/old/" the parameters are 9 and that text.
        if (!rest.empty())
            Utils::ensureTrailingSlash(rest);
        Media media;
        // An unknown medium still binds a value, INVALID_ID, because leaving it out would shift
        // the parameters of the folders after it.
        command.addIntParameter(theMediasManager.getMediaByRootPath(root, media) ? media.mediaID
                                                                                 : INVALID_ID);
        command.addIntParameter(int32_t(rest.size()));
        command.addStringParameter(rest);
    }
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext())
        fileIDs.push_back(recSet.getInt(0));
}

// Collects the files of all revisions of the images, not just the active or current ones.
void DataManager::getFilesOfImages(const std::set<int32_t>& imageIDs, std::set<int32_t>& fileIDs)
{
    Lock lock(*this);
    fileIDs.clear();
    // Visited, not copied: a refresh asks for every image of a large
    // catalogue.
    for (int32_t imageID : imageIDs) {
        theRevisionsManager.visitImageRevisions(imageID, [&](const Revision& revision) {
            // The end position is only a hint to the set: it makes insertion cheap when IDs arrive
            // in ascending order, and any other order or a repeated ID still gives a correct set.
            theFilesManager.visitRevisionFiles(revision.revisionID,
                                               [&](const RevisionFile& file) { fileIDs.insert(fileIDs.end(), file.fileID); });
        });
    }
}

// Returns the first file of the current revision that is neither the avoided file nor on the
// avoided medium, and whose medium is writeable. INVALID_ID means that no file qualifies; nothing
// is stored here, the choice is only returned.
int32_t DataManager::chooseActiveFile(int32_t imageID, int32_t avoidFileID, int32_t avoidMediaID)
{
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(theRevisionsManager.getCurrentRevisionID(imageID), files);
    for (const RevisionFile& file : files) {
        if (file.fileID != avoidFileID && file.mediaID != avoidMediaID
            && theMediasManager.isMediaWriteable(file.mediaID))
            return file.fileID;
    }
    return INVALID_ID;
}

void DataManager::getAllImageIDs(std::vector<int32_t>& imageIDs)
{
    Lock lock(*this);
    imageIDs.clear();
    Utils::DB::Recordset recSet;
    recSet.open(*connection, L"SELECT image_id FROM Images");
    for (; !recSet.isEOF(); recSet.moveNext())
        imageIDs.push_back(recSet.getInt(0));
}

namespace {

// Filters the list only if something would survive. If one of three revisions passes, that one
// remains and the result is true; if none passes, all three stay and the result is false, so a
// caller can apply several filters in turn without ending up with nothing. An empty list gives
// false. The test can run twice on a revision, so it must give the same answer both times.
template <typename Test>
bool narrow(std::vector<Revision>& revisions, Test test)
{
    if (std::none_of(revisions.begin(), revisions.end(), test))
        return false;
    revisions.erase(std::remove_if(revisions.begin(), revisions.end(),
                                   [&](const Revision& r) { return !test(r); }),
                    revisions.end());
    return true;
}

} // namespace

bool DataManager::keepRevisionsWithFiles(std::vector<Revision>& revisions)
{
    return narrow(revisions, [](const Revision& revision) {
        std::vector<RevisionFile> files;
        theFilesManager.getRevisionFiles(revision.revisionID, files);
        return !files.empty();
    });
}

// The test looks at the image, not the revision, so revisions of the same image stay or go
// together. A title placement counts as well.
bool DataManager::keepRevisionsOfPlacedImages(std::vector<Revision>& revisions)
{
    return narrow(revisions, [](const Revision& revision) {
        return theImagesTable.hasImageInstances(revision.imageID, INVALID_ID, true);
    });
}

bool DataManager::keepCurrentRevisions(std::vector<Revision>& revisions)
{
    return narrow(revisions, [](const Revision& revision) {
        return theRevisionsManager.getCurrentRevisionID(revision.imageID) == revision.revisionID;
    });
}

void DataManager::getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                                    std::vector<ImgInstInfo>& placements)
{
    theImagesTable.getImageInstances(imageID, sectionID, includeTitle, placements);
}

bool DataManager::imageHasInstances(int32_t imageID, int32_t sectionID, bool includeTitle)
{
    return theImagesTable.hasImageInstances(imageID, sectionID, includeTitle);
}

} // namespace Data
