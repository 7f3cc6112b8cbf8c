// What batch processing and batch renaming need of the catalogue, the
// image store, the commands manager and the main window.
//
// The batches work on catalogued images but know the data layer only
// through this interface: the program gives them the implementation over
// Data::DataManager, Data::ImageGopher, Data::MediasManager,
// Data::ImageUpdater, Commands::CommandsManager and MainController; tests
// give them a small catalogue of their own over real files. Every call runs
// on the user-interface thread.
#pragma once

#include "Images/FileFormatSpec.h"
#include "Images/ImageFetchStatus.h"
#include "Platform/Codecs/JpegMetadata.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace Images {

class ImageEditCmd;
class ProgressObserver;

// What a batch reads of an image record.
struct BatchImage {
    int32_t imageId = 0;
    // The active file's name, or the last file name when it has none.
    tstring fileName;
    // When the picture was taken: seconds since 1970, local wall clock.
    int64_t timeCreated = 0;
    int32_t activeFileId = 0; // 0: no active file
    // The active file's full path and whether its medium is connected.
    std::filesystem::path activeFilePath;
    bool activeFileConnected = false;
    int32_t currentRevisionId = 0;

    const tstring& getFileName() const { return fileName; }
};

class BatchCatalogue {
public:
    // Answers of the image gopher.
    using FetchStatus = ImageFetchStatus;
    using enum ImageFetchStatus;
    // Results of the lossless JPEG rotation.
    enum RotateJpegResult : int32_t {
        ROTATE_JPEG_SUCCESS = 0,
        ROTATE_JPEG_CANCELLED = 1,
        ROTATE_JPEG_NOT_POSSIBLE = 2,
    };
    // Results of the writes with error handling.
    enum UpdateResult : int32_t {
        UPDATE_IMAGE_SUCCESS = 0,
        UPDATE_IMAGE_IGNORE = 1,
        UPDATE_IMAGE_ABORT = 2,
    };

    virtual ~BatchCatalogue() = default;

    // Data layer (Data::DataManager, Data::MediasManager).
    virtual void suspendBackgroundTasks(bool resume, bool wait) = 0;
    virtual bool backgroundTasksAreIdle() const = 0;
    virtual void refreshMedias() = 0;
    virtual void suppressMediaRefreshing(bool suppress) = 0;
    // False for an image id that the catalogue does not know.
    virtual bool getImage(int32_t imageId, BatchImage& image) = 0;
    virtual void updateRenamedFile(int32_t fileId, const std::filesystem::path& newPath) = 0;
    virtual void forgetDeletedFile(const std::filesystem::path& path) = 0;
    // Whether a file at the path is catalogued as a file of another image
    // than `imageId` and is that image's only file.
    virtual bool isOnlyFileOfAnotherImage(const std::filesystem::path& path, int32_t imageId) = 0;

    // The image gopher over a list of images, asked once per image in order.
    virtual void startFetching(const std::vector<int32_t>& imageIds, bool requireActiveFile,
                               int progressLine) = 0;
    virtual FetchStatus fetchNextImage(BatchImage& image, std::filesystem::path& filePath) = 0;

    // What a file written from the image's file at `path` carries beside
    // its picture (EXIF block, colour profile, XMP packet): the file's own;
    // the catalogue completes them from the image's older versions where
    // the file holds no EXIF block (a TIFF or older PNG version).
    virtual Codecs::JpegMetadata::Blocks metadataBlocksFor(int32_t imageId, const std::filesystem::path& path);

    // Commands::CommandsManager::clearCommands(true).
    virtual void clearCommands() = 0;

    // Data::ImageUpdater.
    virtual void chooseFileFormat(const std::vector<const ImageEditCmd*>& commands,
                                  FileFormatSpec& spec, std::filesystem::path& fileName) = 0;
    virtual RotateJpegResult tryLosslessJpegRotation(const std::filesystem::path& sourcePath,
                                                     const std::vector<const ImageEditCmd*>& commands,
                                                     Utils::Buffer& contents,
                                                     ProgressObserver* progress) = 0;
    // Replaces the image's file with the contents as new revisions made by
    // the commands (the EXIF orientation reset when they rotate).
    virtual UpdateResult updateImageWithErrorHandling(const BatchImage& image,
                                                      const std::filesystem::path& targetPath,
                                                      const Utils::Buffer& contents,
                                                      const std::vector<const ImageEditCmd*>& commands,
                                                      bool allowAbort, bool allowIgnore) = 0;
    // Writes a new image made from `source` by the commands; with
    // copyUserData its description, note, tags and dates go with it.
    virtual UpdateResult createImageWithErrorHandling(const std::filesystem::path& targetPath,
                                                      const Utils::Buffer& contents,
                                                      const BatchImage& source, bool copyUserData,
                                                      const std::vector<const ImageEditCmd*>& commands,
                                                      bool allowAbort, bool allowIgnore) = 0;

    // MainController::showFolder: the Files pane on the folder, the named
    // files selected.
    virtual void showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames) = 0;
};

} // namespace Images
