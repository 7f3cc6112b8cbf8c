// The image files of one disk folder as thumbnail cells, in name order: a
// file drawer per file, which learns as answers come in whether the file is
// catalogued and what its thumbnail is. The panel owns the memory budget of
// its cells' thumbnails and the one dispatcher that hands the answers about
// uncatalogued files to the cells waiting for them.
//
// User-interface thread only.
#pragma once

#include "Options/SettingsNotifier.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/FileThumbDispatcher.h"
#include "UI/Views/FileThumbDrawer.h"
#include "UI/Views/ThumbnailBudget.h"

#include <filesystem>
#include <vector>

class FolderImagesPanel : public DrawableItemsPanel, public Options::SettingsNotifier::Observer {
    Q_OBJECT
public:
    explicit FolderImagesPanel(QWidget* parent = nullptr);
    ~FolderImagesPanel() override;

    // Shows the image files of the folder (none for an empty path or a
    // folder that cannot be read). While the panel is hidden the folder is
    // listed when it is shown: files nobody looks at are not read.
    void setFolder(const std::filesystem::path& folder);
    const std::filesystem::path& getFolder() const { return folder; }
    // The thumbnail size of the options (an index into THUMBNAIL_SIZES).
    void setThumbnailSize(int sizeIndex);

    // The thumbnail size and the text size of the options.
    void onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged) override;

    void removeAllItems(bool deleteItems) override;
    void getEmptyText(tstring& text) override;

    FileThumbDrawer* getDrawer(int index) const;
    UI::Views::ThumbnailBudget& getBudget() { return budget; }
    UI::Views::FileThumbDispatcher& getDispatcher() { return dispatcher; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSize cellSize() const;
    void listFolder();

    std::filesystem::path folder;
    int thumbnailSize = 1;
    bool listingPending = false;
    UI::Views::ThumbnailBudget budget;
    UI::Views::FileThumbDispatcher dispatcher;
};
