/*
 * Stores and deletes rows of the Files table and works out where a stored copy lies at present.
 * The record holds only a medium's id and a relative path, so connection and root are asked of
 * theMediasManager on each call and are not kept here. Both row changes run under the data lock.
 */
#include "Data/RevisionFile.h"

#include "Data/DataManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

namespace Data {

const RevisionFile RevisionFile::NO_FILE;

bool RevisionFile::isConnected() const
{
    // The record of no file names no medium, so it is answered here without a lookup.
    if (fileID == INVALID_ID)
        return false;
    return theMediasManager.isMediaConnected(mediaID);
}

std::filesystem::path RevisionFile::getFullPath() const
{
    // Joined as plain text, which relies on the root's trailing separator: "/mnt/a/" and "b/c.jpg"
    // give "/mnt/a/b/c.jpg". Whether the medium is connected is not checked here; isConnected
    // tells that.
    SL_ASSERT(fileID != INVALID_ID);
    Media media;
    theMediasManager.getMedia(mediaID, media);
    return Utils::pathFromText(media.rootPath + path);
}

void RevisionFile::readRow(const Utils::DB::Recordset& recSet)
{
    fileID = recSet.getInt("file_id");
    revisionID = recSet.getInt("revision_id");
    mediaID = recSet.getInt("media_id");
    path = recSet.getString("file_path");
    timeModified = recSet.getInt64("time_modified");
    fixedTimestamp = recSet.getInt64("fixed_timestamp");
}

void RevisionFile::insertRow() const
{
    SL_ASSERT(fileID != INVALID_ID);
    Utils::Synchronize::Lock lock(theDataManager);
    Utils::DB::ConnectionPtr db = DataManager::getConnection();
    SL_ASSERT(db != nullptr);
    Utils::DB::Command command(*db);
    command.create(L"INSERT INTO Files (file_id, revision_id, media_id, file_path, "
                   L"time_modified, fixed_timestamp) VALUES (?, ?, ?, ?, ?, ?)");
    // In the order of the column list above, since the placeholders have no names.
    command.addIntParameter(fileID);
    command.addIntParameter(revisionID);
    command.addIntParameter(mediaID);
    command.addStringParameter(path);
    command.addInt64Parameter(timeModified);
    command.addInt64Parameter(fixedTimestamp);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

void RevisionFile::deleteRow() const
{
    // The row is found by fileID alone; the other fields may be out of date. Deleting the same
    // file twice fails the assertion check below, because the second statement affects no row.
    SL_ASSERT(fileID != INVALID_ID);
    Utils::Synchronize::Lock lock(theDataManager);
    Utils::DB::ConnectionPtr db = DataManager::getConnection();
    SL_ASSERT(db != nullptr);
    Utils::DB::Command command(*db);
    command.create(L"DELETE FROM Files WHERE file_id=?");
    command.addIntParameter(fileID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

} // namespace Data
