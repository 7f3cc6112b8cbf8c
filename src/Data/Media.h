// One medium of the media library: a disk, a removable disk, a network share
// or a disc that holds (or held) catalogued files. A row of the Medias table
// plus whether the medium is present now.
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>

namespace Utils::DB {
class Command;
class Recordset;
} // namespace Utils::DB

namespace Data {

class Media {
public:
    int32_t mediaID = INVALID_ID;
    // The GUID of the medium's identification file (36 characters, no
    // braces); empty for a medium known only by drive type and serial number.
    tstring umi;
    tstring description;
    int64_t dateAdded = 0;
    // The mount point with a trailing "/", at most MediasManager::MAX_MEDIA_ROOT_PATH.
    tstring rootPath;
    // 2 removable, 3 fixed, 4 network, 5 CD or DVD (Data::Drive's numbers).
    uint32_t driveType = 0;
    tstring volumeLabel;     // empty when unreadable
    uint32_t serialNumber = 0; // 0 when unreadable
    tstring shellDisplayName;
    tstring shellTypeName;
    // Present now at rootPath; never stored.
    bool isConnected = false;

    bool operator==(const Media& other) const = default;

    // "Removable Drive", "Hard Drive", "Network Drive" or "CD Drive"; any
    // other type fails the assertion check.
    tstring getDriveTypeName() const;
    bool isFloppy() const;

    // A new row with every column (ids included), or the row of mediaID
    // without its ids; the command then holds the statement to execute.
    void writeFields(Utils::DB::Command& command, bool withIDs) const;
    // Every field from a row of "SELECT * FROM Medias"; not connected.
    void readFields(const Utils::DB::Recordset& recSet);
};

} // namespace Data
