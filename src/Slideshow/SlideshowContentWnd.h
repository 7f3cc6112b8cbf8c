// The slideshow's content window: draws the current slide (an image through
// its ImageViewerHelper, with an optional outlined caption, or a note white
// on black), turns keys, mouse and wheel into the viewer's commands, zooms
// and pans the image, hides the mouse cursor while the show plays, and
// offers the slideshow's context menu.
#pragma once

#include "UI/BigImage/ImageViewerHelper.h"

#include <QFont>
#include <QImage>
#include <QStringList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMenu;

namespace Images {
class BitmapsReader;
}

namespace Slideshow {

class SlideshowViewer;

class SlideshowContentWnd : public QWidget, public ImageViewer {
public:
    static constexpr int CAPTION_MARGIN = 20;
    static constexpr int WHEEL_NOTCH = 120;

    SlideshowContentWnd(SlideshowViewer* viewer, Images::BitmapsReader& reader);
    ~SlideshowContentWnd() override;

    // The start of a slideshow: this window's reads go first.
    void startSlideshow();
    void showCurrentSlide();
    // The end of a slideshow; critical skips the reader.
    void closeSlideshow(bool critical);
    void showCursor(bool show);
    bool isCursorShown() const { return cursorShown; }
    // The zoom commands (818 to 821); only while a picture is held.
    void onZoomCommand(int command);
    bool canZoom() const { return helper.hasBitmap(); }
    // The context menu for the current slide (the caller shows it).
    QMenu* createContextMenu();
    ImageViewerHelper& getHelper() { return helper; }
    // The caption of the current image slide and its line budget.
    std::wstring captionText(int& lineBudget) const;
    // The lines of a text that fit a width and at most maxLines lines (0: no
    // limit) or maxHeight pixels; the last line that fits ends in an
    // ellipsis when text is left over.
    static QStringList layOutLines(const QString& text, const QFont& font, int width, int maxLines, int maxHeight);

    // ImageViewer
    void getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next) override;
    bool onImageIDFound(int32_t imageID, const std::filesystem::path& imagePath) override;
    bool wantsFullBitmap() override { return false; }
    bool usesScrollBars() override { return false; }
    QWidget* getCWnd() override { return this; }
    void onZoomChanged(QPoint oldScrollPosition) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void command(int id);
    void paintTextSlide(QPainter& painter, const std::wstring& note);
    void paintCaption(QPainter& painter);
    QImage renderOutlinedText(const QString& text, int width, int maxLines) const;

    SlideshowViewer* viewer;
    Images::BitmapsReader& reader;
    ImageViewerHelper helper;
    bool cursorShown = true;
    bool slideShown = false;
    QPoint hiddenCursorPos;
    int wheelRemainder = 0;
    // The last context menu shown (see mousePressEvent).
    QPointer<QMenu> contextMenu;
    // The rendered note or caption of the current slide, and what it was
    // made for.
    QImage textImage;
    int textFontSize = 0;
};

} // namespace Slideshow
