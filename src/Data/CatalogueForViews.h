// What the image file watchers, the bitmaps reader and the thumbnail
// views' pending requests ask of the catalogue, answered by the album
// database, the image gopher and the media library; and the program's one
// image file watcher, external changes monitor and bitmaps reader, which
// work over it.
#pragma once

#include "Data/DataManager.h"
#include "Data/ImageGopher.h"
#include "Data/MediasManager.h"
#include "Images/BitmapsCatalogue.h"
#include "Images/WatchedImagesCatalogue.h"
#include "Thumbnails/PendingFileImages.h"

namespace Images {
class BitmapsReader;
class ExternalChangesMonitor;
class ImageFilesWatcher;
} // namespace Images

namespace Data {

// The catalogue of the watchers. Once registerObservers was called it hears
// the database and the media library and passes their notices on to the
// watcher and the monitor it was given; it stops hearing them when it goes.
class CatalogueForWatchers : public Images::WatchedImagesCatalogue,
                             public DataManager::DataManagerObserver,
                             public MediasManager::MediasObserver {
public:
    CatalogueForWatchers(DataManager& dataManager, MediasManager& mediasManager)
        : dataManager(dataManager), mediasManager(mediasManager)
    {
    }
    ~CatalogueForWatchers() override;
    CatalogueForWatchers(const CatalogueForWatchers&) = delete;
    CatalogueForWatchers& operator=(const CatalogueForWatchers&) = delete;

    // Where the notices go; either may be null.
    void setListeners(Images::ImageFilesWatcher* watcher, Images::ExternalChangesMonitor* monitor);

    // WatchedImagesCatalogue
    Utils::Synchronize::Synchronized& getDataLock() override { return dataManager; }
    void registerObservers() override;
    bool getImage(int32_t imageID, ImageFile& image) override;
    int32_t getFileMediaID(int32_t fileID) override;
    bool isMediaConnected(int32_t mediaID) override;
    void refreshImage(int32_t imageID) override;

    // DataManagerObserver
    void onImageChanged(const Image& image, const std::vector<DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;
    void onImageDeleted(int32_t imageID) override;

    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;

private:
    DataManager& dataManager;
    MediasManager& mediasManager;
    Images::ImageFilesWatcher* watcher = nullptr;
    Images::ExternalChangesMonitor* monitor = nullptr;
    bool registered = false;
};

// The album database as the source of the thumbnails that the views'
// drawers wait for; set on thePendingFileImages while the database is open.
class CatalogueForPendingImages : public Thumbnails::PendingFileImages::ThumbnailSource {
public:
    explicit CatalogueForPendingImages(DataManager& dataManager) : dataManager(dataManager) {}
    virtual ~CatalogueForPendingImages() = default;

    bool imageExists(int32_t imageID) override;
    ThumbnailState getThumbnail(int32_t imageID, std::unique_ptr<QImage>& bitmap,
                                int32_t& requestID) override;
    void notifyImageChanged(int32_t imageID, const QImage* bitmap, ThumbnailState state) override;

private:
    DataManager& dataManager;
};

// The catalogue of the bitmaps reader: files come from an image gopher of
// its own that never reports errors itself and, when it may prompt, asks
// for a medium without a cancel choice.
class CatalogueForBitmaps : public Images::BitmapsCatalogue {
public:
    explicit CatalogueForBitmaps(DataManager& dataManager) : dataManager(dataManager) { resetFetching(); }

    FetchStatus fetchImageFile(int32_t imageID, bool allowPrompt, std::filesystem::path& filePath) override;
    bool lastFetchFoundNoIntactCopy() const override { return gopher.foundNoIntactCopy(); }
    void resetFetching() override;
    bool findImageOfFile(const std::filesystem::path& fullPath, int32_t& imageID,
                         bool& isCurrentRevision) override;
    QSize getImageDimensions(int32_t imageID) override;
    std::unique_ptr<QImage> getThumbnailNow(int32_t imageID, const std::filesystem::path& path) override;

private:
    DataManager& dataManager;
    ImageGopher gopher;
};

// The program's one watcher of the active files of chosen images and its
// one monitor of the images opened in outside programs, over
// theDataManager and theMediasManager. Built on first use, which must be on
// the user-interface thread; they register with the database and the media
// library only on their first watch.
Images::ImageFilesWatcher& theImageFilesWatcher();
Images::ExternalChangesMonitor& theExternalChangesMonitor();
// The program's one reader of full-size bitmaps (image mode, slideshow),
// over the catalogue above; built, and its thread started, on first use.
Images::BitmapsReader& theBitmapsReader();
// At the end of a run, once no window holds them: stops the reader and lets
// the three go, the watchers' notices from the database and the media
// library included. A later run of this process builds them anew on first
// use.
void endProgramReaders();

} // namespace Data
