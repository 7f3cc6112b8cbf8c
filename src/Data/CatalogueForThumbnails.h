// What the thumbnail reader asks of the catalogue, answered by the album
// database and its managers. Every call but getDataLock and
// getThumbnailsCache comes on the reader thread with the data lock held.
#pragma once

#include "Thumbnails/ReaderCatalogue.h"

namespace Data {

class DataManager;

class CatalogueForThumbnails : public Thumbnails::ReaderCatalogue {
public:
    explicit CatalogueForThumbnails(DataManager& dataManager) : dataManager(dataManager) {}

    Utils::Synchronize::Synchronized& getDataLock() override;
    ThumbnailsCache& getThumbnailsCache() override;
    MediaState getMediaState(const std::filesystem::path& fullPath) override;
    FileIdentity identifyFile(const std::filesystem::path& fullPath, const Utils::Buffer& contents,
                              const Signature& signature, int32_t& imageID,
                              int32_t& revisionID) override;
    bool getImage(int32_t imageID, ImageRecord& image) override;
    ActiveFileState getActiveFileState(int32_t imageID) override;
    FetchStatus fetchImageFile(int32_t imageID, std::filesystem::path& filePath) override;
    void setCreateThumbnailFailed(int32_t imageID, bool failed) override;

private:
    DataManager& dataManager;
};

} // namespace Data
