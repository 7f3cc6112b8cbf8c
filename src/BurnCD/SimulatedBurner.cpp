/*
 * Plays a disc writer with plain folders: the image is gathered as a tree of virtual directories,
 * then copied to the disk beside a description that records its label and serial number. startDisc
 * fixes the label, the capacity and the root, addDirectory and addFile fill that root, and burn,
 * verify and finish work on it in this order. A single simulated drive is written in place. A disc
 * of a folder of discs is written into an unfinished folder, which finish renames. The provider
 * finds the drives and keeps the user's choices in the preferences.
 */
#include "BurnCD/SimulatedBurner.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnOptions.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/FileStreams.h"
#include "BurnCD/JolietValidator.h"
#include "BurnCD/MessageTexts.h"
#include "Data/Drive.h"
#include "Data/MediasManager.h"
#include "Data/SimulatedDrive.h"
#include "Utils/Buffer.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/FolderLists.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/VolumeTable.h"

#include <algorithm>
#include <set>

namespace BurnCD {

namespace fs = std::filesystem;
using Data::SimulatedDrive;
using Utils::Exceptions::SystemException;

namespace {

constexpr uint32_t IDS_SIMULATED_BURNER = 7330;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10036;
const wchar_t* const SIMULATED_DRIVES = L"Simulated Drives";
// describeBlankDisc writes this label and examineDiskInDrive looks for it, so both must use the
// same text for a new disc to read as blank.
const wchar_t* const BLANK_LABEL = L"(none)";
constexpr uint32_t IDS_DISC_FOLDERS = 13170;
constexpr uint32_t IDS_FOLDER_IS_A_DISC = 13920;
constexpr uint32_t IDS_FOLDER_IN_A_DISC = 13921;
constexpr uint32_t IDS_LINK_TO_A_DISC = 14125;
constexpr uint32_t IDS_LINK_INTO_A_DISC = 14126;
const wchar_t* const DISC_FOLDER = L"Disc Folder";
const wchar_t* const DISC_FOLDER_SIZE = L"Disc Folder Size";
// Used both to make the folder and to recognise it later: with another prefix, leftovers named
// with this one would no longer be found by removeUnfinishedDiscs.
const char* const UNFINISHED_DISC_PREFIX = ".orvanel-unfinished-disc-";
// A folder of discs leaves this part of its disk's free space unused (at
// least a mebibyte): the file system's own blocks and the description.
constexpr uint64_t FREE_SPACE_SLACK_SHARE = 64;
// The smallest disc worth burning into a folder.
constexpr uint64_t SMALLEST_DISC = 4 * SimulatedDrive::MEBIBYTE;

// The parameter is a copy, so the caller's text keeps its form.
tstring withTrailingSlash(tstring folder)
{
    Utils::ensureTrailingSlash(folder);
    return folder;
}

tstring pathText(const fs::path& path)
{
    return Utils::pathToText(path);
}

class PathReader : public BurnedFileReader {
public:
    explicit PathReader(const fs::path& path) : input(path) {}
    size_t read(void* buffer, size_t length) override { return input.read(buffer, length); }

private:
    FileStreams::InputFile input;
};

// A burned disc is a folder: its files are where the image puts them.
class DiscInFolder : public BurnedDisc {
public:
    bool getFileInfo(const fs::path& path, uint64_t& size, int64_t& modifiedTime, int64_t& rawModifiedTime) override
    {
        return Utils::getFileSizeAndTime(path, &size, &modifiedTime, &rawModifiedTime);
    }
    std::unique_ptr<BurnedFileReader> openFile(const fs::path& path) override
    {
        return std::make_unique<PathReader>(path);
    }
};

} // namespace

// --- SimulatedBurnerInfo ----------------------------------------------------

SimulatedBurnerInfo::SimulatedBurnerInfo(const tstring& folder)
    : CDBurnerInfo(Utils::StringTable::load(IDS_SIMULATED_BURNER), withTrailingSlash(folder))
{
}

// An empty folder means that none was chosen. The constructor gets "/" in its place, and the drive
// is cleared afterwards, because an empty drive is what beginRun and examineDiscFolders test for.
std::shared_ptr<SimulatedBurnerInfo> SimulatedBurnerInfo::discFolders(const tstring& folder, uint64_t discSize)
{
    auto info = std::make_shared<SimulatedBurnerInfo>(folder.empty() ? tstring(L"/") : folder);
    if (folder.empty())
        info->drive.clear();
    info->description = Utils::StringTable::load(IDS_DISC_FOLDERS);
    info->folderOfDiscs = true;
    info->discSize = discSize;
    info->writeSpeeds.assign(1, 0);
    return info;
}

// The burner keeps its own copy of this description, so later changes to this object do not reach
// it.
std::shared_ptr<CDBurner> SimulatedBurnerInfo::createBurner() const
{
    return std::make_shared<SimulatedBurner>(*this);
}

std::shared_ptr<CDBurnerInfo> SimulatedBurnerInfo::clone() const
{
    return std::make_shared<SimulatedBurnerInfo>(*this);
}

// --- SimulatedBurnerProvider ------------------------------------------------

bool SimulatedBurnerProvider::isSimulatedDrive(const tstring& folder)
{
    // getInfo needs a place for each value, but only its success counts here.
    int32_t type = 0, maxSpeed = 0;
    uint64_t capacity = 0;
    tstring label;
    uint32_t serial = 0;
    return SimulatedDrive::getInfo(folder, type, capacity, maxSpeed, label, serial);
}

std::vector<tstring> SimulatedBurnerProvider::getListedFolders()
{
    return FolderLists::split(BurnOptions::preferences().get(SIMULATED_DRIVES, tstring()));
}

void SimulatedBurnerProvider::setListedFolders(const std::vector<tstring>& folders)
{
    BurnOptions::preferences().put(SIMULATED_DRIVES, FolderLists::join(folders));
}

// The order carries meaning: the first entry is the upper limit for a CD, entry 1 is the default,
// and the preference stores an index. Inserting or moving an entry would change what users have
// already chosen. The larger sizes are counts of 2048-byte blocks, for example 2295104 * 2048 =
// 4700372992 bytes.
const std::vector<SimulatedBurnerProvider::DiscSize>& SimulatedBurnerProvider::discSizes()
{
    // What a blank disc of each kind holds.
    static const std::vector<DiscSize> sizes = {
        {13174, 700 * SimulatedDrive::MEBIBYTE},
        {13175, 2295104ull * 2048},
        {13176, 4173824ull * 2048},
        {13177, 12219392ull * 2048},
    };
    return sizes;
}

tstring SimulatedBurnerProvider::getDiscFolder()
{
    // A refused folder only reads as empty; the preference itself stays as it is. The check runs
    // on each call, so the folder counts again once it is no longer refused.
    const tstring folder = BurnOptions::preferences().get(DISC_FOLDER, tstring());
    // Chosen before such a folder was refused: the user chooses again.
    if (!folder.empty() && !refusalOfDiscFolder(folder).empty()) {
        static const auto category = Logging::getCategory("SimulatedBurnerProvider::getDiscFolder");
        Logging::warn(category, L"The folder of discs lies in a disc saved as a folder; none is chosen: %s", folder);
        return {};
    }
    return folder;
}

// Returns the message for the user, or an empty text when the folder can be used, so callers test
// for emptiness. The cases reached through a link are tried first, because their messages name
// both the given path and the place it leads to.
tstring SimulatedBurnerProvider::refusalOfDiscFolder(const tstring& folder)
{
    if (folder.empty())
        return {};
    // Normalized first, because the cases below are told apart by comparing whole paths.
    const fs::path path = Utils::normalizePath(Utils::pathFromText(folder));
    const fs::path disc = SimulatedDrive::folderDiscOf(path);
    if (disc.empty())
        return {};
    // Through a link: the folder as the user gave it and where it leads.
    const fs::path real = SimulatedDrive::linkedRealPath(path);
    // If the given path is a link and both real and disc are /data/Backup, the link leads to the
    // disc itself. If real is /data/Backup/Photos and the disc is /data/Backup, the next case
    // applies: the link leads inside the disc.
    if (!real.empty() && real == disc)
        return Utils::formatted(Utils::StringTable::get(IDS_LINK_TO_A_DISC), pathText(path), pathText(real));
    if (!real.empty() && SimulatedDrive::folderDiscOf(real) == disc)
        return Utils::formatted(Utils::StringTable::get(IDS_LINK_INTO_A_DISC), pathText(path), pathText(real),
                                pathText(disc));
    if (disc == path)
        return Utils::formatted(Utils::StringTable::get(IDS_FOLDER_IS_A_DISC), pathText(path));
    return Utils::formatted(Utils::StringTable::get(IDS_FOLDER_IN_A_DISC), pathText(path), pathText(disc));
}

void SimulatedBurnerProvider::setDiscFolder(const tstring& folder)
{
    BurnOptions::preferences().put(DISC_FOLDER, folder);
}

size_t SimulatedBurnerProvider::getDiscSizeIndex()
{
    // A DVD unless the user chose otherwise.
    const int32_t index = BurnOptions::preferences().getInt(DISC_FOLDER_SIZE, 1);
    // A stored index that is negative or past the end reads as 1, so callers can use the result on
    // discSizes without a check. With four sizes, a stored 4 gives 1.
    return index >= 0 && size_t(index) < discSizes().size() ? size_t(index) : 1;
}

void SimulatedBurnerProvider::setDiscSizeIndex(size_t index)
{
    SL_ASSERT(index < discSizes().size());
    BurnOptions::preferences().putInt(DISC_FOLDER_SIZE, int32_t(index));
}

std::shared_ptr<SimulatedBurnerInfo> SimulatedBurnerProvider::makeDiscFoldersInfo()
{
    // No slash is added to an empty folder, since discFolders must receive it empty to know that
    // none was chosen.
    tstring folder = getDiscFolder();
    if (!folder.empty())
        Utils::ensureTrailingSlash(folder);
    return SimulatedBurnerInfo::discFolders(folder, discSizes()[getDiscSizeIndex()].bytes);
}

std::vector<std::shared_ptr<CDBurnerInfo>> SimulatedBurnerProvider::getBurners()
{
    // The listed folders come before the mount points, and the burners are returned in that order.
    std::vector<tstring> folders = getListedFolders();
    std::vector<tstring> roots;
    Data::Drive::getLogicalDrives(roots);
    folders.insert(folders.end(), roots.begin(), roots.end());

    std::vector<std::shared_ptr<CDBurnerInfo>> burners;
    std::set<tstring> seen;
    for (const tstring& folder : folders) {
        // Duplicates are found by the text with its slash, so "/mnt/disc" and "/mnt/disc/" give
        // one burner, as does a mount point that is also listed.
        const tstring drive = withTrailingSlash(folder);
        if (seen.count(drive) > 0 || !isSimulatedDrive(drive))
            continue;
        seen.insert(drive);
        burners.push_back(std::make_shared<SimulatedBurnerInfo>(drive));
    }
    return burners;
}

// --- SimulatedBurner --------------------------------------------------------

SimulatedBurner::SimulatedBurner(const SimulatedBurnerInfo& info) : info(info), helper(*this) {}

SimulatedBurner::~SimulatedBurner()
{
    // A disc that was never finished leaves nothing behind.
    unfinished.remove();
}

std::shared_ptr<CDBurnerInfo> SimulatedBurner::getBurnerInfo()
{
    return info.clone();
}

void SimulatedBurner::examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds)
{
    // These defaults say that there is no disc, and every early return below relies on them.
    // examineDiscFolders does too: it sets the status and the capacity only when it has a blank
    // disc to offer.
    discStatus = CDBurnerInfo::DISC_NONE;
    capacity = 0;
    speeds.assign(1, CDBurnerInfo::CD_SPEED_FACTOR);
    if (info.isDiscFolders()) {
        examineDiscFolders(discStatus, capacity, speeds);
        return;
    }
    int32_t type = 0, maxSpeed = 0;
    tstring label;
    uint32_t serial = 0;
    uint64_t described = 0;
    if (!SimulatedDrive::getInfo(info.drive, type, described, maxSpeed, label, serial))
        return;
    // The speeds are filled before the kind of disc is judged, so they describe the drive even
    // when its disc cannot be written.
    CDBurnerInfo::makeWriteSpeeds(maxSpeed, type == SimulatedDrive::TYPE_DVD_R || type == SimulatedDrive::TYPE_DVD,
                                  speeds);
    // A pressed CD or DVD plays a disc with data that can never be blank;
    // a removable disk is no disc at all.
    if (type == SimulatedDrive::TYPE_REMOVABLE)
        return;
    const bool cd = type == SimulatedDrive::TYPE_CD_R || type == SimulatedDrive::TYPE_CD;
    discStatus = cd ? CDBurnerInfo::DISC_CD_DATA : CDBurnerInfo::DISC_DVD_DATA;
    const bool writeable = type == SimulatedDrive::TYPE_CD_R || type == SimulatedDrive::TYPE_DVD_R;
    // The description file has to be there for the drive to exist at all, so it does not count as
    // content.
    const bool blank = writeable && label == BLANK_LABEL && serial == 0 &&
                       Utils::isFolderEmptyExcept(Utils::pathFromText(info.drive), SimulatedDrive::INFO_FILE_NAME);
    if (!blank)
        return;
    discStatus = cd ? CDBurnerInfo::DISC_BLANK_CD : CDBurnerInfo::DISC_BLANK_DVD;
    // Only a blank disc reports the described capacity; one with data keeps 0.
    capacity = described;
}

void SimulatedBurner::examineDiscFolders(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds)
{
    speeds.assign(1, 0);
    // The chosen size decides the kind, not the room left on the disk. A DVD size with only 500
    // MiB of room is still a blank DVD, just with a smaller capacity.
    const bool cd = info.discSize <= SimulatedBurnerProvider::discSizes().front().bytes;
    const int32_t blank = cd ? CDBurnerInfo::DISC_BLANK_CD : CDBurnerInfo::DISC_BLANK_DVD;
    // The disc being prepared keeps the size it was started with, whatever
    // its staging copies took from the disk since.
    if (discStarted) {
        discStatus = blank;
        capacity = curDiskCapacity;
        return;
    }
    std::error_code error;
    // The error code overload makes a folder that cannot be examined count as no disc instead of
    // throwing.
    if (info.drive.empty() || !fs::is_directory(Utils::pathFromText(info.drive), error))
        return;
    // A disc saved as a folder holds no room for other discs.
    if (!SimulatedBurnerProvider::refusalOfDiscFolder(info.drive).empty())
        return;
    uint64_t total = 0, free = 0;
    if (!Utils::VolumeTable::getDiskSpace(Utils::pathFromText(info.drive), total, free))
        return;
    // With 6400 MiB free the slack is 100 MiB and the room 6300 MiB. With 32 MiB free the share
    // would be half a mebibyte, so the minimum of 1 MiB applies and 31 MiB remain.
    const uint64_t slack = std::max(free / FREE_SPACE_SLACK_SHARE, SimulatedDrive::MEBIBYTE);
    // The numbers are unsigned: without the comparison, a nearly full disk would wrap around to an
    // enormous room.
    const uint64_t room = free > slack ? free - slack : 0;
    if (room < SMALLEST_DISC)
        return;
    discStatus = blank;
    // With 6300 MiB of room, a disc of 4700372992 bytes keeps its full size; with 1000 MiB of
    // room, the disc shrinks to that.
    capacity = std::min(info.discSize, room);
}

tstring SimulatedBurner::makeDiscFolderName(const tstring& label) const
{
    // A label is a valid name already; a folder of that name that exists
    // (another disc, or the user's) is never written into.
    const fs::path parent = Utils::pathFromText(info.drive);
    tstring name = label;
    // exists follows links and reports a link with a missing target as absent, so is_symlink is
    // asked as well. For the label Backup the names tried are "Backup", "Backup (2)", "Backup (3)"
    // and so on.
    for (int n = 2; fs::exists(parent / Utils::pathFromText(name)) || fs::is_symlink(parent / Utils::pathFromText(name));
         ++n)
        name = Utils::formatted(L"%s (%d)", label, n);
    tstring folder = Utils::pathToText(parent / Utils::pathFromText(name));
    Utils::ensureTrailingSlash(folder);
    return folder;
}

bool SimulatedBurner::isUnfinishedDiscName(const std::string& name)
{
    // ".orvanel-unfinished-disc-" and six random letters or digits.
    return Utils::RunFolder::isRandomName(name, UNFINISHED_DISC_PREFIX);
}

int SimulatedBurner::removeUnfinishedDiscs(const fs::path& folder)
{
    // The name test limits the removal to folders with the prefix and a random ending, so other
    // folders of the user are left alone.
    return Utils::removeLeftoverRunFolders(folder, isUnfinishedDiscName);
}

void SimulatedBurner::beginRun()
{
    // Nothing is touched inside a disc saved as a folder.
    if (info.isDiscFolders() && !info.drive.empty() && SimulatedBurnerProvider::refusalOfDiscFolder(info.drive).empty())
        removeUnfinishedDiscs(Utils::pathFromText(info.drive));
}

void SimulatedBurner::createUnfinishedDisc()
{
    // startDisc may come again while an earlier disc was never finished; that disc's folder goes
    // before a new one is made.
    unfinished.remove();
    // Asked again for each disc, because the folder may have become part of a disc since it was
    // chosen.
    const tstring refusal = SimulatedBurnerProvider::refusalOfDiscFolder(info.drive);
    if (!refusal.empty())
        throw BurnCDException(refusal);
    const fs::path parent = Utils::pathFromText(info.drive);
    try {
        // Made in the same parent as the final folder, so that publishDisc only has to rename it
        // and no file is copied twice.
        unfinished = Utils::RunFolder::createRandom(parent, UNFINISHED_DISC_PREFIX);
    } catch (const SystemException& e) {
        throw BurnCDException(ErrorHandler::writeFailureText(int(e.getErrorCode()), parent, IDS_CANT_CREATE_FOLDER,
                                                             pathText(parent)),
                              &e);
    }
    discFolder = withTrailingSlash(pathText(unfinished.path()));
}

void SimulatedBurner::publishDisc()
{
    // A single simulated drive never has an unfinished folder, so finish passes through here
    // without effect.
    if (unfinished.empty())
        return;
    // Finding a free name and taking it are two steps, and another program can take the name in
    // between. Each round therefore looks for a name again.
    for (;;) {
        const tstring target = makeDiscFolderName(volumeLabel);
        if (unfinished.keepAs(Utils::normalizePath(Utils::pathFromText(target)))) {
            // From here on discRoot gives the final folder. rootDirectory still carries the
            // unfinished path, so whatever reads burned files through it, as verify does, has to
            // run before this.
            discFolder = target;
            return;
        }
        // A folder of that name came meanwhile: the next free name.
        if (errno == EEXIST)
            continue;
        // keepAs reports its failure through errno, so an exception is built here to serve as the
        // cause of the one thrown.
        const SystemException e(Utils::formatted(L"rename(\"%s\", \"%s\") failed", pathText(unfinished.path()), target),
                                uint32_t(errno));
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_CREATE_FOLDER), target), &e);
    }
}

void SimulatedBurner::describeBlankDisc()
{
    // The same test as in examineDiscFolders, so the disc is described as the kind that was
    // offered.
    const bool cd = info.discSize <= SimulatedBurnerProvider::discSizes().front().bytes;
    // The described capacity is at least one mebibyte, even if the disc was started with less. The
    // blank label and the serial number 0 are replaced by burnInto.
    const std::string bytes = Utils::toUtf8(SimulatedDrive::formatInfo(
        cd ? SimulatedDrive::TYPE_CD_R : SimulatedDrive::TYPE_DVD_R, std::max(curDiskCapacity, SimulatedDrive::MEBIBYTE),
        cd ? CDBurnerInfo::CD_SPEED_FACTOR : CDBurnerInfo::DVD_SPEED_FACTOR, BLANK_LABEL, 0));
    Utils::Buffer contents(bytes.size());
    std::copy(bytes.begin(), bytes.end(), contents.data());
    try {
        Utils::writeFile(Utils::pathFromText(discFolder) / Utils::pathFromText(SimulatedDrive::INFO_FILE_NAME), contents);
    } catch (const SystemException& e) {
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_WRITE_FILE), SimulatedDrive::INFO_FILE_NAME),
                              &e);
    }
}

fs::path SimulatedBurner::destination() const
{
    // The folder the user chose, not the disc's unfinished folder in it.
    return Utils::normalizePath(Utils::pathFromText(info.drive));
}

// With a folder of discs, info.drive is the parent of all discs and must not be taken for the disc
// itself.
const tstring& SimulatedBurner::discRoot() const
{
    return info.isDiscFolders() ? discFolder : info.drive;
}

void SimulatedBurner::startDisc(const tstring& label, uint64_t capacity)
{
    volumeLabel = label;
    curDiskCapacity = capacity;
    usedBytes = 0;
    if (info.isDiscFolders()) {
        createUnfinishedDisc();
        // Set only once the folder exists. Until finish clears it, examineDiscFolders reports the
        // capacity stored above instead of measuring the disk.
        discStarted = true;
    }
    // The root takes its path from discRoot, so with a folder of discs createUnfinishedDisc must
    // already have set discFolder.
    auto root = std::make_unique<Utils::VirtualDirectory>(Utils::normalizePath(Utils::pathFromText(discRoot())));
    root->setValidator(std::make_shared<JolietValidator>());
    rootDirectory = std::move(root);
    // The staging folder of an earlier disc goes before the one for this disc is made.
    helper.deleteStagingArea();
    // A folder of discs copies each file straight from its source: the
    // staging folder holds little more than the identification file.
    helper.createStagingArea(info.isDiscFolders() ? CDBurnerHelper::STAGING_MARGIN
                                                  : capacity + CDBurnerHelper::STAGING_MARGIN);
}

Utils::VirtualDirectory* SimulatedBurner::addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                                       bool mustKeepName)
{
    // The directory is added before its cost is known, because the cost depends on the name the
    // helper settles on, which may differ from the requested one.
    Utils::VirtualDirectory* dir = helper.addDirectory(parent, requestedName, mustKeepName);
    const uint64_t cost = CDBurnerHelper::directorySize(dir->getName());
    if (usedBytes + cost > curDiskCapacity) {
        // Taken out again before throwing, so the image and usedBytes still agree and the caller
        // can go on with a new disc.
        parent->deleteSubdirectory(dir);
        throw BurnCDFullException();
    }
    usedBytes += cost;
    return dir;
}

BurnedFile* SimulatedBurner::addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                                     const fs::path& filePath, Data::FileContents& fileContents, uint32_t attributes)
{
    BurnedFile* file = helper.addFile(parent, requestedName, mustKeepName, filePath, fileContents, attributes);
    // Counted only after the helper has returned; a file it refuses with an exception costs
    // nothing. The limit itself is tested in reserveSpace.
    usedBytes += CDBurnerHelper::burnedSize(*file);
    return file;
}

// Only answers whether the file fits and changes nothing; addFile does the counting. An exact fit
// is accepted: with 900 of 1000 bytes used, a file of 100 fits and one of 101 does not.
bool SimulatedBurner::reserveSpace(BurnedFile& file)
{
    // A file larger than the whole disc is refused like any file that does
    // not fit; the client reports it.
    return usedBytes + CDBurnerHelper::burnedSize(file) <= curDiskCapacity;
}

bool SimulatedBurner::needsStagingCopy(const fs::path& path)
{
    return helper.isSourceOnStagedVolume(path);
}

void SimulatedBurner::burn(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    // burnFile and burnDirectory each advance this by one for every item they complete.
    progress->setProgressAndMax(0, rootDirectory->countItems());
    if (!info.isDiscFolders()) {
        burnInto(info.drive);
        return;
    }
    // The unfinished folder holds nothing of a burn that failed or was
    // cancelled: a retry writes it afresh.
    SL_ASSERT(!unfinished.empty());
    // Only the contents go. The folder itself must stay, since rootDirectory and discFolder point
    // to it.
    Utils::deleteFolderContents(unfinished.path(), false);
    try {
        // The description has to be there first, because burnInto updates the label and serial
        // number of an existing one.
        describeBlankDisc();
        burnInto(discFolder);
    } catch (...) {
        // Cancelling also arrives as an exception, so the half-written files are removed in that
        // case too, and the exception goes on unchanged.
        Utils::deleteFolderContents(unfinished.path(), false);
        throw;
    }
}

void SimulatedBurner::burnInto(const tstring& folder)
{
    // The label and the new serial number in one write: the description is
    // written safely (flushed to the disk), which a busy disk makes slow.
    const uint32_t serialNumber = SimulatedDrive::makeSerialNumber();
    // The label is checked first, so an invalid one never reaches the description; both failures
    // give the same message. As this comes before the copying, the disc stops being blank before
    // its first file arrives.
    if (!SimulatedDrive::isValidVolumeLabel(volumeLabel) ||
        !SimulatedDrive::update(folder, &volumeLabel, &serialNumber))
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_WRITE_FILE), SimulatedDrive::INFO_FILE_NAME));
    burnDirectory(*rootDirectory, true);
    try {
        // The copied files are flushed once at the end, not one by one. The callback lets the user
        // cancel during the wait.
        FileStreams::syncFileSystem(rootDirectory->getFullPath(), [this] {
            int64_t current = 0, maximum = 0;
            progress->getProgress(current, maximum);
            ErrorHandler::throwIfCancelled(progress);
        });
    } catch (const SystemException& e) {
        throw BurnCDException(ErrorHandler::writeFailureText(int(e.getErrorCode()), destination(),
                                                             IDS_CANT_WRITE_FILE, pathText(rootDirectory->getFullPath())),
                              &e);
    }
}

// Works from the top down: a directory is created before its files and subdirectories are written
// into it, and counts as done only after all of them.
void SimulatedBurner::burnDirectory(Utils::VirtualDirectory& directory, bool isRoot)
{
    // The root is the disc's folder, which already exists.
    if (!isRoot) {
        progress->setLine(1, pathText(directory.getFullPath()), true);
        try {
            Utils::createDirectoryPath(directory.getFullPath());
        } catch (const SystemException& e) {
            throw BurnCDException(
                Utils::formatted(Utils::StringTable::get(IDS_CANT_CREATE_FOLDER), pathText(directory.getFullPath())), &e);
        }
    }
    for (const auto& file : directory.getFiles())
        burnFile(static_cast<BurnedFile&>(*file));
    for (const auto& subdirectory : directory.getSubdirectories())
        burnDirectory(*subdirectory, false);
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
}

void SimulatedBurner::burnFile(BurnedFile& file)
{
    const fs::path target = file.getFullPath();
    progress->setLine(1, pathText(target), true);
    ErrorHandler::throwIfCancelled(progress);
    try {
        // The source is whatever path the helper recorded, either the original or a staging copy.
        // The callback checks for cancelling during the copy, so a large file does not have to be
        // completed first.
        FileStreams::copyFile(file.sourcePath, target, file.modifiedTime,
                              [this](uint64_t) { ErrorHandler::throwIfCancelled(progress); });
    } catch (const FileStreams::ReadError& e) {
        // A failed read names the source file, while the write failures below name the target and
        // the folder whose disk is concerned.
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_READ_FILE), pathText(file.sourcePath)), &e);
    } catch (const SystemException& e) {
        throw BurnCDException(ErrorHandler::writeFailureText(int(e.getErrorCode()), destination(),
                                                             IDS_CANT_WRITE_FILE, pathText(target)),
                              &e);
    }
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
}

void SimulatedBurner::verify(Utils::UI::ProgressThread* progressThread)
{
    // verifyAll takes no progress argument; the helper can reach it only through getProgress, so
    // it has to be set first.
    progress = progressThread;
    helper.verifyAll();
}

void SimulatedBurner::finish(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    // Written and read back: the disc takes its name (before the staging
    // folder goes, so that a retry can burn it again).
    publishDisc();
    progress->setLine(0, IDS_CLEANING_STAGING_AREA);
    progress->setProgressAndMax(0, 1);
    helper.deleteStagingArea();
    // Reached only when the disc has its name and the staging folder is gone. The next examination
    // measures the free space afresh for a further disc.
    discStarted = false;
    progress->incProgress(1);
}

int32_t SimulatedBurner::detectBurnedMedia()
{
    // After finish this looks at the folder under its final name, before that at the unfinished
    // one.
    return Data::theMediasManager.detectMedia(discRoot());
}

std::unique_ptr<BurnedDisc> SimulatedBurner::openBurnedDisc()
{
    // The reader needs no state, as the paths it is given are already full paths on the disk.
    return std::make_unique<DiscInFolder>();
}

tstring SimulatedBurner::getBurnedFileName(const BurnedFile& file)
{
    return pathText(file.getFullPath());
}

} // namespace BurnCD
