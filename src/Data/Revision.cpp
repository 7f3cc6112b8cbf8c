/*
 * Moves a revision between memory, the Revisions table and a flat byte record, and names it for
 * display. SQL parameters are bound by position, so a statement's column list and its sequence of
 * add calls must change together. Both writes take the data lock and insist on exactly one
 * affected row. They change the database alone: the records RevisionsManager keeps in memory are
 * brought up to date through its own enter and remove calls.
 */
#include "Data/Revision.h"

#include "Data/DataManager.h"
#include "Images/EditCommands.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <cstring>

namespace Data {

namespace {

constexpr uint32_t STR_ORIGINAL_IMAGE = 440;
constexpr uint32_t STR_EXTERNAL_EDITOR = 441;
constexpr uint32_t STR_UNKNOWN = 403;

// Lowest byte first whatever the machine's byte order, and p is left just past the word, so
// successive calls lay fields end to end. 0x00010000 is written as 00 00 01 00.
void put32(uint8_t*& p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        *p++ = uint8_t(value >> (8 * i));
}

void put64(uint8_t*& p, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        *p++ = uint8_t(value >> (8 * i));
}

// Binds the file columns: date, width, height, file_size, file_sig.
void bindFileColumns(Utils::DB::Command& command, const Revision& revision)
{
    // This order is shared by the tail of the INSERT's column list and the head of the UPDATE's
    // SET list; a change here must be made in both statements.
    command.addInt64Parameter(revision.date);
    command.addIntParameter(revision.width);
    command.addIntParameter(revision.height);
    command.addIntParameter(revision.fileSize);
    Utils::DB::writeBinaryValue(command, revision.fileSig.data(), Revision::SIGNATURE_LENGTH);
}

} // namespace

tstring Revision::getDescription() const
{
    // The type is only interpreted for this program's own edits, so the creator has to be tested
    // before it.
    if (modCreator != Images::EditRecord::CREATOR_THIS_PROGRAM)
        return Utils::StringTable::load(STR_UNKNOWN);
    if (modType == Images::EditRecord::TYPE_FIRST_REVISION)
        return Utils::StringTable::load(STR_ORIGINAL_IMAGE);
    if (modType == Images::EditRecord::TYPE_EXTERNAL_EDITOR)
        return Utils::StringTable::load(STR_EXTERNAL_EDITOR);
    // Only the four fields of the edit record are needed to build the command, which is asked for
    // its name and then discarded. A record that yields no command is shown as unknown.
    Images::EditRecord record;
    record.modCreator = modCreator;
    record.modType = modType;
    record.modVersion = modVersion;
    record.modParams = modParams;
    std::unique_ptr<Images::ImageEditCmd> command = Images::createEditCommand(record);
    if (!command)
        return Utils::StringTable::load(STR_UNKNOWN);
    return command->getName();
}

void Revision::readRow(const Utils::DB::Recordset& recSet)
{
    revisionID = recSet.getInt("revision_id");
    imageID = recSet.getInt("image_id");
    modCreator = recSet.getInt("mod_creator");
    modType = recSet.getInt("mod_type");
    modVersion = recSet.getInt("mod_version");
    // Emptied first because the object may be reused for row after row, as RevisionsManager::load
    // does; a row without parameters would otherwise keep those of the row before.
    modParams.release();
    if (recSet.getActualSize("mod_params") > 0)
        Utils::DB::readBinaryField(recSet, "mod_params", modParams);
    isHeavy = recSet.getBool("heavy");
    date = recSet.getInt64("date");
    width = recSet.getInt("width");
    height = recSet.getInt("height");
    fileSize = recSet.getInt("file_size");
    Utils::DB::readBinaryValue(recSet, "file_sig", fileSig.data(), SIGNATURE_LENGTH);
}

void Revision::insertRow() const
{
    SL_ASSERT(revisionID != INVALID_ID);
    Utils::Synchronize::Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"INSERT INTO Revisions (revision_id, image_id, mod_creator, mod_type, "
                   L"mod_version, mod_params, heavy, date, width, height, file_size, file_sig) "
                   L"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    command.addIntParameter(revisionID);
    command.addIntParameter(imageID);
    command.addIntParameter(modCreator);
    command.addIntParameter(modType);
    command.addIntParameter(modVersion);
    // Stored as NULL, which readRow turns back into an empty buffer.
    if (modParams.empty())
        command.addNullParameter();
    else
        Utils::DB::writeBinaryField(command, modParams);
    command.addBoolParameter(isHeavy);
    bindFileColumns(command, *this);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

void Revision::updateFileInfo() const
{
    Utils::Synchronize::Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"UPDATE Revisions SET date=?, width=?, height=?, file_size=?, file_sig=? "
                   L"WHERE revision_id=?");
    bindFileColumns(command, *this);
    // Bound last because its placeholder, in the WHERE clause, follows the five file columns. A
    // revision without a stored row affects 0 rows and fails the assertion check below.
    command.addIntParameter(revisionID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

void Revision::serializeTo(Utils::Buffer& buffer) const
{
    const uint32_t paramsLength = uint32_t(modParams.length());
    // The fixed part is 8 words (32 bytes), the heavy flag (1), the date (8), three more words
    // (12) and the signature (20), 73 in all; 10 bytes of parameters give a total of 83. The total
    // counts the whole record, including the version and the length word itself. Adding a field
    // means changing SERIALIZED_FIXED_SIZE too, or the writes below run past the buffer.
    const uint32_t total = SERIALIZED_FIXED_SIZE + paramsLength;
    buffer.resize(total);
    uint8_t* p = buffer.data();
    put32(p, SERIALIZED_VERSION);
    put32(p, total);
    put32(p, uint32_t(revisionID));
    put32(p, uint32_t(imageID));
    put32(p, uint32_t(modCreator));
    put32(p, uint32_t(modType));
    put32(p, uint32_t(modVersion));
    put32(p, paramsLength);
    // An empty buffer may have no data pointer, and memcpy must not be given a null one even for 0
    // bytes.
    if (paramsLength > 0)
        std::memcpy(p, modParams.data(), paramsLength);
    p += paramsLength;
    *p++ = isHeavy ? 1 : 0;
    put64(p, uint64_t(date));
    put32(p, uint32_t(width));
    put32(p, uint32_t(height));
    put32(p, uint32_t(fileSize));
    std::memcpy(p, fileSig.data(), SIGNATURE_LENGTH);
}

} // namespace Data
