// The "All Files" tab of image mode's details pane: every stored file of
// every revision of the current image, newest revision first and the active
// file (bold) first within its revision, with the medium that holds it.
// A file can be shown in the desktop's file manager (its medium asked for
// first when it is not connected).
#pragma once

#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "UI/BigImage/ImageDetailsPanel.h"
#include "UI/Utils/CListCtrlEx.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

class QPushButton;

class ImageAllFilesPanel : public QWidget,
                           public ImageDetailsPanel,
                           public Utils::UI::CListCtrlEx::ListCtrlExObserver,
                           public Data::DataManager::DataManagerObserver,
                           public Data::MediasManager::MediasObserver {
public:
    enum Column { COLUMN_VERSION, COLUMN_MEDIA, COLUMN_PATH };

    explicit ImageAllFilesPanel(QWidget* parent = nullptr);
    ~ImageAllFilesPanel() override;

    Utils::UI::CListCtrlEx* fileList() const { return list; }
    QPushButton* showButton() const { return showInFileManager; }
    QPushButton* mediaInfoButton() const { return mediaInfo; }

    // Shows the selected file in the file manager, after asking for its
    // medium when that is not connected.
    void onShowInFileManager();
    // The media library on the selected file's medium.
    void onMediaInfo();
    // Where the file is shown; the desktop's file manager by default.
    std::function<bool(const std::filesystem::path& file, std::string& error)> revealFile;
    // Media Info: the media library on a medium, through image mode's host;
    // replaceable for tests.
    std::function<void(int32_t mediaID)> showMediaLibrary;

    // ImageDetailsPanel
    QWidget* getPanelWnd() override { return this; }
    QString getTitle() const override;
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override {}
    // ListCtrlExObserver
    int compareItems(uint32_t data1, uint32_t data2, int column) override;
    // DataManagerObserver
    void onImageChanged(const Data::Image&, const std::vector<Data::DataManager::ImgInstInfo>&, ThumbnailState,
                        const QImage*, const std::vector<int32_t>*) override
    {
    }
    void onImageUpdated(const Data::Image&) override {}
    void onImageDeleted(int32_t) override {}
    void onFileAdded(const Data::RevisionFile& file) override;
    void onFileRemoved(const std::filesystem::path& path, bool exists, const Data::RevisionFile& file) override;
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;

private:
    struct Row {
        int32_t revisionID;
        int32_t mediaID;
        bool active;
    };

    void reload();

    Data::Image shownImage;
    void updateButtons();
    int32_t selectedFileID() const;

    Utils::UI::CListCtrlEx* list = nullptr;
    QPushButton* showInFileManager = nullptr;
    QPushButton* mediaInfo = nullptr;
    std::map<int32_t, Row> rows; // by file id
    bool columnsSized = false;
};
