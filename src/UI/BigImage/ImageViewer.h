// The owner side of ImageViewerHelper: a window that shows one image at a
// time, large (image mode's big image, the slideshow's content window).
#pragma once

#include "Data/DataBasic.h"

#include <QPoint>

#include <cstdint>
#include <filesystem>

class QWidget;

// One image to show: a catalogued image by id, or a file by path (id
// INVALID_ID for a file the catalogue does not hold or whose id is not found
// yet). Neither means "no image".
struct ViewedImage {
    int32_t imageID = Data::INVALID_ID;
    std::filesystem::path imagePath;

    bool isEmpty() const { return imageID == Data::INVALID_ID && imagePath.empty(); }
    void clear() { *this = ViewedImage(); }
    bool operator==(const ViewedImage& other) const = default;
};

class ImageViewer {
public:
    virtual ~ImageViewer() = default;

    // The image to show now (it must be the helper's curImage) and its
    // neighbours to read ahead; "no image" where there is none.
    virtual void getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next) = 0;
    // The catalogue id of an image given by path alone was found (the current
    // image or a neighbour); the owner records it for that path.
    virtual bool onImageIDFound(int32_t imageID, const std::filesystem::path& imagePath) = 0;
    // True: the helper also keeps the full-size bitmap (image mode's editing
    // needs it); false: only the picture to draw (the slideshow).
    virtual bool wantsFullBitmap() = 0;
    // True: the layout leaves room for scroll bars (the owner is then a
    // QAbstractScrollArea whose viewport the helper paints).
    virtual bool usesScrollBars() = 0;
    // The owner's widget.
    virtual QWidget* getCWnd() = 0;
    // The image, the zoom, the size or the scroll position changed; the
    // argument is the scroll position before (device pixels), (-1, -1) when
    // the whole view changed. The owner repaints: for a pure scroll it may
    // move its pixels and repaint the uncovered strips only.
    virtual void onZoomChanged(QPoint oldScrollPosition) = 0;
    // The user moved, resized, drew or cleared the selection; the part that
    // was dragged (ImageViewerHelper's hit codes), 0 when a click cleared it.
    virtual void onSelectionChanged(int hitCode) { (void)hitCode; }
};
