/*
 * Connects the watchers, the pending thumbnail requests and the bitmaps reader to the album
 * database, and holds the program's single instances of the watchers and the reader. Questions go
 * down to the data manager, the other managers or the image gopher, while database and media
 * notices come up through CatalogueForWatchers to the watcher and the monitor. The instances live
 * in two static slots, filled on first use and emptied by endProgramReaders, after which the next
 * use builds new ones.
 */
#include "Data/CatalogueForViews.h"

#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/BitmapsReader.h"
#include "Images/ExternalChangesMonitor.h"
#include "Images/ImageFilesWatcher.h"

namespace Data {

using Utils::Synchronize::Lock;

// -- the watchers' catalogue --------------------------------------------------

CatalogueForWatchers::~CatalogueForWatchers()
{
    // A catalogue that never registered has nothing to withdraw.
    if (!registered)
        return;
    dataManager.removeObserver(this);
    mediasManager.removeObserver(this);
}

void CatalogueForWatchers::setListeners(Images::ImageFilesWatcher* newWatcher,
                                        Images::ExternalChangesMonitor* newMonitor)
{
    // Both pointers change under one hold of the data lock, so code that holds it sees either the
    // old pair or the new one.
    Lock lock(dataManager);
    watcher = newWatcher;
    monitor = newMonitor;
}

void CatalogueForWatchers::registerObservers()
{
    Lock lock(dataManager);
    // Repeated calls do nothing, so each observer is added once and the destructor's single
    // removal matches it.
    if (registered)
        return;
    dataManager.addObserver(this);
    mediasManager.addObserver(this);
    registered = true;
}

bool CatalogueForWatchers::getImage(int32_t imageID, ImageFile& file)
{
    Lock lock(dataManager);
    Image image;
    if (!dataManager.getImage(imageID, image))
        return false;
    file = ImageFile();
    // Without an active file, or when the files manager no longer has it, the file fields keep
    // their defaults and the call still returns true.
    if (image.activeFileID != INVALID_ID && theFilesManager.fileExists(image.activeFileID)) {
        RevisionFile active;
        theFilesManager.getFile(image.activeFileID, active);
        file.activeFileID = active.fileID;
        file.activeFilePath = active.getFullPath();
        file.mediaID = active.mediaID;
        file.isConnected = active.isConnected();
        file.fixedTimestamp = active.fixedTimestamp;
    }
    const int32_t revisionID = theRevisionsManager.getCurrentRevisionID(imageID);
    // The size comes from the current revision's record, not from the active file, so it is filled
    // in even when the image has no active file.
    if (revisionID != INVALID_ID) {
        Revision revision;
        theRevisionsManager.getRevision(revisionID, revision);
        file.fileSize = revision.fileSize;
    }
    return true;
}

int32_t CatalogueForWatchers::getFileMediaID(int32_t fileID)
{
    Lock lock(dataManager);
    // An invalid ID and a file the manager does not have both give 0 as the medium.
    if (fileID == INVALID_ID || !theFilesManager.fileExists(fileID))
        return 0;
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    return file.mediaID;
}

bool CatalogueForWatchers::isMediaConnected(int32_t mediaID)
{
    return mediasManager.mediaExists(mediaID) && mediasManager.isMediaConnected(mediaID);
}

void CatalogueForWatchers::refreshImage(int32_t imageID)
{
    dataManager.refreshImage(imageID);
}

void CatalogueForWatchers::onImageChanged(const Image& image, const std::vector<DataManager::ImgInstInfo>&,
                                          ThumbnailState, const QImage*, const std::vector<int32_t>*)
{
    if (watcher)
        watcher->onImageChanged(image.imageID, image.activeFileID);
    if (monitor)
        monitor->onImageChanged(image.imageID, image.activeFileID);
}

void CatalogueForWatchers::onImageDeleted(int32_t imageID)
{
    if (watcher)
        watcher->onImageDeleted(imageID);
    if (monitor)
        monitor->onImageDeleted(imageID);
}

void CatalogueForWatchers::onMediaChanged(int32_t mediaID)
{
    // Media notices go to the watcher alone; the monitor hears only of changed and deleted images.
    if (watcher)
        watcher->onMediaChanged(mediaID);
}

// -- the pending thumbnail requests' source -----------------------------------

bool CatalogueForPendingImages::imageExists(int32_t imageID)
{
    Image image;
    return dataManager.getImage(imageID, image);
}

ThumbnailState CatalogueForPendingImages::getThumbnail(int32_t imageID, std::unique_ptr<QImage>& bitmap,
                                                       int32_t& requestID)
{
    // These starting values are what the caller gets if getThumbnail leaves them unset.
    ThumbnailState state = NO_THUMBNAIL_HERE;
    requestID = INVALID_ID;
    dataManager.getThumbnail(imageID, state, bitmap, requestID, false);
    return state;
}

void CatalogueForPendingImages::notifyImageChanged(int32_t imageID, const QImage* bitmap,
                                                   ThumbnailState state)
{
    dataManager.notifyImageChanged(imageID, bitmap, state, nullptr);
}

// -- the bitmaps reader's catalogue ------------------------------------------

Images::BitmapsCatalogue::FetchStatus CatalogueForBitmaps::fetchImageFile(int32_t imageID, bool allowPrompt,
                                                                          std::filesystem::path& filePath)
{
    // Set before each fetch, because allowPrompt may differ from call to call and resetFetching
    // puts a new gopher with default settings in place.
    gopher.setCanShowUI(allowPrompt);
    gopher.setCanCancel(false);
    gopher.setReportErrors(false);
    Image image;
    // The gopher outlives the call, so lastFetchFoundNoIntactCopy can still ask it about this
    // fetch; the image record it fills is dropped.
    return gopher.fetchImage(imageID, image, filePath);
}

void CatalogueForBitmaps::resetFetching()
{
    gopher = ImageGopher();
}

bool CatalogueForBitmaps::findImageOfFile(const std::filesystem::path& fullPath, int32_t& imageID,
                                          bool& isCurrentRevision)
{
    // One hold of the lock covers all the lookups, so the file, its revision and the image's
    // current revision belong to the same state of the catalogue.
    Lock lock(dataManager);
    const int32_t fileID = dataManager.getFileByPath(fullPath);
    if (fileID == INVALID_ID)
        return false;
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    Revision revision;
    theRevisionsManager.getRevision(file.revisionID, revision);
    imageID = revision.imageID;
    // For example, a file of revision 7 whose image now has current revision 9 gives false, though
    // the image is still found.
    isCurrentRevision = theRevisionsManager.getCurrentRevisionID(imageID) == file.revisionID;
    return true;
}

QSize CatalogueForBitmaps::getImageDimensions(int32_t imageID)
{
    Lock lock(dataManager);
    Image image;
    // An unknown image and one without a current revision both give 0 by 0, which Qt counts as a
    // valid but empty size, so test it with isEmpty.
    if (!dataManager.getImage(imageID, image))
        return QSize(0, 0);
    const int32_t revisionID = theRevisionsManager.getCurrentRevisionID(imageID);
    if (revisionID == INVALID_ID)
        return QSize(0, 0);
    Revision revision;
    theRevisionsManager.getRevision(revisionID, revision);
    return QSize(revision.width, revision.height);
}

std::unique_ptr<QImage> CatalogueForBitmaps::getThumbnailNow(int32_t imageID, const std::filesystem::path& path)
{
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = INVALID_ID;
    // A valid image ID decides the lookup and the path is then ignored; the path serves only when
    // the ID is INVALID_ID.
    if (imageID != INVALID_ID) {
        dataManager.getThumbnail(imageID, state, thumbnail, requestID, true);
    } else {
        int32_t fileID = INVALID_ID;
        int32_t fileImageID = INVALID_ID;
        dataManager.getFileThumbnail(path, fileID, fileImageID, state, thumbnail, requestID, true);
    }
    // Any state but THUMBNAIL_OK gives null, even if a bitmap was put in the holder.
    if (state != THUMBNAIL_OK)
        return nullptr;
    return thumbnail;
}

// -- the program's watchers ---------------------------------------------------

namespace {

// The catalogue is built first, so it goes last, after the watchers that
// use it.
struct ProgramWatchers {
    CatalogueForWatchers catalogue{theDataManager, theMediasManager};
    Images::ImageFilesWatcher watcher{catalogue};
    // Declared after the watcher because it is built with a reference to it.
    Images::ExternalChangesMonitor monitor{watcher, catalogue};

    ProgramWatchers() { catalogue.setListeners(&watcher, &monitor); }
    // The destructor body runs before any member is destroyed, so the catalogue drops both
    // pointers while the watcher and the monitor still exist.
    ~ProgramWatchers() { catalogue.setListeners(nullptr, nullptr); }
};

std::unique_ptr<ProgramWatchers>& programWatchersSlot()
{
    static std::unique_ptr<ProgramWatchers> watchers;
    return watchers;
}

ProgramWatchers& programWatchers()
{
    // The test and the creation take no lock, which is why first use is bound to the
    // user-interface thread.
    auto& watchers = programWatchersSlot();
    if (!watchers)
        watchers = std::make_unique<ProgramWatchers>();
    return *watchers;
}

struct ProgramReader {
    CatalogueForBitmaps catalogue{theDataManager};
    // Declared after the catalogue it refers to, so it is built last and destroyed first.
    Images::BitmapsReader reader{catalogue};
};

std::unique_ptr<ProgramReader>& programReaderSlot()
{
    static std::unique_ptr<ProgramReader> reader;
    return reader;
}

} // namespace

Images::ImageFilesWatcher& theImageFilesWatcher() { return programWatchers().watcher; }

Images::ExternalChangesMonitor& theExternalChangesMonitor() { return programWatchers().monitor; }

Images::BitmapsReader& theBitmapsReader()
{
    auto& reader = programReaderSlot();
    if (!reader)
        reader = std::make_unique<ProgramReader>();
    return reader->reader;
}

void endProgramReaders()
{
    // Looks into the slot directly, since theBitmapsReader would build a reader just to stop it.
    // The reader is stopped while its catalogue is still whole, and only then are both released.
    if (auto& reader = programReaderSlot())
        reader->reader.stop();
    programReaderSlot().reset();
    // The catalogue of the watchers stops hearing the database and the
    // media library as it goes.
    programWatchersSlot().reset();
}

} // namespace Data
