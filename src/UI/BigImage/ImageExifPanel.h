// The "EXIF" tab of image mode's details pane: aperture, shutter speed, ISO
// and flash of the current image, and a list of 36 common camera tags (a
// tag the image lacks shows its standard default). An image without camera
// data shows only a message saying so.
#pragma once

#include "UI/BigImage/ImageDetailsPanel.h"

#include <QWidget>

#include <array>

class QLabel;
class QTreeWidget;

class ImageExifPanel : public QWidget, public ImageDetailsPanel {
public:
    static constexpr size_t ROW_COUNT = 36;
    static const std::array<uint32_t, ROW_COUNT> LIST_TAGS;
    static constexpr uint32_t TAG_FLASH = 0x9209;

    explicit ImageExifPanel(QWidget* parent = nullptr);

    bool isExifShown() const { return exifShown; }
    QTreeWidget* tagList() const { return list; }
    QLabel* messageText() const { return message; }
    // 0 aperture, 1 shutter speed, 2 ISO, 3 flash.
    QLabel* valueText(int index) const { return values.at(size_t(index)); }

    // ImageDetailsPanel
    QWidget* getPanelWnd() override { return this; }
    QString getTitle() const override;
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override {}

private:
    void reload(const Data::Image& image);
    void showExif(bool show);

    bool exifShown = false;
    bool sameImage = false;
    Data::Image previousImage;
    QTreeWidget* list = nullptr;
    QLabel* message = nullptr;
    std::array<QLabel*, 4> labels{};
    std::array<QLabel*, 4> values{};
};
