#include "HLFeatures/Restore/CRestore.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Data/MediasManager.h"
#include "Data/MessageTexts.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/AlbumsOperation.h"
#include "HLFeatures/OperationErrors.h"
#include "HLFeatures/CopiesInOrder.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "Utils/Buffer.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t IDS_RESTORE_CAPTION = 7205;
constexpr uint32_t IDS_RESTORE_COMPLETED = 7207;
constexpr uint32_t IDS_FILES_WRITTEN_SKIPPED = 13141;
constexpr uint32_t IDS_RESTORE_INCOMPLETE = 13143;
constexpr uint32_t IDS_FILES_WRITTEN_THERE_SKIPPED = 13144;
constexpr uint32_t IDS_ONE_PHOTO_NOT_RESTORED = 14100;
constexpr uint32_t IDS_PHOTOS_NOT_RESTORED = 14101;

const auto& category()
{
    static const auto c = Logging::getCategory("CRestore::restoreNextImage");
    return c;
}

} // namespace

void CRestore::getTargetPath(int32_t imageID, std::filesystem::path& path)
{
    SL_ASSERT(imageID == curImageID);
    path = targetPath;
}

void CRestore::onImageRestored(int32_t imageID, int32_t newFileID)
{
    SL_ASSERT(imageID == curImageID);
    restoredFileID = newFileID;
}

void CRestore::makeActive(int32_t imageID, int32_t fileID)
{
    Utils::Synchronize::Lock lock(Data::theDataManager);
    Data::Image image;
    Data::theDataManager.getImage(imageID, image);
    if (image.activeFileID == fileID)
        return;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    image.setActiveFile(file);
    Data::theDataManager.updateImage(image);
    Data::theDataManager.notifyImageChanged(imageID, nullptr, 0, nullptr);
}

bool CRestore::isOnDestinationMedium(int32_t imageID)
{
    if (destinationMediaID == Data::INVALID_ID)
        return false;
    Data::Image image;
    Data::theDataManager.getImage(imageID, image);
    std::vector<Data::RevisionFile> files;
    Data::theFilesManager.getRevisionFiles(Data::theRevisionsManager.getCurrentRevisionID(imageID), files);
    for (const Data::RevisionFile& file : files) {
        if (file.mediaID != destinationMediaID)
            continue;
        // Only a file that is really there as recorded counts: one deleted
        // or changed by hand is restored again.
        if (Data::theDataManager.getActiveFileState(file.fileID) != Data::DataManager::FILE_UNCHANGED)
            continue;
        if (file.fileID == image.activeFileID)
            return true;
        if (!Data::theMediasManager.isMediaWriteable(destinationMediaID))
            continue;
        makeActive(imageID, file.fileID);
        return true;
    }
    return false;
}

struct CRestore::PendingRestore {
    int32_t imageID = Data::INVALID_ID;
    std::filesystem::path source;
    std::filesystem::path target;
    struct timespec sourceTime {};
    // None: nothing left to do (passed over, rebuilt at its target, or a
    // problem the user was told of).
    std::unique_ptr<Import::TemporaryCopy> copy;
    // The copier fills it (else it was written as it was read back).
    bool streamed = false;
    bool handled = false;
    // Passed over: its file is on the destination already.
    bool onDestination = false;
    // Where the copies lie that failed their read-back, and whether no
    // intact one was left.
    tstring photo;
    std::vector<Data::FailedCopies::Place> failedCopies;
    bool everyCopyFailed = false;
};

std::unique_ptr<CRestore::PendingRestore> CRestore::startRestore(Data::ImageGopher& gopher)
{
    auto pending = std::make_unique<PendingRestore>();
    curImageID = pending->imageID = gopher.getNextImageID();
    Data::Image image;
    if (!Data::theDataManager.getImage(curImageID, image)) {
        gopher.skipNextImage();
        return pending;
    }
    // Copies made ahead show their names once they are named: what the
    // user saw before a cancel is kept. A version rebuilt here is named
    // now.
    const bool rebuilt = Data::ImageGopher::getImageFileStatus(curImageID) == Data::ImageGopher::CAN_BE_REBUILT;
    if (rebuilt)
        prog->setLine(1, image.getFileName());

    if (options.restoreType == RestoreOptions::RESTORE_NOT_ON_DESTINATION && isOnDestinationMedium(curImageID)) {
        gopher.skipNextImage();
        pending->handled = true;
        pending->onDestination = true;
        return pending;
    }

    targetPath = Data::ImageRestorer::chooseTargetPath(curImageID, image.getFileName(),
                                                       options.outputDestination.folder, options.albums.chosenAlbums);
    if (targetPath.empty()) {
        gopher.skipNextImage();
        ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_INTO_FOLDER, image.getFileName());
        return pending;
    }
    pending->target = targetPath;

    // A version that exists only as edits is rebuilt straight at the target
    // (onImageRestored tells of it); any other is copied.
    restoredFileID = 0;
    // Named as it was before the fetch, which may drop a file that is gone.
    pending->photo = image.getFileName();
    // A copy is written into its temporary file as it is read and checked:
    // read once, and what is written is what was checked.
    std::unique_ptr<Import::TemporaryCopy> written;
    if (!rebuilt) {
        try {
            written = std::make_unique<Import::TemporaryCopy>(pending->target.parent_path());
        } catch (const Utils::Exceptions::SystemException&) {
            // Told once the copy is made the other way.
        }
    }
    gopher.setCopyDestination(written ? written->getDescriptor() : -1);
    Data::Image fetched;
    const Data::ImageGopher::FetchStatus status = gopher.fetchNextImage(fetched, pending->source);
    gopher.setCopyDestination(-1);
    for (const Data::RevisionFile& failed : gopher.getFailedCopies())
        pending->failedCopies.push_back(Data::FailedCopies::placeOf(failed));
    if (status != Data::ImageGopher::IMAGE_READY) {
        pending->everyCopyFailed = status == Data::ImageGopher::IMAGE_NOT_RESTORED && !pending->failedCopies.empty();
        if (pending->everyCopyFailed)
            Logging::warn(category(), L"Not restored, every copy failed the read-back: %s", pending->photo);
        return pending;
    }
    if (restoredFileID != 0) {
        pending->handled = true;
        return pending;
    }

    // What is written is the bytes that were checked: the file may hold
    // others by now.
    int writeError = 0;
    Utils::Buffer checked;
    const bool wroteChecked = written && gopher.wroteCheckedCopy(writeError);
    if (wroteChecked || gopher.takeCheckedBytes(checked)) {
        struct stat st {};
        if (Import::TemporaryCopy::checkSource(pending->source, st) == 0)
            pending->sourceTime = st.st_mtim;
        else
            ::clock_gettime(CLOCK_REALTIME, &pending->sourceTime);
        if (writeError != 0) {
            Logging::error(category(), L"Writing %s failed: %hs", Utils::pathToText(pending->target),
                           std::strerror(writeError));
            ErrorHandler::askAbortIgnoreWriteFailure(writeError, options.outputDestination.folder,
                                                     Data::STR_CANT_WRITE_FILE, Utils::pathToText(pending->target));
        } else if (wroteChecked) {
            pending->copy = std::move(written);
        } else {
            auto bytes = std::make_shared<const Utils::Buffer>(std::move(checked));
            startCopy(*pending, [&](Import::TemporaryCopy& copy) { copy.startWriteFrom(std::move(bytes), *copier); });
            pending->streamed = pending->copy != nullptr;
        }
        return pending;
    }
    // A copy that could not be read back: the copying tells why.
    struct stat st {};
    if (const int error = Import::TemporaryCopy::checkSource(pending->source, st); error != 0) {
        Logging::error(category(), L"Reading %s failed: %hs", Utils::pathToText(pending->source),
                       std::strerror(error));
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, Utils::pathToText(pending->source));
        return pending;
    }
    pending->sourceTime = st.st_mtim;
    ErrorHandler::throwIfCancelled(prog);
    startCopy(*pending, [&](Import::TemporaryCopy& copy) { copy.startStreamFrom(pending->source, *copier); });
    pending->streamed = pending->copy != nullptr;
    return pending;
}

void CRestore::startCopy(PendingRestore& pending, const std::function<void(Import::TemporaryCopy&)>& fill)
{
    try {
        auto copy = std::make_unique<Import::TemporaryCopy>(pending.target.parent_path());
        fill(*copy);
        pending.copy = std::move(copy);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category(), e, L"Copying %s to %s failed", Utils::pathToText(pending.source),
                              Utils::pathToText(pending.target));
        ErrorHandler::askAbortIgnoreWriteFailure(int(e.getErrorCode()), options.outputDestination.folder,
                                                 Data::STR_CANT_WRITE_FILE, Utils::pathToText(pending.target));
    }
}

bool CRestore::finishRestore(PendingRestore& pending)
{
    const bool restored = finishCopy(pending);
    if (pending.everyCopyFailed || restored) {
        for (const Data::FailedCopies::Place& place : pending.failedCopies)
            failedCopies.noteFailedCopy(pending.imageID, pending.photo, place, restored);
    }
    return restored;
}

bool CRestore::finishCopy(PendingRestore& pending)
{
    if (!pending.copy) {
        if (pending.onDestination)
            ++alreadyOnDestination;
        else if (pending.handled)
            ++filesWritten;
        return pending.handled;
    }
    // The copy takes its name only once it is whole, and never replaces a
    // file; it keeps the time of the file it was copied from.
    std::filesystem::path written;
    try {
        if (pending.streamed) {
            Utils::UI::ProgressUpdater updater(prog, 0);
            pending.copy->finishStream(&updater);
        } else {
            // Written whole already: a cancel still keeps it from its name.
            ErrorHandler::throwIfCancelled(prog);
        }
        pending.copy->finish(pending.sourceTime, false);
        written = pending.copy->publish(Utils::toUtf8(Utils::getFileName(pending.target)), false);
        pending.copy.reset();
    } catch (const Utils::Exceptions::SystemException& e) {
        pending.copy.reset();
        Logging::logException(category(), e, L"Copying %s to %s failed", Utils::pathToText(pending.source),
                              Utils::pathToText(pending.target));
        ErrorHandler::askAbortIgnoreWriteFailure(int(e.getErrorCode()), options.outputDestination.folder,
                                                 Data::STR_CANT_WRITE_FILE, Utils::pathToText(pending.target));
        return false;
    }

    const int32_t imageID = pending.imageID;
    int32_t fileID = Data::INVALID_ID;
    try {
        fileID = Data::theDataManager.addFile(written, Data::theRevisionsManager.getCurrentRevisionID(imageID));
    } catch (...) {
        ::unlink(written.c_str());
        throw;
    }
    makeActive(imageID, fileID);
    Data::Image image;
    Data::theDataManager.getImage(imageID, image);
    if (image.activeFileID != fileID) {
        Logging::error(category(),
                       L"The Active File changed unexpectedly (Image: %d, Path: '%s', Was: File %d, Now: File %d)",
                       imageID, Utils::pathToText(written), fileID, image.activeFileID);
        ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_FILE, Utils::pathToText(written));
        return false;
    }
    ++filesWritten;
    return true;
}

bool CRestore::restoreNextImage(Data::ImageGopher& gopher)
{
    const std::unique_ptr<PendingRestore> pending = startRestore(gopher);
    return finishRestore(*pending);
}

bool CRestore::run(const RestoreOptions& newOptions)
{
    options = newOptions;
    SL_ASSERT(options.outputDestination.type == OutputDestination::DEST_FOLDER);
    // Nothing is written into a disc saved as a folder.
    if (OperationErrors::refusesDiscAsDestination(options.outputDestination.folder))
        return false;
    return AlbumsOperation::run(
        options.albums, IDS_RESTORE_CAPTION, "CRestore::run", prog, [this](const std::vector<int32_t>& imageIDs) {
            prog->setProgressAndMax(0, int64_t(imageIDs.size()));
            filesWritten = alreadyOnDestination = 0;
            failedCopies = Data::FailedCopies::RunCopies();
            tstring root, rest;
            destinationMediaID = Utils::splitRoot(options.outputDestination.folder, root, rest)
                                     ? Data::theMediasManager.detectMedia(root)
                                     : Data::INVALID_ID;
            copier = std::make_shared<Import::StreamCopier>();
            struct Release {
                std::shared_ptr<Import::StreamCopier>& copier;
                ~Release() { copier.reset(); }
            } release{copier};
            Data::ImageGopher gopher;
            gopher.setRestorerHelper(this);
            gopher.setReadBackCopies(true);
            gopher.setKeepCheckedBytes(true);
            gopher.setImages(imageIDs);
            // The copier copies a few images ahead while this thread names
            // and catalogues the ones before them, in order. On every way
            // out the copies not yet named are stopped and their temporary
            // files removed.
            constexpr size_t COPIES_AHEAD = 8;
            CopiesInOrder::run<PendingRestore>(
                imageIDs.size(), COPIES_AHEAD, prog, [&] { return startRestore(gopher); },
                [&](PendingRestore& pending) {
                    if (pending.copy)
                        prog->setLine(1, Utils::getFileName(pending.source));
                    finishRestore(pending);
                },
                // A version rebuilt at its target takes its name at once:
                // the copies before it take theirs first.
                [&] {
                    return Data::ImageGopher::getImageFileStatus(gopher.getNextImageID()) ==
                           Data::ImageGopher::CAN_BE_REBUILT;
                });
            // The copies reach the disk before the run says it completed.
            ErrorHandler::syncWrittenFiles({options.outputDestination.folder}, prog);
            // Every image was handled: restored, found on the destination,
            // or skipped after the user was told why.
            const int skipped = int(imageIDs.size()) - filesWritten - alreadyOnDestination;
            prog->setLine(0, skipped == 0 ? IDS_RESTORE_COMPLETED : IDS_RESTORE_INCOMPLETE);
            prog->setLine(1, describeOutcome(int(imageIDs.size())));
            return true;
        });
}

tstring CRestore::describeOutcome(int images) const
{
    using Utils::StringTable::get;
    const int skipped = images - filesWritten - alreadyOnDestination;
    tstring text = alreadyOnDestination == 0
                       ? Utils::formatted(get(IDS_FILES_WRITTEN_SKIPPED), filesWritten, skipped)
                       : Utils::formatted(get(IDS_FILES_WRITTEN_THERE_SKIPPED), filesWritten, alreadyOnDestination,
                                          skipped);
    return text + failedCopies.describe(IDS_ONE_PHOTO_NOT_RESTORED, IDS_PHOTOS_NOT_RESTORED,
                                        Data::FailedCopies::MAX_PHOTOS_NAMED);
}
