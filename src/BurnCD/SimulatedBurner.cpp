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
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/FolderLists.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VirtualDirectory.h"

#include <set>

namespace BurnCD {

namespace fs = std::filesystem;
using Data::SimulatedDrive;
using Utils::Exceptions::SystemException;

namespace {

constexpr uint32_t IDS_SIMULATED_BURNER = 7330;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10036;
const wchar_t* const SIMULATED_DRIVES = L"Simulated Drives";
const wchar_t* const BLANK_LABEL = L"(none)";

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

std::vector<std::shared_ptr<CDBurnerInfo>> SimulatedBurnerProvider::getBurners()
{
    std::vector<tstring> folders = getListedFolders();
    std::vector<tstring> roots;
    Data::Drive::getLogicalDrives(roots);
    folders.insert(folders.end(), roots.begin(), roots.end());

    std::vector<std::shared_ptr<CDBurnerInfo>> burners;
    std::set<tstring> seen;
    for (const tstring& folder : folders) {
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

SimulatedBurner::~SimulatedBurner() = default;

std::shared_ptr<CDBurnerInfo> SimulatedBurner::getBurnerInfo()
{
    return info.clone();
}

void SimulatedBurner::examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds)
{
    discStatus = CDBurnerInfo::DISC_NONE;
    capacity = 0;
    speeds.assign(1, CDBurnerInfo::CD_SPEED_FACTOR);
    int32_t type = 0, maxSpeed = 0;
    tstring label;
    uint32_t serial = 0;
    uint64_t described = 0;
    if (!SimulatedDrive::getInfo(info.drive, type, described, maxSpeed, label, serial))
        return;
    CDBurnerInfo::makeWriteSpeeds(maxSpeed, type == SimulatedDrive::TYPE_DVD_R || type == SimulatedDrive::TYPE_DVD,
                                  speeds);
    // A pressed CD or DVD plays a disc with data that can never be blank;
    // a removable disk is no disc at all.
    if (type == SimulatedDrive::TYPE_REMOVABLE)
        return;
    const bool cd = type == SimulatedDrive::TYPE_CD_R || type == SimulatedDrive::TYPE_CD;
    discStatus = cd ? CDBurnerInfo::DISC_CD_DATA : CDBurnerInfo::DISC_DVD_DATA;
    const bool writeable = type == SimulatedDrive::TYPE_CD_R || type == SimulatedDrive::TYPE_DVD_R;
    const bool blank = writeable && label == BLANK_LABEL && serial == 0 &&
                       Utils::isFolderEmptyExcept(Utils::pathFromText(info.drive), SimulatedDrive::INFO_FILE_NAME);
    if (!blank)
        return;
    discStatus = cd ? CDBurnerInfo::DISC_BLANK_CD : CDBurnerInfo::DISC_BLANK_DVD;
    capacity = described;
}

void SimulatedBurner::startDisc(const tstring& label, uint64_t capacity)
{
    volumeLabel = label;
    curDiskCapacity = capacity;
    usedBytes = 0;
    auto root = std::make_unique<Utils::VirtualDirectory>(Utils::normalizePath(Utils::pathFromText(info.drive)));
    root->setValidator(std::make_shared<JolietValidator>());
    rootDirectory = std::move(root);
    helper.deleteStagingArea();
    helper.createStagingArea(capacity + CDBurnerHelper::STAGING_MARGIN);
}

Utils::VirtualDirectory* SimulatedBurner::addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                                       bool mustKeepName)
{
    Utils::VirtualDirectory* dir = helper.addDirectory(parent, requestedName, mustKeepName);
    const uint64_t cost = CDBurnerHelper::directorySize(dir->getName());
    if (usedBytes + cost > curDiskCapacity) {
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
    usedBytes += CDBurnerHelper::burnedSize(*file);
    return file;
}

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
    progress->setProgressAndMax(0, rootDirectory->countItems());
    const tstring& folder = info.drive;
    // The label and the new serial number in one write: the description is
    // written safely (flushed to the disk), which a busy disk makes slow.
    const uint32_t serialNumber = SimulatedDrive::makeSerialNumber();
    if (!SimulatedDrive::isValidVolumeLabel(volumeLabel) ||
        !SimulatedDrive::update(folder, &volumeLabel, &serialNumber))
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_WRITE_FILE), SimulatedDrive::INFO_FILE_NAME));
    burnDirectory(*rootDirectory, true);
    try {
        FileStreams::syncFileSystem(rootDirectory->getFullPath(), [this] {
            int64_t current = 0, maximum = 0;
            progress->getProgress(current, maximum);
            ErrorHandler::throwIfCancelled(progress);
        });
    } catch (const SystemException& e) {
        throw BurnCDException(
            Utils::formatted(Utils::StringTable::get(IDS_CANT_WRITE_FILE), pathText(rootDirectory->getFullPath())), &e);
    }
}

void SimulatedBurner::burnDirectory(Utils::VirtualDirectory& directory, bool isRoot)
{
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
        FileStreams::copyFile(file.sourcePath, target, file.modifiedTime,
                              [this](uint64_t) { ErrorHandler::throwIfCancelled(progress); });
    } catch (const FileStreams::ReadError& e) {
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_READ_FILE), pathText(file.sourcePath)), &e);
    } catch (const SystemException& e) {
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_CANT_WRITE_FILE), pathText(target)), &e);
    }
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
}

void SimulatedBurner::verify(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    helper.verifyAll();
}

void SimulatedBurner::finish(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    progress->setLine(0, IDS_CLEANING_STAGING_AREA);
    progress->setProgressAndMax(0, 1);
    helper.deleteStagingArea();
    progress->incProgress(1);
}

int32_t SimulatedBurner::detectBurnedMedia()
{
    return Data::theMediasManager.detectMedia(info.drive);
}

std::unique_ptr<BurnedDisc> SimulatedBurner::openBurnedDisc()
{
    return std::make_unique<DiscInFolder>();
}

tstring SimulatedBurner::getBurnedFileName(const BurnedFile& file)
{
    return pathText(file.getFullPath());
}

} // namespace BurnCD
