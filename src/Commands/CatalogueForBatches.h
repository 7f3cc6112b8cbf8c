// What batch processing and batch renaming ask of the program, answered by
// the album database, the media library, the image gopher and updater and
// the commands manager. The main window, once it exists, tells the
// catalogue how to show a folder.
#pragma once

#include "Data/ImageGopher.h"
#include "Images/BatchCatalogue.h"

#include <functional>

namespace Data {
class Image;
}

namespace Commands {

class CatalogueForBatches : public Images::BatchCatalogue {
public:
    using FolderShower = std::function<void(const std::filesystem::path&, const std::set<tstring>&)>;

    // The Files pane's way to show a folder with files selected; without
    // one, showFolder does nothing.
    void setFolderShower(FolderShower shower) { folderShower = std::move(shower); }

    void suspendBackgroundTasks(bool resume, bool wait) override;
    bool backgroundTasksAreIdle() const override;
    void refreshMedias() override;
    void suppressMediaRefreshing(bool suppress) override;
    bool getImage(int32_t imageId, Images::BatchImage& image) override;
    void updateRenamedFile(int32_t fileId, const std::filesystem::path& newPath) override;
    void forgetDeletedFile(const std::filesystem::path& path) override;
    // True when the file is catalogued for another image and no other file
    // holds its revision: replacing it would lose that revision.
    bool isOnlyFileOfAnotherImage(const std::filesystem::path& path, int32_t imageId) override;

    void startFetching(const std::vector<int32_t>& imageIds, bool requireActiveFile,
                       int progressLine) override;
    FetchStatus fetchNextImage(Images::BatchImage& image, std::filesystem::path& filePath) override;
    Codecs::JpegMetadata::Blocks metadataBlocksFor(int32_t imageId, const std::filesystem::path& path) override;

    void clearCommands() override;

    void chooseFileFormat(const std::vector<const Images::ImageEditCmd*>& commands,
                          FileFormatSpec& spec, std::filesystem::path& fileName) override;
    RotateJpegResult tryLosslessJpegRotation(const std::filesystem::path& sourcePath,
                                             const std::vector<const Images::ImageEditCmd*>& commands,
                                             Utils::Buffer& contents,
                                             Images::ProgressObserver* progress) override;
    UpdateResult updateImageWithErrorHandling(const Images::BatchImage& image,
                                              const std::filesystem::path& targetPath,
                                              const Utils::Buffer& contents,
                                              const std::vector<const Images::ImageEditCmd*>& commands,
                                              bool allowAbort, bool allowIgnore) override;
    UpdateResult createImageWithErrorHandling(const std::filesystem::path& targetPath,
                                              const Utils::Buffer& contents,
                                              const Images::BatchImage& source, bool copyUserData,
                                              const std::vector<const Images::ImageEditCmd*>& commands,
                                              bool allowAbort, bool allowIgnore) override;

    void showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames) override;

    // The batch's view of an image record.
    static void fillBatchImage(const Data::Image& record, Images::BatchImage& image);

private:
    Data::ImageGopher gopher;
    FolderShower folderShower;
};

// The program's one catalogue for batch processing and renaming (the batch
// dialogs and image mode work over it), made on first use.
CatalogueForBatches& theBatchCatalogue();

} // namespace Commands
