/*
 * Answers questions about one drive from values read on first demand and then kept in the object.
 * The volume data is read in one go, from the description of a simulated drive if there is one and
 * otherwise from the volume table. Disk space has a separate cached read, which needs the volume
 * data first to know whether the drive is simulated. Failed reads are remembered like successful
 * ones, so asking the same object again does not retry.
 */
#include "Data/Drive.h"

#include "Data/MessageTexts.h"
#include "Data/SimulatedDrive.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <algorithm>

#include <unistd.h>

namespace Data {

namespace {

// The texts of drive types 2 to 5.

uint32_t driveTypeOf(Utils::VolumeKind kind)
{
    // There is no default case: Fixed, and a kind not listed here, end at DRIVE_FIXED below.
    switch (kind) {
    case Utils::VolumeKind::Removable:
    case Utils::VolumeKind::RamDisk:
        return Drive::DRIVE_REMOVABLE;
    case Utils::VolumeKind::Optical:
        return Drive::DRIVE_CDROM;
    case Utils::VolumeKind::Network:
        return Drive::DRIVE_REMOTE;
    case Utils::VolumeKind::Fixed:
        break;
    }
    return Drive::DRIVE_FIXED;
}

// Works on the text alone, without touching the disk or resolving symbolic links:
// "/media/x/../usb" becomes "/media/usb/".
tstring normalizeRoot(const tstring& rootPath)
{
    SL_ASSERT(!rootPath.empty());
    tstring root = Utils::pathToText(Utils::pathFromText(rootPath).lexically_normal());
    Utils::ensureTrailingSlash(root);
    return root;
}

} // namespace

Drive::Drive(const tstring& root) : rootPath(normalizeRoot(root)) {}

void Drive::readVolumeInformation()
{
    if (volumeRead)
        return;
    // Set before reading, so that a drive without a volume is not looked up again by each getter.
    volumeRead = true;
    // Stays in force if neither lookup below succeeds, and isReady then reports false.
    driveType = DRIVE_NO_ROOT_DIR;

    int32_t simulatedType = 0;
    int32_t maxSpeed = 0;
    // Asked first because a simulated drive is a folder inside some other volume. That is also why
    // its file system comes from findVolumeOf, which gets the volume around the path, and not from
    // findVolume.
    if (SimulatedDrive::getInfo(rootPath, simulatedType, simulatedCapacity, maxSpeed, volumeLabel,
                                serialNumber)) {
        isSimulated = true;
        driveType = simulatedType == SimulatedDrive::TYPE_REMOVABLE ? DRIVE_REMOVABLE : DRIVE_CDROM;
        labelValid = serialValid = true;
        Utils::Volume host;
        if (Utils::VolumeTable::findVolumeOf(Utils::pathFromText(rootPath), host))
            fileSystemName = Utils::fromUtf8(host.mount.fsType);
        // Leaves systemVolume and ramDisk false, so the volume below a simulated drive does not
        // keep an identification file out of it.
        return;
    }

    Utils::Volume volume;
    if (!Utils::VolumeTable::findVolume(Utils::pathFromText(rootPath), volume))
        return;
    driveType = driveTypeOf(volume.kind);
    systemVolume = Utils::VolumeTable::isSystemVolume(volume.mount);
    ramDisk = volume.kind == Utils::VolumeKind::RamDisk;
    volumeLabel = Utils::fromUtf8(volume.label);
    // Valid even when the label is empty: a volume was found, and isReady relies on that. The
    // serial number has a flag of its own because a volume may lack one.
    labelValid = true;
    serialNumber = volume.serialNumber;
    serialValid = volume.hasSerialNumber;
    fileSystemName = Utils::fromUtf8(volume.mount.fsType);
}

bool Drive::mayHoldIdentificationFile()
{
    readVolumeInformation();
    if (!isReady() || systemVolume || ramDisk)
        return false;
    // access checks the rights of the real user id and also fails for writing on a read-only file
    // system.
    return ::access(Utils::pathFromText(rootPath).c_str(), W_OK) == 0;
}

uint32_t Drive::getDriveType()
{
    readVolumeInformation();
    return driveType;
}

bool Drive::isRamDisk()
{
    readVolumeInformation();
    return ramDisk;
}

bool Drive::getDiskSpace(uint64_t& total, uint64_t& free)
{
    if (!spaceRead) {
        spaceRead = true;
        // Must come before the isSimulated test below, which would otherwise see the default
        // value.
        readVolumeInformation();
        spaceValid = Utils::VolumeTable::getDiskSpace(Utils::pathFromText(rootPath), totalBytes,
                                                      freeBytes);
        // A simulated disc holds what its description says, at most what
        // the disk below it still has room for.
        if (spaceValid && isSimulated) {
            totalBytes = simulatedCapacity;
            // With a capacity of 700 MB, a host with 50 GB free gives 700 MB free, and one with
            // 200 MB free gives 200 MB.
            freeBytes = std::min(freeBytes, simulatedCapacity);
        }
    }
    if (!spaceValid)
        return false;
    total = totalBytes;
    free = freeBytes;
    return true;
}

// True with an empty label means a volume without a name; false means no volume was found.
bool Drive::getVolumeLabel(tstring& label)
{
    readVolumeInformation();
    if (!labelValid)
        return false;
    label = volumeLabel;
    return true;
}

bool Drive::getSerialNumber(uint32_t& serial)
{
    readVolumeInformation();
    if (!serialValid)
        return false;
    serial = serialNumber;
    return true;
}

bool Drive::getFileSystemName(tstring& name)
{
    readVolumeInformation();
    name = fileSystemName;
    return true;
}

bool Drive::getShellNames(tstring& displayName, tstring& typeName)
{
    const uint32_t type = getDriveType();
    if (type < DRIVE_REMOVABLE || type > DRIVE_CDROM)
        return false;
    tstring folder = rootPath;
    // Drops the trailing slash for display, but keeps the root "/" from becoming empty.
    if (folder.size() > 1)
        folder.pop_back();
    displayName = volumeLabel.empty() ? folder : Utils::formatted(L"%s (%s)", volumeLabel, folder);
    // The texts must have consecutive ids in the order of types 2 to 5: type 2 loads the first,
    // type 5 the one three further on.
    typeName = Utils::StringTable::load(STR_REMOVABLE_DRIVE + (type - DRIVE_REMOVABLE));
    return true;
}

bool Drive::isReady()
{
    const uint32_t type = getDriveType();
    tstring label;
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR && getVolumeLabel(label);
}

// Reads the mount table anew on each call and gives the roots the trailing slash that getRootPath
// has.
void Drive::getLogicalDrives(std::vector<tstring>& roots)
{
    roots.clear();
    for (const Utils::MountEntry& mount :
         Utils::VolumeTable::filterMounts(Utils::MountTable::read())) {
        tstring root = Utils::pathToText(mount.mountPoint);
        Utils::ensureTrailingSlash(root);
        roots.push_back(root);
    }
}

const wchar_t* Drive::driveTypeToString(uint32_t type)
{
    // Indexed by the number of the type, so the order must follow the DriveType enum.
    static const wchar_t* const names[] = {L"DRIVE_UNKNOWN",   L"DRIVE_NO_ROOT_DIR",
                                           L"DRIVE_REMOVABLE", L"DRIVE_FIXED",
                                           L"DRIVE_REMOTE",    L"DRIVE_CDROM",
                                           L"DRIVE_RAMDISK"};
    if (type >= std::size(names))
        return L"<invalid drive type>";
    return names[type];
}

tstring Drive::formatSerialNumber(uint32_t serial)
{
    // 0x1A2B3C4D splits into 1A2B and 3C4D; a small serial such as 5 is padded to "0000-0005".
    return Utils::formatted(L"%04X-%04X", unsigned(serial >> 16), unsigned(serial & 0xFFFF));
}

} // namespace Data
