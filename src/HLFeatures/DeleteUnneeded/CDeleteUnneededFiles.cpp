#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"

#include "Data/AlbumItemsCollection.h"
#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/FileContents.h"
#include "Data/FilesDeleter.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/OperationErrors.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <algorithm>

namespace {

constexpr uint32_t IDS_NO_IMAGES = 7020;
constexpr uint32_t IDS_CAPTION = 7720;
constexpr uint32_t IDS_COMPLETED = 7721;
constexpr uint32_t IDS_PREPARING = 7722;
constexpr uint32_t IDS_VERIFYING = 7723;
constexpr uint32_t IDS_DELETING = 7724;
constexpr uint32_t IDS_ERROR_CAPTION = 189;
constexpr uint32_t IDS_OK = 191;

} // namespace

CDeleteUnneededFiles::CDeleteUnneededFiles()
{
    estimateSizes();
}

CDeleteUnneededFiles::~CDeleteUnneededFiles() = default;

void CDeleteUnneededFiles::setOptions(const DeleteUnneededFilesOptions& newOptions)
{
    const bool albumsChanged = !(newOptions.albums == options.albums);
    options = newOptions;
    if (albumsChanged)
        estimateSizes();
}

int64_t CDeleteUnneededFiles::getEstimatedSize() const
{
    return options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? sizeAllUnneeded
                                                                                : sizeOldAndDuplicate;
}

std::set<int32_t> CDeleteUnneededFiles::collectImages(const ChooseAlbumsOptions& albums)
{
    Data::AlbumItemsCollection collection;
    for (int32_t sectionID : albums.chosenAlbums)
        collection.addSection(sectionID);
    std::vector<int32_t> imageIDs;
    collection.getImageIDs(imageIDs, albums.includeShoeboxes);
    return {imageIDs.begin(), imageIDs.end()};
}

std::set<int32_t> CDeleteUnneededFiles::chooseFilesWithoutVerifying(const std::set<int32_t>& imageIDs,
                                                                    bool deleteAll)
{
    std::set<int32_t> fileIDs;
    Data::theDataManager.getFilesOfImages(imageIDs, fileIDs);
    Pass pass;
    classifyFiles(fileIDs, deleteAll, false, pass);
    chooseFilesToDelete(pass);
    return {pass.filesToDelete.begin(), pass.filesToDelete.end()};
}

void CDeleteUnneededFiles::estimateSizes()
{
    sizeAllUnneeded = 0;
    sizeOldAndDuplicate = 0;
    if (options.albums.chosenAlbums.empty())
        return;
    Utils::Synchronize::Lock lock(Data::theDataManager);
    const std::set<int32_t> imageIDs = collectImages(options.albums);
    for (bool deleteAll : {true, false}) {
        int64_t total = 0;
        for (int32_t fileID : chooseFilesWithoutVerifying(imageIDs, deleteAll)) {
            Data::RevisionFile file;
            Data::theFilesManager.getFile(fileID, file);
            Data::Revision revision;
            Data::theRevisionsManager.getRevision(file.revisionID, revision);
            total += int64_t(revision.fileSize);
        }
        (deleteAll ? sizeAllUnneeded : sizeOldAndDuplicate) = total;
    }
}

std::set<int32_t> CDeleteUnneededFiles::findAffectedImages(const std::set<int32_t>& imageIDs, bool deleteAll)
{
    std::set<int32_t> affected;
    for (int32_t fileID : chooseFilesWithoutVerifying(imageIDs, deleteAll)) {
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        affected.insert(Data::theRevisionsManager.getImageOfRevision(file.revisionID));
    }
    return affected;
}

bool CDeleteUnneededFiles::isRevisionAvailable(int32_t revisionID, const std::set<int32_t>& keptRevisions)
{
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(Data::theRevisionsManager.getImageOfRevision(revisionID), revisions);
    // Newest to oldest, from the revision itself: a kept revision gives it
    // back by replaying the light ones after it; a heavy one without a kept
    // copy cannot be passed.
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it) {
        if (Data::RevisionsManager::isNewerRevision(it->revisionID, revisionID))
            continue;
        if (keptRevisions.count(it->revisionID) != 0)
            return true;
        if (it->isHeavy)
            return false;
    }
    return false;
}

bool CDeleteUnneededFiles::isActiveFile(const Data::RevisionFile& file)
{
    Data::Image image;
    const int32_t imageID = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    return Data::theDataManager.getImage(imageID, image) && image.activeFileID == file.fileID;
}

bool CDeleteUnneededFiles::verifyFile(int32_t& fileID)
{
    Utils::Synchronize::Lock lock(Data::theDataManager);
    switch (Data::theDataManager.getActiveFileState(fileID)) {
    case Data::DataManager::FILE_UNCHANGED:
        return true;
    case Data::DataManager::FILE_NOT_CONNECTED:
    case Data::DataManager::FILE_MISSING:
        // A copy that is gone from its medium is never relied upon; its
        // record stays for the user to see.
        return false;
    default:
        break;
    }
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    Data::Image image;
    const int32_t imageID = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    const bool wasActive = Data::theDataManager.getImage(imageID, image) && image.activeFileID == fileID;
    Data::FileContents contents;
    Data::theDataManager.attachFileToImage(file.getFullPath(), fileID, contents, false, true);
    // The copy is relied upon only when the catalogue now holds it as found.
    if (Data::theFilesManager.fileExists(fileID))
        return Data::theDataManager.getActiveFileState(fileID) == Data::DataManager::FILE_UNCHANGED;
    if (!wasActive || !Data::theDataManager.getImage(imageID, image) || image.activeFileID == Data::INVALID_ID)
        return false;
    SL_ASSERT(image.activeFileID != fileID);
    fileID = image.activeFileID;
    return Data::theDataManager.getActiveFileState(fileID) == Data::DataManager::FILE_UNCHANGED;
}

void CDeleteUnneededFiles::classifyFiles(const std::set<int32_t>& fileIDs, bool deleteAll, bool verify, Pass& pass)
{
    pass.candidates.clear();
    pass.keptRevisions.clear();
    std::vector<Data::RevisionFile> files(fileIDs.size());
    Data::FilesSorter sorter;
    {
        size_t index = 0;
        for (int32_t fileID : fileIDs) {
            Data::theFilesManager.getFile(fileID, files[index]);
            sorter.addFile(files[index].mediaID, &files[index]);
            ++index;
        }
    }
    sorter.sort();
    std::map<int32_t, bool> writeable;
    auto isWriteable = [&](int32_t mediaID) {
        auto [it, added] = writeable.try_emplace(mediaID, false);
        if (added)
            it->second = Data::theMediasManager.isMediaWriteable(mediaID);
        return it->second;
    };

    if (verify) {
        SL_ASSERT(prog != NULL);
        prog->setLine(0, IDS_VERIFYING);
        prog->setProgressAndMax(0, int64_t(sorter.getNumFiles()));
    }
    for (int32_t index = 0; index < sorter.getNumFiles(); ++index) {
        Data::RevisionFile file = *static_cast<const Data::RevisionFile*>(sorter.getFile(index));
        if (verify) {
            prog->setLine(1, Utils::pathToText(file.getFullPath()), true);
            prog->setProgress(index);
            ErrorHandler::throwIfCancelled(prog);
        }
        const bool onWriteableMedium = isWriteable(file.mediaID);
        if (!onWriteableMedium && isRevisionAvailable(file.revisionID, pass.keptRevisions))
            continue;
        if (verify) {
            if (!mediasConnector.connectMedia(file.mediaID))
                continue;
            int32_t fileID = file.fileID;
            if (!verifyFile(fileID))
                continue;
            Data::theFilesManager.getFile(fileID, file);
        }
        if (isWriteable(file.mediaID) && (deleteAll || !isActiveFile(file)))
            pass.candidates.push_back(file.fileID);
        else
            pass.keptRevisions.insert(file.revisionID);
    }
}

int32_t CDeleteUnneededFiles::chooseFileToKeep(const std::vector<int32_t>& fileIDs)
{
    SL_ASSERT(!fileIDs.empty());
    int32_t kept = Data::INVALID_ID;
    bool keptOnFixedDrive = false;
    for (int32_t fileID : fileIDs) {
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        Data::Media media;
        Data::theMediasManager.getMedia(file.mediaID, media);
        const bool onFixedDrive = media.driveType == Data::Drive::DRIVE_FIXED;
        if (isActiveFile(file))
            return fileID;
        if (kept == Data::INVALID_ID || (onFixedDrive && !keptOnFixedDrive)) {
            kept = fileID;
            keptOnFixedDrive = onFixedDrive;
        }
    }
    return kept;
}

void CDeleteUnneededFiles::chooseFilesToDelete(Pass& pass)
{
    pass.filesToDelete.clear();
    // Older versions first: a kept copy of one covers the light versions
    // after it.
    std::map<int32_t, std::vector<int32_t>> byRevision;
    for (int32_t fileID : pass.candidates) {
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        byRevision[file.revisionID].push_back(fileID);
    }
    for (const auto& [revisionID, fileIDs] : byRevision) {
        int32_t kept = Data::INVALID_ID;
        if (!isRevisionAvailable(revisionID, pass.keptRevisions))
            kept = chooseFileToKeep(fileIDs);
        for (int32_t fileID : fileIDs) {
            if (fileID != kept)
                pass.filesToDelete.push_back(fileID);
        }
        pass.keptRevisions.insert(revisionID);
    }
}

void CDeleteUnneededFiles::deleteFiles(const std::vector<int32_t>& fileIDs)
{
    SL_ASSERT(prog != NULL);
    prog->setLine(0, IDS_DELETING);
    std::vector<Data::FilesDeleter::FileRec> records(fileIDs.size());
    for (size_t i = 0; i < fileIDs.size(); ++i)
        records[i].fileID = fileIDs[i];
    Data::FilesDeleter::deletePhysicalFiles(records, false, prog, mediasConnector);
    // The deleter stops at a cancel without passing it on.
    ErrorHandler::throwIfCancelled(prog);
}

void CDeleteUnneededFiles::run()
{
    const std::set<int32_t> imageIDs = collectImages(options.albums);
    if (imageIDs.empty()) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(IDS_NO_IMAGES), IDS_ERROR_CAPTION,
                                              Utils::UI::MessageIcon::Stop);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    deleteFromImages(imageIDs);
}

void CDeleteUnneededFiles::deleteInSession(const std::set<int32_t>& imageIDs)
{
    prog->setCaption(IDS_CAPTION);
    Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
    Data::theMediasManager.refreshMedias();
    ErrorHandler::resetIgnoreAll();
    mediasConnector = Data::MediasConnector();

    prog->setLine(0, IDS_PREPARING);
    prog->setProgressAndMax(0, 0);
    const bool deleteAll = options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    Pass pass;
    std::set<int32_t> fileIDs;
    Data::theDataManager.getFilesOfImages(findAffectedImages(imageIDs, deleteAll), fileIDs);
    classifyFiles(fileIDs, deleteAll, true, pass);
    prog->setLine(0, IDS_PREPARING);
    prog->setProgressAndMax(0, 0);
    chooseFilesToDelete(pass);
    deleteFiles(pass.filesToDelete);
}

bool CDeleteUnneededFiles::deleteFromImages(const std::set<int32_t>& imageIDs, Utils::UI::ProgressThread* running)
{
    Utils::UI::ProgressThread::BoundScope progress(prog, running);

    try {
        deleteInSession(imageIDs);
    } catch (const Utils::Exceptions::ActivityException&) {
        Logging::info(Logging::getCategory("CDeleteUnneededFiles::deleteFromImages"), L"Cancelled");
        return false;
    } catch (const Utils::Exceptions::SLException& e) {
        progress.end();
        OperationErrors::reportUnexpectedError("CDeleteUnneededFiles::deleteFromImages", e);
        return false;
    }
    prog->setLine(0, IDS_COMPLETED);
    prog->setLine(1, tstring());
    if (!running)
        progress.endWhenClosed();
    return true;
}
