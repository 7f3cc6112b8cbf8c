/*
 * Keeps the known media in memory in step with the Medias table and finds out which of them are
 * present. The state is allMedias, guarded by the data manager's lock, which nested calls take
 * again, so it must be reentrant. init loads the rows first; then detectMedia recognizes what is
 * at a root by its identification file, or by drive type and serial number, adds or updates the
 * row, and has setConnected make it the one connected medium of that root. Observers hear of
 * changes through notifyMediaChanged. askToConnectMedia uses the same detection when a medium is
 * missing.
 */
#include "Data/MediasManager.h"

#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/MessageTexts.h"
#include "Data/SimulatedDrive.h"
#include "Data/Transaction.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/GUID.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <algorithm>
#include <ctime>
#include <system_error>

namespace Data {

MediasManager theMediasManager;

namespace {

using Utils::Synchronize::Lock;

// The identification file: 63 characters of fixed text, then the GUID.
constexpr const wchar_t* UMI_TEXT = L"Don't delete this file. It's used to identify the disk.\r\n\r\nID: %s";
// 55 characters for the two sentences, 4 for the line breaks and 4 for "ID: ". Files already
// written to media have their GUID at this place, so a change of UMI_TEXT that moves it makes them
// unreadable.
constexpr size_t UMI_GUID_OFFSET = 63;
// A file from makeUMIFile has 63 + 36 = 99 bytes. 64 bytes are still refused, 1000 are accepted.
constexpr size_t MIN_UMI_FILE_SIZE = 64; // exclusive
constexpr size_t MAX_UMI_FILE_SIZE = 1000;

// The connect prompt's texts and buttons.
constexpr uint32_t STR_CONNECT_DRIVE = 2630;
constexpr uint32_t STR_INSERT_DISC = 2631;
constexpr uint32_t STR_INSERT_DISK = 2632;
constexpr uint32_t STR_CONNECT_NETWORK_DRIVE = 2633;
constexpr uint32_t STR_DRIVE_EMPTY = 2634;
constexpr uint32_t STR_WRONG_DISK = 2635;
constexpr uint32_t STR_WRONG_DRIVE = 2636;
constexpr uint32_t STR_PRODUCT_NAME = 128;
constexpr uint32_t STR_OK = 191;

std::filesystem::path umiFilePath(const tstring& rootPath)
{
    return Utils::pathFromText(rootPath) / Utils::pathFromText(MediasManager::UMI_FILE_NAME);
}

tstring promptText(const Media& media)
{
    uint32_t prompt = STR_CONNECT_DRIVE;
    if (media.driveType == Drive::DRIVE_REMOTE)
        prompt = STR_CONNECT_NETWORK_DRIVE;
    else if (media.driveType == Drive::DRIVE_CDROM)
        prompt = STR_INSERT_DISC;
    // Tested after the drive type, so a floppy gets the disk text whatever was chosen above.
    if (media.isFloppy())
        prompt = STR_INSERT_DISK;
    tstring text = Utils::StringTable::load(prompt) + L"\n\n" + media.rootPath;
    for (const tstring* line : {&media.volumeLabel, &media.description}) {
        if (!line->empty())
            text += L"\n" + *line;
    }
    return text;
}

void showWarning(uint32_t textID)
{
    Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(textID), STR_WARNING,
                                          Utils::UI::MessageIcon::Exclamation);
    request.addButton(STR_OK);
    Utils::UI::MessageBoxService::run(request);
}

} // namespace

// ---------------------------------------------------------------------------

MediasManager::ScopedObserver::ScopedObserver(MediasManager& manager, MediasObserver* observer)
    : manager(manager), observer(observer)
{
    manager.addObserver(observer);
}

// removeObserver asserts that the observer is registered, so it must not be removed by hand while
// this object lives. The manager must outlive the object, which holds a reference to it.
MediasManager::ScopedObserver::~ScopedObserver()
{
    manager.removeObserver(observer);
}

MediasManager::MediasManager() : asyncCaller(this) {}

MediasManager::~MediasManager()
{
    // Still set when init ran without a later uninit; the notifier would then keep a pointer to a
    // destroyed object.
    if (followingDevices)
        Utils::DeviceChangeNotifier::removeObserver(this);
}

// Brings a root into the one form in which roots are compared, so "/mnt/./usb" and
// "/mnt/x/../usb/" both become "/mnt/usb/". It works on the text alone: links are not resolved and
// the path need not exist. An empty or too long path fails the assertion, so callers with paths
// from elsewhere check the length first.
tstring MediasManager::normalizeRootPath(const tstring& rootPath)
{
    SL_ASSERT_MSG(!rootPath.empty() && rootPath.length() <= MAX_MEDIA_ROOT_PATH,
                  L"!path.empty() && path.length() <= MediasManager::MAX_MEDIA_ROOT_PATH");
    tstring root = Utils::pathToText(Utils::pathFromText(rootPath).lexically_normal());
    Utils::ensureTrailingSlash(root);
    return root;
}

// --- Lookups -------------------------------------------------------------

void MediasManager::getMedia(int32_t mediaID, Media& media)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(mediaID);
    // An unknown ID is the caller's error here and in the two queries below; mediaExists is the
    // way to ask.
    SL_ASSERT(i != allMedias.end());
    media = i->second;
}

bool MediasManager::mediaExists(int32_t mediaID)
{
    Lock lock(theDataManager);
    return allMedias.count(mediaID) != 0;
}

// Answers from memory without looking at the drive, so it is as current as the last detection or
// removal event.
bool MediasManager::isMediaConnected(int32_t mediaID)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(mediaID);
    SL_ASSERT(i != allMedias.end());
    return i->second.isConnected;
}

// Goes by the drive type alone: every type but CD or DVD counts as writeable, and neither
// permissions nor the connected state are looked at.
bool MediasManager::isMediaWriteable(int32_t mediaID)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(mediaID);
    SL_ASSERT(i != allMedias.end());
    return i->second.driveType != Drive::DRIVE_CDROM;
}

// A connected medium is answered from memory. Otherwise the root is detected, which can write an
// identification file there and add a row to the library, so this is more than a lookup. False
// means that no usable drive was found.
bool MediasManager::getMediaByRootPath(const tstring& rootPath, Media& media)
{
    Lock lock(theDataManager);
    const tstring root = normalizeRootPath(rootPath);
    for (const auto& [id, known] : allMedias) {
        if (known.isConnected && normalizeRootPath(known.rootPath) == root) {
            media = known;
            return true;
        }
    }
    const int32_t mediaID = detectMedia(root);
    if (mediaID == INVALID_ID)
        return false;
    media = allMedias.at(mediaID);
    return true;
}

void MediasManager::getAllMedias(std::vector<Media>& medias)
{
    Lock lock(theDataManager);
    medias.clear();
    for (const auto& [id, media] : allMedias)
        medias.push_back(media);
}

void MediasManager::getMediaUsage(int32_t mediaID, int32_t& numFiles, int64_t& totalSize)
{
    Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    // The LEFT JOIN keeps files that have no revision: they count as files and add 0 to the size.
    command.create(L"SELECT COUNT(*), SUM(COALESCE(r.file_size, 0)) FROM Files f "
                   L"LEFT JOIN Revisions r ON r.revision_id = f.revision_id WHERE f.media_id=?");
    command.addIntParameter(mediaID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    numFiles = recSet.getInt(0);
    // SUM over no rows is NULL, not 0, so a medium without files needs this test.
    totalSize = recSet.isNull(1) ? 0 : recSet.getInt64(1);
}

// One query for all media instead of one for each. A medium without files forms no group and gets
// no entry, so callers must take a missing key as zero files.
void MediasManager::getAllMediaUsage(std::map<int32_t, MediaUsage>& usage)
{
    Lock lock(theDataManager);
    usage.clear();
    Utils::DB::Recordset recSet;
    recSet.open(DataManager::openConnection(), L"SELECT f.media_id, COUNT(*), SUM(COALESCE(r.file_size, 0)) FROM Files f "
                              L"LEFT JOIN Revisions r ON r.revision_id = f.revision_id GROUP BY f.media_id");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        // Files without a medium form a group of their own, which belongs to no key.
        if (recSet.isNull(0))
            continue;
        MediaUsage& entry = usage[recSet.getInt(0)];
        entry.numFiles = recSet.getInt(1);
        entry.totalSize = recSet.isNull(2) ? 0 : recSet.getInt64(2);
    }
}

// --- Changes -------------------------------------------------------------

int32_t MediasManager::addMedia(const Media& media)
{
    Lock lock(theDataManager);
    Media added = media;
    // The ID, the date and the connected state are set here, whatever the caller passed. A new
    // medium starts unconnected; setConnected has to follow, because it also clears the root of
    // its former medium.
    added.mediaID = theDataManager.allocateMediaID();
    added.dateAdded = static_cast<int64_t>(std::time(nullptr));
    added.isConnected = false;
    Utils::DB::Command command(DataManager::openConnection());
    added.writeFields(command, true);
    command.execute();
    // Only after the insert has succeeded, so a failed one leaves no medium in memory that the
    // table lacks.
    allMedias[added.mediaID] = added;
    return added.mediaID;
}

void MediasManager::updateMedia(const Media& updatedMedia, bool notify)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(updatedMedia.mediaID);
    SL_ASSERT(i != allMedias.end());
    // The connected state changes only through setConnected and markDisconnected, which keep one
    // medium per root and notify; here it must arrive unchanged. The same goes for the GUID, which
    // identifies the medium.
    SL_ASSERT(i->second.isConnected == updatedMedia.isConnected);
    SL_ASSERT(i->second.umi == updatedMedia.umi);
    SL_ASSERT(!updatedMedia.rootPath.empty() &&
              updatedMedia.rootPath.length() <= MAX_MEDIA_ROOT_PATH);
    const Media previous = i->second;
    i->second = updatedMedia;
    try {
        Utils::DB::Command command(DataManager::openConnection());
        updatedMedia.writeFields(command, false);
        // Exactly one row must match: none would mean that memory knows a medium that the table
        // does not.
        SL_ASSERT_MSG(command.execute() == 1, L"!recSet->GetADO_EOF()");
    } catch (...) {
        // Memory keeps what the table holds.
        allMedias[previous.mediaID] = previous;
        throw;
    }
    if (notify)
        notifyMediaChanged(updatedMedia.mediaID);
}

void MediasManager::deleteMedia(int32_t mediaID)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(mediaID);
    SL_ASSERT(i != allMedias.end());
    // Only this medium stops being connected: another disk that is mounted
    // at the same place now stays connected.
    if (i->second.isConnected) {
        // Done while the medium is still in allMedias, so observers called directly from here can
        // still look it up.
        i->second.isConnected = false;
        notifyMediaChanged(mediaID);
    }
    // The files and the row of the medium go in one transaction, so the table never keeps files
    // whose medium was deleted.
    Transaction transaction(DataManager::getConnection());
    // The files go from memory too, and the images that showed one of them
    // take another active file, once the whole change is committed.
    theDataManager.deleteMediaFiles(mediaID);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"DELETE FROM Medias WHERE media_id=?");
    command.addIntParameter(mediaID);
    command.execute();
    transaction.commit();
    // Last, because an exception from the steps above must leave the medium in memory as long as
    // its row exists.
    allMedias.erase(mediaID);
}

// Calls nest and must be paired: after two calls with true, refreshMedias does nothing until the
// second call with false. Lifting the last one does not refresh by itself.
void MediasManager::suppressRefreshing(bool suppress)
{
    Lock lock(theDataManager);
    if (suppress) {
        ++countSuppressRefreshing;
        return;
    }
    SL_ASSERT(countSuppressRefreshing > 0);
    --countSuppressRefreshing;
}

// --- Recognition ---------------------------------------------------------

bool MediasManager::updateMediaFromDrive(Drive& drive, Media& media)
{
    static const auto category = Logging::getCategory("MediasManager::updateMediaFromDrive");
    const uint32_t type = drive.getDriveType();
    // The allowed range is 2 to 5, removable to CD or DVD. On failure media is left untouched.
    if (!drive.isReady() || type < Drive::DRIVE_REMOVABLE || type > Drive::DRIVE_CDROM) {
        Logging::warn(category, L"Invalid root path '%s': Drive Type is %d", drive.getRootPath(),
                      int(type));
        return false;
    }
    // Only what the drive itself tells is overwritten. The IDs, GUID, description, date and
    // connected state stay, which lets detectMedia fill a copy of a stored medium and compare the
    // two.
    media.rootPath = drive.getRootPath();
    media.driveType = type;
    if (!drive.getVolumeLabel(media.volumeLabel))
        media.volumeLabel.clear();
    if (!drive.getSerialNumber(media.serialNumber))
        media.serialNumber = 0;
    if (!drive.getShellNames(media.shellDisplayName, media.shellTypeName)) {
        media.shellDisplayName.clear();
        media.shellTypeName.clear();
    }
    return true;
}

// Finds out which medium is at a root and returns its ID, connected, or INVALID_ID when no usable
// drive is there. It first trusts an identification file whose drive type and serial number fit,
// then tries to write a new file, and last looks for a medium without a GUID by type and serial
// number. Whatever is still unknown is added, so a usable drive always yields a medium.
int32_t MediasManager::detectMedia(const tstring& rootPath)
{
    static const auto category = Logging::getCategory("MediasManager::detectMedia");
    Lock lock(theDataManager);
    Drive drive(normalizeRootPath(rootPath));
    const uint32_t type = drive.getDriveType();
    if (!drive.isReady() || type < Drive::DRIVE_REMOVABLE || type > Drive::DRIVE_CDROM) {
        // Nothing usable is there now, so whichever medium was connected at this root is gone.
        markDisconnected(drive.getRootPath(), true);
        return INVALID_ID;
    }
    uint32_t serial = 0;
    if (!drive.getSerialNumber(serial))
        serial = 0;
    // The system's own disks get no file of ours: they are known by their
    // drive type and serial number, which comes from the file system's UUID.
    bool mayWriteUMI = type != Drive::DRIVE_CDROM && drive.mayHoldIdentificationFile();

    int32_t foundID = INVALID_ID;
    tstring newMediaUMI;
    bool isNew = false;
    const tstring umi = readUMI(drive.getRootPath());
    if (!umi.empty()) {
        const int32_t knownID = findMediaByUMI(umi);
        // A valid file that this library has not seen: the medium is added under the GUID it
        // already carries, and its file is not rewritten.
        if (knownID == INVALID_ID) {
            isNew = true;
            newMediaUMI = umi;
        } else {
            const Media& known = allMedias.at(knownID);
            // The GUID alone is not enough, since the file can be copied to another disk along
            // with everything else.
            if (known.driveType == type && known.serialNumber == serial) {
                foundID = knownID;
            } else {
                Logging::warn(category,
                              L"Found UMI %s, but it doesn't match (Drive Type %s, Serial Number %s)",
                              umi, Drive::driveTypeToString(type), Drive::formatSerialNumber(serial));
                // Say the GUID belongs to a fixed disk with serial number 1234. If the same serial
                // number now shows up as a removable drive, it is taken for the same disk and its
                // file is kept. A disk with serial number 5678 holds a copy of the file and may
                // get a fresh GUID.
                if (known.serialNumber == serial)
                    mayWriteUMI = false;
            }
        }
    }
    if (!isNew && foundID == INVALID_ID) {
        if (mayWriteUMI) {
            tstring freshUMI;
            Utils::Buffer contents;
            makeUMIFile(freshUMI, contents);
            // When writing fails, for example on a write-protected disk, recognition falls back to
            // the drive type and serial number below.
            if (writeUMI(drive.getRootPath(), contents)) {
                isNew = true;
                newMediaUMI = freshUMI;
            }
        }
        if (!isNew) {
            for (const auto& [id, known] : allMedias) {
                // Media with a GUID are left out: one of them would have been recognized by its
                // file, and the type and serial number must not stand in for it.
                if (known.driveType == type && known.serialNumber == serial && known.umi.empty()) {
                    foundID = id;
                    break;
                }
            }
            if (foundID == INVALID_ID) {
                // A GUID is set only together with isNew, so a medium added from here has none and
                // is found by type and serial number next time.
                SL_ASSERT(newMediaUMI.empty());
                isNew = true;
            }
        }
    }

    bool changed = false;
    if (isNew) {
        Media media;
        // Cannot fail for a reason other than the drive going away in between, as the same
        // conditions were tested at the top.
        const bool ok = updateMediaFromDrive(drive, media);
        SL_ASSERT(ok);
        media.umi = newMediaUMI;
        foundID = addMedia(media);
    } else {
        SL_ASSERT(foundID != INVALID_ID);
        // A copy, so that the comparison below can tell whether a write to the table is needed at
        // all.
        Media updated = allMedias.at(foundID);
        const bool ok = updateMediaFromDrive(drive, updated);
        SL_ASSERT(ok);
        const Media& stored = allMedias.at(foundID);
        if (!(updated == stored)) {
            // The medium moved to another mount point: it is no longer at
            // the old one. Only this medium is disconnected there; one
            // that another disk mounted at the old place stays.
            if (stored.isConnected &&
                normalizeRootPath(stored.rootPath) != normalizeRootPath(updated.rootPath)) {
                allMedias.at(foundID).isConnected = false;
                notifyMediaChanged(foundID);
                // updateMedia asserts that this flag equals the one in memory, which was just
                // cleared. It also makes setConnected run below and clear the new root of its
                // former medium.
                updated.isConnected = false;
            }
            // Without a notification, since exactly one follows below, after the connected state
            // is final too.
            updateMedia(updated, false);
            changed = true;
        }
    }
    if (!allMedias.at(foundID).isConnected)
        setConnected(foundID, true);
    else if (changed)
        notifyMediaChanged(foundID);
    return foundID;
}

// Keeps the rule that a root has at most one connected medium. If medium 9 is connected at
// "/mnt/usb/" and medium 7 is found there, 9 is disconnected first and then 7 is connected, with a
// notification for each.
void MediasManager::setConnected(int32_t mediaID, bool notify)
{
    Lock lock(theDataManager);
    const auto i = allMedias.find(mediaID);
    SL_ASSERT(i != allMedias.end());
    // Without this return the medium would find itself at its root below and be reported as
    // disconnected and connected again.
    if (i->second.isConnected)
        return;
    // The medium found last owns the root.
    markDisconnected(i->second.rootPath, true);
    i->second.isConnected = true;
    if (notify)
        notifyMediaChanged(mediaID);
}

void MediasManager::markDisconnected(const tstring& rootPath, bool notify)
{
    Lock lock(theDataManager);
    // Both sides are normalized, because stored roots and those from events can differ in form,
    // such as a missing trailing slash.
    const tstring root = normalizeRootPath(rootPath);
    for (auto& [id, media] : allMedias) {
        if (!media.isConnected || normalizeRootPath(media.rootPath) != root)
            continue;
        media.isConnected = false;
        if (notify)
            notifyMediaChanged(id);
        // There is no second one to look for, as setConnected lets only one medium be connected at
        // a root.
        return;
    }
}

// Tells a disc whose contents lie in an ordinary folder from one that is mounted itself. With a
// file system mounted at /backup, the root "/backup/disc1/" is in a folder; a disc mounted at
// "/media/cdrom" is not. The folder need not exist any more.
bool MediasManager::isDiscInFolder(const Media& media)
{
    if (media.driveType != Drive::DRIVE_CDROM || media.rootPath.empty() || media.rootPath.front() != L'/' ||
        media.rootPath.length() > MAX_MEDIA_ROOT_PATH)
        return false;
    const std::filesystem::path root = Utils::normalizePath(Utils::pathFromText(media.rootPath));
    Utils::MountEntry mount;
    return !Utils::VolumeTable::findMountOf(root, mount) || Utils::normalizePath(mount.mountPoint) != root;
}

// Looks again at the media that are connected now; it does not search for others. Discs in real
// drives are passed over.
void MediasManager::refreshMedias()
{
    Lock lock(theDataManager);
    if (countSuppressRefreshing > 0)
        return;
    // Gathered before any detection, because detectMedia can add a medium to allMedias, which must
    // not happen during the loop over it.
    std::vector<tstring> roots, discFolders;
    for (const auto& [id, media] : allMedias) {
        if (!media.isConnected)
            continue;
        if (media.driveType != Drive::DRIVE_CDROM)
            roots.push_back(media.rootPath);
        else if (isDiscInFolder(media) && readUMI(media.rootPath) != media.umi)
            discFolders.push_back(media.rootPath);
    }
    for (const tstring& root : roots)
        detectMedia(root);
    // A disc in a folder that was moved away, or replaced by another, is
    // gone from there (what is there now is detected when it is needed).
    for (const tstring& root : discFolders)
        markDisconnected(root, true);
}

void MediasManager::init()
{
    Lock lock(theDataManager);
    // A second init needs an uninit before it, which empties the map.
    SL_ASSERT(allMedias.empty());
    Utils::DB::Recordset recSet;
    recSet.open(DataManager::openConnection(), L"SELECT * FROM Medias");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        Media media;
        media.readFields(recSet);
        // As loaded, no medium is connected; the detection below sets that.
        allMedias[media.mediaID] = media;
    }
    recSet.close();

    // Stored roots are filtered by length first, because normalizeRootPath asserts on empty and
    // too long ones.
    const auto isKnownRoot = [this](const tstring& root) {
        return std::any_of(allMedias.begin(), allMedias.end(), [&](const auto& entry) {
            const tstring& known = entry.second.rootPath;
            return !known.empty() && known.length() <= MAX_MEDIA_ROOT_PATH &&
                   normalizeRootPath(known) == normalizeRootPath(root);
        });
    };
    std::vector<tstring> roots;
    Drive::getLogicalDrives(roots);
    for (const tstring& root : roots) {
        if (root.length() > MAX_MEDIA_ROOT_PATH)
            continue;
        // A RAM disk becomes a medium only when a file there is catalogued;
        // one that the library knows is connected like a fixed disk, since it
        // cannot have been taken out.
        Drive drive(root);
        // Removable disks, network shares and discs in drives are not looked at here; they are
        // detected when they are first needed.
        if (drive.isRamDisk() ? isKnownRoot(root) : drive.getDriveType() == Drive::DRIVE_FIXED)
            detectMedia(root);
    }
    std::vector<tstring> discFolders;
    for (const auto& [id, media] : allMedias) {
        std::error_code error;
        // The info file must still be in the folder, so a root whose folder is gone is not
        // detected. Errors from the file system count as absent.
        if (isDiscInFolder(media) &&
            std::filesystem::exists(Utils::pathFromText(media.rootPath) /
                                        Utils::pathFromText(SimulatedDrive::INFO_FILE_NAME),
                                    error))
            discFolders.push_back(media.rootPath);
    }
    for (const tstring& root : discFolders)
        detectMedia(root);
    // Last, so that no removal event is handled before the media are loaded.
    if (!followingDevices) {
        Utils::DeviceChangeNotifier::addObserver(this);
        followingDevices = true;
    }
}

// The observers stay registered; only the media and the link to the device notifier go, after
// which init can run again.
void MediasManager::uninit()
{
    Lock lock(theDataManager);
    allMedias.clear();
    if (followingDevices) {
        Utils::DeviceChangeNotifier::removeObserver(this);
        followingDevices = false;
    }
}

// --- The connect prompt --------------------------------------------------

bool MediasManager::findBesideOtherDiscs(const Media& media)
{
    // Folders in a place that are looked at, at most: a disc lies among
    // the other discs of its backup, not in a folder of thousands.
    constexpr size_t MAX_FOLDERS_LOOKED_AT = 256;
    static const auto category = Logging::getCategory("MediasManager::findBesideOtherDiscs");
    // Folders can be told apart only by the GUID, so a medium without one cannot be searched for.
    if (media.umi.empty())
        return false;
    const std::filesystem::path own = Utils::normalizePath(Utils::pathFromText(media.rootPath));
    std::vector<std::filesystem::path> places;
    {
        // The lock covers only the gathering of places; the folders are searched without it, since
        // that can take long.
        Lock lock(theDataManager);
        for (const auto& [id, other] : allMedias) {
            if (id == media.mediaID || !other.isConnected || !isDiscInFolder(other))
                continue;
            const std::filesystem::path place = Utils::normalizePath(Utils::pathFromText(other.rootPath)).parent_path();
            if (std::find(places.begin(), places.end(), place) == places.end())
                places.push_back(place);
        }
    }
    // With a connected disc at "/backup/d1/" and the missing one last seen at "/old/d2/", the
    // place is "/backup": "/backup/d2" is tried first, then the other folders there, up to 256 of
    // them.
    for (const std::filesystem::path& place : places) {
        // Its own name first: discs moved together keep their names.
        std::vector<std::filesystem::path> folders = {place / own.filename()};
        std::error_code error;
        for (auto i = std::filesystem::directory_iterator(place, error);
             !error && i != std::filesystem::directory_iterator() && folders.size() <= MAX_FOLDERS_LOOKED_AT;
             i.increment(error)) {
            if (i->is_directory(error) && !i->is_symlink(error) && i->path() != folders.front())
                folders.push_back(i->path());
        }
        for (const std::filesystem::path& folder : folders) {
            tstring root = Utils::pathToText(folder);
            Utils::ensureTrailingSlash(root);
            if (root.length() > MAX_MEDIA_ROOT_PATH)
                continue;
            // Read before detectMedia is called, because that would add a folder with an unknown
            // disc to the library as a new medium.
            const tstring umi = readUMI(root);
            if (umi.empty() || findMediaByUMI(umi) != media.mediaID)
                continue;
            // Detection compares the drive type and serial number too, so a fitting GUID alone is
            // not yet a find.
            if (detectMedia(root) == media.mediaID) {
                Logging::info(category, L"Found medium %d at '%s', beside another disc", media.mediaID, root);
                return true;
            }
        }
    }
    return false;
}

// The data lock is not held while the user looks at the prompt: each step
// takes it on its own.
MediasManager::ConnectMediaResult MediasManager::askToConnectMedia(int32_t mediaID, bool canCancel)
{
    if (isMediaConnected(mediaID))
        return CONNECT_MEDIA_CONNECTED;
    {
        Media media;
        getMedia(mediaID, media);
        // A disc in a folder can be found without the user: at its old place first, then beside
        // the other discs. This comes before the observers are told, as no prompt may be needed.
        if (isDiscInFolder(media) && (detectMedia(media.rootPath) == mediaID || findBesideOtherDiscs(media)))
            return CONNECT_MEDIA_CONNECTED;
    }
    // A copy is walked, here and at the end, so an observer may register or unregister during the
    // call. Each call with true is matched by one with false after the prompt.
    for (MediasObserver* observer : std::vector<MediasObserver*>(observers))
        observer->onMediaPrompt(true);

    ConnectMediaResult result = CONNECT_MEDIA_SKIPPED;
    if (connectPrompt) {
        result = connectPrompt(mediaID, canCancel);
        // The replacement prompt is taken at its word: no detection follows, and the medium is
        // connected at its stored root. Without canCancel, a cancel counts as a skip, as in the
        // dialog below.
        if (result == CONNECT_MEDIA_CONNECTED)
            setConnected(mediaID, true);
        else if (!canCancel && result == CONNECT_MEDIA_CANCELLED)
            result = CONNECT_MEDIA_SKIPPED;
    } else {
        for (;;) {
            Media media;
            // Read anew in each round, since the medium can change while the prompt is open and
            // the lock is free.
            getMedia(mediaID, media);
            Utils::UI::ErrorDialogRequest request(promptText(media), STR_PRODUCT_NAME,
                                                  Utils::UI::MessageIcon::Question);
            request.addButton(STR_OK);
            request.addButton(STR_SKIP);
            if (canCancel)
                request.addButton(STR_CANCEL);
            const uint32_t answer = Utils::UI::MessageBoxService::run(request);
            if (answer == STR_SKIP) {
                result = CONNECT_MEDIA_SKIPPED;
                break;
            }
            if (answer != STR_OK) {
                // Cancel, Escape or the close box; without Cancel they skip.
                result = canCancel ? CONNECT_MEDIA_CANCELLED : CONNECT_MEDIA_SKIPPED;
                break;
            }
            // Whatever was inserted is detected as usual, so a wrong disk that is not known yet
            // joins the library before the warning is shown and the prompt returns.
            const int32_t found = detectMedia(media.rootPath);
            if (found == mediaID) {
                setConnected(mediaID, true);
                result = CONNECT_MEDIA_CONNECTED;
                break;
            }
            if (found == INVALID_ID)
                showWarning(STR_DRIVE_EMPTY);
            else if (media.driveType == Drive::DRIVE_CDROM || media.isFloppy())
                showWarning(STR_WRONG_DISK);
            else
                showWarning(STR_WRONG_DRIVE);
        }
    }

    for (MediasObserver* observer : std::vector<MediasObserver*>(observers))
        observer->onMediaPrompt(false);
    return result;
}

// --- Observers -----------------------------------------------------------

void MediasManager::addObserver(MediasObserver* observer)
{
    Lock lock(theDataManager);
    const auto i = std::find(observers.begin(), observers.end(), observer);
    // Registering twice would mean two calls per change and would leave one entry behind after a
    // single removal.
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void MediasManager::removeObserver(MediasObserver* observer)
{
    Lock lock(theDataManager);
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

// Observers are called on the user interface thread. A worker thread only posts the call and goes
// on, so by the time it arrives the medium may have changed again or been deleted; mediaExists
// tells. On the user interface thread the call is direct, and callers such as detectMedia hold the
// data lock meanwhile.
void MediasManager::notifyMediaChanged(int32_t mediaID)
{
    if (!isOnUserInterfaceThread()) {
        asyncCaller.postToMyThread(&MediasManager::notifyMediaChanged, mediaID);
        return;
    }
    std::vector<MediasObserver*> snapshot;
    {
        Lock lock(theDataManager);
        snapshot = observers;
    }
    for (MediasObserver* observer : snapshot) {
        // An earlier observer in this round may have removed this one, and perhaps destroyed it.
        // Only the pointer is compared, so it is not touched before the test passes.
        const bool stillRegistered =
            std::find(observers.begin(), observers.end(), observer) != observers.end();
        if (stillRegistered)
            observer->onMediaChanged(mediaID);
    }
}

bool MediasManager::onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint)
{
    // The work is posted instead of done inside the notifier's callback. Arrivals are ignored: a
    // new volume is looked at when a medium is asked for.
    if (event == Utils::DeviceEvent::VolumeRemoved && !mountPoint.empty())
        asyncCaller.postToMyThread(&MediasManager::onVolumeRemoved, Utils::pathToText(mountPoint));
    return true;
}

void MediasManager::onVolumeRemoved(tstring rootPath)
{
    // No medium can have such a root, and markDisconnected would fail the assertion on it.
    if (rootPath.length() > MAX_MEDIA_ROOT_PATH)
        return;
    markDisconnected(rootPath, true);
}

// --- The identification file ---------------------------------------------

void MediasManager::makeUMIFile(tstring& umi, Utils::Buffer& contents)
{
    // Gives back both the GUID and the bytes, so detectMedia can store the first only once the
    // second has been written.
    umi = Utils::OLE::createGUIDString();
    const std::string bytes = Utils::toUtf8(Utils::formatted(UMI_TEXT, umi));
    contents.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), contents.data());
}

bool MediasManager::writeUMI(const tstring& rootPath, const Utils::Buffer& contents)
{
    static const auto category = Logging::getCategory("MediasManager::writeUMI");
    const std::filesystem::path path = umiFilePath(rootPath);
    try {
        // An earlier call left the file read-only, so replacing a GUID that belongs to another
        // disk needs this first.
        Utils::ensureFileWriteable(path);
    } catch (const Utils::Exceptions::SLException&) {
        // Writing will tell.
    }
    try {
        Utils::writeFile(path, contents);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::error(category, L"Failed to write file: %s", e.getFullDescription());
        return false;
    }
    // Read-only, so that nobody changes it by accident.
    std::error_code ec;
    // A failure here is ignored through ec: the file is written and identifies the medium,
    // read-only or not.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, ec);
    return true;
}

// Returns the GUID, or an empty string for each kind of failure, which detectMedia treats like a
// missing file. A missing file is normal and not logged, whereas one with a bad size or content
// is.
tstring MediasManager::readUMI(const tstring& rootPath)
{
    static const auto category = Logging::getCategory("MediasManager::readUMI");
    const std::filesystem::path path = umiFilePath(rootPath);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return {};
    // Checked before reading, so a large file under this name is never loaded.
    if (size <= MIN_UMI_FILE_SIZE || size > MAX_UMI_FILE_SIZE) {
        Logging::error(category, L"File invalid (length is %d bytes): %s",
                       int(std::min<uintmax_t>(size, INT32_MAX)), Utils::pathToText(path));
        return {};
    }
    Utils::Buffer contents;
    try {
        Utils::readFile(path, contents);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::error(category, L"Failed to read file: %s", e.getFullDescription());
        return {};
    }
    const tstring umi = parseUMI(contents);
    if (umi.empty())
        Logging::error(category, L"Invalid file (no valid GUID): %s", Utils::pathToText(path));
    return umi;
}

// The fixed text before the GUID is not compared; only its length matters. All that follows it
// must pass as a GUID.
tstring MediasManager::parseUMI(const Utils::Buffer& contents)
{
    tstring text;
    const std::string bytes(reinterpret_cast<const char*>(contents.data()), contents.length());
    if (contents.length() <= MIN_UMI_FILE_SIZE || contents.length() > MAX_UMI_FILE_SIZE ||
        !Utils::fromUtf8Strict(bytes, text))
        return {};
    // The offset counts decoded characters, while the limits above count bytes: 70 bytes can
    // decode to 40 characters, and substr would throw on an offset beyond the end.
    const tstring umi = text.size() > UMI_GUID_OFFSET ? text.substr(UMI_GUID_OFFSET) : tstring();
    if (!Utils::OLE::isGUIDValid(umi))
        return {};
    return umi;
}

// Letter case is ignored, so a GUID written in small letters still matches. The argument must be a
// valid GUID, hence media without one, whose umi is empty, cannot match.
int32_t MediasManager::findMediaByUMI(const tstring& umi)
{
    SL_ASSERT(Utils::OLE::isGUIDValid(umi));
    Lock lock(theDataManager);
    const auto sameGUID = [&](const tstring& other) {
        // The lengths come first because std::equal reads as many characters of umi as other has.
        return other.size() == umi.size() &&
               std::equal(other.begin(), other.end(), umi.begin(), [](wchar_t a, wchar_t b) {
                   return std::towupper(a) == std::towupper(b);
               });
    };
    for (const auto& [id, media] : allMedias) {
        if (sameGUID(media.umi))
            return id;
    }
    return INVALID_ID;
}

} // namespace Data
