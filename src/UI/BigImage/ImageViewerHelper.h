// The engine of a window that shows one image large: image mode's big image
// and the slideshow's content window.
//
// The helper is no window. Its owner (an ImageViewer) holds one, forwards its
// input, focus, paint and BITMAP_READ_EVENT to it, and answers its questions.
// It asks the bitmaps reader for the current image at the current zoom and
// reads the neighbours ahead; keeps the zoom, the scroll area and position;
// paints the visible part of the picture, or a message while the image is
// read or when it cannot be shown; zooms and pans on keys and mouse; keeps an
// optional selection (a rectangle or an ellipse, in full-size pixels) that
// the user moves, resizes or draws; and chooses the mouse cursor.
//
// Geometry is kept in device pixels, so a fitted picture is sharp on a
// scaled screen and 100 % shows one image pixel per device pixel. Points
// given by the owner are in its widget's coordinates (the viewport's for a
// scroll area) and are converted on entry.
//
// User-interface thread only.
#pragma once

#include "Data/MediasManager.h"
#include "Images/BitmapsReader.h"
#include "Images/CNBitmap.h"
#include "Images/ZoomSpec.h"
#include "UI/BigImage/ImageViewer.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>

class Preferences;
class QPainter;
class QWidget;

class ImageViewerHelper : public Data::MediasManager::MediasObserver {
public:
    static constexpr int ZOOM_LEVELS[] = {10, 25, 50, 100, 200, 400, 800};
    static constexpr int NUM_ZOOM_LEVELS = 7;
    static constexpr int MAX_PERCENT = ZOOM_LEVELS[NUM_ZOOM_LEVELS - 1];
    static constexpr int PANNING_PERIOD_MS = 10;
    static constexpr int PANNING_STEP = 20;
    static constexpr int HIT_TOLERANCE = 3;

    enum ZoomKey { ZOOM_KEY_100, ZOOM_KEY_FIT, ZOOM_KEY_IN, ZOOM_KEY_OUT };
    enum CursorType { CURSOR_ARROW = 0, CURSOR_PAN = 1, CURSOR_ZOOM = 2, CURSOR_SELECTION = 3 };
    enum HitCode {
        HIT_OUTSIDE = 0,
        HIT_INSIDE = 1,
        HIT_LEFT = 2,
        HIT_RIGHT = 3,
        HIT_TOP = 4,
        HIT_BOTTOM = 5,
        HIT_TOP_LEFT = 6,
        HIT_TOP_RIGHT = 7,
        HIT_BOTTOM_LEFT = 8,
        HIT_BOTTOM_RIGHT = 9,
    };
    using ReadState = Images::BitmapsReader::ReadState;

    // What the helper shows of the current image.
    struct Picture {
        ReadState state = Images::BitmapsReader::HAVE_NOTHING;
        QSize fullSize{0, 0};      // 0 x 0 until known
        SharedBitmap fullBitmap;   // only for owners that want it
        SharedBitmap zoomedBitmap; // the bitmap to draw (zoomed, full or preview)
    };

    // The reader defaults to the program's one (Data::theBitmapsReader()),
    // taken on first use.
    explicit ImageViewerHelper(ImageViewer* owner, Images::BitmapsReader* reader = nullptr);
    ~ImageViewerHelper();
    ImageViewerHelper(const ImageViewerHelper&) = delete;
    ImageViewerHelper& operator=(const ImageViewerHelper&) = delete;

    // ---- the image ----
    ViewedImage curImage; // the owner sets it after reset and before updateImages
    Images::ZoomSpec zoomLevel{Images::ZoomSpec::ZOOM_PERCENT, QSize(0, 0), 100};

    // No image, no bitmaps, scroll position (0, 0), selection off.
    void reset();
    // Asks for the current image and its neighbours and takes what is ready;
    // with wait, blocks until the current image's read is final.
    void updateImages(bool wait);
    // BITMAP_READ_EVENT: true when the picture changed (the owner repaints).
    bool OnBitmapReady();
    // Sets what is shown without the reader (an owner that has the picture
    // from elsewhere).
    void setPicture(Picture picture);
    const Picture& getPicture() const { return picture; }
    bool hasBitmap() const { return picture.zoomedBitmap != nullptr; }

    // The zoom stored under a preferences node ("Zoom Type", "Zoom Percent");
    // a stored percent beyond what the helper shows is brought into 1..800.
    void loadZoom(const Preferences& node);
    void saveZoom(const Preferences& node) const;

    // ---- geometry ----
    // Recomputes the sizes, the scroll area and position; owners call it with
    // (-1, -1) after a size change and once their window exists.
    void recalcLayout(QPoint oldScrollPosition);
    // percent 1..800, or 0 with a zoom key; the anchor (widget coordinates)
    // stays in place, (-1, -1) for the centre. Requires a bitmap.
    void setZoom(int percent, ZoomKey key, QPoint anchor = QPoint(-1, -1));
    // The client area in device pixels (0 x 0 without a window).
    QSize getClientDimensions() const { return clientSize; }
    QSize getScrollArea() const { return scrollArea; }
    QPoint getScrollPosition() const { return scrollPos; }
    // The owner's scroll bars moved (device pixels); the layout follows.
    void setScrollPosition(QPoint position) { scrollTo(position); }
    // The zoomed image in the scroll area (device pixels).
    QRect getImageRect() const;
    // The full-size pixel under a widget point; true when the point lies on
    // the image (the pixel is then clamped onto it).
    bool clientToBitmap(QPoint point, QPoint& bitmapPoint) const;
    double devicePixelRatio() const;

    // ---- selection ----
    QRect selectionRect; // full-size pixels
    void setSelectionMode(bool active, bool elliptical, bool fixed);
    void setSelectionRect(const QRect& rect);
    bool isSelectionActive() const { return selectionActive; }
    // The hit code at a point in scroll-area coordinates (device pixels).
    int hitTest(QPoint scrollAreaPoint) const;
    QRect getZoomedSelectionRect() const;

    // ---- cursor ----
    void setDefaultCursorType(int type);
    int getCursorType() const { return cursorType; }
    // Sets the owner's cursor for the current state; false when the owner's
    // default cursor should stay.
    bool OnSetCursor();
    // Where Ctrl and Shift come from (the keyboard by default; tests set it).
    std::function<Qt::KeyboardModifiers()> modifiersSource;

    // ---- input, forwarded by the owner ----
    // keypad: the key came from the numeric keypad.
    void OnKeyDown(int key, bool keypad, bool autoRepeat);
    void OnKeyUp(int key, bool autoRepeat);
    // The window lost the focus: held keys are forgotten, panning stops.
    void OnFocusLost();
    void OnMouseMove(QPoint point);
    void OnLButtonDown(QPoint point);
    void OnLButtonDblClk(QPoint point) { OnLButtonDown(point); }
    void OnLButtonUp(QPoint point);
    // True when the click was used (zoom out); the owner handles it otherwise.
    bool OnRButtonDown(QPoint point);
    bool OnRButtonDblClk(QPoint point) { return OnRButtonDown(point); }
    void OnRButtonUp(QPoint point);
    bool isPanningTimerActive() const { return panningTimer.isActive(); }
    void OnTimer();

    // The text painted instead of the picture in the current read state.
    std::wstring getMessageText() const;

    // Paints the part `rect` (widget coordinates) of the window.
    void paint(QPainter& painter, const QRect& rect);

    // MediasObserver
    void onMediaPrompt(bool shown) override;

    // The zoom in percent; a fitted zoom with no room to fit into (the
    // picture area squeezed to nothing) counts as 100.
    int currentPercent() const;

private:
    Images::BitmapsReader& getReader();
    QWidget* window() const;
    QSize getWindowSize() const;
    QSize zoomedSize() const;
    QPoint toDevice(QPoint point) const;
    QPoint mapToFull(QPoint devicePoint, bool& onImage) const;
    void fetchCurrent(Images::BitmapsReader& reader, bool wait);
    void reportFoundID(int32_t oldID, const ViewedImage& found, bool isCurrent);
    void scrollTo(QPoint position);
    void startPanningTimer();
    void stopPanningTimer();
    // The pointer is at devicePoint when given, else where the cursor is.
    void updateCursor(std::optional<QPoint> devicePoint = std::nullopt);
    QRect keepSelectionOnPicture(const QRect& dragged) const;
    Qt::KeyboardModifiers modifiers() const;
    QPoint pointerPosition(std::optional<QPoint> devicePoint) const;

    void paintMessage(QPainter& painter, const std::wstring& text, bool withPicture);
    void paintBitmap(QPainter& painter, const QRect& deviceRect);
    void paintSelection(QPainter& painter, const QRect& clientImageRect, const QRect& deviceRect);
    void paintReadingPicture(QPainter& painter, QPoint centre);
    std::wstring imageName() const;

    ImageViewer* owner;
    Images::BitmapsReader* reader;
    Picture picture;

    QSize windowSize{0, 0}; // what the layout was made for
    QSize clientSize{0, 0}; // the window without the scroll bars shown
    QSize scrollArea{0, 0};
    QPoint scrollPos{0, 0};

    bool selectionActive = false;
    bool selectionElliptical = false;
    bool selectionFixed = true;
    QPoint dragStartPoint;
    QRect dragStartSelection;
    int dragHitCode = HIT_OUTSIDE;

    QTimer panningTimer;
    std::set<int> heldArrows;
    int cursorType = CURSOR_PAN;
    int defaultCursorType = CURSOR_PAN;
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    QPoint panStartPoint;
    QPoint panStartScroll;
    bool dragging = false;
    bool requesting = false;
    std::optional<QPoint> lastPointer;
    QImage readingPicture;
};
