// The "File" tab of image mode's details pane: the name, folder, size,
// dimensions and modification time of the current image's active file.
// The folder reads "(Offline)" while the file's medium is not connected and
// "(Missing)" when no file of the image is left; a change of the medium
// refreshes it.
#pragma once

#include "Data/MediasManager.h"
#include "UI/BigImage/ImageDetailsPanel.h"
#include "UI/Utils/CommandTarget.h"

#include <QWidget>

#include <array>

namespace Utils::UI {
class CDlgSimpleEditCtl;
}

class ImageFilePanel : public QWidget,
                       public ImageDetailsPanel,
                       public Data::MediasManager::MediasObserver,
                       public Utils::UI::CommandTarget {
public:
    enum Box { FILE_NAME, FOLDER, SIZE, DIMENSIONS, MODIFIED, BOX_COUNT };

    explicit ImageFilePanel(QWidget* parent = nullptr);
    ~ImageFilePanel() override;

    Utils::UI::CDlgSimpleEditCtl* box(Box which) const { return boxes[size_t(which)]; }

    // ImageDetailsPanel
    QWidget* getPanelWnd() override { return this; }
    QString getTitle() const override;
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override {}
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;
    // CommandTarget: the box with the focus (Copy).
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

private:
    void reload(const Data::Image& image);

    Data::Image shownImage;
    bool sameImage = false;
    Data::Image previousImage;
    std::array<Utils::UI::CDlgSimpleEditCtl*, BOX_COUNT> boxes{};
};
