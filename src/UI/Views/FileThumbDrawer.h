// The cell of an image file of a disk folder (the file browser): it starts
// from the file's path, size and modified time and learns, as answers come
// in, whether the file is catalogued and what its thumbnail is. The file
// name is the editable caption (one line), and the caption lines are those
// the file options ask for.
//
// User-interface thread only.
#pragma once

#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/BaseImageDrawer.h"

#include <cstdint>
#include <filesystem>

namespace UI::Views {
class FileThumbDispatcher;
}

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
    // The caption lines again, as theFileOptions now asks, laid out anew.
    void refreshCaptions();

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
