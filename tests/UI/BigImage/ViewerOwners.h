// Minimal owners of an ImageViewerHelper for the tests: a plain widget (as
// the slideshow's content window) and a scroll area (as image mode's big
// image), each forwarding its input and painting to the helper and noting
// what the helper told it.
#pragma once

#include "UI/BigImage/ImageViewerHelper.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <vector>

namespace Testing {

// Hosts an ImageViewerHelper in a real Qt widget, so tests can drive it with ordinary events and
// then read what it reported. Input, resize, focus and paint events go from the Qt handlers into
// the helper. The helper answers through the ImageViewer overrides, which note its calls in the
// public vectors or supply images and settings from the public fields. Notices from the reader
// arrive as a custom event, and the widget stays registered as the reader's client from
// construction to destruction. The base is fixed at compile time; for a scroll area, painting
// happens on the viewport.
template <typename Base>
class ViewerOwner : public Base, public ImageViewer {
public:
    explicit ViewerOwner(Images::BitmapsReader* reader, bool wantsFull, QSize size)
        : wantsFull(wantsFull), helper(this, reader)
    {
        Base::setFocusPolicy(Qt::StrongFocus);
        Base::resize(size);
        // The helper asks for modifiers through this hook, so a test that sets keys can hold Ctrl
        // or Shift down without a keyboard.
        helper.modifiersSource = [this] { return keys; };
        helper.zoomLevel = Images::ZoomSpec(Images::ZoomSpec::ZOOM_FIT, QSize(0, 0), 100);
        helper.recalcLayout(QPoint(-1, -1));
        readerForEvents = reader;
        if (reader)
            reader->addClient(this);
        // Without tracking, Qt sends moves only while a button is down. A scroll area gets its
        // mouse input on the viewport, which needs tracking of its own.
        Base::setMouseTracking(true);
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>)
            Base::viewport()->setMouseTracking(true);
        Base::show();
    }
    ~ViewerOwner() override
    {
        if (readerForEvents)
            readerForEvents->removeClient(this);
    }

    // Shows an image (the neighbours read ahead when given).
    void showImage(const ViewedImage& image, bool wait = false)
    {
        helper.reset();
        // Set before updateImages, because getImagesToRead hands helper.curImage back as the
        // current image. Neighbours are wanted in prev and next before this call.
        helper.curImage = image;
        helper.updateImages(wait);
    }

    // ImageViewer
    void getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next) override
    {
        // The parameters hide the members of the same name, hence this->.
        prev = this->prev;
        cur = helper.curImage;
        next = this->next;
    }
    bool onImageIDFound(int32_t imageID, const std::filesystem::path& imagePath) override
    {
        foundIDs.push_back({imageID, imagePath});
        return true;
    }
    bool wantsFullBitmap() override { return wantsFull; }
    bool usesScrollBars() override { return std::is_base_of_v<QAbstractScrollArea, Base>; }
    QWidget* getCWnd() override { return this; }
    void onZoomChanged(QPoint oldScrollPosition) override
    {
        zoomChanges.push_back(oldScrollPosition);
        // A scroll area's picture lies on its viewport, so updating the outer widget would leave
        // the old zoom on view.
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>)
            Base::viewport()->update();
        else
            Base::update();
    }
    void onSelectionChanged(int hitCode) override { selectionChanges.push_back(hitCode); }

    bool wantsFull;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    ViewedImage prev, next;
    std::vector<ViewedImage> foundIDs;
    std::vector<QPoint> zoomChanges;
    std::vector<int> selectionChanges;
    std::vector<bool> rightClicksUsed;
    Images::BitmapsReader* readerForEvents = nullptr;
    ImageViewerHelper helper; // last: it calls back while it is built

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == Images::BitmapsReader::BITMAP_READ_EVENT) {
            if (helper.OnBitmapReady())
                Base::update();
            return true;
        }
        return Base::event(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        Base::resizeEvent(e);
        helper.recalcLayout(QPoint(-1, -1));
    }
    void paintEvent(QPaintEvent* e) override
    {
        // Qt sends a scroll area's paint event on behalf of its viewport, and a painter must be
        // opened on the widget being painted.
        QWidget* surface = this;
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>)
            surface = Base::viewport();
        QPainter painter(surface);
        helper.paint(painter, e->rect());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        helper.OnKeyDown(e->key(), e->modifiers() & Qt::KeypadModifier, e->isAutoRepeat());
    }
    void keyReleaseEvent(QKeyEvent* e) override { helper.OnKeyUp(e->key(), e->isAutoRepeat()); }
    void focusOutEvent(QFocusEvent* e) override
    {
        helper.OnFocusLost();
        Base::focusOutEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            helper.OnLButtonDown(e->position().toPoint());
        else if (e->button() == Qt::RightButton)
            rightClicksUsed.push_back(helper.OnRButtonDown(e->position().toPoint()));
    }
    void mouseMoveEvent(QMouseEvent* e) override { helper.OnMouseMove(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            helper.OnLButtonUp(e->position().toPoint());
        else if (e->button() == Qt::RightButton)
            helper.OnRButtonUp(e->position().toPoint());
    }
};

using PlainOwner = ViewerOwner<QWidget>;

// A scroll area whose viewport fills the whole widget: with no frame and no bars, a size of 300 x
// 200 leaves 300 x 200 for the image. The base starts at 0 x 0 and the real size is applied last,
// so the helper's final layout, made from resizeEvent, sees the viewport without borders.
class ScrollOwner : public ViewerOwner<QAbstractScrollArea> {
public:
    ScrollOwner(Images::BitmapsReader* reader, bool wantsFull, QSize size)
        : ViewerOwner<QAbstractScrollArea>(reader, wantsFull, QSize(0, 0))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        resize(size);
    }
};

} // namespace Testing
