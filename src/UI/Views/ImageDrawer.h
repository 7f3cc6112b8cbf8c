// The cells of the thumbnail panes: ImageDrawer shows an image of the
// catalogue (album page, shoebox, search results) with its description as
// the editable caption and the caption lines that the thumbnail options ask
// for; FileThumbDrawer shows an image file of a disk folder (the file
// browser), starting from its path, size and modified time and learning, as
// answers come in, whether the file is catalogued and what its thumbnail is.
//
// User-interface thread only.
#pragma once

#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/BaseImageDrawer.h"

#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace UI::Views {
class FileThumbDispatcher;
}

class ImageDrawer : public BaseImageDrawer {
public:
    // The tags line's picture.
    static constexpr int PICTURE_TAGS = 5506;

    ImageDrawer();

    tstring getCaptionText() override { return image.description; }
    tstring getSecondBoxText() override { return image.note; }
    void setTextScale(double scale) override;
    void onImageSet() override { updateCaptions(image); }

    void createCaptionBox();
    // The caption lines of theThumbOptions for the record.
    void updateCaptions(const Data::Image& record);

    static const QImage& tagsPicture();
};

class FileThumbDrawer : public BaseImageDrawer, public Thumbnails::PendingFileImages::FileDrawer {
public:
    enum KnowledgeLevel { KNOW_PATH = 0, KNOW_IMAGE = 1, KNOW_THUMBNAIL = 2 };

    FileThumbDrawer();
    ~FileThumbDrawer() override;

    // The panel's dispatcher of answers (by default the program's shared
    // one); set before the first request.
    void setDispatcher(UI::Views::FileThumbDispatcher* dispatcher);

    void setFile(const std::filesystem::path& path, uint64_t size, int64_t modified);
    // The file stays on disk but left the catalogue.
    void resetToPlainFile();
    tstring getFileName() const;
    QSize getImageDimensions() const;
    KnowledgeLevel getKnowledgeLevel() const;

    const std::filesystem::path& getFilePath() const { return filePath; }
    uint64_t getFileSize() const { return fileSize; }
    int64_t getTimeModified() const { return timeModified; }
    int32_t getFileID() const { return fileID; }

    void createCaptionBox();

    // BaseImageDrawer
    void setImage(const Data::Image& newImage) override;
    tstring getCaptionText() override { return getFileName(); }
    tstring getSecondBoxText() override { return {}; }
    void setTextScale(double scale) override;
    void onImageSet() override { updateFileCaptions(image); }
    void setThumbnail(const Data::Image& newImage, const QImage& bitmap, ThumbnailState state) override;
    void getStatusIcons(std::vector<const QImage*>& icons) override { icons.clear(); }
    bool isFileDrawer() const override { return true; }
    void scheduleThumbnail() override;
    void requestThumbnail() override;
    void removePendingRequest() override;
    void promotePendingRequest() override;

    // PendingFileImages::FileDrawer
    void loadThumbnail() override { requestThumbnail(); }

    void updateFileCaptions(const Data::Image& record);

protected:
    void onRequestDropped(int32_t requestID) override;
    void onUncataloguedAnswer(ThumbnailState state) override;
    bool checkFileRevision(const Data::Image& notified) override;

private:
    UI::Views::FileThumbDispatcher& dispatcher() const;
    void lookUpFileID();
    // No thumbnail, with a final state.
    void dropThumbnailForState(ThumbnailState state);

    int32_t fileID = Data::INVALID_ID;
    std::filesystem::path filePath;
    uint64_t fileSize = 0;
    int64_t timeModified = 0;
    UI::Views::FileThumbDispatcher* fileDispatcher = nullptr;
    // Waiting in the dispatcher for the answer to the request.
    bool dispatched = false;
};

namespace UI::Views {

// Hands the album database's notices that answer file requests to the file
// drawers that wait for them, by request id: the drawers of files that are
// not catalogued observe no image, and one general observer serves them
// all, however many wait. Registered with the album database while anybody
// waits. Owned by the panel that holds file drawers.
class FileThumbDispatcher : public Data::DataManager::DataManagerObserver {
public:
    FileThumbDispatcher() = default;
    virtual ~FileThumbDispatcher();
    FileThumbDispatcher(const FileThumbDispatcher&) = delete;
    FileThumbDispatcher& operator=(const FileThumbDispatcher&) = delete;

    // The dispatcher of drawers that were given none.
    static FileThumbDispatcher& shared();

    void addWaiter(int32_t requestID, FileThumbDrawer* drawer);
    void removeWaiter(int32_t requestID, FileThumbDrawer* drawer);
    size_t waiterCount() const { return waiters.size(); }
    bool isRegistered() const { return registered; }

    void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;

private:
    std::unordered_multimap<int32_t, FileThumbDrawer*> waiters;
    bool registered = false;
};

} // namespace UI::Views
