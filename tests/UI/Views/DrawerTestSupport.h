// A stand-in panel and a configurable drawer for the image drawers' tests.
#pragma once

#include "Images/ImageResources.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Views/BaseImageDrawer.h"
#include "UI/Views/DrawableItem.h"

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace Testing {

// The container interface with white background and a counter of changes.
class FakePanel : public DrawableItem::DrawableItemsContainer {
public:
    PanelColors getPanelColors() override
    {
        PanelColors colours;
        colours.background = Qt::white;
        colours.selection = QColor(49, 106, 197);
        colours.inactiveSelection = QColor(236, 233, 216);
        colours.hoverFrame = QColor(211, 211, 211);
        colours.selectedText = Qt::white;
        colours.inactiveSelectedText = Qt::black;
        return colours;
    }
    bool hasFocus() override { return focus; }
    void itemChanged(DrawableItem*) override { ++changes; }
    void startInplaceEdit(DrawableItem*, TextBox*, int) override {}

    bool focus = true;
    int changes = 0;
};

// A drawer of either layout, with an optional caption box and second box,
// that shows no status icons (no catalogue needed).
class TestDrawer : public BaseImageDrawer {
public:
    TestDrawer(int mode = LAYOUT_BELOW, bool withCaption = false, bool withSecond = false)
    {
        layoutMode = mode;
        if (withCaption)
            makeCaptionBox(true);
        if (withSecond) {
            secondBox = std::make_unique<TextBox>(this, SECOND_TEXT_BOX);
            secondBox->editable = false;
            secondBox->font = captionFont;
        }
        rebuildTextBoxList();
    }
    tstring getCaptionText() override { return caption; }
    tstring getSecondBoxText() override { return second; }
    void getStatusIcons(std::vector<const QImage*>& icons) override { icons.clear(); }

    void setFrameWidth(int width) { setFrame(width, 0xFF000000); }
    void setCaptionLines(const std::vector<tstring>& texts)
    {
        prepareCaptionLines(int(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            captionLines[i]->setText(texts[i]);
        rebuildTextBoxList();
        resetLayout();
    }
    void setState(ThumbnailState state) { thumbnailState = state; }

    tstring caption;
    tstring second;
};

// A record of an image that exists only here.
inline Data::Image imageRecord(int32_t id, const tstring& description = L"")
{
    Data::Image image;
    image.imageID = id;
    image.description = description;
    return image;
}

// The drawer painted alone into a picture of its size, on the panel's
// background.
inline QImage paint(BaseImageDrawer& drawer, const QSize& size = QSize())
{
    const QSize cell = size.isValid() ? size : drawer.getSize();
    QImage picture(cell, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white); // as the panel fills its background
    QPainter painter(&picture);
    drawer.draw(painter, QPoint(0, 0), QRect(QPoint(0, 0), cell));
    painter.end();
    return picture;
}

// A thumbnail of one colour.
inline QImage solid(int width, int height, QColor colour = QColor(200, 30, 30))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The thumbnail source of the pending registry, counting its calls.
class CountingSource : public Thumbnails::PendingFileImages::ThumbnailSource {
public:
    bool imageExists(int32_t) override { return true; }
    ThumbnailState getThumbnail(int32_t imageID, std::unique_ptr<QImage>& bitmap, int32_t& requestID) override
    {
        asked.push_back(imageID);
        if (cached) {
            bitmap = std::make_unique<QImage>(solid(64, 48));
            requestID = 0;
            return THUMBNAIL_OK;
        }
        requestID = nextRequestID++;
        return THUMBNAIL_PENDING;
    }
    void notifyImageChanged(int32_t imageID, const QImage*, ThumbnailState) override { notified.push_back(imageID); }

    bool cached = false;
    int32_t nextRequestID = 1000;
    std::vector<int32_t> asked;
    std::vector<int32_t> notified;
};

} // namespace Testing
