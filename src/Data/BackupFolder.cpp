/*
 * Chooses the default backup folder and writes the readme that goes into it. getDefault looks for
 * a fixed disk other than the one with the documents and takes the first on which userCanCreate
 * accepts a folder named after the user; failing that, it falls back to a folder beside the
 * documents folder. userCanCreate only tests and creates nothing, so the caller has to create the
 * folder before writeReadme.
 */
#include "Data/BackupFolder.h"

#include "Data/Drive.h"
#include "Utils/Buffer.h"
#include "Utils/DiskValidator.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Data::BackupFolder {

namespace {

constexpr uint32_t STR_BACKUP_FOLDER_NAME = 6334;
constexpr uint32_t STR_README_NAME = 6374;
constexpr uint32_t STR_README_TEXT = 6375;

// The mount point of the volume that holds the path, or empty.
std::filesystem::path volumeRootOf(const std::filesystem::path& path)
{
    Utils::Volume volume;
    if (!Utils::VolumeTable::findVolumeOf(path, volume))
        return {};
    return volume.mount.mountPoint.lexically_normal();
}

std::filesystem::path withoutTrailingSlash(const tstring& root)
{
    std::filesystem::path path = Utils::pathFromText(root).lexically_normal();
    // A trailing slash shows as an empty file name, and parent_path removes it: "/mnt/disk/"
    // becomes "/mnt/disk". This matters because paths with and without the slash compare as
    // different. "/" has no file name either, but must stay as it is.
    if (path.has_filename() || path == path.root_path())
        return path;
    return path.parent_path();
}

bool readUserName(tstring& name)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // A user without an entry gives error 0 and a null result, so ENOENT is logged in that case.
    // The name lies in the local buffer and is copied before the return.
    if (error != 0 || found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0') {
        const Utils::Exceptions::SystemException e(L"getpwuid_r() failed",
                                                  uint32_t(error != 0 ? error : ENOENT));
        Logging::logException(Logging::getCategory("getDefaultDatabaseBackupFolder"), e,
                              L"Can't get username.");
        return false;
    }
    name = Utils::fromUtf8(found->pw_name);
    return true;
}

} // namespace

tstring getUserFolderName(const std::filesystem::path& folder)
{
    tstring user;
    if (!readUserName(user))
        return {};
    Utils::DiskValidator validator(folder);
    return validator.getValidDirectoryName(user, 0);
}

bool userCanCreate(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder;
    std::error_code ec;
    // Climbs to the nearest ancestor that exists: for "/mnt/d/Backup/ann" with only "/mnt/d"
    // present, that one is tested. symlink_status does not follow links, so a dangling link stops
    // the climb and is then refused by is_directory, which does follow them.
    while (!std::filesystem::exists(std::filesystem::symlink_status(existing, ec))) {
        if (!existing.has_relative_path())
            return false;
        existing = existing.parent_path();
    }
    if (!std::filesystem::is_directory(existing, ec))
        return false;
    // Creating an entry in a directory takes both write and search permission.
    return access(existing.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path getDefault()
{
    const std::filesystem::path documents = Utils::getDocumentsFolder();
    const tstring backupName = Utils::StringTable::load(STR_BACKUP_FOLDER_NAME);
    const std::filesystem::path documentsRoot = volumeRootOf(documents);

    std::vector<tstring> roots;
    Drive::getLogicalDrives(roots);
    for (const tstring& root : roots) {
        Drive drive(root);
        if (drive.getDriveType() != Drive::DRIVE_FIXED || drive.isRamDisk())
            continue;
        const std::filesystem::path mountPoint = withoutTrailingSlash(root);
        // Passes over the volume that holds the documents, so that the backup lands on another
        // one.
        if (mountPoint == documentsRoot)
            continue;
        const std::filesystem::path base = mountPoint / Utils::pathFromText(backupName);
        const tstring user = getUserFolderName(base);
        // Ends the whole search, not just this drive, and goes straight to the fallback, whose
        // path needs no user name.
        if (user.empty())
            break;
        const std::filesystem::path candidate = base / Utils::pathFromText(user);
        if (userCanCreate(candidate))
            return candidate;
    }
    return documents.parent_path() / Utils::pathFromText(backupName);
}

std::string readmeBytes()
{
    tstring readme = Utils::StringTable::load(STR_README_TEXT);
    Utils::lfToCrlf(readme);
    return Utils::toUtf8(readme);
}

bool writeReadme(const std::filesystem::path& folder)
{
    const std::filesystem::path path =
        folder / Utils::pathFromText(Utils::StringTable::load(STR_README_NAME));
    std::error_code ec;
    // The link itself is checked, not what it points to, so even a dangling link counts as present
    // and nothing is written through it.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return false;
    const std::string bytes = readmeBytes();
    Utils::Buffer buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    Utils::writeFile(path, buffer);
    return true;
}

} // namespace Data::BackupFolder
