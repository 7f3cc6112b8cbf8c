// What the program knows of one drive, addressed by its root: the mount
// point of a volume (with a trailing "/"), or the folder of a simulated
// drive. Its type, space, label, serial number, file system and display
// names are each read at most once per object, so a caller that wants to
// notice a changed medium builds a new Drive.
//
// Drive types keep the numbers that the Medias table stores (2 removable,
// 3 fixed, 4 network, 5 CD or DVD). A folder that holds a valid "Simulated
// Drive Info.txt" reports the type, label and serial number that it
// describes (CD, DVD, CD-R and DVD-R as type 5, Removable as type 2).
//
// A Drive never throws after construction: what cannot be read gives false
// or an empty value.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <vector>

namespace Data {

class Drive {
public:
    enum DriveType : uint32_t {
        DRIVE_UNKNOWN = 0,
        DRIVE_NO_ROOT_DIR = 1,
        DRIVE_REMOVABLE = 2,
        DRIVE_FIXED = 3,
        DRIVE_REMOTE = 4,
        DRIVE_CDROM = 5,
        DRIVE_RAMDISK = 6,
    };

    // The root gains a trailing "/"; an empty root fails the assertion check.
    explicit Drive(const tstring& rootPath);

    const tstring& getRootPath() const { return rootPath; }

    // A RAM disk (Utils::VolumeKind::RamDisk) reports DRIVE_REMOVABLE: the
    // media library keeps only types 2 to 5, and like a removable disk it
    // is no place where a file stays for good, so a copy on a fixed disk is
    // always preferred to one there.
    uint32_t getDriveType();
    // Whether the volume loses what it holds at a restart: no file of the
    // program's own goes there, and nothing is kept there by default.
    bool isRamDisk();
    // Total size and free space that the user may fill; false (outputs
    // untouched) when they cannot be read.
    bool getDiskSpace(uint64_t& total, uint64_t& free);
    // False when the volume's information cannot be read (no volume there).
    bool getVolumeLabel(tstring& label);
    bool getSerialNumber(uint32_t& serialNumber);
    // Always true; empty when unknown.
    bool getFileSystemName(tstring& name);
    // The names that the desktop shows for the drive.
    bool getShellNames(tstring& displayName, tstring& typeName);
    // A drive of a known type with a readable volume.
    bool isReady();
    // Whether the program may put a file of its own (the media
    // identification file) into the root: not on the system's own file
    // systems (VolumeTable::isSystemVolume), nor on a RAM disk, nor where the
    // user running the program may not write. A simulated drive is a folder
    // of the user's.
    bool mayHoldIdentificationFile();

    // The roots of every volume, in mount order.
    static void getLogicalDrives(std::vector<tstring>& roots);
    static const wchar_t* driveTypeToString(uint32_t type);
    // "1A2B-3C4D": the high 16 bits first.
    static tstring formatSerialNumber(uint32_t serialNumber);

private:
    void readVolumeInformation();

    tstring rootPath;
    bool volumeRead = false;
    uint32_t driveType = DRIVE_UNKNOWN;
    bool labelValid = false;
    bool serialValid = false;
    tstring volumeLabel;
    uint32_t serialNumber = 0;
    tstring fileSystemName;
    bool systemVolume = false;
    bool ramDisk = false;
    bool isSimulated = false;
    uint64_t simulatedCapacity = 0;
    bool spaceRead = false;
    bool spaceValid = false;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};

} // namespace Data
