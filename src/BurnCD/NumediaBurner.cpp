/*
 * Plans, writes, reads back and identifies data discs and ISO image files through the disc-writing
 * library. startDisc begins an empty tree, addDirectory and addFile fill it while usedBytes keeps
 * a running estimate, burn turns the tree into an image, and detectBurnedMedia relies on the label
 * and UUID those calls left behind. Work on a drive holds the session's lock; long work goes to a
 * session thread through runAside, while the calling thread polls atomics and answers the progress
 * window. State shared with such a thread belongs to a shared_ptr, because a cancelled caller
 * leaves before the thread has ended.
 */
#include "BurnCD/NumediaBurner.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnOptions.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/JolietValidator.h"
#include "BurnCD/MessageTexts.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Platform/DiscWriting/DiscWriting.h"
#include "Utils/Buffer.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/FolderLists.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/VolumeTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace BurnCD {

namespace fs = std::filesystem;
namespace DW = Platform::DiscWriting;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SystemException;

namespace {

constexpr uint32_t IDS_PREPARING_TO_WRITE = 7350;
constexpr uint32_t IDS_CLOSING_TRACK = 7352;
constexpr uint32_t IDS_CLOSING_SESSION = 7353;
constexpr uint32_t IDS_WRITE_COMPLETED = 7355;
constexpr uint32_t IDS_START_FAILED = 7361;
constexpr uint32_t IDS_WRITE_ERROR = 7362;
// The text is a format that takes the errno first and the path of the source second, in the order
// burn passes them.
constexpr uint32_t IDS_READ_ERROR = 7363;
constexpr uint32_t IDS_PROGRAM_CLOSED = 7366;
constexpr uint32_t IDS_IMAGE_FILE = 11350;
const wchar_t* const IMAGE_FILE_DRIVES = L"Image File Drives";
// burn cuts this many characters off the address to get the image's path, so it has to stay the
// same prefix that isImageFile tests for.
const char* const STDIO = "stdio:";
// A sector of a disc; what an entry's records take at most (its ISO 9660,
// Joliet and Rock Ridge directory records and path table entries); and the
// volume's descriptors, path tables and system area.
constexpr uint64_t SECTOR = 2048;
constexpr uint64_t ENTRY_RECORDS = 512;
// This is 128 sectors, charged to each disc before its first entry.
constexpr uint64_t DESCRIPTORS = 262144;
// Once a cancel is under way burn polls five times as often, every 10 ms, so that CANCEL_PATIENCE
// is kept fairly exactly.
constexpr unsigned POLL_MICROSECONDS = 50000;
// How long a cancelled write that has begun is waited for before it is
// left to end by itself.
constexpr std::chrono::milliseconds CANCEL_PATIENCE{100};

// Whole sectors, as file contents occupy them: 0 stays 0, 1 and 2048 give 2048, 2049 gives 4096.
uint64_t roundedUp(uint64_t bytes)
{
    return (bytes + SECTOR - 1) / SECTOR * SECTOR;
}

std::string utf8(const tstring& text)
{
    return Utils::toUtf8(text);
}

// The creation time of the next disc: never the same as the last one's,
// down to the centisecond, so that every disc has a UUID of its own.
void nextCreationTime(time_t& seconds, int& centiseconds)
{
    // Kept for the life of the process and not guarded by a lock, so calls must not overlap.
    // Another run of the program starts again from zero.
    static time_t lastSeconds = 0;
    static int lastCentiseconds = 0;
    seconds = std::time(nullptr);
    centiseconds = 0;
    // Also covers a clock that was set back: counting goes on from the last time handed out. After
    // 100 s and 99 cs a call within second 100 yields 101 s and 0 cs, and a further call in that
    // second, now behind the last time, yields 101 s and 1 cs.
    if (seconds < lastSeconds || (seconds == lastSeconds)) {
        seconds = lastSeconds;
        centiseconds = lastCentiseconds + 1;
        if (centiseconds > 99) {
            ++seconds;
            centiseconds = 0;
        }
    }
    lastSeconds = seconds;
    lastCentiseconds = centiseconds;
}

std::string uuidOf(time_t seconds, int centiseconds)
{
    // UTC keeps the UUID independent of the computer's time zone. Months count from 0 and years
    // from 1900 in struct tm, hence the additions below.
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d-%02d-%02d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, centiseconds);
    return text;
}

// A burned file read back. Reading and closing it call the library, so
// both hold the session's lock.
class DiscFileReader : public BurnedFileReader {
public:
    DiscFileReader(std::shared_ptr<CNumediaWrapper> session, std::unique_ptr<DW::Reader::File> file,
                   const fs::path& name)
        : session(std::move(session)), file(std::move(file)), name(name)
    {
    }
    // The file is closed inside the body, while the lock is held; left to the member destructors
    // it would be closed after the lock had been released.
    ~DiscFileReader() override
    {
        auto lock = session->lock();
        file.reset();
    }
    size_t read(void* buffer, size_t length) override
    {
        long n = 0;
        {
            auto lock = session->lock();
            n = file->read(buffer, length);
        }
        // A negative count is the library's error and is reported as EIO whatever its cause. Zero
        // is handed on as an ordinary result.
        if (n < 0)
            throw SystemException(Utils::formatted(L"read(\"%s\") failed", Utils::pathToText(name)), uint32_t(EIO));
        return size_t(n);
    }

private:
    std::shared_ptr<CNumediaWrapper> session;
    std::unique_ptr<DW::Reader::File> file;
    fs::path name;
};

// Turns a path of the tree into the form collectEntries gave the image, without a leading slash:
// "/a/b.txt" becomes "a/b.txt" and "/" becomes the empty string.
std::string pathInImage(const fs::path& fullPath)
{
    std::string path = fullPath.string();
    while (!path.empty() && path.front() == '/')
        path.erase(path.begin());
    return path;
}

// The disc in the drive as verification reads it back, on the session's
// thread that holds the lock throughout (CNumediaWrapper::runAside): the
// drive is grabbed afresh on the first question, so that it reads the new
// table of contents, and given back when the disc goes.
class DiscInDrive : public BurnedDisc {
public:
    DiscInDrive(std::shared_ptr<CNumediaWrapper> session, std::string address)
        : session(std::move(session)), address(std::move(address))
    {
    }
    ~DiscInDrive() override
    {
        auto lock = session->lock();
        reader.reset();
    }
    // False means either that the path is not on the disc or that the disc could not be opened;
    // only the second leaves a log entry. Both times come out equal here.
    bool getFileInfo(const fs::path& path, uint64_t& size, int64_t& modifiedTime, int64_t& rawModifiedTime) override
    {
        try {
            DW::Reader& disc = opened();
            auto lock = session->lock();
            if (!disc.stat(pathInImage(path), size, modifiedTime))
                return false;
        } catch (const SystemException& e) {
            static const auto category = Logging::getCategory("NumediaBurner::verify");
            Logging::logException(category, e, L"The disc cannot be read");
            return false;
        }
        rawModifiedTime = modifiedTime;
        return true;
    }
    // Unlike getFileInfo this throws: ENOENT for a path that is not on the disc, EIO when the disc
    // itself does not open.
    std::unique_ptr<BurnedFileReader> openFile(const fs::path& path) override
    {
        DW::Reader& disc = opened();
        auto lock = session->lock();
        std::unique_ptr<DW::Reader::File> file = disc.openFile(pathInImage(path));
        if (!file)
            throw SystemException(Utils::formatted(L"open(\"%s\") failed", Utils::pathToText(path)), uint32_t(ENOENT));
        return std::make_unique<DiscFileReader>(session, std::move(file), path);
    }

private:
    // The reader is stored only after a successful open, so a failure is not remembered and the
    // next question tries the drive again.
    DW::Reader& opened()
    {
        if (!reader) {
            auto lock = session->lock();
            auto disc = std::make_unique<DW::Reader>();
            std::string error;
            const bool ok = disc->open(address, error);
            // Fetched before the throw, so that the library's own explanation reaches the log for
            // a failed open too.
            CNumediaWrapper::logLibraryMessages();
            if (!ok)
                throw SystemException(Utils::formatted(L"isoburn_read_image(\"%hs\") failed: %hs", address, error),
                                      uint32_t(EIO));
            reader = std::move(disc);
        }
        return *reader;
    }

    std::shared_ptr<CNumediaWrapper> session;
    std::string address;
    std::unique_ptr<DW::Reader> reader;
};

// Removes a file at once while the blocks of gigabytes (an image file) are
// freed aside: that takes seconds on a busy disk, and happens when the last
// descriptor of the removed file is closed.
void removeAside(const std::string& path)
{
    // This descriptor keeps the file's blocks allocated past the unlink, which therefore returns
    // quickly; the detached thread then pays for freeing them. If the file cannot be opened it is
    // still unlinked, and if it is already gone both calls fail without consequence, which matters
    // because run and burn may each remove the same image.
    const int kept = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(path.c_str());
    if (kept >= 0)
        std::thread([kept] { ::close(kept); }).detach();
}

// A write run aside (CNumediaWrapper::runAside): it checks the exact size
// of the image, writes it, and publishes how far it got. The user-interface
// thread reads that and asks it to stop; what it reports at the end is read
// once `finished` is set.
struct WriteJob {
    // Set by burn and never cleared; run looks at it before writing starts and then on each turn
    // of its polling loop.
    std::atomic<bool> cancelRequested{false};
    std::atomic<int> phase{int(DW::Writer::Phase::Preparing)};
    // sectors stays 0 until the library has reported a total, and burn shows no percentage before
    // that.
    std::atomic<uint64_t> sector{0}, sectors{0};
    std::atomic<bool> finished{false};
    // This and the fields below are plain data, written before `finished` is set and to be read
    // only after it was seen set. A burn that gives up waiting after a cancel throws without
    // touching them.
    std::string startError;
    uint64_t exactSize = 0;
    bool wroteWell = false;
    std::string failure, unreadableSource;
    int unreadableErrno = 0;

    void run(const DW::Image& image, const std::string& address, uint64_t capacity, int speed,
             const std::string& imageFile)
    {
        // Sets `finished` on every way out, early returns and exceptions included; otherwise burn
        // would poll without end. Being declared first it is destroyed last, so the writer is
        // already gone when burn sees the flag.
        struct Finishing {
            std::atomic<bool>& finished;
            ~Finishing() { finished = true; }
        } finishing{finished};
        if (!DW::imageSize(image, exactSize, startError)) {
            CNumediaWrapper::logLibraryMessages();
            return;
        }
        // Nothing is written when the image does not fit, or when Cancel
        // came first.
        if (exactSize > capacity || cancelRequested)
            return;
        DW::Writer writer;
        if (!writer.begin(address, image, speed, startError)) {
            CNumediaWrapper::logLibraryMessages();
            return;
        }
        // burn takes any text in startError as a failed start, so whatever a successful begin left
        // there has to go.
        startError.clear();
        bool cancelled = false;
        for (;;) {
            const DW::Writer::Status status = writer.poll();
            if (status.finished)
                break;
            phase = int(status.phase);
            // The two counters are stored one after the other, so burn can read a pair that does
            // not belong together; it limits the percentage to 100 for that reason among others.
            sectors = status.sectors;
            sector = status.sector;
            // The local flag makes cancel a single call. The loop then goes on until the library
            // reports the end, because the session's thread must keep the drive for that long.
            if (cancelRequested && !cancelled) {
                cancelled = true;
                writer.cancel();
            }
            ::usleep(10000);
        }
        CNumediaWrapper::logLibraryMessages(writer.messages());
        CNumediaWrapper::logLibraryMessages();
        // burn removes the image as well, but possibly while this write is still running; a file
        // that appears at the path after that is caught here.
        if (cancelled && !imageFile.empty())
            removeAside(imageFile);
        // Results are copied out while the writer still exists, and before Finishing publishes
        // them.
        wroteWell = writer.wroteWell();
        failure = writer.failure();
        unreadableSource = writer.unreadableSource();
        unreadableErrno = writer.unreadableErrno();
    }
};

// Lists the tree from the top down, a folder ahead of its contents and a level's files ahead of
// its folders. With the empty prefix, file x and folder a holding b.txt give "x", "a", "a/b.txt".
// The path is the name on the disc, the second field the source that is read; a folder has an
// empty source and true as its mark.
void collectEntries(const Utils::VirtualDirectory& directory, const std::string& prefix, std::vector<DW::Entry>& out)
{
    for (const auto& file : directory.getFiles()) {
        // The cast is unchecked: every file in the tree has to be a BurnedFile, as those that
        // addFile returns are.
        const auto& burned = static_cast<const BurnedFile&>(*file);
        out.push_back({prefix + utf8(burned.getName()), burned.sourcePath.string(), false});
    }
    for (const auto& sub : directory.getSubdirectories()) {
        const std::string path = prefix + utf8(sub->getName());
        out.push_back({path, std::string(), true});
        collectEntries(*sub, path + "/", out);
    }
}

} // namespace

// --- NumediaBurnerInfo --------------------------------------------------------

NumediaBurnerInfo::NumediaBurnerInfo(const tstring& drive, const tstring& description, uint64_t imageCapacity)
    : CDBurnerInfo(description, drive), imageCapacity(imageCapacity)
{
}

std::shared_ptr<CDBurner> NumediaBurnerInfo::createBurner() const
{
    return std::make_shared<NumediaBurner>(*this);
}

std::shared_ptr<CDBurnerInfo> NumediaBurnerInfo::clone() const
{
    return std::make_shared<NumediaBurnerInfo>(*this);
}

// Only a prefix counts, so a device path that contains the word further on is still a real drive.
bool NumediaBurnerInfo::isImageFile() const
{
    return drive.rfind(L"stdio:", 0) == 0;
}

// --- NumediaBurnerProvider ----------------------------------------------------

std::vector<NumediaBurnerProvider::ImageFileDrive> NumediaBurnerProvider::getImageFileDrives()
{
    std::vector<ImageFileDrive> drives;
    for (const tstring& entry : FolderLists::split(BurnOptions::preferences().get(IMAGE_FILE_DRIVES, tstring()))) {
        // Only the first colon separates, so the path may hold more of them: "4482:/data/a:b.iso"
        // gives 4482 and "/data/a:b.iso". Entries without a number part are passed over silently.
        const size_t colon = entry.find(L':');
        if (colon == tstring::npos || colon == 0)
            continue;
        // Text that does not start with a number becomes 0 and is dropped by the next check,
        // together with relative and empty paths.
        const uint64_t mebibytes = std::wcstoull(entry.substr(0, colon).c_str(), nullptr, 10);
        const tstring path = entry.substr(colon + 1);
        if (mebibytes == 0 || path.empty() || path.front() != L'/')
            continue;
        drives.push_back({mebibytes, path});
    }
    return drives;
}

// Writes the whole list anew in the form getImageFileDrives parses. Nothing is checked here: an
// entry with capacity 0 or a relative path is stored, but dropped when the list is read.
void NumediaBurnerProvider::setImageFileDrives(const std::vector<ImageFileDrive>& drives)
{
    std::vector<tstring> entries;
    for (const ImageFileDrive& drive : drives)
        entries.push_back(Utils::formatted(L"%I64u:%s", drive.capacityMiB, drive.path));
    BurnOptions::preferences().put(IMAGE_FILE_DRIVES, FolderLists::join(entries));
}

std::vector<std::shared_ptr<CDBurnerInfo>> NumediaBurnerProvider::getBurners()
{
    std::vector<std::shared_ptr<CDBurnerInfo>> burners;
    const std::shared_ptr<CNumediaWrapper> session = CNumediaWrapper::getInstance();
    // Without a session image files are not offered either, since they are written through the
    // same library.
    if (!session)
        return burners;
    {
        // Held just for the scan of the drives and their messages; the preferences are read after
        // it is released.
        auto lock = session->lock();
        for (const DW::Drive& drive : DW::listWriters()) {
            const tstring description = Utils::fromUtf8(drive.vendor + " " + drive.product);
            burners.push_back(std::make_shared<NumediaBurnerInfo>(Utils::fromUtf8(drive.address), description));
        }
        CNumediaWrapper::logLibraryMessages();
    }
    // Capacities are kept in MiB and handed on in bytes: 700 becomes 734003200.
    for (const ImageFileDrive& drive : getImageFileDrives())
        burners.push_back(std::make_shared<NumediaBurnerInfo>(L"stdio:" + drive.path,
                                                              Utils::StringTable::load(IDS_IMAGE_FILE),
                                                              drive.capacityMiB * 1048576));
    return burners;
}

// --- NumediaBurner ------------------------------------------------------------

NumediaBurner::NumediaBurner(const NumediaBurnerInfo& info)
    : info(info), wrapper(CNumediaWrapper::getInstance()), helper(*this)
{
    // Later methods use the wrapper without testing it, so a burner must not exist without a
    // session.
    SL_ASSERT(wrapper.get() != NULL);
}

NumediaBurner::~NumediaBurner()
{
    // The order counts: closing the reader needs the wrapper's lock, and the burner's own
    // reference has to be dropped before the instance is released.
    closeReader();
    wrapper.reset();
    CNumediaWrapper::releaseInstance();
}

std::string NumediaBurner::address() const
{
    return utf8(info.drive);
}

std::shared_ptr<CDBurnerInfo> NumediaBurner::getBurnerInfo()
{
    return info.clone();
}

// One DVD speed step is 1385 kB/s to libburn and 1350 units here, one CD step 176.4 and 150, so
// 5540 kB/s on a DVD gives 5400. Fractions are cut off: 1200 CD units become 1411 kB/s, and 1411
// kB/s come back as 1199.
int32_t NumediaBurner::fromLibburnSpeed(int kiloBytes, bool dvd)
{
    return dvd ? int32_t(int64_t(kiloBytes) * 1350 / 1385) : int32_t(double(kiloBytes) * 150 / 176.4);
}

int NumediaBurner::toLibburnSpeed(int32_t units, bool dvd)
{
    // Zero and negative speeds are passed on as 0, which is also what an image file drive's only
    // speed turns into.
    if (units <= 0)
        return 0;
    return dvd ? int(int64_t(units) * 1385 / 1350) : int(double(units) * 176.4 / 150);
}

// The results are filled with "no disc", capacity 0 and one basic speed first, so that each early
// return leaves them complete. A capacity above 0 is reported for blank media alone; a disc with
// data keeps 0.
void NumediaBurner::examineDiskInDrive(int32_t& discStatus, uint64_t& capacity, std::vector<int32_t>& speeds)
{
    static const auto category = Logging::getCategory("NumediaBurner::examineDiskInDrive");
    discStatus = CDBurnerInfo::DISC_NONE;
    capacity = 0;
    speeds.assign(1, CDBurnerInfo::CD_SPEED_FACTOR);
    // In a burn the drive is looked at aside while the progress window is
    // answered (a real drive spins up for seconds, or another examination
    // holds it); elsewhere (the burn page's worker) right here.
    struct Examined {
        std::atomic<bool> done{false};
        bool ok = false;
        DW::Medium medium;
        std::string error;
    };
    // Shared with the examining thread, because a cancel throws out of the wait below while the
    // examination is still writing its result.
    auto examined = std::make_shared<Examined>();
    // Captures the address by value and not the burner, which may be gone before an abandoned
    // examination ends.
    auto examineNow = [examined, drive = address()] {
        struct Done {
            std::atomic<bool>& done;
            ~Done() { done = true; }
        } done{examined->done};
        examined->ok = DW::examine(drive, examined->medium, examined->error);
        CNumediaWrapper::logLibraryMessages();
    };
    // The window is taken out of checkProgress, so it serves one examination only and a later one
    // cannot use a window that has since closed.
    if (Utils::UI::ProgressThread* answering = std::exchange(checkProgress, nullptr)) {
        wrapper->runAside(examineNow);
        while (!examined->done) {
            ErrorHandler::throwIfCancelled(answering);
            ::usleep(20000);
        }
    } else {
        // Here the lock is taken by hand; on the other branch runAside's thread holds it.
        auto lock = wrapper->lock();
        examineNow();
    }
    if (!examined->ok) {
        Logging::error(category, L"The drive %s cannot be opened: %hs", info.drive, examined->error);
        return;
    }
    const DW::Medium& medium = examined->medium;
    if (medium.kind == DW::MediumKind::None) {
        Logging::info(category, L"The disc in %s (profile 0x%x) cannot be written", info.drive, medium.profile);
        return;
    }
    const bool dvd = medium.kind == DW::MediumKind::DVD;
    if (info.isImageFile())
        speeds.assign(1, 0);
    else
        CDBurnerInfo::makeWriteSpeeds(medium.maxWriteSpeed > 0 ? fromLibburnSpeed(medium.maxWriteSpeed, dvd) : 0, dvd,
                                      speeds);
    if (!medium.blank) {
        discStatus = dvd ? CDBurnerInfo::DISC_DVD_DATA : CDBurnerInfo::DISC_CD_DATA;
        return;
    }
    discStatus = dvd ? CDBurnerInfo::DISC_BLANK_DVD : CDBurnerInfo::DISC_BLANK_CD;
    // For an image file the configured size counts, not what the library reports for the medium.
    capacity = info.isImageFile() ? info.imageCapacity : medium.capacity;
}

// The pointer is kept after this returns, so the window has to live until the next
// examineDiskInDrive has finished.
void NumediaBurner::waitForDrive(Utils::UI::ProgressThread* progressThread)
{
    wrapper->waitUntilIdle(progressThread);
    // The next examination of the drive answers the same window.
    checkProgress = progressThread;
}

// Begins the plan of a new disc. The old tree is destroyed here, so pointers that addDirectory and
// addFile returned for the previous disc become invalid.
void NumediaBurner::startDisc(const tstring& label, uint64_t capacity)
{
    volumeLabel = label;
    curDiskCapacity = capacity;
    usedBytes = DESCRIPTORS;
    // The image's own paths: "/" is the root of the disc.
    auto root = std::make_unique<Utils::VirtualDirectory>(fs::path("/"));
    // Set before anything is added, so that names are made valid Joliet names as they enter the
    // tree.
    root->setValidator(std::make_shared<JolietValidator>());
    rootDirectory = std::move(root);
    closeReader();
    // The previous disc's staging area goes first, so the two never take up disk space together.
    helper.deleteStagingArea();
    helper.createStagingArea(capacity + CDBurnerHelper::STAGING_MARGIN);
}

// The folder is made first and taken out again if its 2560 bytes (one sector and its records) do
// not fit. When BurnCDFullException is thrown, the tree and usedBytes are as they were before the
// call.
Utils::VirtualDirectory* NumediaBurner::addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                                     bool mustKeepName)
{
    Utils::VirtualDirectory* dir = helper.addDirectory(parent, requestedName, mustKeepName);
    // A folder's records fill sectors of their own.
    if (usedBytes + SECTOR + ENTRY_RECORDS > curDiskCapacity) {
        parent->deleteSubdirectory(dir);
        throw BurnCDFullException();
    }
    usedBytes += SECTOR + ENTRY_RECORDS;
    return dir;
}

// Charges the file without testing the capacity. A file of 5000 bytes costs 6144 for its sectors
// and 512 for its records, 6656 in all.
BurnedFile* NumediaBurner::addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                                   const fs::path& filePath, Data::FileContents& fileContents, uint32_t attributes)
{
    BurnedFile* file = helper.addFile(parent, requestedName, mustKeepName, filePath, fileContents, attributes);
    usedBytes += roundedUp(file->fileSize) + ENTRY_RECORDS;
    return file;
}

// Only answers whether the file fits and reserves nothing; addFile does the charging. Both must
// use the same sum, or files accepted here could exceed the plan. An exact fit is accepted.
bool NumediaBurner::reserveSpace(BurnedFile& file)
{
    return usedBytes + roundedUp(file.fileSize) + ENTRY_RECORDS <= curDiskCapacity;
}

bool NumediaBurner::needsStagingCopy(const fs::path& path)
{
    return helper.isSourceOnStagedVolume(path);
}

void NumediaBurner::burn(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    progress->setProgressAndMax(0, 100);
    progress->setLine(1, IDS_PREPARING_TO_WRITE);
    // A cancelled burn returns while its write may still be ending, so the session can be busy
    // with the previous one.
    wrapper->waitUntilIdle(progress);

    DW::Image image;
    image.volumeId = utf8(volumeLabel);
    collectEntries(*rootDirectory, std::string(), image.entries);
    nextCreationTime(image.creationTime, image.centiseconds);

    BurnOptions options;
    options.load();
    // An image file takes the DVD conversion whatever its disc status says.
    const bool dvd = CDBurnerInfo::isDVD(info.discStatus) || info.isImageFile();
    const int speed = toLibburnSpeed(options.writeSpeed, dvd);
    // "stdio:/data/a.iso" gives "/data/a.iso". For a real drive it stays empty, which later means
    // that there is no file to remove.
    const std::string imageFile = info.isImageFile() ? address().substr(std::strlen(STDIO)) : std::string();
    // Taken before the image is moved into the job, and kept for detectBurnedMedia.
    lastUUID = uuidOf(image.creationTime, image.centiseconds);

    // The image is built, the drive grabbed and written on a thread of the
    // session's (a drive spinning up, thousands of files looked at), which
    // holds the drive until the write has ended; this thread answers the
    // progress window meanwhile.
    auto job = std::make_shared<WriteJob>();
    // Everything is captured by value, the job as a shared_ptr, because after a cancel this
    // function throws while the write may still be running.
    wrapper->runAside([job, image = std::move(image), drive = address(), capacity = curDiskCapacity, speed,
                       imageFile] { job->run(image, drive, capacity, speed, imageFile); });
    bool cancelled = false;
    bool terminated = false;
    bool reportedOutOfRange = false;
    std::chrono::steady_clock::time_point cancelledAt;
    DW::Writer::Phase shownPhase = DW::Writer::Phase::Preparing;
    while (!job->finished) {
        // A cancelled write may go on flushing what it wrote for seconds;
        // the run does not wait for it (the drive was told to stop, and an
        // image file is removed at once).
        if (cancelled && std::chrono::steady_clock::now() - cancelledAt > CANCEL_PATIENCE)
            break;
        const auto phase = DW::Writer::Phase(job->phase.load());
        if (phase != shownPhase) {
            shownPhase = phase;
            if (phase == DW::Writer::Phase::Writing)
                progress->setLine(1, tstring());
            // From closing the track on the user's Cancel is disabled; a request to end the
            // program is still honoured, as it is checked separately.
            if (phase == DW::Writer::Phase::ClosingTrack) {
                progress->setLine(1, IDS_CLOSING_TRACK);
                progress->enableCancel(false);
            }
            if (phase == DW::Writer::Phase::ClosingSession)
                progress->setLine(1, IDS_CLOSING_SESSION);
        }
        // Every turn answers the progress window, a cancelled write's too.
        int64_t current = 0, maximum = 0;
        progress->getProgress(current, maximum);
        const uint64_t sector = job->sector, sectors = job->sectors;
        if (sectors > 0) {
            // Logged once per burn, since the condition would otherwise repeat on each poll. The
            // bar merely stops at 100: sector 1050 of 1000 counts as 105 and is cut.
            if (sector > sectors && !reportedOutOfRange) {
                reportedOutOfRange = true;
                static const auto category = Logging::getCategory("NumediaBurner::burn");
                Logging::warn(category, L"Sector %I64u of %I64u", sector, sectors);
            }
            const int64_t percent = int64_t(std::min<uint64_t>(100, sector * 100 / sectors));
            // The bar moves forward only, even if the library starts counting sectors again.
            if (percent > current)
                progress->setProgress(percent);
        }
        // The program asked to end (checked first: its close also presses
        // Cancel) or the user's Cancel: the drive stops once.
        if (!cancelled && CNumediaWrapper::isTerminationRequested()) {
            cancelled = true;
            terminated = true;
        }
        if (!cancelled && progress->isCancelled())
            cancelled = true;
        // Entered once, so the patience runs from the first request and later turns do not extend
        // it.
        if (cancelled && !job->cancelRequested) {
            cancelledAt = std::chrono::steady_clock::now();
            job->cancelRequested = true;
        }
        ::usleep(cancelled ? POLL_MICROSECONDS / 5 : POLL_MICROSECONDS);
    }
    // Comes before the throws below, so that no outcome leaves the window with its Cancel
    // disabled.
    progress->enableCancel(true);
    // A cancel outweighs the job's result: even if the write ended well in the meantime, the image
    // is removed and the burn counts as cancelled.
    if (cancelled) {
        // (A write still going on has its file open: removing it is safe.)
        if (!imageFile.empty())
            removeAside(imageFile);
        if (terminated)
            throw BurnCDException(Utils::StringTable::load(IDS_PROGRAM_CLOSED));
        throw ActivityException(L"user cancelled", Utils::Exceptions::REASON_USER_CANCELLED);
    }
    // From here on the job has finished, as the loop is otherwise left only after a cancel, so its
    // plain fields may be read.
    if (!job->startError.empty())
        throw BurnCDException(Utils::formatted(L"%s\n%hs", Utils::StringTable::get(IDS_START_FAILED), job->startError));
    // An image that is too large ends the job with wroteWell false and no failure text. This check
    // stands first so that the two sizes are reported and not an empty write error.
    SL_ASSERT_MSG(job->exactSize <= curDiskCapacity, Utils::formatted(L"The image takes %I64u bytes; the disc holds %I64u",
                                                                     job->exactSize, curDiskCapacity));
    if (!job->wroteWell) {
        // A source file that could not be read is the more precise cause, so it is named in
        // preference to the library's general failure.
        if (!job->unreadableSource.empty())
            throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_READ_ERROR), job->unreadableErrno,
                                                   Utils::fromUtf8(job->unreadableSource)));
        throw BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_WRITE_ERROR), Utils::fromUtf8(job->failure)));
    }
    progress->setLine(1, IDS_WRITE_COMPLETED);
}

// Opens the disc on first use and keeps it until closeReader. The lock taken here covers only the
// opening; a caller has to hold it itself while using the reference.
Platform::DiscWriting::Reader& NumediaBurner::reader()
{
    if (!discReader) {
        auto lock = wrapper->lock();
        auto opened = std::make_unique<DW::Reader>();
        std::string error;
        const bool ok = opened->open(address(), error);
        CNumediaWrapper::logLibraryMessages();
        if (!ok)
            throw SystemException(Utils::formatted(L"isoburn_read_image(\"%s\") failed: %hs", info.drive, error),
                                  uint32_t(EIO));
        discReader = std::move(opened);
    }
    return *discReader;
}

void NumediaBurner::closeReader()
{
    // With nothing open it returns before taking the lock, so callers such as startDisc do not
    // wait for a busy session needlessly.
    if (!discReader)
        return;
    auto lock = wrapper->lock();
    discReader.reset();
}

void NumediaBurner::verify(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    wrapper->waitUntilIdle(progress);
    // The burner's own reader (of the last identification) would keep the
    // drive that verification grabs afresh.
    closeReader();
    helper.verifyAll();
}

// Nothing is opened yet: the drive is grabbed on the first question put to the returned disc.
std::unique_ptr<BurnedDisc> NumediaBurner::openBurnedDisc()
{
    return std::make_unique<DiscInDrive>(wrapper, address());
}

// Returns while the reads may still be running, so whatever they refer to has to outlive this
// call.
void NumediaBurner::runReadsAside(std::function<void()> reads)
{
    // Nobody else grabs the drive until every file was read back.
    wrapper->runAside(std::move(reads));
}

tstring NumediaBurner::getBurnedFileName(const BurnedFile& file)
{
    return Utils::pathToText(file.getFullPath());
}

void NumediaBurner::finish(Utils::UI::ProgressThread* progressThread)
{
    progress = progressThread;
    progress->setLine(0, IDS_CLEANING_STAGING_AREA);
    progress->setProgressAndMax(0, 1);
    helper.deleteStagingArea();
    progress->incProgress(1);
}

// Finds the media id of the disc just burned. A mounted disc is left to detectMedia; otherwise the
// UMI file is read through the library and an unknown disc is added. That uses volumeLabel and
// lastUUID, so it has to follow burn and precede the next startDisc. INVALID_ID is returned when
// the disc or its UMI cannot be read.
int32_t NumediaBurner::detectBurnedMedia()
{
    static const auto category = Logging::getCategory("NumediaBurner::detectBurnedMedia");
    if (!info.isImageFile()) {
        for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
            // Mounts are matched by device path, "/dev/sr0" for instance, and the first match
            // decides.
            if (volume.mount.source != address())
                continue;
            tstring root = Utils::pathToText(volume.mount.mountPoint);
            Utils::ensureTrailingSlash(root);
            return Data::theMediasManager.detectMedia(root);
        }
    }
    Utils::Buffer contents;
    try {
        // closeReader and reader take the lock again below, so it has to be one that the same
        // thread can enter repeatedly.
        auto lock = wrapper->lock();
        // Locals are destroyed in reverse order: first the file, then the reader through Closing,
        // and the lock last. Declaring them in another order would close the reader under an open
        // file or without the lock.
        struct Closing {
            NumediaBurner& burner;
            ~Closing() { burner.closeReader(); }
        } closing{*this};
        // A reader left from an earlier identification may still show the disc as it was before
        // the burn.
        closeReader();
        DW::Reader& disc = reader();
        std::unique_ptr<DW::Reader::File> file = disc.openFile(utf8(Data::MediasManager::UMI_FILE_NAME));
        if (!file)
            return Data::INVALID_ID;
        // One read of at most 4096 bytes is made; anything beyond that is not looked at.
        std::vector<char> bytes(4096);
        const long n = file->read(bytes.data(), bytes.size());
        if (n <= 0)
            return Data::INVALID_ID;
        contents.resize(size_t(n));
        std::memcpy(contents.data(), bytes.data(), size_t(n));
    } catch (const SystemException& e) {
        Logging::logException(category, e, L"The disc cannot be read");
        return Data::INVALID_ID;
    }
    const tstring umi = Data::MediasManager::parseUMI(contents);
    if (umi.empty())
        return Data::INVALID_ID;
    // A disc that is already known keeps its id, so repeated identification adds no duplicates.
    const int32_t known = Data::theMediasManager.findMediaByUMI(umi);
    if (known != Data::INVALID_ID)
        return known;
    Data::Media media;
    media.umi = umi;
    media.volumeLabel = volumeLabel;
    media.driveType = 5;
    uint32_t serial = 0;
    // The serial number is derived from the UUID burn recorded, without asking the drive. If that
    // fails, for instance because nothing was burned yet, the field keeps its initial value.
    if (Utils::VolumeTable::serialFromUUID("iso9660", lastUUID, serial))
        media.serialNumber = serial;
    media.rootPath = info.drive + L"/";
    return Data::theMediasManager.addMedia(media);
}

} // namespace BurnCD
