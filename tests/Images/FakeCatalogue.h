// A small catalogue of images over real files in a temp folder, standing
// in for the data layer behind batch processing and renaming.
#pragma once

#include "Images/BatchCatalogue.h"
#include <functional>

#include <map>
#include <set>

namespace Testing {

// Tests set the public switches before a run and read the counters and lists after it. The fields
// have no locking, so calls must not overlap on several threads.
class FakeCatalogue : public Images::BatchCatalogue {
public:
    struct Entry {
        Images::BatchImage image;
        // Makes fetchNextImage answer that the medium is not connected; getImage takes no notice
        // of it.
        bool offline = false;
        // Clear this to say that the image has other files too; isOnlyFileOfAnotherImage then
        // passes over it.
        bool onlyFile = true;
    };

    // Adds an image whose active file is `path`; returns its id.
    int32_t addImage(const std::filesystem::path& path, int64_t timeCreated = 0);

    void suspendBackgroundTasks(bool resume, bool wait) override;
    // Reports idle only between a suspend and its resume, so code that asks without suspending
    // first gets false.
    bool backgroundTasksAreIdle() const override { return suspended > 0; }
    void refreshMedias() override { ++mediaRefreshes; }
    void suppressMediaRefreshing(bool suppress) override { mediaSuppressed = suppress; }
    bool getImage(int32_t imageId, Images::BatchImage& image) override;
    void updateRenamedFile(int32_t fileId, const std::filesystem::path& newPath) override;
    // Only notes the path; the entry and the file stay.
    void forgetDeletedFile(const std::filesystem::path& path) override { forgotten.push_back(path); }
    bool isOnlyFileOfAnotherImage(const std::filesystem::path& path, int32_t imageId) override;
    void startFetching(const std::vector<int32_t>& imageIds, bool requireActiveFile, int progressLine) override;
    FetchStatus fetchNextImage(Images::BatchImage& image, std::filesystem::path& filePath) override;
    void clearCommands() override { ++commandsCleared; }
    void chooseFileFormat(const std::vector<const Images::ImageEditCmd*>& commands, FileFormatSpec& spec,
                          std::filesystem::path& fileName) override;
    RotateJpegResult tryLosslessJpegRotation(const std::filesystem::path& sourcePath,
                                             const std::vector<const Images::ImageEditCmd*>& commands,
                                             Utils::Buffer& contents, Images::ProgressObserver* progress) override;
    UpdateResult updateImageWithErrorHandling(const Images::BatchImage& image, const std::filesystem::path& targetPath,
                                              const Utils::Buffer& contents,
                                              const std::vector<const Images::ImageEditCmd*>& commands,
                                              bool allowAbort, bool allowIgnore) override;
    UpdateResult createImageWithErrorHandling(const std::filesystem::path& targetPath, const Utils::Buffer& contents,
                                              const Images::BatchImage& source, bool copyUserData,
                                              const std::vector<const Images::ImageEditCmd*>& commands,
                                              bool allowAbort, bool allowIgnore) override;
    void showFolder(const std::filesystem::path& folder, const std::set<tstring>& fileNames) override;

    std::map<int32_t, Entry> entries;
    // Back at 0 once each suspend has had its resume. resumes tells that state from never having
    // suspended.
    int suspended = 0;
    int resumes = 0;
    int mediaRefreshes = 0;
    bool mediaSuppressed = false;
    int commandsCleared = 0;
    bool losslessRotation = false;
    bool failWrites = false; // writes answer as if the user chose Abort
    bool throwOnWrite = false; // writes fail with an unexpected error
    // May be left empty. It runs after successful updates, not after createImageWithErrorHandling,
    // and lets a test step in between two images.
    std::function<void()> afterWrite;
    std::vector<std::filesystem::path> forgotten;
    // Holds the targets of updates and of created images in order, while updatedImages gets ids
    // from updates only, so the two lists can differ in length.
    std::vector<std::filesystem::path> written;
    std::vector<int32_t> updatedImages;
    std::filesystem::path shownFolder;
    std::set<tstring> shownFiles;

private:
    // Starts at 1, so 0 is never given out as an id.
    int32_t _nextId = 1;
    std::vector<int32_t> _fetching;
    // Index in _fetching of the next image; startFetching sets it back to 0.
    size_t _fetched = 0;
};

} // namespace Testing
