#include "BurnCD/CDBurnerHelper.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnDialogs.h"
#include "BurnCD/BurnOptions.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/FileStreams.h"
#include "BurnCD/MessageTexts.h"
#include "Data/FileContents.h"
#include "Platform/Crypto/Sha1.h"
#include "Utils/Buffer.h"
#include "Utils/DiskValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/RemovalsAside.h"
#include "Utils/RunFolder.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/VolumeTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace BurnCD {

namespace fs = std::filesystem;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;
using Utils::Exceptions::SystemException;

namespace {

constexpr uint32_t IDS_VERIFICATION_FAILED = 7339;
constexpr uint32_t IDS_STAGING_AREA_FAILED = 7340;
constexpr uint32_t IDS_STAGING_AREA = 7348;
constexpr uint32_t IDS_INCORRECT_SIZE = 7390;
constexpr uint32_t IDS_SOURCE_CHANGED = 7391;
constexpr uint32_t IDS_INCORRECT_CONTENTS = 7392;
constexpr uint32_t IDS_README_NAME = 7410;
constexpr uint32_t IDS_README_TEXT = 7411;
// Room kept in a staged name for the "-n" that makes it unique.
constexpr int UNIQUE_SUFFIX_ROOM = 5;

tstring message(uint32_t id, const tstring& argument)
{
    return Utils::formatted(Utils::StringTable::get(id), argument);
}

tstring text(const fs::path& path)
{
    return Utils::pathToText(path);
}

bool holdsCharacterAboveLatin1(const tstring& path)
{
    for (wchar_t c : path) {
        if (c > 0xFF)
            return true;
    }
    return false;
}

// Takes a file out of the image again unless it was added whole.
class FileRemover {
public:
    FileRemover(Utils::VirtualDirectory* parent, BurnedFile* file) : parent(parent), file(file) {}
    ~FileRemover()
    {
        if (file != nullptr)
            parent->deleteFile(file);
    }
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;
    void keep() { file = nullptr; }

private:
    Utils::VirtualDirectory* parent;
    BurnedFile* file;
};

// The folder can hold a staging folder of that size.
bool hasRoomForStaging(const fs::path& folder, uint64_t requiredBytes)
{
    try {
        Utils::createDirectoryPath(folder);
    } catch (const SLException&) {
        return false;
    }
    uint64_t total = 0, available = 0;
    return Utils::VolumeTable::getDiskSpace(folder, total, available) && available >= requiredBytes;
}

} // namespace

CDBurnerHelper::CDBurnerHelper(HelperOwner& owner) : owner(owner) {}

CDBurnerHelper::~CDBurnerHelper()
{
    // Left by a burn that did not end (a cancel, a failure): the disk may
    // still be busy writing the disc, and the cancel does not wait for it.
    stagingRun.removeAside();
}

bool CDBurnerHelper::isStagingLeftoverName(const std::string& name)
{
    const std::string staging = Utils::toUtf8(Utils::StringTable::load(IDS_STAGING_AREA));
    if (name == staging)
        return true;
    // "Orvanel Staging Area-N", as the staging folders are numbered.
    if (name.size() > staging.size() + 1 && name.compare(0, staging.size(), staging) == 0 &&
        name[staging.size()] == '-')
        return name.find_first_not_of("0123456789", staging.size() + 1) == std::string::npos;
    // "Orvanel Backup Database-XXXXXX": a backup's copy of the catalogue;
    // "Orvanel Export Copies-XXXXXX": an export's copies read back.
    return Utils::RunFolder::isRandomName(name, DATABASE_COPY_PREFIX) ||
           Utils::RunFolder::isRandomName(name, EXPORT_COPIES_PREFIX);
}

int CDBurnerHelper::removeStagingLeftovers(const fs::path& base)
{
    return Utils::removeLeftoverRunFolders(base, isStagingLeftoverName);
}

bool CDBurnerHelper::isOnStagedVolume(const fs::path& path)
{
    Utils::Volume volume;
    if (!Utils::VolumeTable::findVolumeOf(path, volume))
        return true;
    return volume.kind == Utils::VolumeKind::Removable || volume.kind == Utils::VolumeKind::Optical ||
           volume.kind == Utils::VolumeKind::Network;
}

bool CDBurnerHelper::isSourceOnStagedVolume(const fs::path& path)
{
    if (!path.is_absolute() || isLink(path))
        return isOnStagedVolume(path);
    const std::string folder = path.parent_path().native();
    const auto known = stagedFolders.find(folder);
    if (known != stagedFolders.end())
        return known->second;
    const bool staged = isOnStagedVolume(path);
    stagedFolders.emplace(folder, staged);
    return staged;
}

bool CDBurnerHelper::isLink(const fs::path& path)
{
    if (path.native() != lastLooked.native()) {
        lastLooked = path;
        lastLookedIsLink = ::lstat(path.c_str(), &lastLookedFacts) == 0 && S_ISLNK(lastLookedFacts.st_mode);
        lastLookedExists = lastLookedIsLink || ::lstat(path.c_str(), &lastLookedFacts) == 0;
    }
    return lastLookedIsLink;
}

bool CDBurnerHelper::readSourceFacts(const fs::path& path, BurnedFile& file)
{
    if (!path.is_absolute() || isLink(path))
        return Utils::getFileSizeAndTime(path, &file.fileSize, &file.modifiedTime, &file.rawModifiedTime);
    // The file itself (no link): what was looked at is its size and time.
    if (!lastLookedExists || S_ISDIR(lastLookedFacts.st_mode))
        return false;
    const std::string folder = path.parent_path().native();
    auto known = folderTimes.find(folder);
    if (known == folderTimes.end())
        known = folderTimes.emplace(folder, Utils::getVolumeTimes(path.parent_path())).first;
    file.fileSize = uint64_t(lastLookedFacts.st_size);
    const int64_t raw = int64_t(lastLookedFacts.st_mtim.tv_sec);
    file.modifiedTime = file.rawModifiedTime = raw;
    if (known->second.fat)
        Utils::correctFatTime(raw, known->second.offset, file.modifiedTime, file.rawModifiedTime);
    return true;
}

uint64_t CDBurnerHelper::burnedSize(const BurnedFile& file)
{
    return file.fileSize + file.getName().size() + 100;
}

uint64_t CDBurnerHelper::directorySize(const tstring& name)
{
    return name.size() + 100;
}

Utils::VirtualDirectory* CDBurnerHelper::addDirectory(Utils::VirtualDirectory* parent, const tstring& requestedName,
                                                      bool mustKeepName)
{
    auto* dir = new Utils::VirtualDirectory(parent->getFullPath());
    parent->addSubdirectory(dir, requestedName);
    if (mustKeepName && dir->getName() != requestedName) {
        parent->deleteSubdirectory(dir);
        SL_ASSERT(dir->getName() == requestedName);
    }
    return dir;
}

BurnedFile* CDBurnerHelper::addFile(Utils::VirtualDirectory* parent, const tstring& requestedName, bool mustKeepName,
                                    const fs::path& filePath, Data::FileContents& fileContents, uint32_t attributes)
{
    static const auto category = Logging::getCategory("CDBurnerHelper::addFile");
    // (The paths are turned into text only when they are logged.)
    if (Logging::isDebugEnabled())
        Logging::debug(category,
                       L"Add file: requestedName = \"%s\", parentDir = \"%s\", filePath = \"%s\", "
                       L"fileContents = (%s, length: %I64u)",
                       requestedName, text(parent->getFullPath()), text(filePath),
                       fileContents.fileContentsIsValid ? L"valid" : L"not valid",
                       uint64_t(fileContents.fileContentsIsValid ? fileContents.fileContents.length() : 0));
    SL_ASSERT(!(filePath.empty() && !fileContents.fileContentsIsValid));

    // The source is looked at afresh, once, for this file.
    lastLooked.clear();
    auto* file = new BurnedFile(parent);
    parent->addFile(file, requestedName);
    FileRemover remover(parent, file);
    SL_ASSERT(!mustKeepName || file->getName() == requestedName);

    if (!filePath.empty()) {
        if (!readSourceFacts(filePath, *file))
            throw BurnCDException(message(IDS_CANT_READ_FILE, text(filePath)));
        SL_ASSERT(!fileContents.fileContentsIsValid || file->fileSize == fileContents.fileContents.length());
    } else {
        file->fileSize = fileContents.fileContents.length();
        file->modifiedTime = file->rawModifiedTime = int64_t(std::time(nullptr));
    }
    file->attributes = attributes;

    if (!owner.reserveSpace(*file))
        throw BurnCDFullException();

    const bool staged = filePath.empty() || owner.needsStagingCopy(filePath) ||
                        (!owner.acceptsAllCharacters() && holdsCharacterAboveLatin1(text(filePath)));
    if (staged)
        stageFile(*file, filePath, fileContents);
    else
        file->sourcePath = filePath;
    remover.keep();
    return file;
}

void CDBurnerHelper::stageFile(BurnedFile& file, const fs::path& filePath, Data::FileContents& fileContents)
{
    SL_ASSERT(!stagingRun.path().empty());
    Utils::UI::ProgressThread* progress = owner.getProgress();
    if (progress == nullptr)
        progress = Utils::UI::ProgressThread::getInstance();

    const fs::path imageFolder =
        file.getParent()->getFullPath().lexically_relative(owner.getRootDirectory()->getFullPath());
    tstring folderInImage = imageFolder == "." ? tstring() : text(imageFolder);
    const fs::path targetFolder =
        stagingRun.path() / Utils::pathFromText(stagingValidator->makeValidPath(folderInImage, false));
    const fs::path requested =
        targetFolder / Utils::pathFromText(stagingValidator->getValidFileName(file.getName(), UNIQUE_SUFFIX_ROOM));

    fs::path target;
    try {
        Utils::createDirectoryPath(targetFolder);
        target = Utils::createFileWithUniqueName(requested, false, false);
        Utils::FileAutoDeleter deleter(target);
        Utils::FileDescriptor out(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!out)
            FileStreams::fail(L"open", target, errno);
        if (fileContents.fileContentsIsValid) {
            FileStreams::writeAll(out.get(), fileContents.fileContents.data(), fileContents.fileContents.length(),
                                  target);
            if (!fileContents.fileSigIsValid) {
                fileContents.fileSig =
                    Data::FileSig::ofBytes(fileContents.fileContents.data(), fileContents.fileContents.length());
                fileContents.fileSigIsValid = true;
            }
        } else {
            // The signature is taken from the bytes as they pass.
            std::unique_ptr<FileStreams::InputFile> input;
            try {
                input = std::make_unique<FileStreams::InputFile>(filePath);
            } catch (const SystemException& e) {
                throw BurnCDException(message(IDS_CANT_READ_FILE, text(filePath)), &e);
            }
            Platform::Crypto::Sha1 digest;
            std::vector<uint8_t> piece(Utils::FILE_PIECE_SIZE);
            uint64_t copied = 0;
            for (;;) {
                size_t n = 0;
                try {
                    n = input->read(piece.data(), piece.size());
                } catch (const SystemException& e) {
                    throw BurnCDException(message(IDS_CANT_READ_FILE, text(filePath)), &e);
                }
                if (n == 0)
                    break;
                digest.update(piece.data(), n);
                FileStreams::writeAll(out.get(), piece.data(), n, target);
                copied += n;
                if (progress != nullptr)
                    ErrorHandler::throwIfCancelled(progress);
            }
            if (copied != file.fileSize)
                throw BurnCDException(message(IDS_CANT_READ_FILE, text(filePath)));
            uint8_t sig[Data::FileSig::SIZE];
            if (digest.finish(sig)) {
                fileContents.fileSig = Data::FileSig(sig);
                fileContents.fileSigIsValid = true;
            }
        }
        if (!out.close())
            FileStreams::fail(L"close", target, errno);
        Utils::setCorrectFileModifiedTime(target, file.modifiedTime);
        if (!Utils::getFileSizeAndTime(target, nullptr, &file.modifiedTime, &file.rawModifiedTime))
            FileStreams::fail(L"stat", target, errno);
        deleter.release();
    } catch (const SystemException& e) {
        // A full disk is said as such, naming the staging folder the user chose.
        throw BurnCDException(ErrorHandler::writeFailureText(int(e.getErrorCode()), stagingRun.path().parent_path(),
                                                             IDS_CANT_WRITE_FILE, text(target.empty() ? requested : target)),
                              &e);
    }
    file.sourcePath = target;
}

void CDBurnerHelper::createStagingArea(uint64_t requiredBytes)
{
    stagedFolders.clear();
    folderTimes.clear();
    lastLooked.clear();
    BurnOptions options;
    options.load();
    fs::path base = Utils::pathFromText(options.stagingAreaDrive);
    if (!hasRoomForStaging(base, requiredBytes)) {
        const std::optional<fs::path> chosen = BurnDialogs::stagingFolder(requiredBytes);
        if (!chosen)
            throw ActivityException(L"user cancelled", Utils::Exceptions::REASON_USER_CANCELLED);
        base = *chosen;
        options.stagingAreaDrive = text(base);
        options.save();
    }

    // What a burn or a backup killed in the middle left there goes first.
    removeStagingLeftovers(base);
    const fs::path requested = base / Utils::pathFromText(Utils::StringTable::load(IDS_STAGING_AREA));
    try {
        stagingRun = Utils::RunFolder::createNumbered(requested);
    } catch (const SystemException& e) {
        throw BurnCDException(message(IDS_STAGING_AREA_FAILED, text(requested)), &e);
    }

    if (owner.acceptsAllCharacters())
        stagingValidator = std::make_unique<Utils::DiskValidator>(stagingRun.path());
    else
        stagingValidator = std::make_unique<Utils::DiskValidator>(false, true);

    // The note is only for people who come across the folder: it is not
    // flushed to the disk (a flush waits for everything the disk has to
    // write, seconds right after an image of gigabytes) and may fail.
    tstring readme = Utils::StringTable::load(IDS_README_TEXT);
    Utils::lfToCrlf(readme);
    const std::string bytes = Utils::toUtf8(readme);
    const fs::path note = stagingRun.path() / Utils::pathFromText(Utils::StringTable::load(IDS_README_NAME));
    Utils::FileDescriptor out(::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out)
        Utils::writeAll(out.get(), bytes.data(), bytes.size());
}

void CDBurnerHelper::deleteStagingArea()
{
    if (stagingRun.path().empty())
        return;
    stagingRun.remove();
    stagingValidator.reset();
}

// Verification's reads: a thread of their own reads the burned files and
// their sources in the order the comparison walks the image, a bounded
// number of pieces ahead, and hands over what it read, step by step; the
// user-interface thread takes the steps, compares, and answers the
// progress window while it waits for one. Abandoned (a Cancel, a failed
// comparison), the reading thread stops at its next step: a read blocked
// on the disk keeps only that thread.
class VerificationReads {
public:
    // What the comparison needs of a file, copied: the image may be gone
    // by the time an abandoned read ends.
    struct Item {
        fs::path pathOnDisc;
        fs::path sourcePath;
        uint64_t fileSize = 0;
    };
    // One thing read, in the order the comparison takes them: for each
    // file its facts on the disc, then (when they agree with the record)
    // its source opened, the burned file opened, and the pieces up to a
    // piece empty on both sides.
    struct Step {
        // Facts: whether the disc has the file, and its size and times.
        bool found = false;
        uint64_t size = 0;
        int64_t modifiedTime = 0, rawModifiedTime = 0;
        // Opening or reading failed: the SystemException thrown, and
        // whether it came from the source rather than the disc.
        std::exception_ptr error;
        bool sourceFailed = false;
        // A piece: the burned bytes and the source's.
        std::vector<uint8_t> burned, source;
        size_t burnedLength = 0, sourceLength = 0;
        // Reading failed in an unforeseen way; rethrown as it is.
        std::exception_ptr unexpected;
    };

    VerificationReads(std::unique_ptr<BurnedDisc> disc, std::vector<Item> items)
        : disc(std::move(disc)), items(std::move(items))
    {
    }

    // The reading thread's work.
    void run()
    {
        // The disc is let go on this thread, when reading is over.
        std::unique_ptr<BurnedDisc> reading = std::move(disc);
        try {
            for (const Item& item : items) {
                if (!readFile(*reading, item))
                    break;
            }
        } catch (const Abandoned&) {
        } catch (...) {
            Step failed;
            failed.unexpected = std::current_exception();
            try {
                post(std::move(failed));
            } catch (const Abandoned&) {
            }
        }
        reading.reset();
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }

    // The next step, answering the progress window (and throwing on its
    // Cancel) while it is not there yet.
    Step next(Utils::UI::ProgressThread* progress)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (steps.empty()) {
            SL_ASSERT_MSG(!ended, L"Verification read less than it compares");
            changed.wait_for(lock, ANSWER_EVERY);
            if (steps.empty()) {
                lock.unlock();
                ErrorHandler::throwIfCancelled(progress);
                lock.lock();
            }
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        changed.notify_all();
        if (step.unexpected)
            std::rethrow_exception(step.unexpected);
        return step;
    }

    // A compared piece's buffers, for the next piece read.
    void recycle(Step&& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (spares.size() < AHEAD)
            spares.push_back(std::move(step));
    }

    // Waits, answering the progress window, until the reading thread has
    // let the disc go.
    void waitUntilEnded(Utils::UI::ProgressThread* progress)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended) {
            changed.wait_for(lock, ANSWER_EVERY);
            if (!ended) {
                lock.unlock();
                ErrorHandler::throwIfCancelled(progress);
                lock.lock();
            }
        }
    }

    // Nothing more is taken: the reading thread stops at its next step.
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        steps.clear();
        spares.clear();
        changed.notify_all();
    }

private:
    struct Abandoned {};
    // Pieces read ahead at most, on each side.
    static constexpr size_t AHEAD = 8;
    static constexpr std::chrono::milliseconds ANSWER_EVERY{20};

    // Hands a step over, waiting while the comparison is AHEAD pieces
    // behind; Abandoned when nobody takes steps any more.
    void post(Step&& step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return abandoned || steps.size() < AHEAD; });
        if (abandoned)
            throw Abandoned();
        steps.push_back(std::move(step));
        changed.notify_all();
    }

    Step sparePiece()
    {
        Step piece;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (abandoned)
                throw Abandoned();
            if (!spares.empty()) {
                piece = std::move(spares.back());
                spares.pop_back();
            }
        }
        piece.burned.resize(Utils::FILE_PIECE_SIZE);
        piece.source.resize(Utils::FILE_PIECE_SIZE);
        piece.burnedLength = piece.sourceLength = 0;
        return piece;
    }

    // Reads one file for the comparison; false when the comparison is
    // bound to fail where reading stopped.
    bool readFile(BurnedDisc& reading, const Item& item)
    {
        Step facts;
        facts.found = reading.getFileInfo(item.pathOnDisc, facts.size, facts.modifiedTime, facts.rawModifiedTime);
        const bool factsAgree = facts.found && facts.size == item.fileSize;
        post(std::move(facts));
        if (!factsAgree)
            return false;

        std::unique_ptr<FileStreams::InputFile> source;
        std::unique_ptr<BurnedFileReader> burned;
        Step sourceOpened;
        try {
            source = std::make_unique<FileStreams::InputFile>(item.sourcePath);
            sourceOpened.size = source->size();
        } catch (const SystemException&) {
            sourceOpened.error = std::current_exception();
            sourceOpened.sourceFailed = true;
        }
        const bool sourceAgrees = source && source->size() == item.fileSize;
        post(std::move(sourceOpened));
        if (!sourceAgrees)
            return false;
        Step burnedOpened;
        try {
            burned = reading.openFile(item.pathOnDisc);
        } catch (const SystemException&) {
            burnedOpened.error = std::current_exception();
        }
        post(std::move(burnedOpened));
        if (!burned)
            return false;

        for (;;) {
            Step piece = sparePiece();
            try {
                // A reader may hand out less than asked before its end.
                while (piece.burnedLength < piece.burned.size()) {
                    const size_t n =
                        burned->read(piece.burned.data() + piece.burnedLength, piece.burned.size() - piece.burnedLength);
                    if (n == 0)
                        break;
                    piece.burnedLength += n;
                }
            } catch (const SystemException&) {
                piece.error = std::current_exception();
                post(std::move(piece));
                return false;
            }
            try {
                piece.sourceLength =
                    source->read(piece.source.data(), piece.burnedLength > 0 ? piece.burnedLength : 1);
            } catch (const SystemException&) {
                piece.error = std::current_exception();
                piece.sourceFailed = true;
                post(std::move(piece));
                return false;
            }
            const size_t burnedLength = piece.burnedLength, sourceLength = piece.sourceLength;
            post(std::move(piece));
            if (burnedLength == 0 && sourceLength == 0)
                return true;
            // (Different bytes are for the comparison to find: reading goes
            // on ahead.)
            if (burnedLength == 0 || sourceLength != burnedLength)
                return false;
        }
    }

    std::unique_ptr<BurnedDisc> disc;
    const std::vector<Item> items;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Step> steps;
    std::vector<Step> spares;
    bool abandoned = false;
    bool ended = false;
};

namespace {

void collectVerified(const Utils::VirtualDirectory& directory, std::vector<VerificationReads::Item>& items)
{
    for (const auto& file : directory.getFiles()) {
        const auto& burned = static_cast<const BurnedFile&>(*file);
        items.push_back({burned.getFullPath(), burned.sourcePath, burned.fileSize});
    }
    for (const auto& subdirectory : directory.getSubdirectories())
        collectVerified(*subdirectory, items);
}

// Rethrows a failure to open or read a file as the message that names it.
[[noreturn]] void failedToRead(const std::exception_ptr& error, const tstring& name)
{
    try {
        std::rethrow_exception(error);
    } catch (const SystemException& e) {
        throw BurnCDException(message(IDS_CANT_READ_FILE, name), &e);
    }
}

} // namespace

void CDBurnerHelper::HelperOwner::runReadsAside(std::function<void()> reads)
{
    std::thread(std::move(reads)).detach();
}

void CDBurnerHelper::verifyAll()
{
    Utils::VirtualDirectory* root = owner.getRootDirectory();
    Utils::UI::ProgressThread* progress = owner.getProgress();
    progress->setProgressAndMax(0, root->countItems());
    std::vector<VerificationReads::Item> items;
    collectVerified(*root, items);
    auto reads = std::make_shared<VerificationReads>(owner.openBurnedDisc(), std::move(items));
    owner.runReadsAside([reads] { reads->run(); });
    // On every way out the reading thread is told to stop; it may still be
    // in a read, which it finishes by itself.
    struct Abandoning {
        VerificationReads& reads;
        ~Abandoning() { reads.abandon(); }
    } abandoning{*reads};
    verifyDirectory(*root, true, *reads);
    reads->waitUntilEnded(progress);
}

void CDBurnerHelper::verifyDirectory(Utils::VirtualDirectory& directory, bool isRoot, VerificationReads& reads)
{
    Utils::UI::ProgressThread* progress = owner.getProgress();
    if (!isRoot)
        progress->setLine(1, text(directory.getFullPath()), true);
    for (const auto& file : directory.getFiles())
        verifyFile(static_cast<BurnedFile&>(*file), reads);
    for (const auto& subdirectory : directory.getSubdirectories())
        verifyDirectory(*subdirectory, false, reads);
    progress->incProgress(1);
    ErrorHandler::throwIfCancelled(progress);
}

void CDBurnerHelper::verifyFile(BurnedFile& file, VerificationReads& reads)
{
    Utils::UI::ProgressThread* progress = owner.getProgress();
    const tstring burnedName = owner.getBurnedFileName(file);
    progress->setLine(1, burnedName, true);
    auto failed = [&](const tstring& reason) {
        return BurnCDException(Utils::formatted(Utils::StringTable::get(IDS_VERIFICATION_FAILED), burnedName, reason));
    };
    auto wrongSize = [&](uint64_t actual) {
        return failed(Utils::formatted(Utils::StringTable::get(IDS_INCORRECT_SIZE), file.fileSize, actual));
    };

    const VerificationReads::Step facts = reads.next(progress);
    if (!facts.found)
        throw BurnCDException(message(IDS_CANT_READ_FILE, burnedName));
    if (facts.size != file.fileSize)
        throw wrongSize(facts.size);
    if (facts.modifiedTime != file.modifiedTime || facts.rawModifiedTime != file.rawModifiedTime) {
        file.modifiedTime = facts.modifiedTime;
        file.rawModifiedTime = facts.rawModifiedTime;
    }

    const VerificationReads::Step sourceOpened = reads.next(progress);
    if (sourceOpened.error)
        failedToRead(sourceOpened.error, text(file.sourcePath));
    if (sourceOpened.size != file.fileSize)
        throw failed(Utils::StringTable::load(IDS_SOURCE_CHANGED));
    const VerificationReads::Step burnedOpened = reads.next(progress);
    if (burnedOpened.error)
        failedToRead(burnedOpened.error, burnedName);

    uint64_t compared = 0;
    for (;;) {
        VerificationReads::Step piece = reads.next(progress);
        if (piece.error)
            failedToRead(piece.error, piece.sourceFailed ? text(file.sourcePath) : burnedName);
        const size_t burnedLength = piece.burnedLength, sourceLength = piece.sourceLength;
        if (burnedLength == 0 && sourceLength == 0)
            break;
        if (burnedLength == 0)
            throw wrongSize(compared);
        if (sourceLength != burnedLength)
            throw failed(Utils::StringTable::load(IDS_SOURCE_CHANGED));
        if (std::memcmp(piece.burned.data(), piece.source.data(), burnedLength) != 0)
            throw failed(Utils::StringTable::load(IDS_INCORRECT_CONTENTS));
        reads.recycle(std::move(piece));
        compared += burnedLength;
        if (compared > file.fileSize)
            throw wrongSize(compared);
        ErrorHandler::throwIfCancelled(progress);
    }
    if (compared != file.fileSize)
        throw wrongSize(compared);
    progress->incProgress(1);
}

} // namespace BurnCD
