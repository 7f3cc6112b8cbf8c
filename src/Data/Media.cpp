/*
 * Maps a medium to and from its row in Medias and names its drive type. writeFields and readFields
 * cover the same columns, so a new column has to be added to both, and in writeFields to both
 * statements.
 */
#include "Data/Media.h"

#include "Data/Drive.h"
#include "Data/MessageTexts.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace Data {

namespace {


} // namespace

tstring Media::getDriveTypeName() const
{
    // The texts are numbered in the order of the drive types, DRIVE_REMOVABLE having offset 0, so
    // a type outside the range would load an unrelated string.
    SL_ASSERT(driveType >= Drive::DRIVE_REMOVABLE && driveType <= Drive::DRIVE_CDROM);
    return Utils::StringTable::load(STR_REMOVABLE_DRIVE + (driveType - Drive::DRIVE_REMOVABLE));
}

bool Media::isFloppy() const
{
    // No drive letters here: a floppy is known by the type name that its
    // drive was given.
    return driveType == Drive::DRIVE_REMOVABLE && shellTypeName.find(L"Floppy") != tstring::npos;
}

void Media::writeFields(Utils::DB::Command& command, bool withIDs) const
{
    if (withIDs) {
        command.create(L"INSERT INTO Medias (media_id, unique_id, root_path, win32_drive_type, "
                       L"volume_label, serial_number, shell_display_name, shell_type_name, "
                       L"description, date_added) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        command.addIntParameter(mediaID);
        // An empty id is stored as null, which readFields turns back into an empty string.
        if (umi.empty())
            command.addNullParameter();
        else
            command.addStringParameter(umi);
    } else {
        command.create(L"UPDATE Medias SET root_path=?, win32_drive_type=?, volume_label=?, "
                       L"serial_number=?, shell_display_name=?, shell_type_name=?, "
                       L"description=?, date_added=? WHERE media_id=?");
    }
    // Both statements list these eight columns in the same order, so one run of parameters serves
    // either.
    command.addStringParameter(rootPath);
    command.addInt64Parameter(driveType);
    command.addStringParameter(volumeLabel);
    command.addInt64Parameter(serialNumber);
    command.addStringParameter(shellDisplayName);
    command.addStringParameter(shellTypeName);
    command.addStringParameter(description);
    command.addInt64Parameter(dateAdded);
    // The last placeholder of the UPDATE is the id in its WHERE clause; the INSERT had it first.
    if (!withIDs)
        command.addIntParameter(mediaID);
}

void Media::readFields(const Utils::DB::Recordset& recSet)
{
    mediaID = recSet.getInt("media_id");
    umi = recSet.isNull("unique_id") ? tstring() : recSet.getString("unique_id");
    rootPath = recSet.getString("root_path");
    driveType = static_cast<uint32_t>(recSet.getInt64("win32_drive_type"));
    volumeLabel = recSet.getString("volume_label");
    // Serial numbers are unsigned 32-bit; older rows may hold them signed.
    serialNumber = static_cast<uint32_t>(recSet.getInt64("serial_number"));
    shellDisplayName = recSet.getString("shell_display_name");
    shellTypeName = recSet.getString("shell_type_name");
    description = recSet.getString("description");
    dateAdded = recSet.getInt64("date_added");
    // Not a column of the table: a medium just read counts as not connected.
    isConnected = false;
}

} // namespace Data
